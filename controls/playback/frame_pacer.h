// The frame pacer of a playback engine: the one-shot frame timer and the frame step, which shows
// the next ready frame, reports it to the host and decides when the following one is due.
//
// Threads: frame steps run on the multimedia timer's thread (the frame timer) or on the host's
// thread (Test and Play of a held pane). Steps are serialised by the engine's guard; a timer
// callback never blocks on that guard while its timer is being killed (it gives up once its timer
// is no longer the current one), so killing a timer under the guard is safe. The step's queue
// work and drawing happen under the guard; the host's event and the next timer after it is
// released.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "controls/playback/engine_core.h"

namespace tapedeck5 {

class FetchLoop;
class PlaybackEngine;

// The difference later - earlier of two 32-bit frame times, across their wrap.
std::int32_t frameTimeDelta(std::int32_t later, std::int32_t earlier);

// The delay rule of the frame step: the timer delay after a frame whose successor is `delta` ms
// later in the recording (0 when there is none), at `speed`, after the step took `spentMs`.
// `mode` is the pacing mode shown in the overlay; with `lessHostTime` the time the host then
// spends in its event is taken off the delay. Never below the timer resolution.
struct FrameDelay {
    int ms = 0;
    int mode = 0;
    bool lessHostTime = false;
};
FrameDelay frameDelay(std::int32_t delta, double speed, int spentMs, int resolutionMs);

class FramePacer {
public:
    FramePacer(EngineCore& core, PlaybackEngine& machine, FetchLoop& fetcher)
        : core_(core), machine_(machine), fetcher_(fetcher) {}
    FramePacer(const FramePacer&) = delete;
    FramePacer& operator=(const FramePacer&) = delete;

    // Arms the frame timer (replacing the current one) or stops it; any thread.
    void start(int delayMs);
    void stop();
    // One frame step: `timerId` is the frame timer that fired, 0 for a step run by the host.
    void step(UINT timerId);

private:
    // What a frame step did under the guard, and what is left to do once it is released: the
    // host's event and the next timer.
    struct Step {
        enum class Kind { Nothing, PendingDelay, StreamError, Shown } kind = Kind::Nothing;
        int count = 0;
        std::int32_t time = 0;   // the event's time: the next frame time
        std::int32_t delta = 0;  // for Shown: next - current; for PendingDelay: the delay
        LONG delay = 0;
        bool hasNext = false;
        DWORD t0 = 0, t1 = 0;
    };
    static void timerCallback(UINT id, UINT msg, DWORD_PTR user, DWORD_PTR, DWORD_PTR);
    Step stepLocked(UINT timerId);
    void finish(const Step& step);
    void countFrame();

    EngineCore& core_;
    PlaybackEngine& machine_;
    FetchLoop& fetcher_;

    // timerLock_: held while a frame timer is set and its id stored, so that a timer firing at
    // once finds its id. frameTimer_: the current one-shot frame timer or 0 (atomic; any thread).
    std::mutex timerLock_;
    std::atomic<UINT> frameTimer_{0};

    // The overlay's frames-per-second figure: frame steps only (under the guard).
    double fps_ = 0.0;
    int frameCounter_ = 0;
    DWORD firstTick_ = 0;
    DWORD lastTick_ = 0;
};

}  // namespace tapedeck5
