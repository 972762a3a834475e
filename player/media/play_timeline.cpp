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
    if (step <= 0) {
        // A jump back, however small, or the time of the frame before again (a clock set back
        // by one frame's interval): the new run follows the last frame at the stream's pace, so
        // each of two frames of one time stands a frame's interval.
        offset_ += last_ - time + step_;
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
