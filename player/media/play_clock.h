// PlayClock: where playback stands, for the readers that decode ahead of it. The playback
// engine runs it while it plays (media time `position` at wall time `wall`, moving at the rate
// `factor`, forward or backward) and holds it otherwise (paused, also for a paused seek's one
// frame, stopped, seeking, changing rate or direction). The media queue hands it to the media
// file it reads for the engine; the readers that convert or capture a file have none.
//
// A picture is late when the clock has passed its time by more than kLateMs: the engine would
// show it behind its time, and drops it as soon as a later picture is due too. A media file
// passes over a B-picture that is late before it decodes it (no picture is decoded from a
// B-picture, so nothing else changes), and the queue's forward read-ahead stops at a picture
// that is late, or once the next picture to show is due (a refill on the thread that takes the
// pictures holds its takes up; the engine's reader, a thread of its own, refills again at once),
// so that it is shown before more is decoded: playback that falls behind decodes about one
// picture per picture shown. A machine that keeps up decodes
// every picture before its time and passes over none.
//
// Backward the queue hands a key-frame group over only once it has read all of it, so a media
// file judges a B-picture of a backward pass by where the clock will stand when the pass ends
// (lateAfter): the clock's move per picture decoded, measured on earlier passes, times the
// pictures left to decode. A machine that keeps up reads a group before the clock reaches it, so
// that lead never makes one of its pictures late; a clock that stands moves on by nothing.
//
// Contract: any thread may ask or set it; its lock is taken under every other lock (the
// engine's, the queue's, a media file's) and nothing is called under it.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>

class PlayClock {
public:
    using Clock = std::chrono::steady_clock;

    // How far the clock may have passed a picture's time before the picture is late: a
    // picture's interval at 25 a second.
    static constexpr int64_t kLateMs = 40;

    // The position at `now` of a clock that was at `position` at `wall`, moving at `factor`
    // times wall time, forward (direction 0) or backward (1). The position is a play time
    // (media/play_timeline.h), not the recording's: backward it runs on below 0 where the
    // recording's times jumped back, and reverse play ends at the start of the media, which the
    // media queue finds, not at a time. The engine's clock and this one compute it alike.
    static int64_t positionAt(int64_t position, Clock::time_point wall, double factor,
                              int direction, Clock::time_point now);

    // The clock runs from media time `position` at `wall`. A factor of 0 stands it at
    // `position` (tests set it by hand that way).
    void run(int64_t position, Clock::time_point wall, double factor, int direction);
    // The clock stands: no picture is late until it runs again.
    void hold();
    // Whether a picture of media time pts (milliseconds) is late now.
    bool late(int64_t pts) const;
    // Whether it will be late once the running clock has moved on by aheadMs of media time (a
    // picture that reaches the queue only after more decoding, as a backward pass's group does).
    bool lateAfter(int64_t pts, int64_t aheadMs) const;
    // Where the running clock stands now (false while it stands).
    bool position(int64_t* at) const;
    // Whether the running clock has passed pts at all (a frame of that time is due).
    bool passed(int64_t pts) const;

private:
    // Whether the running clock, moved on by aheadMs, has passed pts by more than toleranceMs.
    bool passedBy(int64_t pts, int64_t toleranceMs, int64_t aheadMs = 0) const;

    mutable std::mutex mutex_;
    bool running_ = false;
    int64_t position_ = 0;
    Clock::time_point wall_;
    double factor_ = 1.0;
    int direction_ = 0;
};
