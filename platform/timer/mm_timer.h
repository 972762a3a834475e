// Multimedia timers: periodic and one-shot callbacks with about 1 ms resolution.
//
// Contract:
// - timeSetEvent may be called from any thread, also from inside a callback. Every callback of
//   every timer runs on one timer thread of the process, one at a time, in the order their due
//   times come round (equal due times in the order the timers were set).
// - A periodic timer is due every delay ms after it was set, measured from its previous due time
//   (no drift); a callback that overruns makes the next one come as soon as possible, never a
//   burst of callbacks to catch up.
// - timeKillEvent stops a timer: no callback of it starts after it returns. When a callback of
//   that timer is running on the timer thread, timeKillEvent waits for it to finish, unless it
//   is called from the timer thread itself (a callback killing its own or another timer), where
//   it returns at once. A one-shot timer is over once its callback has returned; killing it from
//   its own callback succeeds, killing it later fails with MMSYSERR_INVALPARAM.
// - Timer ids are never 0 and are not reused while the process runs.
#pragma once

#include "platform/window/window_types.h"

using MMRESULT = UINT;
using LPTIMECALLBACK = void (*)(UINT timerId, UINT msg, DWORD_PTR user, DWORD_PTR dw1,
                                DWORD_PTR dw2);

enum : UINT {
    TIME_ONESHOT = 0x0000,
    TIME_PERIODIC = 0x0001,
    TIME_CALLBACK_FUNCTION = 0x0000,
    TIME_KILL_SYNCHRONOUS = 0x0100
};
enum : MMRESULT { TIMERR_NOERROR = 0, TIMERR_NOCANDO = 97, MMSYSERR_INVALPARAM = 11 };

struct TIMECAPS {
    UINT wPeriodMin = 0;
    UINT wPeriodMax = 0;
};

// Starts a timer of delay ms (1 to 1000000); returns its id, or 0 for a bad delay, a missing
// callback or unknown flags, and when the timer cannot be had (its thread cannot start, or
// memory for it runs out). resolution is accepted and ignored: all timers run at ~1 ms.
MMRESULT timeSetEvent(UINT delay, UINT resolution, LPTIMECALLBACK callback, DWORD_PTR user,
                      UINT flags);
MMRESULT timeKillEvent(UINT timerId);
MMRESULT timeGetDevCaps(TIMECAPS* caps, UINT size);
// Accepted and counted only: the timer thread always runs at its finest period.
MMRESULT timeBeginPeriod(UINT period);
MMRESULT timeEndPeriod(UINT period);
// Milliseconds of a monotonic clock (wraps at 2^32).
DWORD timeGetTime();

namespace nvr {
// True on the timer thread (inside a callback).
bool onTimerThread();
}  // namespace nvr
