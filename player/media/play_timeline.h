// PlayTimeline: the player's own time for the frames of one stream, read in the order they are
// shown. A recorder's clock may be set back while it records (the end of daylight saving time,
// a time server's correction): the times of its recording then jump back, and a file may hold a
// time twice. Played by their own times, the pictures after such a jump would all be due at
// once and be passed over as late. The timeline gives every frame a play time that never falls
// back: a frame whose time lies before the one before it (a jump back, however small) or equals
// it (a clock set back by one frame's interval) starts a new run, placed one step of the
// stream's pace after the frame before it (played by their times, the first of two frames of
// one time would never be shown); every other frame keeps its distance from the one before, so a
// recording whose times rise plays by its own times, and a gap forward stays a gap (the engine
// crosses it in about a second).
//
// Backward (reverse play: frames placed newest first, in reverse file order) the timeline is
// the mirror image: play times never rise. A frame whose time lies above the one before it (the
// jump back of the recording, met from its far side) starts a new run one step below the frame
// before it; a gap stays a gap.
//
// Contract: one reader at a time (the media queue places frames under its lock). A play time
// is the frame's time plus the offset of its run (0 until the first jump after a reset; below
// 0 backward).
#pragma once

#include <cstdint>

class PlayTimeline {
public:
    // The step across a jump back before the stream has shown its pace: a picture's interval
    // at 25 a second.
    static constexpr int64_t kDefaultStepMs = 40;
    // The longest step taken as the stream's pace; a longer one is a gap, not a pace.
    static constexpr int64_t kLongestStepMs = 1000;

    // The play time of the next frame, of time `time`.
    int64_t place(int64_t time);
    // Reading starts afresh (a seek, a change of direction): the next frame keeps its own time,
    // and frames are placed forward (direction 0) or backward (1) from here on.
    void reset(int direction = 0);
    // The offset of the run the last frame placed belongs to (play time minus time), and that
    // frame's time; before any frame, 0 and the lowest time forward, the highest backward (a
    // frame of any time is placed with no offset).
    int64_t offset() const { return backward_ ? -offset_ : offset_; }
    int64_t last() const;
    bool backward() const { return backward_; }

private:
    // Backward, times are placed as their negations on a forward line.
    bool backward_ = false;
    bool started_ = false;
    int64_t last_ = 0;
    int64_t offset_ = 0;
    int64_t step_ = kDefaultStepMs;
};
