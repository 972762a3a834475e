#include "player/media/play_timeline.h"

#include <limits>

int64_t PlayTimeline::place(int64_t frameTime) {
    const int64_t time = backward_ ? -frameTime : frameTime;
    if (!started_) {
        started_ = true;
        last_ = time;
        offset_ = 0;
        return frameTime;
    }
    const int64_t step = time - last_;
    if (step < 0) {
        // A jump back: the new run follows the last frame at the stream's pace.
        offset_ += last_ - time + step_;
    } else if (step == 0) {
        // The time of the frame before again: still a frame of its own, a millisecond later
        // (where times jump back inside a group of pictures, the display order can give one
        // time to two pictures).
        offset_ += 1;
    } else if (step <= kLongestStepMs) {
        step_ = step;
    }
    last_ = time;
    return backward_ ? -(time + offset_) : time + offset_;
}

void PlayTimeline::reset(int direction) {
    backward_ = direction != 0;
    started_ = false;
    last_ = 0;
    offset_ = 0;
    step_ = kDefaultStepMs;
}

int64_t PlayTimeline::last() const {
    if (!started_)
        return backward_ ? std::numeric_limits<int64_t>::max()
                         : std::numeric_limits<int64_t>::min();
    return backward_ ? -last_ : last_;
}
