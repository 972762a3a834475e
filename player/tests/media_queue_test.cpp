#include "player/media/media_queue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <limits>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "player/media/kv2_file.h"
#include "player/media/kv3_media_file.h"
#include "player/media/mpeg4_decoder.h"
#include "player/media/play_clock.h"
#include "player/media/play_timeline.h"
#include "player/media/xvid_driver.h"
#include "player/tests/counting_driver.h"
#include "player/tests/fixtures.h"

namespace {

constexpr int64_t kFarFuture = 1000000000;

// A media file that plays a script of frames; key-frame seeks go back like the KV3 file's.
class ScriptedMedia : public CMediaFile {
public:
    struct Item {
        int pts;
        int type;
        bool key;
    };
    ScriptedMedia(CFrameAllocator& a, std::vector<Item> items, int flags)
        : CMediaFile(a), items_(std::move(items)) {
        format.flags = flags;
    }
    bool open(const char*) override { return true; }
    // An item of this type stands for a read that passed over its bound of undecodable packets.
    static constexpr int kPause = -2;

    MediaFramePtr read_frame() override {
        if (position_ >= items_.size()) {
            readState_ = MediaReadState::kEnd;
            return nullptr;
        }
        const Item& it = items_[position_++];
        if (it.key && it.type == kFrameVideo) ++keyFramesRead_;
        if (it.type == kPause) {
            // A key item of this type is a key frame whose picture does not decode.
            if (it.key) ++keyFramesRead_, ++keyFramesPassedOver_;
            readState_ = MediaReadState::kSkipping;
            return nullptr;
        }
        readState_ = MediaReadState::kFrame;
        if (it.type == kFrameVideo && lateByPlayClock(it.pts)) lateAtRead.push_back(it.pts);
        MediaFramePtr f = allocator_.alloc_frame(4);
        f->pts = it.pts;
        f->type = it.type;
        f->key = it.key ? 1 : 0;
        ++reads;
        return f;
    }
    int get_start_time(int*, int*) override { return 0; }
    int get_end_time(int*, int*) override { return 0; }
    int get_current_time(int*, int*) override { return 0; }
    int seek(int, int) override { return 0; }
    int seek_key_frame(int direction) override {
        if (direction != -2) return -1;
        for (size_t i = position_; i-- > 0;)
            if (items_[i].key && i < position_) {
                position_ = i;
                return 0;
            }
        return -1;
    }
    bool is_eof() override { return position_ >= items_.size(); }
    bool is_seekable() override { return true; }
    int get_error() override { return 0; }
    // Whether this file would pass over a B-picture of time pts: the queue's clock reached it.
    bool passesOver(int pts) {
        std::lock_guard lock(mutex_);
        return lateByPlayClock(pts);
    }

    size_t position_ = 0;
    int reads = 0;
    // The pictures read that this file would have passed over, were they B-pictures: late by the
    // queue's clock, on the play times the queue told it.
    std::vector<int> lateAtRead;

private:
    std::vector<Item> items_;
};

// Video and audio every 40 ms, a key frame every 10 pictures.
std::vector<ScriptedMedia::Item> interleaved(int pictures) {
    std::vector<ScriptedMedia::Item> items;
    for (int i = 0; i < pictures; ++i) {
        items.push_back({i * 40, kFrameVideo, i % 10 == 0});
        items.push_back({i * 40, kFrameAudio, false});
    }
    return items;
}

void fill(CMediaQueue& q, const std::vector<int>& pts) {
    CFrameAllocator a;
    for (int p : pts) {
        MediaFramePtr f = a.alloc_frame(1);
        f->pts = p;
        f->type = kFrameVideo;
        q.Add(std::move(f));
    }
}

struct TakeCase {
    int direction;
    std::vector<int> queued;
    int64_t target;
    int takenPts;
    int delay;
    int left;
    int keepLate = 0;  // a due frame late by less than this is handed out before later ones
};

// "forward_at1000_takes1000_waits33": the case's name in test lists.
std::string caseName(const TakeCase& c) {
    return std::string(c.direction == 0 ? "forward" : "backward") + "_at" +
           std::to_string(c.target) + "_takes" + std::to_string(c.takenPts) + "_waits" +
           std::to_string(c.delay) + (c.keepLate ? "_keeps" + std::to_string(c.keepLate) : "");
}
void PrintTo(const TakeCase& c, std::ostream* os) { *os << caseName(c); }

class TakeVideo : public ::testing::TestWithParam<TakeCase> {};

TEST_P(TakeVideo, HandsOutTheLastDueFrame) {
    const TakeCase& c = GetParam();
    CFrameAllocator a;
    ScriptedMedia media(a, {}, kMediaHasVideo);
    CMediaQueue q(a);
    q.Attach(&media);
    q.SetDirection(c.direction);
    fill(q, c.queued);
    MediaFramePtr f;
    int delay = -1;
    EXPECT_EQ(q.TakeVideo(&f, &delay, c.target, c.keepLate), kQueueOk);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->pts, c.takenPts);
    EXPECT_EQ(delay, c.delay);
    EXPECT_EQ(q.VideoCount(), c.left);
}

INSTANTIATE_TEST_SUITE_P(
    Examples, TakeVideo,
    ::testing::Values(TakeCase{0, {900, 933, 966, 1000, 1033}, 1000, 1000, 33, 1},
                      // Shown ahead of its time; the timer waits for the frame after it.
                      TakeCase{0, {40, 80}, 0, 40, 80, 1},
                      TakeCase{1, {5100, 5067}, 5133, 5100, 66, 1},
                      TakeCase{0, {100, 101}, 100, 100, 2, 1},  // due 1 ms later: delay 2
                      TakeCase{0, {100}, 100, 100, 0, 0},       // at the target itself: due
                      TakeCase{1, {5100, 5067, 5033, 4967}, 5000, 5033, 33, 1},
                      // A late tick: the first frame due for less than keepLate is handed out,
                      // and the next take, at once (delay 1), hands out the frames after it.
                      TakeCase{0, {900, 933, 966, 1000, 1033}, 1000, 933, 1, 3, 80},
                      TakeCase{0, {900, 933, 966, 1000, 1033}, 1000, 1000, 33, 1, 1},
                      TakeCase{0, {960, 1000}, 1000, 960, 1, 1, 80},
                      TakeCase{1, {5100, 5067, 5033, 4967}, 5000, 5067, 1, 2, 80}),
    [](const ::testing::TestParamInfo<TakeCase>& info) { return caseName(info.param); });

// Ticks that follow the delays the takes report: one tick a moment early shows its frame ahead
// of time once, and every later frame comes at its own time, not one frame early for the rest
// of the play.
TEST(MediaQueue, AnEarlyTickPutsNoLaterFrameAhead) {
    for (const int direction : {0, 1}) {
        CFrameAllocator a;
        ScriptedMedia media(a, {}, kMediaHasVideo);
        CMediaQueue q(a);
        q.Attach(&media);
        q.SetDirection(direction);
        std::vector<int> times;
        for (int i = 1; i <= 10; ++i) times.push_back(direction == 0 ? i * 40 : 440 - i * 40);
        fill(q, times);
        int64_t target = direction == 0 ? times.front() - 1 : times.front() + 1;
        std::vector<int> shown;
        for (int take = 0; take < 10 && q.VideoCount() > 0; ++take) {
            MediaFramePtr f;
            int delay = 0;
            ASSERT_EQ(q.TakeVideo(&f, &delay, target), kQueueOk);
            ASSERT_TRUE(f);
            shown.push_back(static_cast<int>(f->pts));
            if (take > 0) {
                EXPECT_EQ(f->pts, target) << "direction " << direction << " take " << take;
            }
            target += direction == 0 ? delay : -delay;
        }
        EXPECT_EQ(shown, times) << "direction " << direction;
    }
}

