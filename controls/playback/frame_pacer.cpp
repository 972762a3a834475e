#include "controls/playback/frame_pacer.h"

#include <algorithm>
#include <cstdio>
#include <thread>

#include "controls/playback/fetch_loop.h"
#include "controls/playback/player_engine.h"
#include "platform/timer/mm_timer.h"
#include "platform/window/thread_queue.h"
#include "platform/window/window.h"

namespace tapedeck5 {

void FramePacer::start(int delayMs) {
    UINT id = 0, old = 0;
    {
        // A short timer may fire before its id is stored; its callback waits for this lock, so
        // it always finds the id it belongs to.
        std::lock_guard hold(timerLock_);
        id = timeSetEvent(static_cast<UINT>(std::max(delayMs, 1)), core_.resolution.load(),
                          &timerCallback, reinterpret_cast<DWORD_PTR>(this), TIME_ONESHOT);
        old = frameTimer_.exchange(id);
    }
    if (old && old != id) timeKillEvent(old);
}

void FramePacer::stop() {
    UINT old = frameTimer_.exchange(0);
    if (old) timeKillEvent(old);
}

void FramePacer::timerCallback(UINT id, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
    reinterpret_cast<FramePacer*>(user)->step(id);
}

// The difference of two frame times, which are 32-bit values that wrap: taken in unsigned
// arithmetic, so a step across the wrap is the small step it is, never an overflow.
std::int32_t frameTimeDelta(std::int32_t later, std::int32_t earlier) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(later) -
                                     static_cast<std::uint32_t>(earlier));
}

void FramePacer::step(UINT timerId) {
    Step step;
    if (timerId == 0) {
        std::lock_guard hold(core_.guard);
        step = stepLocked(0);
    } else {
        { std::lock_guard stored(timerLock_); }
        // A timer callback waits for the guard only while its timer is still the current one:
        // the holder may be killing it, and timeKillEvent waits for this callback.
        while (!core_.guard.try_lock()) {
            if (frameTimer_.load() != timerId) return;
            std::this_thread::yield();
        }
        std::lock_guard hold(core_.guard, std::adopt_lock);
        if (frameTimer_.load() != timerId) return;
        step = stepLocked(timerId);
    }
    // The guard is released: the host's handler of the event may wait for the window thread,
    // which takes the guard to draw and to read the frame on show. From here on the step
    // touches only atomics and the frame timer; by now its own timer is no longer the current
    // one, so nobody waits for this callback while it is in the host's handler.
    finish(step);
}

void FramePacer::countFrame() {
    if (++frameCounter_ == 30) {
        lastTick_ = GetTickCount();
        fps_ =
            lastTick_ != firstTick_ ? 30000.0 / static_cast<double>(lastTick_ - firstTick_) : 0.0;
        frameCounter_ = 0;
    } else if (frameCounter_ == 1) {
        firstTick_ = GetTickCount();
    }
}

FramePacer::Step FramePacer::stepLocked(UINT timerId) {
    Step step;
    if (timerId) {
        UINT id = timerId;
        frameTimer_.compare_exchange_strong(id, 0);
        timeKillEvent(timerId);
    }
    step.t0 = timeGetTime();

    if (LONG pending = core_.pendingDelay.load(); pending > 0) {
        core_.nextTime = core_.currentTime.load();
        step.kind = Step::Kind::PendingDelay;
        step.count = core_.eventCount.load();
        step.time = core_.nextTime.load();
        step.delay = pending;
        return step;
    }
    CHttpRecordStream* stream = core_.stream.get();
    if (core_.state.load() != kPlaying || !stream) return step;

    FrameSlot* front = nullptr;
    if (stream->PeekFrame(front) == -2) {
        if (core_.paced) {
            core_.state = kStalled;
        } else {
            step.kind = Step::Kind::StreamError;
        }
        return step;
    }
    std::int32_t current = 0, next = 0;
    if (!front || !stream->showNextFrame(current, next)) {
        core_.state = core_.paced ? kHeld : kStarved;
        return step;
    }
    core_.nextTime = next;
    core_.currentTime = current;
    countFrame();

    int ready = stream->readyCount();
    if (core_.overlay) {
        char text[96];
        std::snprintf(text, sizeof text, "V2.0 Queue Size: %d FPS:%04.2f M:%d", ready, fps_,
                      core_.pacingMode.load());
        stream->withFrameOnShow([&](const FrameSlot& f) { TextOut(f.dc, 10, 50, text, -1); });
    }

    machine_.drawFrameOnShow();
    // The window hears of the cache status and the play time in one message.
    PostMessage(core_.window, WM_FRAME_SHOWN, static_cast<WPARAM>(ready), 0);

    step.kind = Step::Kind::Shown;
    step.t1 = timeGetTime();
    step.time = next;
    // Without a next frame the time is 0 and the delta 0 - current, as the host has always
    // been told; pacing then takes the shortest delay.
    step.delta = frameTimeDelta(next, current);
    step.hasNext = ready > 0;
    step.count = ++core_.eventCount;
    return step;
}

void FramePacer::finish(const Step& step) {
    switch (step.kind) {
        case Step::Kind::Nothing:
            return;
        case Step::Kind::StreamError:
            // While the fetch thread lives it reports the end itself, once it has ended (a
            // report from here would reach the host while that thread still runs).
            if (fetcher_.recorded())
                stop();
            else
                machine_.streamErrorReport();
            core_.state = kStarved;
            return;
        case Step::Kind::PendingDelay: {
            LONG cont = 1;
            core_.events.onReadyToPlay(step.count, step.time, step.delay, &cont);
            if (cont == 0) {
                core_.pendingDelay = 0;
                core_.state = kHeld;
                core_.paced = true;
            } else {
                start(step.delay);
                core_.pendingDelay = 0;
            }
            return;
        }
        case Step::Kind::Shown:
            break;
    }
    LONG cont = 1;
    core_.events.onReadyToPlay(step.count, step.time, step.delta, &cont);
    // The fetch for the frame taken out is asked for once the host knows of the frame: at the
    // end of a recording the fetch thread's end report then follows the last frame's event.
    fetcher_.askForNext();
    if (cont == 0) {
        core_.paced = true;
        // Only a playing pane is held: the end report of the fetch thread may have come first.
        int playing = kPlaying;
        core_.state.compare_exchange_strong(playing, step.hasNext ? kHeld : kStalled);
        return;
    }

    const int resolution = static_cast<int>(core_.resolution.load());
    FrameDelay next = frameDelay(step.hasNext ? step.delta : 0, core_.speed.load(),
                                 static_cast<int>(step.t1 - step.t0), resolution);
    core_.pacingMode = next.mode;
    int delay = next.ms;
    if (next.lessHostTime) {
        // The time the host spent in the event is taken off.
        delay = std::max(delay - static_cast<int>(timeGetTime() - step.t1), resolution);
    }
    start(delay);
}

FrameDelay frameDelay(std::int32_t delta, double speed, int spentMs, int resolutionMs) {
    int d = static_cast<int>(delta / speed - spentMs);
    if (d < 2) return {std::max({d, 1, resolutionMs}), 1, false};
    if (delta > 2000) {
        // A gap in the recording is played as a pause of one second (divided by the speed).
        d = static_cast<int>(1000 / speed - spentMs);
        if (d < 5) return {std::max(d, resolutionMs), 3, false};
        return {std::max(d, resolutionMs), 2, true};
    }
    return {std::max(d, resolutionMs), 0, true};
}

}  // namespace tapedeck5
