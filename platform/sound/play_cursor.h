// The play cursor of a ring that a sound device reads one period at a time.
//
// The device takes a whole period of the ring at each of its callbacks and plays it out over the
// period's time; a cursor that jumped by a period at each callback would tell a reader that
// samples it every few tens of milliseconds a staircase. This cursor moves with the time instead:
// it stands at the start of the period last handed over and advances from there with the time
// since the hand-over at the device's rate (whole sample frames), held at the period's end until
// the next hand-over. So it always lies within the period the device plays, never past the end
// of what the device has read (next()), and never behind a position read before (until set()).
//
// Not thread-safe: its owner calls it under its own lock. Times come from the caller, so a test
// sets them.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>

class PlayCursor {
public:
    using Clock = std::chrono::steady_clock;

    // ringBytes > 0; bytesPerSecond > 0; blockAlign > 0 (the bytes of one sample frame).
    PlayCursor(uint32_t ringBytes, uint32_t bytesPerSecond, uint32_t blockAlign)
        : ring_(ringBytes), bytesPerSecond_(bytesPerSecond), blockAlign_(blockAlign) {}

    // Puts the cursor at `at` (< ringBytes) with nothing handed over.
    void set(uint32_t at) {
        start_ = at % ring_;
        period_ = 0;
        reported_ = 0;
    }

    // The device read `bytes` from next() on at `now`: that period plays from now on.
    void handOver(uint32_t bytes, Clock::time_point now) {
        start_ = next();
        period_ = bytes;
        reported_ = 0;
        handedAt_ = now;
    }

    // Where the device plays at `now` (bytes into the ring).
    uint32_t at(Clock::time_point now) {
        reported_ = std::max(reported_, playedBy(now));
        return (start_ + reported_) % ring_;
    }

    // Where the device reads next: the end of the period last handed over.
    uint32_t next() const { return (start_ + period_) % ring_; }

private:
    uint32_t playedBy(Clock::time_point now) const {
        if (now <= handedAt_) return 0;
        const auto us = std::chrono::duration_cast<std::chrono::microseconds>(now - handedAt_);
        // A period lasts well under a minute: the product below stays far within 64 bits.
        const int64_t elapsed = std::min<int64_t>(us.count(), 60'000'000);
        const uint64_t bytes = static_cast<uint64_t>(elapsed) * bytesPerSecond_ / 1'000'000;
        const uint64_t whole = bytes - bytes % blockAlign_;
        return static_cast<uint32_t>(std::min<uint64_t>(whole, period_));
    }

    const uint32_t ring_;
    const uint32_t bytesPerSecond_;
    const uint32_t blockAlign_;
    uint32_t start_ = 0;     // the first byte of the period last handed over
    uint32_t period_ = 0;    // its bytes
    uint32_t reported_ = 0;  // of them, the most a read has found played
    Clock::time_point handedAt_{};
};