// The play times a timeline gives frames read in file order: a recording whose times rise
// keeps them (a gap forward too); one that jumps back goes on at its last step (a gap is no
// step), and so does a time given twice: the second frame of one time comes a step after the
// first, as after any jump back (a millisecond after it, the first was never seen on a screen).
// Backward (frames placed newest first) the mirror image: play times never rise, a jump back of
// the recording met from its far side (the times rise) or a time given twice goes on at the last
// step below the frame before, and the play times run on below 0.
TEST(PlayTimeline, NeverFallsBackAndKeepsThePace) {
    struct Case {
        const char* name;
        int direction;
        std::vector<int64_t> times, plays;
    };
    const Case cases[] = {
        {"rising", 0, {40, 80, 120, 160}, {40, 80, 120, 160}},
        {"gap_forward", 0, {40, 80, 5080, 5120}, {40, 80, 5080, 5120}},
        {"back", 0, {40, 80, 120, 60, 100}, {40, 80, 120, 160, 200}},
        {"back_at_the_start", 0, {1000, 500, 540}, {1000, 1040, 1080}},
        {"back_after_a_gap", 0, {0, 33, 2033, 1000}, {0, 33, 2033, 2066}},
        {"twice_back", 0, {0, 40, 0, 40, 0}, {0, 40, 80, 120, 160}},
        {"same_time", 0, {40, 80, 80, 120}, {40, 80, 120, 160}},
        {"same_time_at_the_start", 0, {1000, 1000, 1040}, {1000, 1040, 1080}},
        {"same_time_many", 0, {0, 33, 33, 33, 33, 66}, {0, 33, 66, 99, 132, 165}},
        {"same_time_after_a_jump", 0, {40, 80, 120, 60, 60, 100}, {40, 80, 120, 160, 200, 240}},
        {"same_time_alternating", 0, {0, 40, 40, 80, 80, 120}, {0, 40, 80, 120, 160, 200}},
        {"back_three_hours",
         0,
         {10800040, 10800080, 40, 80},
         {10800040, 10800080, 10800120, 10800160}},
        {"backward_falling", 1, {160, 120, 80, 40}, {160, 120, 80, 40}},
        {"backward_gap", 1, {5120, 5080, 80, 40}, {5120, 5080, 80, 40}},
        {"backward_jump_back_met_from_behind", 1, {520, 480, 1000, 960}, {520, 480, 440, 400}},
        {"backward_below_zero", 1, {80, 40, 1000, 960, 6000}, {80, 40, 0, -40, -80}},
        {"backward_same_time", 1, {120, 80, 80, 40}, {120, 80, 40, 0}},
        {"backward_same_time_many", 1, {99, 66, 66, 66, 33}, {99, 66, 33, 0, -33}},
    };
    for (const Case& c : cases) {
        PlayTimeline line;
        line.reset(c.direction);
        // Before any frame, a frame of any time is placed with no offset.
        EXPECT_EQ(line.last(), c.direction == 0 ? std::numeric_limits<int64_t>::min()
                                                : std::numeric_limits<int64_t>::max())
            << c.name;
        std::vector<int64_t> plays;
        for (int64_t t : c.times) plays.push_back(line.place(t));
        EXPECT_EQ(plays, c.plays) << c.name;
        EXPECT_EQ(line.offset(), c.plays.back() - c.times.back()) << c.name;
        EXPECT_EQ(line.last(), c.times.back()) << c.name;
        line.reset(c.direction);
        EXPECT_EQ(line.place(7), 7) << c.name;
    }
}

// The play times a timeline gives sound blocks of 40 ms read in file order. A stream on its pace
// keeps its times, and so do its jumps as a stream of pictures has them: a jump back (by seconds,
// or by a block: two blocks of one time) plays on where the block before ends, a new run, and a
// gap forward (by seconds, or by one block dropped once the stream has settled, kSteadyBlocks
// blocks on the pace) stays a gap; a block dropped before the stream settled plays on (it may be
// a run begun on a block stamped early). Times that jitter around the pace (alternating by 10,
// 20 and 35 ms, from a first block on the pace, stamped late or stamped early; a block stamped
// late, one early, then on the pace) play on block after block, where the sound runs on to, and
// a gap in them is crossed to where the block after it is stamped on the stream's run.
// After a jump back by a block and kSteadyBlocks blocks on the pace, a gap of a block is a gap,
// not jitter. Lengths of no whole millisecond (333 samples at 8 kHz) keep their times; backward,
// or with no length, blocks are placed as pictures are.
TEST(PlayTimeline, SoundBlocksPlayOnWhereTheSoundRunsOnTo) {
    struct Case {
        const char* name;
        std::vector<int64_t> times, plays;
        int64_t lengthUs = 40000;
        int direction = 0;
    };
    const Case cases[] = {
        {"on_the_pace", {40, 80, 120, 160}, {40, 80, 120, 160}},
        {"jump_back", {40, 80, 120, -3000, -2960}, {40, 80, 120, 160, 200}},
        {"jump_back_then_a_gap", {40, 80, -3000, -2960, 2000}, {40, 80, 120, 160, 5120}},
        {"same_time", {960, 1000, 1000, 1040}, {960, 1000, 1040, 1080}},
        {"gap_forward", {40, 80, 5080, 5120}, {40, 80, 5080, 5120}},
        {"block_dropped", {40, 80, 120, 160, 200, 280, 320}, {40, 80, 120, 160, 200, 280, 320}},
        {"block_dropped_before_settling", {40, 80, 160, 200}, {40, 80, 120, 160}},
        {"same_time_then_steady_then_dropped",
         {960, 1000, 1000, 1040, 1080, 1120, 1160, 1240},
         {960, 1000, 1040, 1080, 1120, 1160, 1200, 1280}},
        {"alternating_10", {0, 50, 70, 130, 150, 210}, {0, 40, 80, 120, 160, 200}},
        {"alternating_20", {0, 60, 60, 140, 140, 220}, {0, 40, 80, 120, 160, 200}},
        {"alternating_35", {0, 75, 45, 155, 125, 235}, {0, 40, 80, 120, 160, 200}},
        {"alternating_35_first_late", {35, 5, 115, 85, 195, 165}, {35, 75, 115, 155, 195, 235}},
        {"alternating_35_first_early", {-35, 75, 45, 155, 125}, {-35, 5, 45, 85, 125}},
        // A gap of a second in it: the block after it plays by its own time (35 ms early), not
        // on the run a late block began (105 ms early for good, before).
        {"alternating_35_first_early_then_a_gap",
         {5, 115, 85, 195, 165, 275, 1285, 1395, 1365, 1475},
         {5, 45, 85, 125, 165, 205, 1285, 1325, 1365, 1405}},
        {"late_early_then_on_the_pace", {0, 75, 45, 120, 160}, {0, 40, 80, 120, 160}},
        {"fractional_lengths", {0, 42, 83, 125, 167}, {0, 42, 83, 125, 167}, 41625},
        {"no_length", {40, 80, 80, 120}, {40, 80, 120, 160}, 0},
        {"backward", {160, 120, 120, 80}, {160, 120, 80, 40}, 40000, 1},
    };
    for (const Case& c : cases) {
        PlayTimeline line;
        line.reset(c.direction);
        std::vector<int64_t> plays;
        for (int64_t t : c.times) plays.push_back(line.placeBlock(t, c.lengthUs));
        EXPECT_EQ(plays, c.plays) << c.name;
    }
}

