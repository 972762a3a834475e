/*
 * Backs the pacer's clock with timeGetTime and its timer with one-shot timeSetEvent timers, whose
 * callback hands the pacer's address back to PanePacer::tick.
 */
#include "forms/playback/mm_pacing.h"

#include <algorithm>

#include "platform/timer/mm_timer.h"

namespace reeldesk {

namespace {

void frameTimerProc(UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
    // Zero user data carries no pacer to tick.
    if (user == 0) return;
    reinterpret_cast<PanePacer*>(user)->tick();
}

}  // namespace

std::uint32_t MmPacingClock::tickCount() { return timeGetTime(); }

unsigned MmPacingTimer::set(unsigned delayMs, unsigned resolutionMs, PanePacer& pacer) {
    return timeSetEvent(delayMs, resolutionMs, &frameTimerProc, reinterpret_cast<DWORD_PTR>(&pacer),
                        TIME_ONESHOT);
}

void MmPacingTimer::kill(unsigned id) { timeKillEvent(id); }

void MmPacingTimer::restartPeriod(unsigned resolutionMs) {
    // Ending and beginning the resolution again is the step taken after a failed set.
    timeEndPeriod(resolutionMs);
    timeBeginPeriod(resolutionMs);
}

unsigned systemTimerPeriod() {
    TIMECAPS caps;
    if (timeGetDevCaps(&caps, sizeof caps) != TIMERR_NOERROR) return 0;
    // For example, a smallest period of 0 gives 1.
    return std::min(std::max(1u, caps.wPeriodMin), caps.wPeriodMax);
}

}  // namespace reeldesk
