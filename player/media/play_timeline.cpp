#include "player/media/play_timeline.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

void PlayTimeline::runOnFrom(int64_t play, int64_t lengthUs) {
    runsOnMs_ = play;
    runsOnUs_ = 0;
    runOn(lengthUs);
}

void PlayTimeline::runOn(int64_t lengthUs) {
    runsOnUs_ += lengthUs;
    runsOnMs_ += runsOnUs_ / 1000;
    runsOnUs_ %= 1000;
}

void PlayTimeline::pullRunOn(int64_t us) {
    const int64_t at = runsOnMs_ * 1000 + runsOnUs_ + us;
    runsOnMs_ = at >= 0 ? at / 1000 : -((-at + 999) / 1000);
    runsOnUs_ = at - runsOnMs_ * 1000;
}

int64_t PlayTimeline::apartUs(int64_t play) const {
    // Held within a day: further apart is a jump or a gap all the same.
    constexpr int64_t kDayMs = 86400000;
    return std::clamp(play - runsOnMs_, -kDayMs, kDayMs) * 1000 - runsOnUs_;
}

int64_t PlayTimeline::placeBlock(int64_t time, int64_t lengthUs) {
    if (!backward_ && lengthUs <= 0 && started_ && lastLengthUs_ > 0) {
        // An empty block in a stream of blocks with lengths plays nothing: it goes where the
        // sound runs on to and moves nothing (placed by its time, it would start a new run).
        return runsOnMs_ + (runsOnUs_ >= 500 ? 1 : 0);
    }
    if (backward_ || lengthUs <= 0 || !started_ || lastLengthUs_ <= 0) {
        const int64_t play = place(time);
        lastLengthUs_ = backward_ ? 0 : std::max<int64_t>(lengthUs, 0);
        runOnFrom(play, lastLengthUs_);
        formerOffset_.reset();
        baseOffset_ = offset_;
        steadyBlocks_ = 0;
        settled_ = false;
        lastApartUs_ = 0;
        return play;
    }
    const int64_t jitterUs = std::min(lastLengthUs_, kLongestJitterMs * 1000);
    const int64_t own = time + offset_;
    const int64_t apart = apartUs(own);
    const int64_t step = time - last_;
    if (step > 0 && step <= kLongestStepMs) step_ = step;
    last_ = time;
    lastLengthUs_ = lengthUs;
    if (std::abs(apart) <= kSameMs * 1000) {
        lastApartUs_ = apart;
        // On the sound's pace: where its time says.
        if (++steadyBlocks_ < kSteadyBlocks) {
            runOn(lengthUs);
            return own;
        }
        // The stream does not jitter here: the sound runs on from its times.
        settled_ = true;
        formerOffset_.reset();
        baseOffset_ = offset_;
        runOnFrom(own, lengthUs);
        return own;
    }
    steadyBlocks_ = 0;
    // The rest play on where the sound runs on to, but a gap.
    const int64_t play = runsOnMs_ + (runsOnUs_ >= 500 ? 1 : 0);
    if (std::abs(apart) < jitterUs) {
        settled_ = false;
        if (std::abs(apart) < jitterUs / 2 && lastApartUs_ != 0 &&
            (apart < 0) == (lastApartUs_ < 0)) {
            // Jitter on the side of the block before: the sound may be parting from its times
            // slowly (the recorder's sound clock runs fast or slow against the clock that
            // stamps it), and is drawn towards them (jitter around the pace changes sides).
            pullRunOn(std::clamp(apart, -kSameMs * 1000, kSameMs * 1000));
        }
        lastApartUs_ = apart;
        const int64_t pulled = runsOnMs_ + (runsOnUs_ >= 500 ? 1 : 0);
        runOn(lengthUs);
        return pulled;
    }
    lastApartUs_ = 0;
    const bool near = std::abs(apart) < 2 * jitterUs;
    if (apart > 0 && formerOffset_ && std::abs(apartUs(time + *formerOffset_)) < jitterUs) {
        // Back on the run before a jump back of less than two blocks: it was jitter.
        offset_ = *formerOffset_;
        formerOffset_.reset();
    } else if (apart > 0 && (settled_ || !near)) {
        // A gap: where its time says, on the run the stream last settled on, crossed a gap or
        // jumped back two blocks or more to, where that is a gap too (a run begun since then
        // less than two blocks from the sound is jitter's, and would move the sound from its
        // times for good).
        if (apartUs(time + baseOffset_) >= jitterUs) offset_ = baseOffset_;
        formerOffset_.reset();
        baseOffset_ = offset_;
        runOnFrom(time + offset_, lengthUs);
        return time + offset_;
    } else if (near && std::abs(play - time - baseOffset_) * 1000 >= 2 * jitterUs) {
        // Runs of less than two blocks from the sound that have moved two blocks or more from
        // the last settled run, gap or jump: no jitter around a pace but blocks longer or
        // shorter than their times step (a wrong sample rate, parts of blocks lost). The block
        // goes back to its time on that run, so the sound stays in step with its times (the
        // engine passes over sound already due, and plays silence up to sound ahead).
        offset_ = baseOffset_;
        formerOffset_.reset();
        runOnFrom(time + offset_, lengthUs);
        return time + offset_;
    } else {
        // A jump back, or before the stream has settled one block or less further on: a new
        // run starts here. Less than two blocks from the sound, it may be jitter (a block
        // stamped late met by one stamped early, a run begun on one stamped early), and the
        // run before is kept.
        formerOffset_.reset();
        if (near) formerOffset_ = offset_;
        offset_ = play - time;
        if (!near) baseOffset_ = offset_;
    }
    runOn(lengthUs);
    return play;
}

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
    runsOnMs_ = 0;
    runsOnUs_ = 0;
    lastLengthUs_ = 0;
    formerOffset_.reset();
    steadyBlocks_ = 0;
    settled_ = false;
    baseOffset_ = 0;
    lastApartUs_ = 0;
}

int64_t PlayTimeline::last() const {
    if (!started_)
        return backward_ ? std::numeric_limits<int64_t>::max()
                         : std::numeric_limits<int64_t>::min();
    return backward_ ? -last_ : last_;
}