// Sound blocks of 40 ms whose times jitter at random around the pace (a fixed draw, within 20 and
// 35 ms, 2000 blocks): each block plays on where the one before ends (within kSameMs either
// way: a block that close keeps its own time), with at most one gap (a block placed further
// after it), and never further than two blocks from the pace.
TEST(PlayTimeline, SoundWhoseTimesJitterAtRandomKeepsItsPace) {
    constexpr int64_t kSame = 2 * PlayTimeline::kSameMs;
    for (const int within : {20, 35}) {
        PlayTimeline line;
        uint32_t x = 2463534242u;
        int gaps = 0;
        int64_t before = 0, furthest = 0;
        for (int i = 0; i < 2000; ++i) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            const int64_t jitter = static_cast<int64_t>(x % (2 * within + 1)) - within;
            const int64_t play = line.placeBlock(40 * i + jitter, 40000);
            if (i > 0) {
                ASSERT_GE(play - before, 40 - kSame) << "block " << i << " over the one before";
                if (play - before > 40 + kSame) ++gaps;
            }
            before = play;
            furthest = std::max(furthest, std::abs(play - 40 * i));
        }
        EXPECT_LE(gaps, 1) << within;
        EXPECT_LE(furthest, 80) << within;
    }
}

// Sound blocks longer or shorter than their times step (blocks of 20 to 80 ms every 40 ms: a
// wrong sample rate, parts of blocks lost) are no jitter: each plays within three blocks of its
// time, so the sound stays in step with its times.
TEST(PlayTimeline, SoundBlocksLongerOrShorterThanTheirStepStayNearTheirTimes) {
    for (const int64_t lengthMs : {20, 30, 36, 44, 60, 80}) {
        PlayTimeline line;
        int64_t furthest = 0;
        for (int64_t i = 0; i < 500; ++i) {
            const int64_t play = line.placeBlock(40 * i, lengthMs * 1000);
            furthest = std::max(furthest, std::abs(play - 40 * i));
        }
        EXPECT_LE(furthest, 3 * 40) << lengthMs;
    }
}

// An empty sound block (a packet of no bytes) among blocks of 40 ms whose times jitter by 35 ms
// plays where the sound runs on to and moves nothing: the blocks around it play on block after
// block. Failed before: placed by its time as a picture is, it started a new run, and the sound
// after it played 105 ms late, after 145 ms of silence (0, 40, 80, 155, 265, 305, 345).
TEST(PlayTimeline, AnEmptySoundBlockMovesNothing) {
    const std::vector<std::pair<int64_t, int64_t>> blocks = {
        {0, 40000}, {75, 40000}, {45, 40000}, {155, 0}, {155, 40000}, {125, 40000}, {235, 40000}};
    PlayTimeline line;
    std::vector<int64_t> plays;
    for (const auto& [time, lengthUs] : blocks) plays.push_back(line.placeBlock(time, lengthUs));
    EXPECT_EQ(plays, (std::vector<int64_t>{0, 40, 80, 120, 120, 160, 200}));
}

// Sound whose own pace parts from the times it is stamped with: the recorder's sound clock runs
// 1 or 2 % fast or slow against the clock that stamps its blocks (blocks of 20, 40 and 64 ms,
// stamped at their nominal length; up to 1 ms a block), for ten minutes. The sound follows its
// times (and so the pictures, which play by theirs) without a gap or a block passed over: every
// block plays within 2 ms of its time, on from where the block before ends (within 2 ms). Failed
// before: the sound ran up to two or three blocks from its times (80 to 120 ms at 40 ms blocks,
// the sound heard that far from its pictures) and went back to them with a gap or a block passed
// over every few seconds.
TEST(PlayTimeline, SoundWhosePacePartsFromItsTimesFollowsThem) {
    struct Case {
        int64_t blockMs, perMille;
    };
    const Case cases[] = {{20, -20}, {20, 20}, {40, -20}, {40, -10},
                          {40, 10},  {40, 20}, {64, -10}, {64, 10}};
    for (const Case& c : cases) {
        PlayTimeline line;
        const int64_t lengthUs = c.blockMs * (1000 + c.perMille);
        int64_t furthest = 0, endsUs = 0, offPace = 0;
        for (int64_t i = 0; i * c.blockMs < 600000; ++i) {
            const int64_t time = i * c.blockMs;
            const int64_t play = line.placeBlock(time, lengthUs);
            furthest = std::max(furthest, std::abs(play - time));
            if (i > 0) offPace = std::max(offPace, std::abs(play * 1000 - endsUs));
            endsUs = play * 1000 + lengthUs;
        }
        EXPECT_LE(furthest, 2) << c.blockMs << " ms blocks, " << c.perMille << " per mille";
        EXPECT_LE(offPace, 2000) << c.blockMs << " ms blocks, " << c.perMille << " per mille";
    }
}

// The same over KV3 recordings read into the queue, whose sound blocks hold 2 % more or fewer
// samples than the 40 ms they are stamped apart by (16-bit, as KV3 sound is played; mono and
// stereo, 8 to 48 kHz; 200 blocks): the queue gives every block, from its bytes a second, a play
// time within 2 ms of its time. Failed before: 79 to 117 ms from it within 200 blocks.
TEST(MediaQueue, SoundWhosePacePartsFromItsTimesKeepsItsTimes) {
    struct Case {
        int rate, channels, samples;
    };
    const Case cases[] = {
        {8000, 1, 326},  {8000, 1, 314},   {11025, 1, 450},
        {22050, 2, 864}, {44100, 2, 1799}, {48000, 1, 1882},
    };
    for (const Case& c : cases) {
        const std::string name = std::to_string(c.rate) + "_" + std::to_string(c.channels) + "_" +
                                 std::to_string(c.samples);
        const std::string path = fixtures::scratch("queue") + "/parting_" + name + ".kv3";
        ASSERT_TRUE(fixtures::writer({"kv3", "--m4v", fixtures::path("video.m4v"), "--out", path,
                                      "--audio-rate", std::to_string(c.rate), "--audio-channels",
                                      std::to_string(c.channels), "--audio-block-samples",
                                      std::to_string(c.samples), "--target-bytes", "200000"}))
            << name;
        CFrameAllocator a;
        CKV3MediaFile media(a);
        ASSERT_TRUE(media.open(path.c_str())) << name;
        CMediaQueue q(a);
        q.Attach(&media);
        int blocks = 0;
        int64_t furthest = 0;
        while (MediaFramePtr f = media.read_frame()) {
            if (f->type != kFrameAudio) continue;
            const int64_t time = f->pts;
            q.Add(std::move(f));
            MediaFramePtr taken;
            ASSERT_EQ(q.TakeAudio(&taken), kQueueOk) << name;
            furthest = std::max(furthest, std::abs(taken->play - time));
            ++blocks;
        }
        EXPECT_GE(blocks, 200) << name;
        EXPECT_LE(furthest, 2) << name;
    }
}

TEST(MediaQueue, TakeCodes) {
    CFrameAllocator a;
    CMediaQueue fresh(a);
    MediaFramePtr f;
    int delay;
    EXPECT_EQ(fresh.TakeVideo(&f, &delay, 0), kQueueEnd);  // a new queue has ended
    ScriptedMedia audioOnly(a, {}, kMediaHasAudio);
    CMediaQueue q(a);
    q.Attach(&audioOnly);
    EXPECT_EQ(q.TakeVideo(&f, &delay, 0), kQueueNoVideo);
    EXPECT_EQ(q.TakeAudio(&f), kQueueUnderrun);
    ScriptedMedia videoOnly(a, {}, kMediaHasVideo);
    q.Attach(&videoOnly);
    EXPECT_EQ(q.TakeAudio(&f), kQueueNoAudio);
    EXPECT_EQ(q.TakeVideo(&f, &delay, 0), kQueueUnderrun);
    int64_t head = 0;
    EXPECT_EQ(q.HeadTime(&head), kQueueEmpty);
    EXPECT_EQ(q.Refill(), kQueueEnd);  // nothing to read: the media has ended
    EXPECT_EQ(q.TakeVideo(&f, &delay, 0), kQueueEnd);
    EXPECT_EQ(q.HeadTime(&head), kQueueEnd);
}

