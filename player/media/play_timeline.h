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
// Sound (placeBlock, forward) is contiguous: a block's real place is where the block before it
// runs on to (its play time plus its length), whatever its time says. A recorder that stamps its
// sound blocks as they come may stamp one late and the next early: times that jitter around the
// sound's own pace, an early one before the end of the block before (a step back smaller than a
// block), a late one after it. Taken as jumps back and gaps, each early block would start a new
// run one step after the block before and each late one keep its distance, so the play times
// would run ahead of the sound, and the sound be played with silence after every block. So, by
// where a block's time, on its run, lies from where the sound runs on to:
// - within kSameMs: the block keeps its own time (lengths of no whole millisecond), as every
//   block of a stream without jitter does. After kSteadyBlocks such blocks in a row the stream
//   has settled: the sound runs on from their times (the recorder's clock and the sound's own
//   pace may part slowly), and the run before a jump back (below) is gone back to no more;
// - less than a block's length (at most kLongestJitterMs): jitter. The block plays where the
//   sound runs on to and the run keeps its offset, so jitter neither adds up nor moves the
//   sound from its times; the stream has not settled;
// - a block or more before it: a jump back of the recording (a clock set back by seconds, or
//   by a block: two blocks of one time). The block plays there too, and a new run starts with
//   it (for a stream at the pace of its blocks, where the pictures' new run starts);
// - a block or more after it: a gap, kept as a gap, where the stream has settled or the gap is
//   two blocks or more; the block after it plays where its time lies on the run the stream last
//   settled on, crossed a gap or jumped back two blocks or more to (where that is a gap too), not
//   on a run begun since on a block stamped late or early. Less than two blocks after it is jitter
//   again where it lies less than a block from the sound on the run before a jump back of less than
//   two blocks (a block stamped late met by one stamped early), and, before the stream has settled,
//   starts a new run there like a jump back (a run begun on a block stamped early).
// A block of jitter less than half a block from where the sound runs on to, on the same side as
// the block before, draws the sound towards its own time by at most kSameMs: the recorder's
// sound clock may run fast or slow against the clock that stamps its blocks (by a per cent or
// two), and the sound then follows its times, and so the pictures, without a gap or a block
// passed over (jitter around the pace changes sides, and is not drawn).
// Runs begun less than two blocks from the sound stay within two blocks of the run the stream
// last settled on, crossed a gap or jumped back two blocks or more to: a block whose new run
// would lie further goes back to its time on that run (blocks longer or shorter than their
// times step, not jitter: the sound stays in step with its times, as without these rules).
// A stream without jitter thus plays as a stream of pictures does, jumps and gaps alike, once
// settled (kSteadyBlocks after its start); jitter of up to nearly a block plays on without a gap.
//
// Backward (reverse play: frames placed newest first, in reverse file order) the timeline is
// the mirror image: play times never rise. A frame whose time lies above the one before it (the
// jump back of the recording, met from its far side) starts a new run one step below the frame
// before it; a gap stays a gap.
//
// Contract: one reader at a time (the media queue places frames under its lock). A play time
// is the frame's time plus the offset of its run (0 until the first jump after a reset; below
// 0 backward), but a sound block's taken as jitter: where the sound before it runs on to.
#pragma once

#include <cstdint>
#include <optional>

class PlayTimeline {
public:
    // The step across a jump back before the stream has shown its pace: a picture's interval
    // at 25 a second.
    static constexpr int64_t kDefaultStepMs = 40;
    // The longest step taken as the stream's pace; a longer one is a gap, not a pace.
    static constexpr int64_t kLongestStepMs = 1000;

    // Sound: the furthest a block's time may lie from where the sound before it runs on to and
    // be jitter (blocks longer than this: this); how near it lies to keep its own time; the
    // blocks in a row that near after which the stream is taken not to jitter there.
    static constexpr int64_t kLongestJitterMs = 100;
    static constexpr int64_t kSameMs = 1;
    static constexpr int kSteadyBlocks = 4;

    // The play time of the next frame, of time `time`.
    int64_t place(int64_t time);
    // The play time of the next sound block, of time `time` and `lengthUs` long; backward, or
    // with no length, as place().
    int64_t placeBlock(int64_t time, int64_t lengthUs);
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
    // Where the sound blocks placed run on to (ms of play time and µs of the next ms: 0 to
    // 999), and the last block's length (0: the frame before was placed with no length).
    void runOnFrom(int64_t play, int64_t lengthUs);
    void runOn(int64_t lengthUs);
    void pullRunOn(int64_t us);           // moves where the sound runs on to by us
    int64_t apartUs(int64_t play) const;  // how far a play time lies after where it runs on to
    int64_t runsOnMs_ = 0;
    int64_t runsOnUs_ = 0;
    int64_t lastLengthUs_ = 0;
    // The offset of the run before a jump back of less than two blocks, kept while that may
    // be jitter (a block stamped late, then one stamped early).
    std::optional<int64_t> formerOffset_;
    // The offset of the run the stream last settled on, crossed a gap or jumped back two
    // blocks or more to: runs begun nearer move at most two blocks from it.
    int64_t baseOffset_ = 0;
    int steadyBlocks_ = 0;     // the blocks in a row on the pace up to the last
    bool settled_ = false;     // kSteadyBlocks in a row, and no jitter since
    int64_t lastApartUs_ = 0;  // how far the last block lay from where the sound ran on to
};
