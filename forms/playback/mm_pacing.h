// The pacing's clock and timer on the platform's multimedia timers: one-shot timers whose callbacks
// run on the process's timer thread, and its millisecond clock.
#pragma once

#include "forms/playback/pane_pacer.h"

namespace reeldesk {

class MmPacingClock : public PacingClock {
public:
    std::uint32_t tickCount() override;
};

class MmPacingTimer : public PacingTimer {
public:
    unsigned set(unsigned delayMs, unsigned resolutionMs, PanePacer& pacer) override;
    void kill(unsigned id) override;
    void restartPeriod(unsigned resolutionMs) override;
};

// The timer resolution the system offers: min(max(1, smallest), largest), or 0 when the
// capabilities cannot be read.
unsigned systemTimerPeriod();

}  // namespace reeldesk
