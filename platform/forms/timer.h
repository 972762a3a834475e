// TTimer with the form library's meaning: OnTimer is raised every `Interval` milliseconds while
// `Enabled` is true and the interval is not 0; an interval of 0 never fires. Disabling and
// enabling again (or changing the interval) restarts the period from that moment. Defaults:
// enabled, 1000 ms.
//
// Contract: made, changed and raised on one thread with a Qt event loop (the window thread);
// OnTimer runs on that thread. Destroying the timer stops it.
#pragma once

#include <QTimer>

#include "platform/forms/events.h"

namespace nvr::forms {

class TTimer : public TObject {
public:
    TTimer();
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool enabled);
    unsigned Interval() const { return interval_; }
    void SetInterval(unsigned intervalMs);
    // Milliseconds until the next OnTimer; -1 while the timer does not run.
    int RemainingMs() const { return timer_.isActive() ? timer_.remainingTime() : -1; }
    TNotifyEvent OnTimer;

private:
    void update();
    QTimer timer_;
    bool enabled_ = true;
    unsigned interval_ = 1000;
};

}  // namespace nvr::forms