TEST(MediaQueue, ForwardRefillReadsOneWindowAhead) {
    CFrameAllocator a;
    ScriptedMedia media(a, interleaved(200), kMediaHasVideo | kMediaHasAudio);
    CMediaQueue q(a);
    q.Attach(&media);
    q.SetWindow(1000);
    EXPECT_EQ(q.Refill(), kQueueOk);
    int64_t head = -1;
    EXPECT_EQ(q.HeadTime(&head), kQueueOk);
    EXPECT_EQ(head, 0);
    EXPECT_EQ(q.VideoCount(), 26);  // 0 .. 1000 ms
    EXPECT_EQ(q.Refill(), kQueueOk);
    EXPECT_EQ(q.VideoCount(), 26);  // a full window reads nothing more

    MediaFramePtr f;
    int delay;
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(q.TakeVideo(&f, &delay, i * 40), kQueueOk);
        ASSERT_EQ(q.TakeAudio(&f), kQueueOk);
        EXPECT_EQ(f->pts, i * 40);
    }
    EXPECT_EQ(q.Refill(), kQueueOk);  // topped up by what was taken
    EXPECT_EQ(q.VideoCount(), 26);
    EXPECT_EQ(q.HeadTime(&head), kQueueOk);
    EXPECT_EQ(head, 200);

    // audio that nobody takes keeps the head where it is: the refill stops at the window
    for (int i = 5; i < 30; ++i) ASSERT_EQ(q.TakeVideo(&f, &delay, i * 40), kQueueOk);
    EXPECT_EQ(q.Refill(), kQueueOk);
    EXPECT_EQ(q.HeadTime(&head), kQueueOk);
    EXPECT_EQ(head, 200);
    EXPECT_EQ(q.VideoCount(), 1);

    q.SetWindow(100000);
    EXPECT_EQ(q.Refill(), kQueueEnd);
    EXPECT_TRUE(q.end_of_media());
    const int reads = media.reads;
    EXPECT_EQ(q.Refill(), kQueueEnd);  // ended and at the end of the file: no read at all
    EXPECT_EQ(media.reads, reads);
}

// The play clock: late is passed by more than kLateMs, in the clock's direction, only while
// it runs.
struct LateCase {
    const char* name;
    bool running;
    int direction;
    double factor;
    int64_t position;
    int secondsAgo;  // wall time since the clock was at `position`
    int64_t pts;
    bool late;
};
void PrintTo(const LateCase& c, std::ostream* os) { *os << c.name; }

class PlayClockLate : public ::testing::TestWithParam<LateCase> {};

TEST_P(PlayClockLate, LateIsPassedByMoreThanTheTolerance) {
    const LateCase& c = GetParam();
    PlayClock clock;
    EXPECT_FALSE(clock.late(c.pts));  // a new clock stands
    clock.run(c.position, PlayClock::Clock::now() - std::chrono::seconds(c.secondsAgo), c.factor,
              c.direction);
    if (!c.running) clock.hold();
    EXPECT_EQ(clock.late(c.pts), c.late);
}

