/*
 * Keeps one shared playback position behind a mutex. run() stores a media time, a wall time, a
 * rate and a direction, and each query works out the position from them at the steady clock's now.
 * hold() makes every query answer false until run() is called again.
 */
#include "player/media/play_clock.h"

#include <algorithm>

int64_t PlayClock::positionAt(int64_t position, Clock::time_point wall, double factor,
                              int direction, Clock::time_point now) {
    const int64_t elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(now - wall).count();
    // Elapsed wall milliseconds times the rate: 500 ms at factor 2.0 moves 1000 ms of media time,
    // and the cast truncates toward zero. Backward, the same amount is subtracted.
    const auto scaled = static_cast<int64_t>(static_cast<double>(elapsed) * factor);
    return direction == 0 ? position + scaled : position - scaled;
}

void PlayClock::run(int64_t position, Clock::time_point wall, double factor, int direction) {
    std::lock_guard lock(mutex_);
    running_ = true;
    position_ = position;
    wall_ = wall;
    factor_ = factor;
    direction_ = direction;
}

void PlayClock::hold() {
    std::lock_guard lock(mutex_);
    running_ = false;
}

bool PlayClock::late(int64_t pts) const { return passedBy(pts, kLateMs); }

bool PlayClock::passed(int64_t pts) const { return passedBy(pts, 0); }

bool PlayClock::lateAfter(int64_t pts, int64_t aheadMs) const {
    // A negative lead is clamped to 0, so it can never make a picture count as earlier than it is
    // now.
    return passedBy(pts, kLateMs, std::max<int64_t>(aheadMs, 0));
}

bool PlayClock::position(int64_t* at) const {
    std::lock_guard lock(mutex_);
    if (!running_) return false;
    *at = positionAt(position_, wall_, factor_, direction_, Clock::now());
    return true;
}

bool PlayClock::passedBy(int64_t pts, int64_t toleranceMs, int64_t aheadMs) const {
    std::lock_guard lock(mutex_);
    // A held clock reports nothing as passed, so no picture is late while paused or seeking.
    if (!running_) return false;
    const int64_t now = positionAt(position_, wall_, factor_, direction_, Clock::now());
    // Backward the clock runs down: a picture is passed when its time lies above it.
    return direction_ == 0 ? pts < now + aheadMs - toleranceMs : pts > now - aheadMs + toleranceMs;
}