// Standing clocks (factor 0) give the bounds exactly; running ones are tens of seconds away
// from the bound, whatever the machine's load.
const LateCase kLateCases[] = {
    {"forward_just_late", true, 0, 0.0, 1000, 0, 1000 - PlayClock::kLateMs - 1, true},
    {"forward_within_tolerance", true, 0, 0.0, 1000, 0, 1000 - PlayClock::kLateMs, false},
    {"forward_due_later", true, 0, 0.0, 1000, 0, 5000, false},
    {"backward_just_late", true, 1, 0.0, 1000, 0, 1000 + PlayClock::kLateMs + 1, true},
    {"backward_within_tolerance", true, 1, 0.0, 1000, 0, 1000 + PlayClock::kLateMs, false},
    {"backward_due_later", true, 1, 0.0, 1000, 0, 100, false},
    {"held_never_late", false, 0, 0.0, 100000, 0, 0, false},
    {"forward_4x_ran_past", true, 0, 4.0, 0, 30, 60000, true},
    {"forward_4x_not_there", true, 0, 4.0, 0, 30, 240000, false},
    {"backward_1x_ran_past", true, 1, 1.0, 100000, 30, 90000, true},
    {"backward_1x_not_there", true, 1, 1.0, 100000, 30, 50000, false},
    // Backward the clock runs on play times, which fall below 0 where the recording's times
    // jumped back: it does not stop at 0.
    {"backward_runs_below_zero", true, 1, 1.0, 1000, 30, PlayClock::kLateMs, true},
    {"backward_below_zero_not_there", true, 1, 1.0, 1000, 30, -60000, false},
};
INSTANTIATE_TEST_SUITE_P(Cases, PlayClockLate, ::testing::ValuesIn(kLateCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A queue of 200 interleaved video and sound frames 40 ms apart, played against a clock.
class ClockedRefill : public ::testing::Test {
protected:
    ClockedRefill() {
        q.SetPlayClock(&clock);
        q.Attach(&media);
        q.SetWindow(1000);
    }
    CFrameAllocator a;
    ScriptedMedia media{a, interleaved(200), kMediaHasVideo | kMediaHasAudio};
    PlayClock clock;
    CMediaQueue q{a};
};

// The engine's play falls behind the clock (the clock passed the frames being read): a forward
// refill stops at the first video frame the clock has passed, so that it is shown before more
// is decoded; one that keeps up reads its window. The queue hands its clock to its media file,
// before or after it is attached.
TEST_F(ClockedRefill, AForwardRefillStopsAtAFrameTheClockHasPassed) {
    EXPECT_FALSE(media.passesOver(0));  // a clock that stands passes nothing

    clock.run(2000, PlayClock::Clock::now(), 0.0, 0);
    EXPECT_TRUE(media.passesOver(0));
    EXPECT_FALSE(media.passesOver(2000));
    EXPECT_EQ(q.Refill(), kQueueOk);
    EXPECT_EQ(q.VideoCount(), 1);  // the frame at 0, due long ago
    EXPECT_EQ(media.reads, 1);
    MediaFramePtr f;
    int delay;
    ASSERT_EQ(q.TakeVideo(&f, &delay, 2000), kQueueOk);
    EXPECT_EQ(f->pts, 0);
    // Each refill reads up to the next frame the clock has passed (the sound before it too).
    EXPECT_EQ(q.Refill(), kQueueOk);
    EXPECT_EQ(q.VideoCount(), 1);
    EXPECT_EQ(media.reads, 3);

    // Caught up (the clock stands at the next frame): a window is read ahead, from the sound
    // at 40 to the picture at 1040.
    clock.run(80, PlayClock::Clock::now(), 0.0, 0);
    q.Clear();
    EXPECT_EQ(q.Refill(), kQueueOk);
    EXPECT_EQ(q.VideoCount(), 25);

    // Held (paused, seeking): nothing is late, the refill reads its window.
    clock.run(100000, PlayClock::Clock::now(), 0.0, 0);
    clock.hold();
    q.Clear();
    EXPECT_EQ(q.Refill(), kQueueOk);
    EXPECT_EQ(q.VideoCount(), 25);

    // A clock set after the media file was attached reaches it too; none leaves it without.
    ScriptedMedia other(a, interleaved(10), kMediaHasVideo);
    CMediaQueue second(a);
    second.Attach(&other);
    clock.run(2000, PlayClock::Clock::now(), 0.0, 0);
    EXPECT_FALSE(other.passesOver(0));
    second.SetPlayClock(&clock);
    EXPECT_TRUE(other.passesOver(0));
    second.SetPlayClock(nullptr);
    EXPECT_FALSE(other.passesOver(0));
}

// The engine's ticks wait for a refill made on their thread: once the clock has passed the
// next frame the engine shows (not late yet), a refill stops after the next video frame it
// reads, so that the tick shows that frame on time; it reads its window while that frame is
// still ahead, or while the clock stands.
TEST_F(ClockedRefill, AForwardRefillStopsOnceTheNextFrameToShowIsDue) {
    EXPECT_EQ(q.Refill(), kQueueOk);  // the clock stands: the window, 0 to 1000
    EXPECT_EQ(q.VideoCount(), 26);
    MediaFramePtr f;
    int delay;
    ASSERT_EQ(q.TakeVideo(&f, &delay, 0), kQueueOk);
    EXPECT_EQ(f->pts, 0);

    // The next frame (40) is ahead of the clock: the refill reads its window, to 2000.
    q.SetWindow(2000);
    clock.run(39, PlayClock::Clock::now(), 0.0, 0);
    EXPECT_EQ(q.Refill(), kQueueOk);
    EXPECT_EQ(q.VideoCount(), 50);
    // The clock passed it by a millisecond: one more video frame (and the sound before it),
    // however far the window reaches.
    q.SetWindow(3000);
    clock.run(41, PlayClock::Clock::now(), 0.0, 0);
    const int reads = media.reads;
    EXPECT_EQ(q.Refill(), kQueueOk);
    EXPECT_EQ(q.VideoCount(), 51);
    EXPECT_EQ(media.reads, reads + 2);
    // Held again: the whole window, to 3000.
    clock.hold();
    EXPECT_EQ(q.Refill(), kQueueOk);
    EXPECT_EQ(q.VideoCount(), 75);
}

TEST(MediaQueue, AMemoryLimitBoundsTheForwardReadAhead) {
    CFrameAllocator a;
    ScriptedMedia media(a, interleaved(400), kMediaHasVideo | kMediaHasAudio);
    CMediaQueue q(a);
    q.Attach(&media);
    q.SetWindow(12000);        // 4x: twelve seconds of media
    q.SetMemoryLimit(4 * 50);  // every scripted frame holds 4 bytes: 50 frames
    EXPECT_EQ(q.Refill(), kQueueOk);
    EXPECT_EQ(q.QueuedBytes(), 200u);  // the limit, reached exactly by the last frame read
    EXPECT_EQ(q.VideoCount(), 25);
    const int reads = media.reads;
    EXPECT_EQ(q.Refill(), kQueueOk);  // full: reads nothing
    EXPECT_EQ(media.reads, reads);
    MediaFramePtr f;
    int delay;
    ASSERT_EQ(q.TakeVideo(&f, &delay, 0), kQueueOk);
    EXPECT_EQ(q.Refill(), kQueueOk);  // one frame's room: one frame read
    EXPECT_EQ(media.reads, reads + 1);
    EXPECT_LE(q.QueuedBytes(), 200u);
    q.SetMemoryLimit(0);  // no bound: the window rules again
    EXPECT_EQ(q.Refill(), kQueueOk);
    EXPECT_GT(q.VideoCount(), 250);
}

TEST(MediaQueue, AReadThatPassedOverPicturesIsNotTheEnd) {
    CFrameAllocator a;
    auto items = interleaved(10);
    items.insert(items.begin() + 4, {0, ScriptedMedia::kPause, false});
    ScriptedMedia media(a, items, kMediaHasVideo | kMediaHasAudio);
    CMediaQueue q(a);
    q.Attach(&media);
    q.SetWindow(100000);
    EXPECT_EQ(q.Refill(), kQueueOk);  // stops at the pause, without ending the media
    EXPECT_FALSE(q.end_of_media());
    EXPECT_EQ(q.VideoCount(), 2);
    EXPECT_EQ(q.Refill(), kQueueEnd);  // reads on to the real end
    EXPECT_TRUE(q.end_of_media());
    EXPECT_EQ(q.VideoCount(), 10);
}

TEST(MediaQueue, AudioOffDropsAudioFrames) {
    CFrameAllocator a;
    ScriptedMedia media(a, interleaved(200), kMediaHasVideo | kMediaHasAudio);
    CMediaQueue q(a);
    q.Attach(&media);
    q.Refill();
    MediaFramePtr f;
    ASSERT_EQ(q.TakeAudio(&f), kQueueOk);
    q.SetAcceptAudio(false);
    EXPECT_EQ(q.TakeAudio(&f), kQueueUnderrun);
    q.Clear();
    const int reads = media.reads;
    EXPECT_EQ(q.Refill(), kQueueOk);
    EXPECT_GT(media.reads, reads);
    EXPECT_EQ(q.TakeAudio(&f), kQueueUnderrun);  // audio read meanwhile was not queued
    EXPECT_GE(q.VideoCount(), 75);               // about one window of pictures
}

TEST(MediaQueue, EndOfMediaSurvivesAClear) {
    CFrameAllocator a;
    ScriptedMedia media(a, interleaved(10), kMediaHasVideo);
    CMediaQueue q(a);
    q.Attach(&media);
    EXPECT_EQ(q.Refill(), kQueueEnd);
    q.Clear();
    media.position_ = 0;  // a seek back
    MediaFramePtr f;
    int delay;
    EXPECT_EQ(q.TakeVideo(&f, &delay, 0), kQueueEnd);
    EXPECT_EQ(q.Refill(), kQueueEnd);  // reads on: the flag is set only by a failed read
    EXPECT_EQ(q.VideoCount(), 10);
}

// Reverse play: collects the pictures a backward queue hands out, one take at a time.
struct Played {
    std::vector<int> pts;
    std::vector<int64_t> plays;
};

// Plays the queue backward to its end; with a clock, as an engine that keeps up does: the
// clock stands at the play time of the frame on screen while the queue reads on.
Played playBackwardsOn(CMediaQueue& q, PlayClock* clock) {
    Played played;
    for (int guard = 0; guard < 100000; ++guard) {
        MediaFramePtr f;
        int delay;
        // backward, a target far ahead makes nothing due: each take hands out the head
        int r = q.TakeVideo(&f, &delay, kFarFuture);
        if (r == kQueueEnd) break;
        if (r == kQueueUnderrun) {
            q.Refill();
            continue;
        }
        played.pts.push_back(f->pts);
        played.plays.push_back(f->play);
        if (clock) {
            clock->run(f->play, PlayClock::Clock::now(), 0.0, 1);
            q.Refill();
        }
    }
    return played;
}

std::vector<int> playBackwards(CMediaQueue& q) { return playBackwardsOn(q, nullptr).pts; }

std::vector<int> descending(int from, int to, int step) {
    std::vector<int> v;
    for (int p = from; p >= to; p -= step) v.push_back(p);
    return v;
}

TEST(MediaQueue, BackwardRefillWalksGroupsNewestFirst) {
    CFrameAllocator a;
    // ascending pictures 0..29 with key frames at 0, 10 and 20
    std::vector<ScriptedMedia::Item> items;
    for (int i = 0; i < 30; ++i) items.push_back({i * 40, kFrameVideo, i % 10 == 0});
    ScriptedMedia scripted(a, items, kMediaHasVideo);
    scripted.position_ = 25;  // the next picture to read is 25
    CMediaQueue q(a);
    q.Attach(&scripted);
    q.SetDirection(1);
    EXPECT_EQ(q.Refill(), kQueueOk);
    EXPECT_EQ(q.VideoCount(), 5);  // 24 .. 20
    int64_t head = 0;
    EXPECT_EQ(q.HeadTime(&head), kQueueOk);
    EXPECT_EQ(head, 24 * 40);
    // The group before is read while this one is shown; nothing more while both are queued.
    EXPECT_EQ(q.Refill(), kQueueOk);
    EXPECT_EQ(q.VideoCount(), 15);  // 24 .. 10
    EXPECT_EQ(q.Refill(), kQueueOk);
    EXPECT_EQ(q.VideoCount(), 15);
    EXPECT_EQ(playBackwards(q), descending(24 * 40, 0, 40));
    EXPECT_TRUE(q.end_of_media());
}

// Reverse play across a jump back of the recording's times (its clock set back) hands out every
// picture once, in reverse file order: a pass ends at the picture the pass after it in the file
// began with, not at the first picture of the same time or later, which the run before the jump
// holds too; nor is the start of the media taken for reached at a time of 0 or less. A jump
// inside a group (after picture 24), at a group's start (after 29), of a single picture's
// interval (after 14), and below the first time and 0 (after 19). The play times fall at the
// stream's pace across the jump (the run before it plays on below the run after it), and a
// play that keeps up finds none of the pictures it reads late: the media file judges them on
// those play times, the run before the jump, not placed yet when it is read, never late.
TEST(MediaQueue, BackwardRefillCrossesAJumpBackOfTheTimes) {
    struct Case {
        const char* name;
        int after;
        int backMs;
    };
    for (const Case& c : {Case{"inside_a_group", 24, 560}, Case{"at_a_group_start", 29, 600},
                          Case{"one_picture_back", 14, 80}, Case{"below_zero", 19, 2000}}) {
        SCOPED_TRACE(c.name);
        CFrameAllocator a;
        // pictures 0..39 every 40 ms with key frames every 10; the times fall back after one
        std::vector<ScriptedMedia::Item> items;
        std::vector<int> expected;
        for (int i = 0; i < 40; ++i) {
            const int pts = 1000 + i * 40 - (i > c.after ? c.backMs : 0);
            items.push_back({pts, kFrameVideo, i % 10 == 0});
            if (i < 39) expected.insert(expected.begin(), pts);
        }
        ScriptedMedia scripted(a, items, kMediaHasVideo);
        scripted.position_ = 39;  // the next picture to read is the last
        PlayClock clock;
        CMediaQueue q(a);
        q.SetPlayClock(&clock);
        q.Attach(&scripted);
        q.SetDirection(1);
        const Played played = playBackwardsOn(q, &clock);
        EXPECT_EQ(played.pts, expected);
        ASSERT_FALSE(played.plays.empty());
        EXPECT_EQ(played.plays.front(), expected.front());
        for (size_t i = 1; i < played.plays.size(); ++i)
            EXPECT_EQ(played.plays[i], played.plays[i - 1] - 40) << "picture " << i;
        EXPECT_EQ(scripted.lateAtRead, std::vector<int>{});
    }
}

// Reverse play reads the group before while one is shown, also past a group that shows
// nothing (pictures that do not decode: a keyed placeholder's group, a run of another size):
// refilled after every take, as the engine's reader refills after a tick, no take leaves the
// lists empty before the start (the reader would then read a whole group while a picture is
// due).
TEST(MediaQueue, BackwardReadAheadGoesOnPastAGroupThatShowsNothing) {
    CFrameAllocator a;
    // pictures 0..39, key frames every 10; the group from 20 gives no picture
    std::vector<ScriptedMedia::Item> items;
    for (int i = 0; i < 40; ++i)
        items.push_back(
            {i * 40, i >= 20 && i < 30 ? ScriptedMedia::kPause : kFrameVideo, i % 10 == 0});
    ScriptedMedia scripted(a, items, kMediaHasVideo);
    scripted.position_ = 35;
    CMediaQueue q(a);
    q.Attach(&scripted);
    q.SetDirection(1);
    std::vector<int> shown;
    int ranDry = 0;  // takes that left the lists empty before the start was read
    q.Refill();
    for (int steps = 0; steps < 200; ++steps) {
        MediaFramePtr f;
        int delay;
        const int r = q.TakeVideo(&f, &delay, kFarFuture);
        if (r == kQueueOk && q.VideoCount() == 0 && !q.end_of_media()) ++ranDry;
        q.Refill();  // after the take, as the reader's refill follows a tick
        if (r == kQueueEnd) break;
        if (r == kQueueOk) shown.push_back(f->pts);
    }
    std::vector<int> expected = descending(34 * 40, 30 * 40, 40);
    for (int p : descending(19 * 40, 0, 40)) expected.push_back(p);
    EXPECT_EQ(shown, expected);
    EXPECT_EQ(ranDry, 0);
}

TEST(MediaQueue, BackwardTakeFreesWhatIsLate) {
    CFrameAllocator a;
    ScriptedMedia media(a, {}, kMediaHasVideo);
    CMediaQueue q(a);
    q.Attach(&media);
    q.SetDirection(1);
    fill(q, {5100, 5067, 5033, 4967});
    q.SetDirection(1);  // no change: nothing happens
    EXPECT_EQ(q.VideoCount(), 4);
    q.SetDirection(0);  // a change empties the lists
    EXPECT_EQ(q.VideoCount(), 0);
}

// Reverse play over real files: every picture before the starting point comes out once,
// newest first, down to the first picture of the file.
void expectReversePlay(CMediaFile& media, int startPts, int firstPts, int step) {
    while (true) {
        MediaFramePtr f = media.read_frame();
        ASSERT_TRUE(f);
        if (f->type == kFrameVideo && f->pts >= startPts) break;
    }
    CFrameAllocator a;
    CMediaQueue q(a);
    q.Attach(&media);
    q.SetAcceptAudio(false);
    q.SetDirection(1);
    const std::vector<int> shown = playBackwards(q);
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown, descending(shown.front(), firstPts, step));
    EXPECT_GE(shown.front(), startPts - step);
}

TEST(MediaQueue, ReversePlayOfAKv3Recording) {
    CFrameAllocator a;
    CKV3MediaFile media(a);
    ASSERT_TRUE(media.open(fixtures::path("base.kv3").c_str()));
    expectReversePlay(media, 1500, 40, 40);
}

TEST(MediaQueue, ReversePlayOfAKv2Recording) {
    CFrameAllocator a;
    CKV2File media(a);
    ASSERT_TRUE(media.open(fixtures::path("base.kv2").c_str()));
    expectReversePlay(media, 1500, 0, 40);
}

// A run of pictures of another size (not shown, more than one read passes over) between
// pictures of the header's size: reverse play from the last picture steps over the groups it
// does not show and hands out every picture of the header's size, down to the first. With and
// without sound packets between the pictures.
class ReversePlayOverOtherSizes : public ::testing::TestWithParam<const char*> {};

TEST_P(ReversePlayOverOtherSizes, ReachesTheStartWithEveryPictureShown) {
    const std::string audio = GetParam();
    const std::string path = fixtures::otherSizeRunKv3(
        fixtures::scratch("queue"), "other_" + audio + ".kv3", {"--audio", audio});
    CFrameAllocator a;
    CKV3MediaFile media(a);
    ASSERT_TRUE(media.open(path.c_str()));
    const int run = fixtures::kOtherSizePictures;
    const int lastPts = 40 + (40 + run - 1) * 40;
    std::vector<int> expected = descending(lastPts, 40 + (20 + run) * 40, 40);
    for (int p : descending(40 + 19 * 40, 40, 40)) expected.push_back(p);
    // Forward, the same pictures come out (the reader drops the other size).
    std::vector<int> forward;
    for (;;) {
        MediaFramePtr f = media.read_frame();
        if (f) {
            if (f->type == kFrameVideo) forward.insert(forward.begin(), f->pts);
            continue;
        }
        if (media.read_state() != MediaReadState::kSkipping) break;
    }
    ASSERT_EQ(forward, expected);

    int sec = 0, usec = 0;
    ASSERT_EQ(media.get_start_time(&sec, &usec), 0);
    const int64_t at = usec + int64_t(lastPts - 40) * 1000;
    ASSERT_EQ(media.seek(sec + int(at / 1000000), int(at % 1000000)), 0);
    CMediaQueue q(a);
    q.Attach(&media);
    q.SetAcceptAudio(false);
    q.SetDirection(1);
    std::vector<int> shown;
    int steps = 0;
    for (; steps < 200; ++steps) {  // a pass that never moves on would refill forever
        MediaFramePtr f;
        int delay;
        const int r = q.TakeVideo(&f, &delay, kFarFuture);
        if (r == kQueueEnd) break;
        if (r == kQueueUnderrun) {
            q.Refill();
            continue;
        }
        shown.push_back(f->pts);
    }
    EXPECT_LT(steps, 200);
    // The picture at the starting point is on screen already.
    expected.erase(expected.begin());
    EXPECT_EQ(shown, expected);
    EXPECT_TRUE(q.end_of_media());
}

INSTANTIATE_TEST_SUITE_P(Sound, ReversePlayOverOtherSizes, ::testing::Values("none", "pcm16"),
                         [](const auto& info) { return std::string(info.param); });

TEST(MediaQueue, TakesRefillsAndClearsFromSeveralThreads) {
    CFrameAllocator a;
    ScriptedMedia media(a, interleaved(3000), kMediaHasVideo | kMediaHasAudio);
    CMediaQueue q(a);
    q.Attach(&media);
    std::atomic<bool> stop{false};
    std::thread refiller([&] {
        while (!stop) q.Refill();
    });
    std::thread audio([&] {
        MediaFramePtr f;
        while (!stop) q.TakeAudio(&f);
    });
    std::thread clearer([&] {
        for (int i = 0; i < 50 && !stop; ++i) {
            q.Clear();
            std::this_thread::yield();
        }
    });
    MediaFramePtr f;
    int delay;
    for (int64_t t = 0; t < 120000; t += 40) q.TakeVideo(&f, &delay, t);
    stop = true;
    refiller.join();
    audio.join();
    clearer.join();
    SUCCEED();
}

}  // namespace

namespace {

// Backward play on a machine that decodes slower or faster than the clock moves, played in
// media time alone, so that what it shows depends on nothing but the costs: every picture the
// decoding library decodes moves the play clock on by `cost` media ms, and the frames that fall
// due meanwhile are taken as the engine's ticks take them (keeping those late by less than
// `keepLate`, the engine's tolerance at that rate). While the queue is not short the clock moves
// straight on to the next frame's time.
struct VirtualBackwardPlay {
    int64_t cost = 0;
    int keepLate = 0;
    PlayClock clock;
    int64_t now = 0;
    CMediaQueue* queue = nullptr;
    std::vector<std::pair<int, int64_t>> shown;  // pts, clock time it was shown at

    void moveTo(int64_t position) {
        now = position;
        clock.run(now, PlayClock::Clock::now(), 0.0, 1);
        takeDue();
    }
    bool playing = false;

    void decoded() {
        if (playing) moveTo(std::max<int64_t>(now - cost, 0));
    }
    void takeDue() {
        int64_t head = 0;
        while (queue->HeadTime(&head) == kQueueOk && head >= now) {
            MediaFramePtr f;
            int delay = 0;
            if (queue->TakeVideo(&f, &delay, now, keepLate) != kQueueOk || !f) return;
            shown.push_back({f->pts, now});
        }
    }
    // Plays `media` backward from its read position through a queue of its own.
    void playBackward(CMediaFile& media, CFrameAllocator& allocator) {
        CMediaQueue q(allocator);
        q.Attach(&media);
        q.SetAcceptAudio(false);
        q.SetDirection(1);
        q.SetPlayClock(&clock);
        clock.hold();
        queue = &q;
        play();
        q.SetPlayClock(nullptr);
        queue = nullptr;
    }
    // Plays from the media's read position down to the first picture.
    void play() {
        queue->Refill();  // the first pictures, read with the clock held as Play does
        int64_t head = 0;
        ASSERT_EQ(queue->HeadTime(&head), kQueueOk);
        playing = true;
        moveTo(head);
        for (int step = 0; step < 100000; ++step) {
            if (queue->Short()) {
                queue->Refill();
                continue;
            }
            const int r = queue->HeadTime(&head);
            if (r != kQueueOk && queue->end_of_media()) return;  // the first picture was taken
            ASSERT_EQ(r, kQueueOk);
            moveTo(std::min(now, head));
        }
        ADD_FAILURE() << "no end";
    }
};

struct SlowBackwardCase {
    const char* name;
    int rate;      // 2 or 4: the clock moves 2 or 4 media ms per ms of wall time
    int64_t cost;  // media ms the clock moves per picture decoded
    bool everyPicture;
    // The encoder and its B-picture option: ffmpeg's mpeg4 (two B-pictures between references)
    // or libxvid, whose -bf 3 gives two B-pictures and a placeholder that is not coded between
    // references, a keyed placeholder behind each intra picture and times that step 40 and 80 ms.
    const char* encoder = "mpeg4 -bf 2";
    // At most this many pictures of a group are not shown (-1: not checked), in every group but
    // the first `settling` ones (newest first): the play starts with no group read ahead, and
    // the passes measure the pace on the first groups.
    int lostPerGroup = -1;
    int settling = 0;
    // The longest the screen may stand still (0: a group's references and a picture's interval).
    int64_t longestStill = 0;
};

// Groups of 40 and 6 pictures in turn (ffmpeg's mpeg4, key frames at 0, 40, 46, 86 and 92): a
// backward pass reads a group of 40 while the one after it, of 6, is shown, unless it starts
// while the group of 40 after that is shown.
constexpr const char* kLongAndShortGroups =
    "mpeg4 -bf 2 -sc_threshold 1000000000 -g 1000"
    " -force_key_frames 'expr:eq(n,0)+eq(n,40)+eq(n,46)+eq(n,86)+eq(n,92)'";

void PrintTo(const SlowBackwardCase& c, std::ostream* os) { *os << c.name; }

class BackwardAgainstTheClock : public ::testing::TestWithParam<SlowBackwardCase> {};

// 96 pictures of ffmpeg's mpeg4 with two B-pictures between references and a key frame every
// 12: a group's pass decodes its 12 pictures and the next group's intra picture and the
// predicted picture that hands it over, 6 of them references. A machine that decodes a group
// within the time its pictures are shown shows every picture; one that does not passes over
// the B-pictures that would be late when the group is handed over, so that no group is lost
// and the screen stands still no longer than the decoding of a group's references (and a
// picture's interval), also where those alone take longer than the group is shown (96 ms of
// play time a picture).
// libxvid's groups of 12 pictures span 640 ms; reading one takes 16 pictures decoded (its 12,
// the next group's intra and predicted pictures, and those two once more by the pass that
// starts at the keyed placeholder in front of it and shows nothing). At 37 ms a picture that is
// 592 ms: every picture is shown once the play has a group read ahead. At 42 ms, 672 ms: the
// best the machine can do is one B-picture a group passed over, each group alike; counting the
// B-pictures left as decoded passed over up to four in a group.
TEST_P(BackwardAgainstTheClock, PassesOverLateBPicturesEvenly) {
    const SlowBackwardCase& c = GetParam();
    if (!fixtures::hasFfmpeg()) GTEST_SKIP() << "no ffmpeg";
    const std::string encoder(c.encoder);
    const std::string library = encoder.substr(0, encoder.find(' '));
    if (!fixtures::hasEncoder(library)) GTEST_SKIP() << "ffmpeg has no " << library << " encoder";
    const std::string encode =
        "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=176x144:rate=25"
        " -frames:v 96 -g 12 -q:v 5 -f m4v -c:v " +
        encoder + " ";
    const std::string made =
        fixtures::madeOnce("backward-b-pictures", encode, [&](const std::string& folder) {
            return fixtures::run(encode + fixtures::quote(folder + "/stream.m4v"));
        });
    ASSERT_FALSE(made.empty());
    const std::string path = fixtures::scratch("queue") + "/backward_b.kv3";
    ASSERT_TRUE(fixtures::recording("kv3", made + "/stream.m4v", path, {"--audio", "none"}));

    VirtualBackwardPlay play;
    play.cost = c.cost;
    play.keepLate = 40 * c.rate;  // the engine's late tick tolerance, 40 ms of wall time
    CFrameAllocator a;
    CKV3MediaFile media(a);
    media.set_decoder_maker([&] {
        return mpeg4_decoder_create_with(
            std::make_unique<CountingDriver>(makeXvidDriver(), [&](int) { play.decoded(); }));
    });
    // Every picture, and where each group starts (the play starts at the last picture).
    std::vector<int> all, groupStarts;
    {
        CKV3MediaFile forward(a);
        ASSERT_TRUE(forward.open(path.c_str()));
        while (MediaFramePtr f = forward.read_frame()) {
            all.push_back(f->pts);
            if (f->key) groupStarts.push_back(f->pts);
        }
        // Each picture was decoded once, two of three of them B-pictures.
        const DecodedPictures decoded = forward.decoded_pictures();
        EXPECT_EQ(decoded.references + decoded.bPictures, all.size());
        EXPECT_GT(decoded.bPictures, all.size() / 2);
    }
    // libxvid's placeholders take the times of a few of the 96.
    ASSERT_GE(all.size(), 90u);
    ASSERT_GE(groupStarts.size(), c.encoder == kLongAndShortGroups ? 5u : 8u);
    ASSERT_TRUE(media.open(path.c_str()));
    // Read up to the picture before the last: the play starts there (the last picture, which
    // comes out at the end of the data, is where the first pass stops).
    all.pop_back();
    for (MediaFramePtr f = media.read_frame(); f && f->pts < all.back();) f = media.read_frame();
    play.playBackward(media, a);

    const auto& shown = play.shown;
    ASSERT_FALSE(shown.empty());
    std::vector<int> pts;
    for (const auto& s : shown) pts.push_back(s.first);
    if (c.everyPicture) {
        EXPECT_EQ(pts, std::vector<int>(all.rbegin(), all.rend()));
        return;
    }
    for (size_t i = 1; i < pts.size(); ++i) EXPECT_LT(pts[i], pts[i - 1]);
    // Every group shows pictures, and the screen stands still no longer than a group's
    // references take to decode, and a picture's interval.
    auto groupOf = [&](int p) {
        return int(std::upper_bound(groupStarts.begin(), groupStarts.end(), p) -
                   groupStarts.begin());
    };
    std::set<int> groups;
    for (int p : pts) groups.insert(groupOf(p));
    EXPECT_EQ(groups.size(), groupStarts.size()) << ::testing::PrintToString(pts);
    if (c.lostPerGroup >= 0) {
        // Pictures not shown, by group, newest first.
        std::vector<int> lost(groupStarts.size() + 1, 0);
        for (int p : all) ++lost[size_t(groupOf(p))];
        for (int p : pts) --lost[size_t(groupOf(p))];
        std::reverse(lost.begin(), lost.end());
        lost.pop_back();  // no picture lies before the first group start
        for (size_t g = size_t(c.settling); g < lost.size(); ++g)
            EXPECT_LE(lost[g], c.lostPerGroup)
                << "group " << g << " of " << ::testing::PrintToString(lost);
    }
    int64_t longest = 0;
    for (size_t i = 1; i < shown.size(); ++i)
        longest = std::max(longest, shown[i - 1].second - shown[i].second);
    EXPECT_LE(longest, c.longestStill != 0 ? c.longestStill : 6 * c.cost + 40)
        << ::testing::PrintToString(pts);
    EXPECT_EQ(pts.back(), all.front());
}

INSTANTIATE_TEST_SUITE_P(
    Costs, BackwardAgainstTheClock,
    ::testing::Values(
        SlowBackwardCase{"fast_4x", 4, 4, true}, SlowBackwardCase{"fast_2x", 2, 4, true},
        SlowBackwardCase{"slow_4x", 4, 48, false}, SlowBackwardCase{"slower_4x", 4, 64, false},
        SlowBackwardCase{"slow_2x", 2, 48, false}, SlowBackwardCase{"slowest_4x", 4, 96, false},
        SlowBackwardCase{"xvid_keeps_up_4x", 4, 37, false, "libxvid -bf 3", 0, 1},
        SlowBackwardCase{"xvid_slow_4x", 4, 42, false, "libxvid -bf 3", 1, 2},
        // 46 pictures (1840 ms) take 50 decoded: every picture once the first group of 40, read
        // in the time of the 6 after it, has passed (the screen stands still while it is read).
        SlowBackwardCase{"long_and_short_groups_4x", 4, 30, false, kLongAndShortGroups, 0, 3,
                         1300}),
    [](const auto& info) { return std::string(info.param.name); });

// Backward across a jump back of the recording's times (ffmpeg's mpeg4 -bf 2 -g 12, from 5 s on,
// after picture 70 the times 5 s lower), 48 ms of play time a picture decoded: the pass that
// crosses the jump reads the run before it, whose times lie above every picture placed so far.
// Its B-pictures are judged as though shown right after the last picture placed, which they
// are at the earliest; judged never late, they were all decoded and the group came late: five
// pictures in a row lost, references among them, the screen standing 336 ms (192 ms elsewhere).
TEST(BackwardAgainstTheClockAcrossAJump, PassesOverLateBPicturesBeyondIt) {
    if (!fixtures::hasFfmpeg()) GTEST_SKIP() << "no ffmpeg";
    const std::string encode =
        "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=176x144:rate=25"
        " -frames:v 96 -g 12 -q:v 5 -f m4v -c:v mpeg4 -bf 2 ";
    const std::string made =
        fixtures::madeOnce("backward-b-pictures", encode, [&](const std::string& folder) {
            return fixtures::run(encode + fixtures::quote(folder + "/stream.m4v"));
        });
    ASSERT_FALSE(made.empty());
    const std::string path = fixtures::scratch("queue") + "/backward_jump.kv3";
    ASSERT_TRUE(
        fixtures::recording("kv3", made + "/stream.m4v", path,
                            {"--audio", "none", "--first-pts", "5000", "--jump", "70:-5000"}));
    VirtualBackwardPlay play;
    play.cost = 48;
    play.keepLate = 160;  // 4x
    CFrameAllocator a;
    CKV3MediaFile media(a);
    media.set_decoder_maker([&] {
        return mpeg4_decoder_create_with(
            std::make_unique<CountingDriver>(makeXvidDriver(), [&](int) { play.decoded(); }));
    });
    // Every picture in file order (no time twice), and the last one before the jump.
    std::vector<int> all;
    {
        CKV3MediaFile forward(a);
        ASSERT_TRUE(forward.open(path.c_str()));
        while (MediaFramePtr f = forward.read_frame()) all.push_back(f->pts);
    }
    ASSERT_EQ(all.size(), 96u);
    ASSERT_EQ(std::set<int>(all.begin(), all.end()).size(), all.size());
    ASSERT_LT(all[71], all[70]);
    ASSERT_TRUE(media.open(path.c_str()));
    all.pop_back();
    for (MediaFramePtr f = media.read_frame(); f && f->pts != all.back();) f = media.read_frame();
    play.playBackward(media, a);

    // Shown in reverse file order, none twice, across the jump too, down to the first picture.
    std::vector<int> order;
    for (const auto& s : play.shown)
        order.push_back(int(std::find(all.begin(), all.end(), s.first) - all.begin()));
    for (size_t i = 1; i < order.size(); ++i) EXPECT_LT(order[i], order[i - 1]);
    ASSERT_FALSE(order.empty());
    EXPECT_EQ(order.back(), 0);
    // Only B-pictures are passed over: two at most in a row, the two between references.
    for (size_t i = 1; i < order.size(); ++i)
        EXPECT_LE(order[i - 1] - order[i], 3) << "after picture " << order[i - 1];
    // The screen stands still no longer than a group's references take to decode, and a
    // picture's interval, as on either side of the jump.
    int64_t longest = 0;
    for (size_t i = 1; i < play.shown.size(); ++i)
        longest = std::max(longest, play.shown[i - 1].second - play.shown[i].second);
    EXPECT_LE(longest, 6 * play.cost + 40) << ::testing::PrintToString(order);
}
}  // namespace
