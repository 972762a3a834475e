#include <gtest/gtest.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "player/engine/call_queue.h"
#include "player/engine/media_engine.h"
#include "player/media/mpeg4_decoder.h"
#include "player/media/xvid_driver.h"
#include "player/tests/counting_driver.h"
#include "player/tests/fixtures.h"
#include "player/tests/pictures_cut_short.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Files of the shared set, and variants written by the fixture writer into this process's
// scratch folder.
std::string makeKv3(const std::string& name, const std::vector<std::string>& extra,
                    const std::string& m4v = fixtures::path("video.m4v")) {
    const std::string out = fixtures::scratch("engine") + "/" + name;
    std::vector<std::string> args = {"kv3", "--m4v", m4v, "--out", out};
    args.insert(args.end(), extra.begin(), extra.end());
    if (!fixtures::writer(args)) ADD_FAILURE() << "fixture " << name;
    return out;
}

// A recording of the shared stream whose pictures all fail (picturesCutShort).
std::string noPictureKv3(const std::string& name) {
    const auto cut = picturesCutShort(fixtures::readBytes(fixtures::path("video.m4v")));
    const std::string m4v = fixtures::scratch("engine") + "/" + name + ".m4v";
    fixtures::writeBytes(m4v, cut);
    return makeKv3(name + ".kv3", {"--audio", "none"}, m4v);
}

std::string copyAs(const std::string& from, const std::string& name) {
    const std::string out = fixtures::scratch("engine") + "/" + name;
    std::filesystem::copy_file(from, out, std::filesystem::copy_options::overwrite_existing);
    return out;
}

struct Shown {
    int64_t pts;
    int64_t at;  // ms since Play
};

// Records the engine's events: frames on the timer thread (direct), the rest posted to the
// test's thread, as a window would have them.
struct Recorder {
    CMediaEngine* engine = nullptr;
    Clock::time_point start = Clock::now();
    std::mutex mutex;
    std::vector<Shown> frames;
    std::vector<std::pair<int64_t, int>> positions;
    int states = 0, videoSizes = 0, opened = 0;
    int sleepAtFrame = -1;  // the frame listener blocks the timer thread once, there
    int sleepMs = 400;
    bool engineGone = false;
    bool calledAfterGone = false;

    static void onFrame(void* p) {
        auto* r = static_cast<Recorder*>(p);
        int64_t pts = 0;
        if (!r->engine->GetFrameTime(&pts, nullptr, nullptr)) return;
        int sleep = -1;
        {
            std::lock_guard lock(r->mutex);
            r->frames.push_back(
                {pts, std::chrono::duration_cast<milliseconds>(Clock::now() - r->start).count()});
            if (static_cast<int>(r->frames.size()) == r->sleepAtFrame) sleep = r->sleepAtFrame;
        }
        if (sleep >= 0) std::this_thread::sleep_for(milliseconds(r->sleepMs));
    }
    static void onPosition(void* p, uint32_t low, uint32_t high, uint8_t seek) {
        auto* r = static_cast<Recorder*>(p);
        std::lock_guard lock(r->mutex);
        r->positions.push_back({static_cast<int64_t>((uint64_t(high) << 32) | low), seek});
    }
    static void onState(void* p) {
        auto* r = static_cast<Recorder*>(p);
        std::lock_guard lock(r->mutex);
        if (r->engineGone) r->calledAfterGone = true;
        ++r->states;
    }
    static void onVideoSize(void* p, int, int) { ++static_cast<Recorder*>(p)->videoSizes; }
    static void onOpened(void* p) { ++static_cast<Recorder*>(p)->opened; }

    void attach(CMediaEngine& e) {
        engine = &e;
        e.frameReadyListeners.add(this, onFrame);
        e.positionListeners.add(this, onPosition, ListenerDelivery::kPosted);
        e.stateChangedListeners.add(this, onState, ListenerDelivery::kPosted);
        e.videoSizeListeners.add(this, onVideoSize);
        e.mediaOpenedListeners.add(this, onOpened);
    }
    std::vector<Shown> shown() {
        std::lock_guard lock(mutex);
        return frames;
    }
};

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override { setenv("SDL_AUDIODRIVER", "dummy", 1); }

    // Opens, applies the set-up, plays and runs posted calls until the engine stops or the
    // wall-clock bound passes (a bound against a hang only).
    bool playUntilStopped(CMediaEngine& engine, Recorder& recorder, int boundMs) {
        recorder.start = Clock::now();
        engine.Play();
        return ui.runUntil([&] { return engine.state() == CMediaEngine::kStopped; },
                           Clock::now() + milliseconds(boundMs));
    }
    // Attaches the recorder and opens the file; false (with a failure recorded) when the file
    // did not open.
    static bool attachAndOpen(CMediaEngine& engine, Recorder& recorder, const std::string& file) {
        recorder.attach(engine);
        engine.Open(file.c_str(), 0);
        EXPECT_EQ(engine.open_result(), 0) << file;
        return engine.open_result() == 0;
    }
    // The same, then starts the play from the start.
    static bool openAndPlay(CMediaEngine& engine, Recorder& recorder, const std::string& file) {
        if (!attachAndOpen(engine, recorder, file)) return false;
        recorder.start = Clock::now();
        engine.Play();
        return true;
    }
    // Opens the file, plays it from its start to its end and gives the pictures shown; with
    // `capture`, the sound goes to that file through SDL's disk driver; `whilePlaying` runs
    // right after Play.
    std::vector<Shown> playToTheEnd(
        const std::string& file, const std::string& capture = "",
        const std::function<void(CMediaEngine&, Recorder&)>& whilePlaying = {}) {
        if (!capture.empty()) {
            std::remove(capture.c_str());
            setenv("SDL_AUDIODRIVER", "disk", 1);
            setenv("SDL_DISKAUDIOFILE", capture.c_str(), 1);
        }
        std::vector<Shown> frames;
        {
            CMediaEngine engine(ui.poster());
            Recorder rec;
            if (openAndPlay(engine, rec, file) && whilePlaying) whilePlaying(engine, rec);
            EXPECT_TRUE(ui.runUntil([&] { return engine.state() == CMediaEngine::kStopped; },
                                    Clock::now() + milliseconds(30000)));
            frames = rec.shown();
        }  // the sound device is closed: the capture is whole
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        return frames;
    }
    void checkAChangeBeforeAJumpBack(const std::string& audio,
                                     const std::function<void(CMediaEngine&)>& change);
    void seekFromStart(CMediaEngine& engine, int ms) {
        int sec = 0, usec = 0;
        ASSERT_EQ(engine.GetStartTime(&sec, &usec), 0);
        const int64_t at = int64_t(usec) + int64_t(ms) * 1000;
        ASSERT_EQ(engine.Seek(sec + int(at / 1000000), int(at % 1000000)), 0);
    }

    CallQueue ui;
};

// The sound's follow: a clock just outside the device's span is drawn to its middle a little
// a tick, one further out is set there at once, one too far from it is left alone.
TEST(SoundFollowTest, AClockJustOutsideIsDrawnInAndOneFurtherOutIsSetInTheMiddle) {
    static_assert(CMediaEngine::kSoundSlackMs == 5 && CMediaEngine::kSoundDrawMs == 2);
    // Sound 1000 at the play cursor, a span of 32 ms: the clock is left alone within
    // [963, 1005]; the middle is 984.
    struct Case {
        int64_t clock;
        bool drawing;
        int64_t expected;
        bool drawingAfter;
    };
    const Case cases[] = {
        {990, false, 990, false},  {1005, false, 1005, false}, {963, false, 963, false},
        {1006, false, 1004, true}, {1007, false, 1005, true},  {1008, false, 984, false},
        {962, false, 964, true},   {961, false, 963, true},    {960, false, 984, false},
        {990, true, 988, true},    {985, true, 984, false},    {984, true, 984, false},
        {983, true, 984, false},   {970, true, 972, true},     {1485, false, 1485, false},
        {1485, true, 1485, false}, {1484, false, 984, false},
    };
    for (const Case& c : cases) {
        bool drawing = c.drawing;
        EXPECT_EQ(CMediaEngine::FollowSound(c.clock, 1000, 32, &drawing), c.expected)
            << c.clock << (c.drawing ? " drawing" : "");
        EXPECT_EQ(drawing, c.drawingAfter) << c.clock << (c.drawing ? " drawing" : "");
    }
}

// A device 1 % slower or faster than the wall clock, its cursor read at 40 ms ticks: the clock
// stays in step with it, and no tick moves it by more than kSoundDrawMs (setting it back to the
// middle each time it drifted out moved it by half the span and the slack, 21 ms at 8 kHz).
TEST(SoundFollowTest, ADeviceWhosePacePartsFromTheWallClocksIsFollowedASmallStepATick) {
    for (const double pace : {0.99, 1.01}) {
        int64_t clock = 0;
        bool drawing = false;
        int64_t worstStep = 0, worstOff = 0;
        for (int tick = 1; tick <= 1500; ++tick) {  // a minute
            clock += 40;
            const auto sound = static_cast<int64_t>(tick * 40 * pace) + 16;
            const int64_t to = CMediaEngine::FollowSound(clock, sound, 32, &drawing);
            worstStep = std::max(worstStep, std::abs(to - clock));
            clock = to;
            worstOff = std::max(worstOff, std::abs(clock - (sound - 16)));
        }
        EXPECT_LE(worstStep, CMediaEngine::kSoundDrawMs) << pace;
        EXPECT_LE(worstOff, 16 + CMediaEngine::kSoundSlackMs + CMediaEngine::kSoundDrawMs) << pace;
    }
}

TEST_F(EngineTest, OpenChoosesTheReaderByExtension) {
    struct Case {
        std::string path;
        int result;
    };
    const std::string kv3 = fixtures::path("base.kv3");
    const Case cases[] = {
        {copyAs(kv3, "Mixed.Kv3"), 0},
        {copyAs(fixtures::path("video.m4v"), "UPPER.MP4"), 0},
        {copyAs(fixtures::path("tone.wav"), "tone.WAV"), 0},
        {copyAs(kv3, "recording.avi"), 4},
        {copyAs(kv3, "recording."), 4},
        {copyAs(kv3, "recording"), 4},
        {fixtures::scratch("engine") + "/missing.kv3", 1},
    };
    for (const Case& c : cases) {
        CMediaEngine engine(ui.poster());
        engine.Open(c.path.c_str(), 0);
        EXPECT_EQ(engine.open_result(), c.result) << c.path;
        EXPECT_EQ(engine.state(), c.result == 0 ? CMediaEngine::kPaused : CMediaEngine::kNoMedia);
        uint8_t pixel[4];
        EXPECT_FALSE(engine.GetFrame(0, pixel)) << "no frame is shown before Play";
    }
}

TEST_F(EngineTest, EveryRatePlaysInOrderAndNeverEarly) {
    const std::string file = makeKv3("silent.kv3", {"--audio", "none"});
    struct Case {
        int rate;
        int boundMs;  // 0.25x is cut short; the others play to the end
    };
    for (const Case c :
         {Case{0, 30000}, Case{3, 30000}, Case{4, 30000}, Case{2, 30000}, Case{1, 1500}}) {
        CMediaEngine engine(ui.poster());
        Recorder rec;
        ASSERT_TRUE(attachAndOpen(engine, rec, file));
        engine.SetRate(c.rate);
        EXPECT_EQ(engine.rate(), c.rate);
        const bool stopped = playUntilStopped(engine, rec, c.boundMs);
        EXPECT_EQ(stopped, c.rate != 1) << c.rate;
        engine.Stop();
        const auto frames = rec.shown();
        ASSERT_GE(frames.size(), 2u) << c.rate;
        const double factor = CMediaEngine::RateFactor(c.rate);
        for (size_t i = 1; i < frames.size(); ++i) {
            EXPECT_GT(frames[i].pts, frames[i - 1].pts) << "rate " << c.rate << " frame " << i;
            const double due = (frames[i].pts - frames[0].pts) / factor;
            EXPECT_GE(frames[i].at + 5, due) << "rate " << c.rate << " pts " << frames[i].pts;
        }
        if (c.rate != 1) {
            EXPECT_EQ(frames.back().pts, 40 + 49 * 40) << c.rate;
        }
    }
}

TEST_F(EngineTest, BackwardWalksKeyFrameGroupsToTheFirstFrame) {
    const std::string file = makeKv3("silent_back.kv3", {"--audio", "none"});
    CMediaEngine engine(ui.poster());
    Recorder rec;
    rec.attach(engine);
    engine.Open(file.c_str(), 0);
    seekFromStart(engine, 1000);
    ui.runUntil([] { return false; }, Clock::now() + milliseconds(200));
    engine.SetDirection(1);
    EXPECT_EQ(engine.direction(), 1);
    EXPECT_TRUE(playUntilStopped(engine, rec, 30000));
    const auto frames = rec.shown();
    ASSERT_GE(frames.size(), 3u);
    for (size_t i = 2; i < frames.size(); ++i) EXPECT_LT(frames[i].pts, frames[i - 1].pts) << i;
    EXPECT_GE(frames[1].pts, 900);
    EXPECT_EQ(frames.back().pts, 40);
}

TEST_F(EngineTest, AGapInTheRecordingIsCrossedInAboutASecond) {
    const std::string file =
        makeKv3("gap.kv3", {"--audio", "none", "--gap-after", "5", "--gap-ms", "10000"});
    CMediaEngine engine(ui.poster());
    Recorder rec;
    rec.attach(engine);
    engine.Open(file.c_str(), 0);
    EXPECT_TRUE(playUntilStopped(engine, rec, 30000));
    const auto frames = rec.shown();
    // The last picture before the gap (240) and the first after it (10280) as shown: a tick that
    // comes late shows only the last frame due, so on a busy machine either may be passed over
    // for a neighbour, whose distance from it in the recording is taken off.
    const Shown* before = nullptr;
    const Shown* after = nullptr;
    for (const Shown& s : frames) {
        if (s.pts <= 240) before = &s;
        if (s.pts >= 10280 && !after) after = &s;
    }
    ASSERT_TRUE(before && after) << "pictures on both sides of the gap shown";
    ASSERT_GT(before->pts, 240 - 1000) << "the pictures before the gap are shown";
    ASSERT_LT(after->pts, 10280 + 1000) << "the pictures after the gap are shown";
    const int64_t crossing =
        (after->at - (after->pts - 10280)) - (before->at + (240 - before->pts));
    EXPECT_GE(crossing, 900);
    EXPECT_LT(crossing, 3000);  // ten seconds without the one-second cap
    // While the gap is crossed the window is told the second of the picture on screen (0), not
    // the one the clock was moved to for the crossing (9), where no picture is.
    std::lock_guard lock(rec.mutex);
    ASSERT_FALSE(rec.positions.empty());
    for (const auto& [second, seek] : rec.positions)
        EXPECT_TRUE(second == 0 || second >= 10) << second;
}

// A recorder whose clock was set back while it recorded: the last 25 of 50 pictures are
// stamped 560 ms earlier than the first 25 end (times 40 to 1000, then 480 to 1440). Played at
// 1x, with and without sound, the pictures come in file order: the times fall back once, to the
// first picture after the jump, shown about a picture's interval after the last one before it
// (a late tick may show a neighbour instead), and the window is told the second of the picture
// on screen, never one past the recording's last time. A paused seek to a time the file holds
// twice shows one of its two pictures.
std::string jumpBackKv3(const std::string& audio) {
    return makeKv3("jump_back_" + audio + ".kv3",
                   {"--audio", audio, "--gap-after", "24", "--gap-ms=-560"});
}

// The sound blocks a capture of a play holds (a recording written with --audio-marks: each
// block holds a level of its own), in the order played, silence left out: a block the sound
// ran short in, or paused in, may have silence inside it (counted once).
std::vector<int> soundBlocksPlayed(const std::string& capture) {
    const std::vector<uint8_t> bytes = fixtures::readBytes(capture);
    std::vector<int> blocks;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const int sample = static_cast<int16_t>(bytes[i] | (bytes[i + 1] << 8));
        if (sample == 0 || (!blocks.empty() && blocks.back() == sample / 100 - 1)) continue;
        blocks.push_back(sample / 100 - 1);
    }
    return blocks;
}

// Blocks 0 to count - 1, in order.
std::vector<int> firstBlocks(int count) {
    std::vector<int> blocks;
    for (int i = 0; i < count; ++i) blocks.push_back(i);
    return blocks;
}

// How often the times of the pictures shown fall back; *last: where they last did.
int fallsBack(const std::vector<Shown>& frames, size_t* last = nullptr) {
    int falls = 0;
    for (size_t i = 1; i < frames.size(); ++i) {
        if (frames[i].pts >= frames[i - 1].pts) continue;
        ++falls;
        if (last) *last = i;
    }
    return falls;
}

TEST_F(EngineTest, ARecordingWhoseTimesJumpBackPlaysEveryPictureInFileOrder) {
    for (const std::string audio : {"none", "pcm16"}) {
        SCOPED_TRACE(audio);
        const std::string file = jumpBackKv3(audio);
        CMediaEngine engine(ui.poster());
        Recorder rec;
        ASSERT_TRUE(attachAndOpen(engine, rec, file));
        EXPECT_EQ(engine.has_sound(), audio != "none");
        EXPECT_TRUE(playUntilStopped(engine, rec, 30000));
        const auto frames = rec.shown();
        size_t join = 0;
        ASSERT_EQ(fallsBack(frames, &join), 1) << "the times fall back once";
        const Shown& before = frames[join - 1];
        const Shown& after = frames[join];
        EXPECT_GE(before.pts, 1000 - 3 * 40) << "the pictures before the jump are shown";
        EXPECT_LE(after.pts, 480 + 3 * 40) << "the pictures after the jump are shown";
        EXPECT_EQ(frames.back().pts, 1440);
        const int64_t crossing = (after.at - (after.pts - 480)) - (before.at + (1000 - before.pts));
        EXPECT_GE(crossing, 0);
        EXPECT_LT(crossing, 500);
        std::lock_guard lock(rec.mutex);
        for (const auto& [second, seek] : rec.positions) EXPECT_LE(second, 1);
    }

    CMediaEngine engine(ui.poster());
    Recorder rec;
    rec.attach(engine);
    engine.Open(jumpBackKv3("none").c_str(), 0);
    seekFromStart(engine, 720);  // 760: the 19th picture and the 32nd
    const auto frames = rec.shown();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].pts, 760);
    EXPECT_EQ(engine.state(), CMediaEngine::kPaused);
}

// A recording whose times lie more than 2^31 ms (24.8 days) after its base time (the KV3
// format's packet times run to 2^32 - 1 ms): the frames' times and the positions reported are
// those times, not negative ones, and every picture plays in order.
TEST_F(EngineTest, TimesMoreThanTwoToThe31MillisecondsAfterTheBasePlayAndReportTheirSecond) {
    constexpr int64_t kFirst = 2147483000;  // the 17th picture is the first past 2^31 ms
    const std::string file =
        makeKv3("late.kv3", {"--audio", "none", "--first-pts", std::to_string(kFirst)});
    CMediaEngine engine(ui.poster());
    Recorder rec;
    ASSERT_TRUE(attachAndOpen(engine, rec, file));
    engine.SetRate(4);
    EXPECT_TRUE(playUntilStopped(engine, rec, 30000));
    const auto frames = rec.shown();
    ASSERT_GE(frames.size(), 2u);
    for (size_t i = 1; i < frames.size(); ++i) EXPECT_GT(frames[i].pts, frames[i - 1].pts) << i;
    EXPECT_EQ(frames.front().pts, kFirst);
    EXPECT_EQ(frames.back().pts, kFirst + 49 * 40);
    std::lock_guard lock(rec.mutex);
    ASSERT_GE(rec.positions.size(), 2u);
    for (size_t i = 1; i < rec.positions.size(); ++i) {
        EXPECT_GE(rec.positions[i].first, kFirst / 1000) << i;
        EXPECT_LE(rec.positions[i].first, (kFirst + 49 * 40) / 1000 + 1) << i;
    }
}

// The duration runs from the start time to the latest time the file holds: a recording whose
// times jump back below its first time (10 a second: 2.4 s, then 6 s back) spans 2 s and more
// on the seek bar, not a negative time that disables it; other files keep their last time less
// their first. KV3 reads the pictures after the first run's last indexed key frame (at 2.0 s):
// its span is 2.4 s, the latest picture's (it was 2.0 s, the last 0.4 s of the run off the seek
// bar); KV2 reads the records after its run's last key frame (2.4 s; it took the key frames'
// seconds, 2.0 s).
TEST_F(EngineTest, TheDurationSpansTheTimesARecordingHolds) {
    const std::string m4v = fixtures::path("video.m4v");
    const std::string kv2Back = fixtures::scratch("engine") + "/duration_back.kv2";
    ASSERT_TRUE(fixtures::writer({"kv2", "--m4v", m4v, "--out", kv2Back, "--fps", "10",
                                  "--gap-after", "24", "--gap-ms=-6000"}));
    struct Case {
        std::string file;
        int sec;
        int minUsec, maxUsec;
    };
    const Case cases[] = {
        {makeKv3("duration_plain.kv3", {"--audio", "none"}), 1, 960000, 960000},
        {jumpBackKv3("none"), 1, 400000, 400000},  // back, not below the first time
        {makeKv3("duration_back.kv3", {"--audio", "none", "--fps", "10", "--first-pts", "5000",
                                       "--gap-after", "24", "--gap-ms=-6000"}),
         2, 400000, 400000},
        {fixtures::path("base.kv2"), 1, 960000, 960000},
        {kv2Back, 2, 400000, 400000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        CMediaEngine engine(ui.poster());
        engine.Open(c.file.c_str(), 0);
        ASSERT_EQ(engine.open_result(), 0);
        int sec = -1, usec = -1;
        ASSERT_EQ(engine.GetDuration(&sec, &usec), 0);
        EXPECT_EQ(sec, c.sec);
        EXPECT_GE(usec, c.minUsec);
        EXPECT_LE(usec, c.maxUsec);
    }
}

// Changes of rate after the times jumped back replay from the picture on screen, not from the
// picture of the same time before the jump: the times fall back once in the whole play.
TEST_F(EngineTest, ARateChangeAfterAJumpBackPlaysOnFromThePictureOnScreen) {
    CMediaEngine engine(ui.poster());
    Recorder rec;
    rec.attach(engine);
    engine.Open(jumpBackKv3("pcm16").c_str(), 0);
    rec.start = Clock::now();
    engine.Play();
    const auto fellBack = [&] {
        const auto frames = rec.shown();
        size_t join = 0;
        return fallsBack(frames, &join) == 1 && frames.size() - join >= 3;
    };
    ASSERT_TRUE(ui.runUntil(fellBack, Clock::now() + milliseconds(20000)));
    engine.SetRate(3);
    ui.runUntil([] { return false; }, Clock::now() + milliseconds(150));
    engine.SetRate(0);
    EXPECT_TRUE(ui.runUntil([&] { return engine.state() == CMediaEngine::kStopped; },
                            Clock::now() + milliseconds(30000)));
    const auto frames = rec.shown();
    EXPECT_EQ(fallsBack(frames), 1);
    EXPECT_EQ(frames.back().pts, 1440);
}

// A recorder's clock set back between a reference picture and the B-pictures after it in the
// file (176 x 144, -bf 2 -g 12, 50 pictures; in file order I0 P1 B2 B3 P4 | B5 B6 P7 B8 B9 I10
// B11 B12 ..., the times 2000 to 2160, then 1200 on): P4 is shown after B5 and B6, so it lies
// after the jump in display order though its packet lies before it. Played at 1x, the pictures
// come in display order at their pace: no time is shown twice, the times shown fall back once
// at each jump, no picture stands for much longer than a picture's interval (40 ms; a gap
// forward is crossed in about a second), the pictures span their 49 intervals, and with sound
// every sound block is played once, in file order. (A late tick on a busy machine may pass a
// picture over: the B-picture recordings' tests play such jumps against a clock of their own
// and see every picture.) Failed before: DisplayOrder gave B5 and B6 the earliest waiting
// times (1200, 1240) and P4 its own (2160), so the times shown went 2120, 1200, 1240, 2160,
// 1280: they fell back twice, the PlayTimeline took P4's 920 ms step forward for the stream's
// pace, and the picture stood still 920 ms twice (with a jump of 6 s, a gap: a stall of a
// second), and with sound the blocks after the stall were passed over as played already. The
// table also holds a jump between the two B-pictures, one between an intra picture and the
// B-pictures in front of it, jumps of a picture and a half (the times shown still rise) and of
// one picture (a time twice), two jumps in one group, a jump forward, and a KV2 file.
TEST_F(EngineTest, AJumpBackBetweenAPredictedPictureAndItsBPicturesPlaysWithoutAStall) {
    const std::string m4v = fixtures::scratch("engine") + "/jump_inside_group.m4v";
    ASSERT_TRUE(fixtures::run(
        "ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc=size=176x144:rate=25 "
        "-frames:v 50 -c:v mpeg4 -bf 2 -g 12 -q:v 3 -threads 1 -f m4v " +
        fixtures::quote(m4v)));
    struct Jump {
        int after, ms;
    };
    struct Case {
        std::string name;
        std::vector<Jump> jumps;
        std::string audio = "none";
        int falls = 1;
        int64_t standsMs = 500;  // the longest a picture may stand
        int firstPts = 2000;     // a KV2 file's times start at 0
        bool kv2 = false;
    };
    const Case cases[] = {
        {"p_and_its_b", {{4, -1000}}},
        {"p_and_its_b_sound", {{4, -1000}}, "pcm16"},
        {"between_the_b", {{5, -1000}}},
        {"intra_and_its_leading_b", {{10, -1000}}},
        {"six_seconds_sound", {{4, -6000}}, "pcm16", 1, 500, 8000},
        {"a_picture_and_a_half", {{4, -60}}, "none", 0},
        {"one_picture", {{4, -40}}, "none", 0},
        {"twice_in_one_group", {{4, -1000}, {5, -500}}, "none", 2},
        {"forward", {{4, 5000}}, "none", 0, 3000},
        {"kv2", {{4, -1000}}, "none", 1, 500, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> options;
        for (const Jump& j : c.jumps)
            options.insert(options.end(),
                           {"--jump", std::to_string(j.after) + ":" + std::to_string(j.ms)});
        std::string file = fixtures::scratch("engine") + "/jump_inside_group_" + c.name;
        if (c.kv2) {
            file += ".kv2";
            options.insert(options.begin(), {"kv2", "--m4v", m4v, "--out", file});
            ASSERT_TRUE(fixtures::writer(options));
        } else {
            options.insert(options.end(),
                           {"--audio", c.audio, "--first-pts", std::to_string(c.firstPts)});
            if (c.audio != "none") options.push_back("--audio-marks");
            file = makeKv3("jump_inside_group_" + c.name + ".kv3", options, m4v);
        }
        std::vector<int> times;  // the packets' times, in file order
        for (int i = 0; i < 50; ++i) {
            int t = c.firstPts + 40 * i;
            for (const Jump& j : c.jumps)
                if (i > j.after) t += j.ms;
            times.push_back(t);
        }
        const std::string capture = c.audio == "none" ? "" : file + ".raw";
        const auto frames = playToTheEnd(file, capture);
        if (!capture.empty()) {
            EXPECT_EQ(soundBlocksPlayed(capture), firstBlocks(50)) << "each sound block once";
        }
        // A late tick shows the last picture due and passes over the one before it.
        EXPECT_GE(frames.size(), 45u);
        ASSERT_GE(frames.size(), 2u);
        std::vector<int> shown;
        for (const Shown& f : frames) shown.push_back(f.pts);
        std::sort(shown.begin(), shown.end());
        std::sort(times.begin(), times.end());
        EXPECT_TRUE(std::includes(times.begin(), times.end(), shown.begin(), shown.end()))
            << "a time shown twice, or one the file does not hold";
        EXPECT_EQ(fallsBack(frames), c.falls) << "the times fall back once at each jump";
        int64_t longest = 0;
        for (size_t i = 1; i < frames.size(); ++i)
            longest = std::max(longest, frames[i].at - frames[i - 1].at);
        EXPECT_LT(longest, c.standsMs) << "a picture stood still";
        EXPECT_LT(frames.back().at - frames.front().at, 49 * 40 + c.standsMs);
    }
}

// Sound blocks of no whole sample frames: blocks 10 and 30 of a 16-bit recording end with one
// byte more than their samples. Played at 1x, every block plays once, in file order, each at its
// own level: the stray byte is left out, so the samples after it keep their bytes' order.
TEST_F(EngineTest, ASoundBlockOfNoWholeSampleFramesShiftsNoSampleAfterIt) {
    const std::string file = makeKv3("stray_byte.kv3", {"--audio-marks", "--audio-stray-byte", "10",
                                                        "--audio-stray-byte", "30"});
    const std::string capture = fixtures::scratch("engine") + "/stray_byte.raw";
    const auto frames = playToTheEnd(file, capture);
    EXPECT_EQ(frames.size(), 50u);
    EXPECT_EQ(soundBlocksPlayed(capture), firstBlocks(50));
}

// A recording with sound whose times jump forward by 5 s after its 25th picture (a gap the
// recorder left): the sound the device plays holds the blocks of the recording in file order,
// none twice (each block of the fixture holds a level of its own), and silence between them
// where the sound ran short; played through, every block. The read-ahead window (3 s of play
// time) ends at the gap, so the sound runs dry before it: the segments the device reaches
// meanwhile are silence (the ring's older segments, here blocks 0 to 23, played again before),
// and the sound after the gap comes after a second of silence, as the pictures cross it (it was
// written behind the play cursor, a ring late). Changed to 2x and back to 1x just before the
// gap, or sought to just before it, the sound starts with a block or three and runs short at
// once: its first segments (both written before the sound starts) are the blocks and silence
// (only the first was written, and the ring's older sound, blocks of the play before the
// change, played again).
TEST_F(EngineTest, SoundAtAGapInTheRecordingPlaysEveryBlockOnce) {
    const std::string file =
        makeKv3("gap_marked_sound.kv3", {"--audio", "pcm16", "--audio-marks", "--jump", "24:5000"});
    struct Case {
        const char* what;
        std::function<void(CMediaEngine&, Recorder&)> change;
        bool everyBlock;  // played through: each of the 50 blocks
    };
    // Once the picture of `pts` or a later one is on screen.
    auto waitFor = [this](Recorder& rec, int pts) {
        auto onScreen = [&] {
            const auto frames = rec.shown();
            return frames.empty() ? 0 : frames.back().pts;
        };
        const auto bound = Clock::now() + milliseconds(20000);
        while (onScreen() < pts && Clock::now() < bound)
            ui.runUntil([] { return false; }, Clock::now() + milliseconds(2));
    };
    const Case cases[] = {
        {"played through", {}, true},
        // The sound from 920: three blocks before the gap, less than a segment.
        {"a seek to just before the gap",
         [&](CMediaEngine& engine, Recorder& rec) {
             waitFor(rec, 200);
             seekFromStart(engine, 880);
         },
         false},
        {"back to 1x just before the gap",
         [&](CMediaEngine& engine, Recorder& rec) {
             waitFor(rec, 880);
             engine.SetRate(3);
             engine.SetRate(0);
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string capture = fixtures::scratch("engine") + "/gap_marked_sound.raw";
        playToTheEnd(file, capture, c.change);
        const std::vector<int> blocks = soundBlocksPlayed(capture);
        ASSERT_FALSE(blocks.empty());
        for (size_t i = 1; i < blocks.size(); ++i)
            EXPECT_GT(blocks[i], blocks[i - 1]) << "a block again or out of order, at " << i;
        // The sound after the gap, every block of it.
        EXPECT_EQ(std::count_if(blocks.begin(), blocks.end(), [](int b) { return b >= 25; }), 25);
        if (c.everyBlock) {
            EXPECT_EQ(blocks, firstBlocks(50));
        }
    }
}

// Sound whose blocks a recorder stamped as they came: the times of a steady 40 ms pace jitter
// around it. Played at 1x on a machine that keeps up, every block plays once, in file order, and
// the sound keeps its pace: the last block (49) starts 49 blocks after the first in the capture
// (give or take the device's start and a busy machine), with no silence between blocks (a ring
// the machine let run short may add one stretch), and the pictures keep their pace beside it.
// Failed before: each block stamped early started a new run one step after the block before and
// each one stamped late kept its distance, so the sound's play times ran ahead of the sound, and
// the sound fill placed every such block by the clock with silence before it: at 35 ms of
// jitter about 70 ms of silence after every block, block 49 5.2 s after block 0, not 1.96 s (20
// ms: the same, 40 ms a block; 10 ms played without a gap). The table: alternating by 10, 20 and
// 35 ms (the first block on the pace), alternating by 35 ms from a first block stamped late (the
// first early block lies two jitters before the sound, as a jump back would) or early (the first
// late one lies two jitters after it, as a gap would), times drawn at random within 20 and 35 ms
// (a fixed draw) of the pace, and alternating by 35 ms across a jump back of both streams by
// 560 ms after block 24 (the pictures' times fall back once; the sound plays on at its pace
// across it, as the pictures do).
TEST_F(EngineTest, SoundWhoseTimesJitterKeepsItsPace) {
    struct Case {
        std::string name;
        std::function<int(int block)> jitter;  // ms, of blocks 0 to 49
        std::vector<std::string> more = {};    // further fixture options
    };
    // A fixed draw: the same times in every run.
    auto drawn = [](int within) {
        return [within](int block) {
            uint32_t x = 2463534242u + static_cast<uint32_t>(block) * 2654435761u;
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            return static_cast<int>(x % static_cast<uint32_t>(2 * within + 1)) - within;
        };
    };
    // Block 0 on the pace (first 0), late (1) or early (-1), the others late and early in turn.
    auto alternating = [](int by, int first) {
        return [by, first](int block) {
            if (block == 0) return first * by;
            const int late = first == 0 ? 1 : -first;  // block 1
            return block % 2 == 1 ? late * by : -late * by;
        };
    };
    const Case cases[] = {
        {"alternating_10", alternating(10, 0)},
        {"alternating_20", alternating(20, 0)},
        {"alternating_35", alternating(35, 0)},
        {"alternating_35_first_late", alternating(35, 1)},
        {"alternating_35_first_early", alternating(35, -1)},
        {"drawn_within_20", drawn(20)},
        {"drawn_within_35", drawn(35)},
        {"alternating_35_jump_back", alternating(35, 0), {"--jump", "24:-560"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture keeps block 0 at its time: the others move by their jitter less its.
        std::vector<std::string> options = {"--audio-marks"};
        for (int i = 0; i < 49; ++i) {
            options.push_back("--jump");
            options.push_back(std::to_string(i) + ":" +
                              std::to_string(c.jitter(i + 1) - c.jitter(i)) + ":audio");
        }
        options.insert(options.end(), c.more.begin(), c.more.end());
        const std::string file = makeKv3("jittered_sound_" + c.name + ".kv3", options);
        const std::string capture = fixtures::scratch("engine") + "/jittered_sound.raw";
        const auto frames = playToTheEnd(file, capture);
        EXPECT_EQ(frames.size(), 50u);
        ASSERT_FALSE(frames.empty());
        EXPECT_LT(frames.back().at - frames.front().at, 49 * 40 + 1000);
        EXPECT_EQ(fallsBack(frames), c.more.empty() ? 0 : 1);
        EXPECT_EQ(soundBlocksPlayed(capture), firstBlocks(50));
        // Where blocks 0 and 49 start in the capture, in samples (8 kHz, mono, 320 a block),
        // and the silence between: its samples and its stretches.
        const std::vector<uint8_t> bytes = fixtures::readBytes(capture);
        long first = -1, last = -1, silent = 0, stretches = 0;
        bool inSilence = false;
        for (size_t k = 0; k + 1 < bytes.size() && last < 0; k += 2) {
            const int sample = static_cast<int16_t>(bytes[k] | (bytes[k + 1] << 8));
            if (sample == 100 && first < 0) first = static_cast<long>(k / 2);
            if (sample == 5000) last = static_cast<long>(k / 2);
            if (first < 0 || last >= 0) continue;
            if (sample == 0) {
                ++silent;
                if (!inSilence) ++stretches;
            }
            inSilence = sample == 0;
        }
        ASSERT_GE(first, 0);
        ASSERT_GE(last, 0);
        EXPECT_LE(last - first, 49 * 320 + 4000)
            << "block 49 starts " << (last - first) / 8 << " ms after block 0, not 1960";
        EXPECT_LE(stretches, 1) << silent / 8 << " ms of silence between the blocks";
    }
}

// A change of rate before a jump back whose times the file holds twice (times 2000 to 2960,
// then 2000 to 2960 again) replays from the picture on screen, in the run it belongs to: every
// picture of both runs is shown, the times fall back once. The read-ahead (3 s at 1x) has read
// past the jump when the rate changes: a replay by a seek to the time on screen took the
// occurrence behind the reading position, the one after the jump, and the rest of the first run
// (2440 to 2960) and the start of the second (2000 to 2360) were never shown (with several jumps
// back, 2 s back every 2.4 s at 704 x 480, a change to 2x in the first run passed over 49
// pictures, one in the third 75). A rate without sound plays on through the queued frames.
// Plays a recording whose times jump back (2000 to 2960, then 2000 to 2960 again) at 1x, makes
// the change once a picture of 2400 or later of the first run is on screen (the read-ahead has
// passed the jump), plays to the end and checks that every picture of both runs was shown.
void EngineTest::checkAChangeBeforeAJumpBack(const std::string& audio,
                                             const std::function<void(CMediaEngine&)>& change) {
    const std::string file =
        makeKv3("jump_back_twice_held_" + audio + ".kv3",
                {"--audio", audio, "--first-pts", "2000", "--jump", "24:-1000"});
    CMediaEngine engine(ui.poster());
    Recorder rec;
    ASSERT_TRUE(openAndPlay(engine, rec, file));
    // Frames come on the timer thread: the test looks every few milliseconds, not at posted calls.
    const auto bound = Clock::now() + milliseconds(20000);
    auto onScreen = [&] {
        const auto frames = rec.shown();
        return frames.empty() ? 0 : frames.back().pts;
    };
    while (onScreen() < 2400 && Clock::now() < bound)
        ui.runUntil([] { return false; }, Clock::now() + milliseconds(2));
    ASSERT_GE(onScreen(), 2400);
    ASSERT_EQ(fallsBack(rec.shown()), 0) << "the change comes before the jump";
    change(engine);
    EXPECT_TRUE(ui.runUntil([&] { return engine.state() == CMediaEngine::kStopped; },
                            Clock::now() + milliseconds(30000)));
    const auto frames = rec.shown();
    EXPECT_EQ(fallsBack(frames), 1);
    for (int pts = 2000; pts <= 2960; pts += 40) {
        const auto times = std::count_if(frames.begin(), frames.end(),
                                         [&](const Shown& s) { return s.pts == pts; });
        EXPECT_GE(times, 2) << "the picture of " << pts << " in each run";
    }
}

TEST_F(EngineTest, ARateChangeBeforeAJumpBackPlaysOnInTheRunOnScreen) {
    checkAChangeBeforeAJumpBack("none", [](CMediaEngine& engine) { engine.SetRate(3); });
}

// The same with sound, to 2x and back to 1x before the jump: the sound comes back only from the
// file read again, by a seek to the time on screen. The seek finds the picture by its time
// behind the reading position: it took the occurrence after the jump, and the rest of the first
// run and the start of the second were never shown, nor their sound (at 704 x 480, a jump back
// of 3 s: 2.9 s of pictures and sound). The replay steps back over the key frames read ahead.
TEST_F(EngineTest, SoundBackBeforeAJumpBackPlaysOnInTheRunOnScreen) {
    checkAChangeBeforeAJumpBack("pcm16", [this](CMediaEngine& engine) {
        engine.SetRate(3);
        ui.runUntil([] { return false; }, Clock::now() + milliseconds(60));
        engine.SetRate(0);
    });
}

// A recorder's clock set back by one picture's interval: the 26th picture carries the 25th's
// time (1000 twice). Played at 1x, each of the two stands about a picture's interval, as every
// other picture does, and the pictures after them come a picture's interval later than their
// times say: the second of one time follows the first at the stream's pace, as after any jump
// back. Failed before: PlayTimeline placed the second a millisecond after the first, so the first
// was shown for 1 to 4 ms, never seen on a screen, and every later picture came a picture's
// interval early. The table: at a predicted picture, at a key frame (the 31st carries the 30th's
// time), with sound (every picture shown in order; the clock follows the sound device, whose
// periods move the pictures by 20 to 25 ms at a time, so the times are not checked there), four
// pictures of one time, a time twice right after a jump back, and a KV2 file (its times start at
// 0: 960 twice).
TEST_F(EngineTest, TwoPicturesOfTheSameTimeEachStandAPicturesInterval) {
    const std::string m4v = fixtures::path("video.m4v");
    struct Case {
        std::string name;
        std::vector<std::string> options;
        size_t first, last;  // the pictures of one time, in file order
        int laterMs;         // how much later than their times the pictures after them come
        bool sound = false, kv2 = false;
    };
    const Case cases[] = {
        {"predicted", {"--audio", "none", "--jump", "24:-40"}, 24, 25, 40},
        {"key_frame", {"--audio", "none", "--jump", "29:-40"}, 29, 30, 40},
        {"sound", {"--audio", "pcm16", "--jump", "24:-40"}, 24, 25, 40, true},
        {"four_times",
         {"--audio", "none", "--jump", "24:-40", "--jump", "25:-40", "--jump", "26:-40"},
         24,
         27,
         120},
        {"after_a_jump_back",
         {"--audio", "none", "--jump", "24:-600", "--jump", "25:-40"},
         25,
         26,
         640},
        {"kv2", {"--jump", "24:-40"}, 24, 25, 40, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string file;
        std::vector<int> times;  // of the pictures, in file order
        for (int i = 0; i < 50; ++i) times.push_back((c.kv2 ? 0 : 40) + 40 * i);
        for (size_t o = 0; o + 1 < c.options.size(); ++o) {
            if (c.options[o] != "--jump") continue;
            const std::string& jump = c.options[o + 1];
            const int after = std::stoi(jump), ms = std::stoi(jump.substr(jump.find(':') + 1));
            for (int i = after + 1; i < 50; ++i) times[size_t(i)] += ms;
        }
        if (c.kv2) {
            file = fixtures::scratch("engine") + "/same_time_" + c.name + ".kv2";
            std::vector<std::string> args = {"kv2", "--m4v", m4v, "--out", file};
            args.insert(args.end(), c.options.begin(), c.options.end());
            ASSERT_TRUE(fixtures::writer(args));
        } else {
            file = makeKv3("same_time_" + c.name + ".kv3", c.options);
        }
        const auto frames = playToTheEnd(file);
        // A late tick on a busy machine shows the last picture due and passes over the one
        // before it: each picture shown is found by its time in file order.
        EXPECT_GE(frames.size(), 45u);
        std::vector<size_t> index;  // of each picture shown, in file order
        for (size_t j = 0; const Shown& f : frames) {
            while (j < times.size() && times[j] != f.pts) ++j;
            ASSERT_LT(j, times.size()) << "a time the file does not hold, or out of order";
            index.push_back(j++);
        }
        if (c.sound) continue;
        // The median of how much later than its time each picture came, before the pictures
        // of one time and after them.
        const auto lateness = [&](bool after) {
            std::vector<int64_t> late;
            for (size_t i = 0; i < frames.size(); ++i)
                if (after ? index[i] > c.last : index[i] < c.first)
                    late.push_back(frames[i].at - frames[i].pts);
            std::sort(late.begin(), late.end());
            return late.at(late.size() / 2);
        };
        EXPECT_NEAR(lateness(true) - lateness(false), c.laterMs, 20)
            << "the pictures after those of one time came early";
        for (size_t i = 0; i + 1 < frames.size(); ++i) {
            // A late tick may shorten one picture's stand; a millisecond or two is no stand.
            if (index[i] >= c.first && index[i] <= c.last && index[i + 1] == index[i] + 1) {
                EXPECT_GE(frames[i + 1].at - frames[i].at, 20)
                    << "picture " << index[i] << " stood";
            }
        }
    }
}

// A change of rate or direction while a KV2 file plays replays from the picture on screen, to
// the millisecond (the file's key-frame table holds seconds, its records each picture's time):
// backward from inside the first second it shows the pictures down to the first; at 2x it goes
// on after the picture on screen without showing an earlier one again. The seek ignored the
// microseconds once: backward from the first second it landed on the first picture and the play
// stopped without one more picture; at 2x it went back to the start of the second.
TEST_F(EngineTest, AChangeWhileAKv2FilePlaysReplaysFromThePictureOnScreen) {
    for (const bool backward : {true, false}) {
        SCOPED_TRACE(backward ? "backward" : "2x");
        const int from = backward ? 520 : 1200;
        CMediaEngine engine(ui.poster());
        Recorder rec;
        ASSERT_TRUE(openAndPlay(engine, rec, fixtures::path("base.kv2")));
        // Frames come on the timer thread: the test looks every few milliseconds.
        const auto bound = Clock::now() + milliseconds(20000);
        auto shownCount = [&] { return rec.shown().size(); };
        while ((shownCount() == 0 || rec.shown().back().pts < from) && Clock::now() < bound)
            ui.runUntil([] { return false; }, Clock::now() + milliseconds(2));
        if (backward)
            engine.SetDirection(1);
        else
            engine.SetRate(3);
        const size_t before = shownCount();
        ASSERT_GT(before, 0u);
        const int onScreen = rec.shown()[before - 1].pts;
        EXPECT_TRUE(ui.runUntil([&] { return engine.state() == CMediaEngine::kStopped; },
                                Clock::now() + milliseconds(30000)));
        const auto frames = rec.shown();
        ASSERT_GT(frames.size(), before);
        // The picture on screen may be shown again; none before it (after it, backward).
        EXPECT_LE(std::abs(frames[before].pts - onScreen), 40);
        for (size_t i = before + 1; i < frames.size(); ++i) {
            if (backward)
                EXPECT_LT(frames[i].pts, frames[i - 1].pts) << i;
            else
                EXPECT_GT(frames[i].pts, onScreen) << i;
        }
        EXPECT_EQ(frames.back().pts, backward ? 0 : 1960);
    }
}

// A change of direction while playing turns at the picture on screen without showing it again:
// the picture after the turn is its neighbour the other way, and no picture is shown twice in a
// row. The replay seeks to the time on screen, and a forward seek gives that picture first:
// backward to forward showed it twice (1560, 1520, 1520, 1560: one interval standing still).
// Plays forward to 1000, backward for a few pictures, then forward (or the reverse) to the end.
TEST_F(EngineTest, AChangeOfDirectionShowsThePictureOnScreenOnce) {
    struct Case {
        const char* name;
        std::string file;
    };
    const std::string kv3 = makeKv3("turns.kv3", {"--audio", "none"});
    const std::string kv3Sound = makeKv3("turns_sound.kv3", {"--audio", "pcm16"});
    const Case cases[] = {
        {"KV3", kv3},
        {"KV3 with sound", kv3Sound},
        {"KV2", fixtures::path("base.kv2")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CMediaEngine engine(ui.poster());
        Recorder rec;
        rec.attach(engine);
        engine.Open(c.file.c_str(), 0);
        ASSERT_EQ(engine.open_result(), 0);
        rec.start = Clock::now();
        engine.Play();
        // Frames come on the timer thread: the test looks every few milliseconds.
        const auto bound = Clock::now() + milliseconds(20000);
        auto onScreen = [&] {
            const auto frames = rec.shown();
            return frames.empty() ? int64_t{-1} : int64_t{frames.back().pts};
        };
        while (onScreen() < 1000 && Clock::now() < bound)
            ui.runUntil([] { return false; }, Clock::now() + milliseconds(2));
        ASSERT_GE(onScreen(), 1000);
        engine.SetDirection(1);
        const size_t turned = rec.shown().size();
        while (rec.shown().size() < turned + 5 && Clock::now() < bound)
            ui.runUntil([] { return false; }, Clock::now() + milliseconds(2));
        ASSERT_GE(rec.shown().size(), turned + 5);
        engine.SetDirection(0);
        EXPECT_TRUE(ui.runUntil([&] { return engine.state() == CMediaEngine::kStopped; },
                                Clock::now() + milliseconds(30000)));
        const auto frames = rec.shown();
        int fallsBackAt = 0, risesAgain = 0;
        for (size_t i = 1; i < frames.size(); ++i) {
            EXPECT_NE(frames[i].pts, frames[i - 1].pts) << "shown twice in a row, at " << i;
            if (frames[i].pts < frames[i - 1].pts && fallsBackAt == 0) fallsBackAt = int(i);
            if (fallsBackAt != 0 && risesAgain == 0 && frames[i].pts > frames[i - 1].pts)
                risesAgain = int(i);
        }
        ASSERT_GT(fallsBackAt, 0);
        ASSERT_GT(risesAgain, 0);
        // Each turn shows the neighbour of the picture on screen first.
        EXPECT_EQ(frames[fallsBackAt - 1].pts - frames[fallsBackAt].pts, 40);
        EXPECT_EQ(frames[risesAgain].pts - frames[risesAgain - 1].pts, 40);
    }
}

// Names the pictures the engine shows by ffmpeg's decode of the shared stream (its 50 pictures
// in file order) and holds the timer thread once, in the frame listener, while a given picture
// is on screen: a change the test makes meanwhile comes with that picture on screen.
struct NamingRecorder {
    static constexpr int kWidth = 176, kHeight = 144;
    static constexpr size_t kPicture = size_t(kWidth) * kHeight * 3 / 2;
    CMediaEngine* engine = nullptr;
    std::vector<uint8_t> reference = fixtures::readBytes(fixtures::path("video.yuv"));
    std::mutex mutex;
    std::vector<int> names;  // of the pictures shown, in order
    int holdAt = -1;         // the picture to hold at, once
    int heldIndex = -1;      // where in names it was held
    std::atomic<bool> holding{false}, release{false};
    int startDirection = 1;  // the direction played before the turn

    // ffmpeg's picture closest to this one (luma).
    int name(const uint8_t* shown) const {
        int best = -1;
        uint64_t bestDistance = UINT64_MAX;
        for (size_t i = 0; (i + 1) * kPicture <= reference.size(); ++i) {
            const uint8_t* r = reference.data() + i * kPicture;
            uint64_t distance = 0;
            for (size_t b = 0; b < size_t(kWidth) * kHeight && distance < bestDistance; ++b)
                distance += uint64_t(std::abs(int(shown[b]) - int(r[b])));
            if (distance < bestDistance) {
                best = int(i);
                bestDistance = distance;
            }
        }
        return best;
    }
    static void onFrame(void* p) {
        auto* r = static_cast<NamingRecorder*>(p);
        std::vector<uint8_t> shown(kPicture);
        if (!r->engine->GetFrame(CMediaEngine::kYuv420, shown.data())) return;
        const int named = r->name(shown.data());
        bool hold = false;
        {
            std::lock_guard lock(r->mutex);
            r->names.push_back(named);
            if (named == r->holdAt && r->heldIndex < 0) {
                r->heldIndex = int(r->names.size()) - 1;
                hold = true;
            }
        }
        if (!hold) return;
        r->holding = true;
        // Until the test has turned the engine: the turn halts the play first (the tick due
        // next, overdue by now, shows nothing then), and this tick ends before the play goes on
        // the other way (its ticks would come late).
        const auto bound = Clock::now() + milliseconds(20000);
        auto turned = [r] {
            return r->release && (r->engine->state() != CMediaEngine::kPlaying ||
                                  r->engine->direction() != r->startDirection);
        };
        while (!turned() && Clock::now() < bound)
            std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    void attach(CMediaEngine& e) {
        engine = &e;
        e.frameReadyListeners.add(this, onFrame);
        // Posted, so that the test's wait for the stop wakes at it.
        e.stateChangedListeners.add(
            this, [](void*) {}, ListenerDelivery::kPosted);
    }
};

// A recording whose clock was set back by a picture's interval holds two pictures of one time
// in a row. Turned while playing with either of them on screen, the play goes on from the
// picture on screen, found by its position: forward with the picture after it in the file,
// backward with the one before it; every picture from there to the end (or the start) is
// shown, in order, none twice. By time, turned forward on the first of the two, a seek a
// millisecond past their time passed over the second; turned backward on the second, the
// reverse pass from their time (the first of them) passed over the first. Paused, turned and
// played again, the same: the paused turn found the picture on screen by its time too (backward
// on the second, the first was passed over; forward on the second, the first was shown again
// and then the second), and so did the sound brought back by a Play after a paused change to
// 1x.
TEST_F(EngineTest, ATurnOnAPictureOfATimeHeldTwiceGoesOnFromIt) {
    const std::string m4v = fixtures::path("video.m4v");
    struct Case {
        std::string name;
        std::string kind;
        std::vector<std::string> options;
        int turnAt;  // the picture on screen at the turn
        int to;      // the direction turned to
        // How: turned while playing; paused, turned and played; played at 2x and back to 1x
        // (the sound comes back) while playing, or paused and then played.
        enum How { kPlaying, kPaused, kSoundBackPlaying, kSoundBack } how = kPlaying;
    };
    // Pictures 24 and 25 (predicted) hold one time; so do 29 and 30 (the second a key frame).
    const std::vector<std::string> kv3 = {"--audio", "none", "--jump", "24:-40"};
    const std::vector<std::string> sound = {"--audio", "pcm16", "--jump", "24:-40"};
    const std::vector<std::string> kv2 = {"--jump", "24:-40"};
    const Case cases[] = {
        {"KV3 forward on the first", "kv3", kv3, 24, 0},
        {"KV3 forward on the second", "kv3", kv3, 25, 0},
        {"KV3 with sound forward on the first", "kv3", sound, 24, 0},
        {"KV3 with sound forward on the second", "kv3", sound, 25, 0},
        {"KV3 forward on the first before a key frame",
         "kv3",
         {"--audio", "none", "--jump", "29:-40"},
         29,
         0},
        {"KV2 forward on the first", "kv2", kv2, 24, 0},
        {"KV2 forward on the second", "kv2", kv2, 25, 0},
        {"KV3 backward on the first", "kv3", kv3, 24, 1},
        {"KV3 backward on the second", "kv3", kv3, 25, 1},
        {"KV3 with sound backward on the second", "kv3", sound, 25, 1},
        {"KV2 backward on the first", "kv2", kv2, 24, 1},
        {"KV2 backward on the second", "kv2", kv2, 25, 1},
        {"KV3 paused, backward on the second", "kv3", kv3, 25, 1, Case::kPaused},
        {"KV3 paused, forward on the second", "kv3", kv3, 25, 0, Case::kPaused},
        {"KV3 paused, forward on the first", "kv3", kv3, 24, 0, Case::kPaused},
        {"KV3 with sound paused, backward on the second", "kv3", sound, 25, 1, Case::kPaused},
        {"KV3 with sound paused, forward on the second", "kv3", sound, 25, 0, Case::kPaused},
        {"KV2 paused, backward on the second", "kv2", kv2, 25, 1, Case::kPaused},
        {"KV2 paused, forward on the second", "kv2", kv2, 25, 0, Case::kPaused},
        {"KV3 with sound at 2x on the second, 1x", "kv3", sound, 25, 0, Case::kSoundBackPlaying},
        {"KV3 with sound at 2x on the first, 1x", "kv3", sound, 24, 0, Case::kSoundBackPlaying},
        {"KV3 with sound paused at 2x on the second, 1x", "kv3", sound, 25, 0, Case::kSoundBack},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = fixtures::scratch("engine") + "/held_twice_" +
                                 c.options.back().substr(0, 2) +
                                 (c.options[1] == "pcm16" ? "_sound." : ".") + c.kind;
        std::vector<std::string> args = {c.kind, "--m4v", m4v, "--out", file};
        args.insert(args.end(), c.options.begin(), c.options.end());
        ASSERT_TRUE(fixtures::writer(args));
        CMediaEngine engine(ui.poster());
        NamingRecorder rec;
        ASSERT_EQ(rec.reference.size(), 50 * NamingRecorder::kPicture);
        const bool soundBack = c.how == Case::kSoundBack || c.how == Case::kSoundBackPlaying;
        rec.startDirection = soundBack ? 0 : 1 - c.to;
        rec.attach(engine);
        engine.Open(file.c_str(), 0);
        ASSERT_EQ(engine.open_result(), 0);
        if (soundBack) engine.SetRate(3);
        engine.Play();
        const auto bound = Clock::now() + milliseconds(20000);
        auto runUntilShown = [&](size_t count) {
            for (;;) {
                {
                    std::lock_guard lock(rec.mutex);
                    if (rec.names.size() >= count || Clock::now() > bound) return;
                }
                ui.runUntil([] { return false; }, Clock::now() + milliseconds(1));
            }
        };
        // Backward from picture 33 (its time, the pair's 40 ms taken off), or forward from 18.
        runUntilShown(1);
        const bool upTo = c.to == 1 || soundBack;
        seekFromStart(engine, upTo ? 18 * 40 : 33 * 40 - 40);
        runUntilShown(2);
        if (!upTo) engine.SetDirection(1);
        {
            std::lock_guard lock(rec.mutex);
            rec.holdAt = c.turnAt;
        }
        // The frame listener holds the timer thread: the test looks every millisecond.
        while (!rec.holding && Clock::now() < bound)
            ui.runUntil([] { return false; }, Clock::now() + milliseconds(1));
        ASSERT_TRUE(rec.holding);
        rec.release = true;
        if (c.how == Case::kPlaying) {
            engine.SetDirection(c.to);
        } else if (c.how == Case::kSoundBackPlaying) {
            engine.SetRate(0);
        } else {
            engine.Pause();
            if (c.how == Case::kPaused)
                engine.SetDirection(c.to);
            else
                engine.SetRate(0);
            engine.Play();
        }
        EXPECT_TRUE(ui.runUntil([&] { return engine.state() == CMediaEngine::kStopped; },
                                Clock::now() + milliseconds(30000)));
        std::vector<int> names;
        int held = -1;
        {
            std::lock_guard lock(rec.mutex);
            names = rec.names;
            held = rec.heldIndex;
        }
        std::ostringstream shown;
        for (int n : names) shown << n << " ";
        SCOPED_TRACE("shown: " + shown.str());
        ASSERT_GE(held, 0);
        // The turn: where the pictures shown go the new way. (On a machine so busy that the
        // turn came a tick late, the picture on screen then was the next one.)
        const int step = c.to == 0 ? 1 : -1;
        size_t turned = size_t(held) + 1;
        if (c.how == Case::kPlaying || c.how == Case::kSoundBackPlaying) {
            while (turned < names.size() && (names[turned] - names[turned - 1]) * step < 0)
                ++turned;
        } else {
            // Paused, the picture on screen stays (the paused turn may show it again).
            while (turned < names.size() && names[turned] == c.turnAt) ++turned;
        }
        ASSERT_LT(turned, names.size());
        // Back to 1x, the play goes on forward from the picture on screen: none again.
        if (c.how == Case::kSoundBackPlaying)
            for (size_t i = size_t(held) + 1; i < names.size(); ++i)
                EXPECT_GT(names[i], names[i - 1]) << i;
        const int onScreen = c.how == Case::kPlaying || c.how == Case::kSoundBackPlaying
                                 ? names[turned - 1]
                                 : c.turnAt;
        EXPECT_LE((onScreen - c.turnAt) * step, 0);
        const std::vector<int> after(names.begin() + long(turned), names.end());
        EXPECT_EQ(after.front(), onScreen + step) << "the picture next to the one on screen";
        EXPECT_EQ(after.back(), c.to == 0 ? 49 : 0);
        // In order, none twice; a late tick on a busy machine may pass over a picture or two.
        for (size_t i = 1; i < after.size(); ++i)
            EXPECT_GT((after[i] - after[i - 1]) * step, 0) << i;
        const int toTheEnd = c.to == 0 ? 49 - onScreen : onScreen;
        EXPECT_GE(after.size() + 2, size_t(toTheEnd));
    }
}

// A change of direction or rate right after a seek while playing, before any picture at the
// place sought was shown, plays on from that place: backward from the picture sought (the ones
// before it, down to the first), forward from it. It replayed from the last picture shown
// before the seek, or paused where none had been: backward from picture 0 it showed nothing
// and the play stopped.
TEST_F(EngineTest, AChangeRightAfterASeekWhilePlayingPlaysOnFromThePlaceSought) {
    struct Case {
        const char* name;
        std::string file;
        int rateFirst;  // the rate played at before the seek
        std::function<void(CMediaEngine&)> change;
        int step;  // the direction of the pictures after the change
    };
    const std::string kv3 = makeKv3("after_seek.kv3", {"--audio", "none"});
    const std::string kv3Sound = makeKv3("after_seek_sound.kv3", {"--audio", "pcm16"});
    const std::string kv2 = fixtures::path("base.kv2");
    auto backward = [](CMediaEngine& e) { e.SetDirection(1); };
    auto soundBack = [](CMediaEngine& e) { e.SetRate(0); };
    const Case cases[] = {
        {"KV3 turned backward", kv3, 0, backward, -1},
        {"KV3 with sound turned backward", kv3Sound, 0, backward, -1},
        {"KV2 turned backward", kv2, 0, backward, -1},
        {"KV3 with sound back to 1x", kv3Sound, 3, soundBack, 1},
    };
    for (const Case& c : cases) {
        for (bool waitForTheFirst : {false, true}) {
            SCOPED_TRACE(std::string(c.name) +
                         (waitForTheFirst ? ", picture 0 shown before the seek" : ""));
            CMediaEngine engine(ui.poster());
            NamingRecorder rec;
            ASSERT_EQ(rec.reference.size(), 50 * NamingRecorder::kPicture);
            rec.attach(engine);
            engine.Open(c.file.c_str(), 0);
            ASSERT_EQ(engine.open_result(), 0);
            if (c.rateFirst != 0) engine.SetRate(c.rateFirst);
            engine.Play();
            const auto bound = Clock::now() + milliseconds(20000);
            auto shownCount = [&] {
                std::lock_guard lock(rec.mutex);
                return rec.names.size();
            };
            while (waitForTheFirst && shownCount() == 0 && Clock::now() < bound)
                ui.runUntil([] { return false; }, Clock::now() + milliseconds(1));
            // Picture 32, at 1.28 s.
            seekFromStart(engine, 32 * 40);
            c.change(engine);
            EXPECT_TRUE(ui.runUntil([&] { return engine.state() == CMediaEngine::kStopped; },
                                    Clock::now() + milliseconds(30000)));
            std::vector<int> names;
            {
                std::lock_guard lock(rec.mutex);
                names = rec.names;
            }
            std::ostringstream shown;
            for (int n : names) shown << n << " ";
            SCOPED_TRACE("shown: " + shown.str());
            // The pictures of the play before the seek: picture 0 (and at 2x maybe 1).
            size_t first = 0;
            while (first < names.size() && names[first] < 30) ++first;
            if (first == names.size()) {
                ADD_FAILURE() << "no picture from the place sought";
                continue;
            }
            const std::vector<int> after(names.begin() + long(first), names.end());
            if (c.step < 0)
                EXPECT_TRUE(after.front() == 32 || after.front() == 31) << after.front();
            else
                EXPECT_EQ(after.front(), 32);
            EXPECT_EQ(after.back(), c.step < 0 ? 0 : 49);
            // Every picture, in order, none twice (a late tick on a busy machine may pass over
            // one or two).
            for (size_t i = 1; i < after.size(); ++i)
                EXPECT_GT((after[i] - after[i - 1]) * c.step, 0) << i;
            EXPECT_GE(after.size() + 2, size_t(c.step < 0 ? 32 : 18));
        }
    }
}

// Played from less than two sound segments (3/8 s) before the end of a recording with sound,
// the play writes all its sound in the output's prefill: the sound still plays out and ends, so
// the engine stops at the end instead of playing silence for ever.
TEST_F(EngineTest, APlayWhoseSoundEndsInThePrefillStopsAtTheEnd) {
    const std::string file = makeKv3("sound_ends_soon.kv3", {"--audio", "pcm16"});
    for (const int from : {1950, 1800}) {
        SCOPED_TRACE(from);
        CMediaEngine engine(ui.poster());
        Recorder rec;
        rec.attach(engine);
        engine.Open(file.c_str(), 0);
        ASSERT_TRUE(engine.has_sound());
        seekFromStart(engine, from);
        EXPECT_TRUE(playUntilStopped(engine, rec, 20000));
        EXPECT_EQ(rec.shown().back().pts, 2000);
    }
}

TEST_F(EngineTest, ALateTickShowsOnlyTheLastDueFrame) {
    const std::string file = makeKv3("late.kv3", {"--audio", "none"});
    CMediaEngine engine(ui.poster());
    Recorder rec;
    rec.sleepAtFrame = 5;  // holds the timer thread for 400 ms
    rec.attach(engine);
    engine.Open(file.c_str(), 0);
    EXPECT_TRUE(playUntilStopped(engine, rec, 30000));
    const auto frames = rec.shown();
    ASSERT_GT(frames.size(), 6u);
    EXPECT_GE(frames[5].pts - frames[4].pts, 200) << "the frames due meanwhile are skipped";
    for (size_t i = 1; i < frames.size(); ++i) EXPECT_GT(frames[i].pts, frames[i - 1].pts);
}

// A tick the machine holds up a little (the frame listener holds the timer thread for 25 ms,
// two and a half pictures' time at 4x) loses no picture: the frames that fell due meanwhile are
// shown one after the other at once, as they fell due less than a tolerance ago.
TEST_F(EngineTest, ATickHeldUpALittleLosesNoPicture) {
    const std::string file = makeKv3("held_up.kv3", {"--audio", "none"});
    CMediaEngine engine(ui.poster());
    Recorder rec;
    rec.sleepAtFrame = 10;
    rec.sleepMs = 25;
    rec.attach(engine);
    engine.Open(file.c_str(), 0);
    engine.SetRate(4);
    EXPECT_TRUE(playUntilStopped(engine, rec, 30000));
    const auto frames = rec.shown();
    ASSERT_GT(frames.size(), 13u);
    // The pictures due while the timer thread was held.
    EXPECT_EQ(frames[10].pts, frames[9].pts + 40);
    EXPECT_EQ(frames[11].pts, frames[10].pts + 40);
    for (size_t i = 1; i < frames.size(); ++i) EXPECT_GT(frames[i].pts, frames[i - 1].pts);
}

// Decodes every picture through xvidcore in `ms` of sleep more than it takes (a slower machine),
// counting the pictures decoded on each thread.
struct SlowDecoding {
    int ms = 0;
    std::atomic<std::thread::id> counted;  // the thread whose decodes are counted
    std::atomic<int> decodedThere = 0;
    std::atomic<int> decodedAll = 0;  // on every thread

    void attach(CMediaEngine& engine) {
        engine.set_media_hook([this](CMediaFile& media) {
            media.set_decoder_maker([this] {
                return mpeg4_decoder_create_with(
                    std::make_unique<CountingDriver>(makeXvidDriver(), [this](int) {
                        if (ms > 0) std::this_thread::sleep_for(milliseconds(ms));
                        ++decodedAll;
                        if (std::this_thread::get_id() == counted.load()) ++decodedThere;
                    }));
            });
        });
    }
    // Counts the decodes on the calling thread from here on (no other thread's decode is
    // counted, so none can come between the two stores).
    void countHere() {
        counted = std::this_thread::get_id();
        decodedThere = 0;
    }
};

// An engine opened on `file` whose pictures each take `ms` more to decode (SlowDecoding), its
// events recorded.
struct SlowEngine {
    SlowEngine(CallQueue& ui, const std::string& file, int ms) : engine(ui.poster()) {
        rec.attach(engine);
        slow.ms = ms;
        slow.attach(engine);
        engine.Open(file.c_str(), 0);
    }
    CMediaEngine engine;
    Recorder rec;
    SlowDecoding slow;
};

// Measures when the machine is short of CPU: a thread that computes 1 ms at a time (its own CPU
// time), 4 ms apart, records every turn whose wall time exceeds kShortMs (ms since `start`, from
// and to). A decoder on such a machine gets no more of a core than the probe does.
class CpuProbe {
public:
    static constexpr int64_t kShortMs = 5;
    explicit CpuProbe(Clock::time_point start)
        : start_(start), thread_([this](std::stop_token stop) { run(stop); }) {}
    // Whether the machine was short of CPU at some moment between from and to (ms since start).
    bool shortWithin(int64_t from, int64_t to) {
        std::lock_guard lock(mutex_);
        for (const auto& [a, b] : short_)
            if (a <= to && b >= from) return true;
        return false;
    }
    std::string turns() {
        std::lock_guard lock(mutex_);
        std::ostringstream out;
        for (const auto& [a, b] : short_) out << " " << a << "-" << b;
        return out.str();
    }

private:
    int64_t now() const {
        return std::chrono::duration_cast<milliseconds>(Clock::now() - start_).count();
    }
    static int64_t cpuMicroseconds() {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return int64_t(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
    }
    void run(std::stop_token stop) {
        while (!stop.stop_requested()) {
            const int64_t from = now();
            const int64_t cpu = cpuMicroseconds();
            while (cpuMicroseconds() - cpu < 1000) {
            }
            const int64_t to = now();
            if (to - from > kShortMs) {
                std::lock_guard lock(mutex_);
                short_.push_back({from, to});
            }
            std::this_thread::sleep_for(milliseconds(4));
        }
    }
    Clock::time_point start_;
    std::mutex mutex_;
    std::vector<std::pair<int64_t, int64_t>> short_;
    std::jthread thread_;  // last: it stops and joins before the members it uses go
};

// Backward at 2x and 4x on a machine that decodes a group of ten pictures in 50 ms (a picture
// is shown every 20 or 10 ms, a group every 200 or 100 ms): the group before is decoded while
// one is shown, so every picture is shown, down to the first. Where the machine running the test
// is short of CPU (measured by CpuProbe), the decoding of a group or a tick comes late and
// pictures are passed over: pictures may be missing there, and only there (while the group
// before the one shown was decoded, or since the picture shown before them).
class BackwardWhileDecoding : public EngineTest, public ::testing::WithParamInterface<int> {};

TEST_P(BackwardWhileDecoding, ShowsEveryPicture) {
    SlowEngine e(ui, makeKv3("slow_back.kv3", {"--audio", "none"}), 5);
    CMediaEngine& engine = e.engine;
    Recorder& rec = e.rec;
    seekFromStart(engine, 1960);  // the last picture
    engine.SetRate(GetParam());
    engine.SetDirection(1);
    ui.runUntil([] { return false; }, Clock::now() + milliseconds(100));
    const size_t before = rec.shown().size();
    rec.start = Clock::now();
    CpuProbe probe(rec.start);
    EXPECT_TRUE(playUntilStopped(engine, rec, 30000));
    const auto all = rec.shown();
    ASSERT_GT(all.size(), before + 1);
    // Every picture down to the first, in order: the pictures shown, with those passed over while
    // the machine was short of CPU counted as shown (a group is shown in 100 ms at 4x; the one
    // before it decoded meanwhile).
    std::vector<int> shown, expected;
    for (size_t i = before; i < all.size(); ++i) {
        if (i > before && probe.shortWithin(all[i - 1].at - 200, all[i].at))
            for (int pts = all[i - 1].pts - 40; pts > all[i].pts; pts -= 40) shown.push_back(pts);
        shown.push_back(all[i].pts);
    }
    for (int pts = shown.front(); pts >= 40; pts -= 40) expected.push_back(pts);
    EXPECT_EQ(shown, expected) << "turns short of CPU (ms since Play):" << probe.turns();
    EXPECT_GE(shown.front(), 1960 - 80);
}

INSTANTIATE_TEST_SUITE_P(FastRates, BackwardWhileDecoding, ::testing::Values(3, 4));

// The times the fixture writer gives 50 pictures (25 a second from 40 ms) whose times after
// picture `after` of each gap move by its `ms`, in file order.
std::vector<int> timesWithGaps(const std::vector<std::pair<int, int>>& gaps) {
    std::vector<int> times;
    for (int i = 0; i < 50; ++i) {
        int t = 40 + 40 * i;
        for (const auto& [after, ms] : gaps) t += i > after ? ms : 0;
        times.push_back(t);
    }
    return times;
}

// The places in `times` (file order) of the pictures a reverse play showed, matched from
// `from` (one past the first place) down: each is the next picture in reverse file order of its
// time, or one further where the machine running the test was short of CPU (CpuProbe) since
// the picture shown before it.
std::vector<size_t> reverseOrder(const std::vector<Shown>& shown, const std::vector<int>& times,
                                 size_t from, CpuProbe& probe) {
    std::vector<size_t> order;
    size_t at = from;
    for (size_t i = 0; i < shown.size(); ++i) {
        size_t next = at;
        while (next > 0 && times[--next] != shown[i].pts) {
        }
        EXPECT_EQ(times[next], shown[i].pts) << "picture " << i << " shown out of order";
        if (times[next] != shown[i].pts) break;
        if (i > 0 && next + 1 != at) {
            EXPECT_TRUE(probe.shortWithin(shown[i - 1].at - 200, shown[i].at))
                << "pictures passed over between " << shown[i - 1].pts << " and " << shown[i].pts
                << "; turns short of CPU (ms since Play):" << probe.turns();
        }
        at = next;
        order.push_back(at);
    }
    return order;
}

// Reverse play from the end of a recording whose times jump back shows every picture once, in
// reverse file order, at its pace, down to the first: the run before the jump follows the run
// after it a picture's interval later, as forward play joins them, and a gap forward of the
// times met behind the jump (a pause in the recording, crossed where the backward clock's play
// times fall below 0) is crossed in about a second, as forward play crosses one. Pictures may
// be missing only where the machine running the test was short of CPU (CpuProbe).
struct BackwardJump {
    const char* name;
    const char* audio;
    std::vector<std::pair<int, int>> gaps;  // (after picture, ms)
    int rate;
    int gapAfter = -1;  // the picture after which the times leap forward (-1: none)
};
void PrintTo(const BackwardJump& c, std::ostream* os) { *os << c.name; }

class BackwardAcrossAJump : public EngineTest,
                            public ::testing::WithParamInterface<BackwardJump> {};

TEST_P(BackwardAcrossAJump, ShowsEveryPictureOnceInReverseFileOrder) {
    const BackwardJump& c = GetParam();
    std::vector<std::string> options = {"--audio", c.audio};
    for (const auto& [after, ms] : c.gaps)
        options.insert(options.end(), {"--jump", std::to_string(after) + ":" + std::to_string(ms)});
    const std::string file = makeKv3(std::string("back_across_") + c.name + ".kv3", options);
    const std::vector<int> times = timesWithGaps(c.gaps);
    CMediaEngine engine(ui.poster());
    Recorder rec;
    ASSERT_TRUE(attachAndOpen(engine, rec, file));
    engine.SetRate(c.rate);
    engine.SetDirection(1);
    // The last picture: backward, a paused seek shows the picture before the place sought.
    seekFromStart(engine, times.back() - times.front());
    ASSERT_EQ(rec.shown().size(), 1u);
    rec.start = Clock::now();
    CpuProbe probe(rec.start);
    EXPECT_TRUE(playUntilStopped(engine, rec, 60000));
    EXPECT_EQ(engine.play_error(), 0);
    const auto shown = rec.shown();
    ASSERT_GT(shown.size(), 2u);
    EXPECT_EQ(shown.front().pts, times[times.size() - 2]);
    const std::vector<size_t> order = reverseOrder(shown, times, times.size() - 1, probe);
    ASSERT_EQ(order.size(), shown.size());
    EXPECT_EQ(order.back(), 0u) << "down to the first picture";
    // At its pace: the times fall by a picture's interval across the jump too, so the picture
    // after it follows about an interval (at the rate) later; a gap forward takes a second.
    const double factor = CMediaEngine::RateFactor(c.rate);
    for (size_t i = 2; i < shown.size(); ++i) {
        const int64_t pictures = int64_t(order[i - 1] - order[i]);
        const int64_t paced = int64_t(double(pictures * 40) / factor);
        const int64_t took = shown[i].at - shown[i - 1].at;
        const bool acrossTheGap =
            c.gapAfter >= 0 && order[i - 1] > size_t(c.gapAfter) && order[i] <= size_t(c.gapAfter);
        if (acrossTheGap) {
            EXPECT_GE(took - paced, 900) << "the gap";
            EXPECT_LT(took - paced, 3000) << "the gap";
        } else if (!probe.shortWithin(shown[i - 1].at - 200, shown[i].at)) {
            EXPECT_LT(took, paced + 500) << "from " << shown[i - 1].pts << " to " << shown[i].pts;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, BackwardAcrossAJump,
                         ::testing::Values(
                             // 40 to 1000, then 480 to 1440 (the times the forward tests use)
                             BackwardJump{"jump_back", "none", {{24, -560}}, 0},
                             BackwardJump{"jump_back_with_sound", "pcm16", {{24, -560}}, 0},
                             BackwardJump{"jump_back_4x", "none", {{24, -560}}, 4},
                             // 40 to 400, a gap of 5 s, 5440 to 6000, then back: 5480 to 6440
                             BackwardJump{
                                 "gap_behind_a_jump_back", "none", {{9, 5000}, {24, -560}}, 0, 9}),
                         [](const auto& info) { return std::string(info.param.name); });

// A change of rate, of direction or of place while playing shows its first picture without
// reading the rate's read-ahead window first: the caller's thread decodes what the seek to the
// frame on screen (or the place sought) decodes and the pictures the sound output starts with
// (half a second), and the reader decodes the rest behind them. 250 pictures, a key frame every
// 10: the window (3 s at 1x, 6 s and 12 s at 2x and 4x) is 75 pictures or more.
TEST_F(EngineTest, AChangeWhilePlayingReadsOnlyTheFirstPicturesFirst) {
    const std::string m4v = fixtures::scratch("engine") + "/long.m4v";
    ASSERT_TRUE(fixtures::writer({"m4v", "--out", m4v, "--frames", "250", "--gop", "10"}));
    for (const bool sound : {false, true}) {
        const std::string file = makeKv3(
            sound ? "long_sound.kv3" : "long.kv3",
            sound ? std::vector<std::string>{} : std::vector<std::string>{"--audio", "none"}, m4v);
        // The start's cushion (kStartCushionMs) reads 11 pictures at most at 4 ms a picture.
        SlowEngine e(ui, file, 4);
        CMediaEngine& engine = e.engine;
        Recorder& rec = e.rec;
        SlowDecoding& counted = e.slow;
        seekFromStart(engine, 2000);
        engine.Play();
        ui.runUntil([&] { return rec.shown().size() >= 5; }, Clock::now() + milliseconds(10000));
        // A seek to a time decodes from the key frame before the index entry it starts from
        // (one a second) to the place: up to 35 pictures here. Then half a second of read-ahead
        // with sound (13 pictures), a picture or two without, and the start's cushion.
        const int cushion = CMediaEngine::kStartCushionMs / counted.ms + 1;
        const int most = 35 + (sound ? 13 : 0) + 2 + cushion;
        struct Step {
            const char* what;
            std::function<void()> change;
        };
        const Step steps[] = {
            {"rate 2x", [&] { engine.SetRate(3); }},
            {"rate 4x", [&] { engine.SetRate(4); }},
            {"backward", [&] { engine.SetDirection(1); }},
            {"forward", [&] { engine.SetDirection(0); }},
            {"seek", [&] { seekFromStart(engine, 3020); }},
            {"rate 1x", [&] { engine.SetRate(0); }},
        };
        for (const Step& step : steps) {
            counted.countHere();
            step.change();
            // Backward the group before the frame is read too.
            const int bound = most + (std::string(step.what) == "backward" ? 10 : 0);
            EXPECT_LE(counted.decodedThere.load(), bound)
                << step.what << (sound ? " with sound" : "");
            EXPECT_EQ(engine.state(), CMediaEngine::kPlaying) << step.what;
            const size_t shown = rec.shown().size();
            EXPECT_TRUE(ui.runUntil([&] { return rec.shown().size() >= shown + 3; },
                                    Clock::now() + milliseconds(10000)))
                << step.what;
        }
        engine.Stop();
    }
}

// After a paused seek the reader reads the window ahead (the clock stands, so all of it). A
// Play meanwhile cuts that read short and reads only what the first picture and the sound's
// first segments need: it does not wait for the window (75 pictures at 1x).
TEST_F(EngineTest, PlayDoesNotWaitForTheWindowTheReaderReadsWhilePaused) {
    const std::string m4v = fixtures::scratch("engine") + "/long.m4v";
    ASSERT_TRUE(fixtures::writer({"m4v", "--out", m4v, "--frames", "250", "--gop", "10"}));
    SlowEngine e(ui, makeKv3("long_sound.kv3", {}, m4v), 3);
    CMediaEngine& engine = e.engine;
    SlowDecoding& slow = e.slow;
    seekFromStart(engine, 2000);
    const int afterSeek = slow.decodedAll.load();
    const auto bound = Clock::now() + milliseconds(10000);
    while (slow.decodedAll.load() < afterSeek + 3 && Clock::now() < bound)
        std::this_thread::sleep_for(milliseconds(1));
    const int beforePlay = slow.decodedAll.load();
    engine.Play();
    // The picture the reader decodes now, half a second of pictures (13) and what 3 ms a
    // picture decodes in the start's cushion (kStartCushionMs) at most.
    const int cushion = CMediaEngine::kStartCushionMs / slow.ms + 1;
    EXPECT_LE(slow.decodedAll.load() - beforePlay, 1 + 13 + cushion + 1);
    EXPECT_EQ(engine.state(), CMediaEngine::kPlaying);
    engine.Stop();
}

TEST_F(EngineTest, SeekWhilePausedShowsOneFrameAndReportsItsSecond) {
    CMediaEngine engine(ui.poster());
    Recorder rec;
    rec.attach(engine);
    engine.Open(fixtures::path("base.kv3").c_str(), 0);
    EXPECT_EQ(rec.videoSizes, 1);
    EXPECT_EQ(rec.opened, 1);
    seekFromStart(engine, 1200);
    ui.runUntil([] { return false; }, Clock::now() + milliseconds(500));
    EXPECT_EQ(engine.state(), CMediaEngine::kPaused);
    const auto frames = rec.shown();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_GE(frames[0].pts, 800);
    EXPECT_LE(frames[0].pts, 1240);
    std::lock_guard lock(rec.mutex);
    ASSERT_FALSE(rec.positions.empty());
    EXPECT_EQ(rec.positions.front(), (std::pair<int64_t, int>{0, 0}));  // from Open
    EXPECT_EQ(rec.positions.back(), (std::pair<int64_t, int>{frames[0].pts / 1000, 1}));
}

TEST_F(EngineTest, SeekOutsidePlayingOrPausedIsRefused) {
    CMediaEngine engine(ui.poster());
    EXPECT_EQ(engine.Seek(0, 0), CMediaEngine::kNotPlaying);
    engine.Open(fixtures::path("base.kv3").c_str(), 0);
    engine.Stop();
    EXPECT_EQ(engine.state(), CMediaEngine::kStopped);
    EXPECT_EQ(engine.Seek(0, 0), CMediaEngine::kNotPlaying);
    engine.Play();
    EXPECT_EQ(engine.state(), CMediaEngine::kStopped);
}

TEST_F(EngineTest, FiltersRunOnEveryNewFrame) {
    CMediaEngine engine(ui.poster());
    Recorder rec;
    rec.attach(engine);
    engine.Open(fixtures::path("base.kv3").c_str(), 0);
    FilterListPtr list = filter_list_new();
    filter_list_add(list.get(), filter_deinterlace_new(0));
    engine.SetFilterList(list.get());
    seekFromStart(engine, 500);
    ui.runUntil([&] { return !rec.shown().empty(); }, Clock::now() + milliseconds(5000));
    int w = 0, h = 0;
    engine.GetVideoSize(&w, &h);
    ASSERT_EQ(w, 176);
    std::vector<uint8_t> picture(w * h * 3 / 2);
    ASSERT_TRUE(engine.GetFrame(0, picture.data()));
    for (int r = 0; r < h; r += 2)
        ASSERT_TRUE(std::equal(picture.begin() + r * w, picture.begin() + (r + 1) * w,
                               picture.begin() + (r + 1) * w))
            << r;
    engine.SetFilterList(nullptr);
    filter_list_free(std::move(list));  // the engine no longer uses it
    std::vector<uint8_t> rgb(w * h * 3);
    EXPECT_TRUE(engine.GetFrame(3, rgb.data()));
    EXPECT_FALSE(engine.GetFrame(4, rgb.data()));
    EXPECT_FALSE(engine.GetFrame(3, nullptr));
}

TEST_F(EngineTest, AWavFileRaisesNoVideoEventsAndEndsWithItsSound) {
    CMediaEngine engine(ui.poster());
    Recorder rec;
    ASSERT_TRUE(attachAndOpen(engine, rec, fixtures::path("tone.wav")));
    EXPECT_TRUE(engine.has_sound());
    EXPECT_EQ(rec.videoSizes, 0);
    EXPECT_EQ(rec.opened, 0);
    EXPECT_TRUE(playUntilStopped(engine, rec, 60000));
    EXPECT_TRUE(rec.shown().empty());
    EXPECT_GE(rec.states, 2);  // playing, then stopped by the end of the sound
}

TEST_F(EngineTest, WithoutASoundDeviceTheVideoPlaysToTheEnd) {
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    CMediaEngine engine(ui.poster());
    Recorder rec;
    ASSERT_TRUE(attachAndOpen(engine, rec, fixtures::path("base.kv3")));
    EXPECT_FALSE(engine.has_sound());
    EXPECT_TRUE(playUntilStopped(engine, rec, 30000));
    ASSERT_FALSE(rec.shown().empty());
    EXPECT_EQ(rec.shown().back().pts, 40 + 49 * 40);
}

TEST_F(EngineTest, VideoPlaysOnWhenTheSoundEndsFirst) {
    const std::string file = makeKv3("short_sound.kv3", {"--audio-frames", "10"});
    CMediaEngine engine(ui.poster());
    Recorder rec;
    rec.attach(engine);
    engine.Open(file.c_str(), 0);
    ASSERT_TRUE(engine.has_sound());
    EXPECT_TRUE(playUntilStopped(engine, rec, 30000));
    ASSERT_FALSE(rec.shown().empty());
    EXPECT_EQ(rec.shown().back().pts, 40 + 49 * 40);
}

// Compares, at every frame shown while sound plays, the sound the device plays with the
// picture's clock (sound_sync, inside the frame listener, right after the tick).
class SyncProbe {
public:
    void attach(CMediaEngine& engine) {
        engine_ = &engine;
        engine.frameReadyListeners.add(this, onFrame);
    }
    // From here on the distances of the next samples are kept.
    void reset() {
        std::lock_guard lock(mutex_);
        worst_ = 0;
        samples_ = 0;
        frames_ = 0;
    }
    bool waitSamples(int n) {
        return waitFor([&] { return samples_ >= n; });
    }
    bool waitFrames(int n) {
        return waitFor([&] { return frames_ >= n; });
    }
    int64_t worst() {
        std::lock_guard lock(mutex_);
        return worst_;
    }

private:
    static void onFrame(void* p) {
        auto* probe = static_cast<SyncProbe*>(p);
        int64_t sound = 0, picture = 0;
        const bool playing = probe->engine_->sound_sync(&sound, &picture);
        {
            std::lock_guard lock(probe->mutex_);
            ++probe->frames_;
            if (playing) {
                ++probe->samples_;
                probe->worst_ = std::max<int64_t>(probe->worst_, std::abs(sound - picture));
            }
        }
        probe->changed_.notify_all();
    }
    template <typename Done>
    bool waitFor(Done done) {
        std::unique_lock lock(mutex_);
        return changed_.wait_until(lock, Clock::now() + milliseconds(20000), done);
    }

    CMediaEngine* engine_ = nullptr;
    std::mutex mutex_;
    std::condition_variable changed_;
    int64_t worst_ = 0;
    int samples_ = 0, frames_ = 0;
};

// While sound plays, the picture stays in step with it after every change made while playing:
// a change of rate (to 2x and 0.5x) and back to 1x, of direction and back, seeks, pauses (the
// sound resumes where it paused, the picture's clock at the frame on screen), a seek to a time
// the recording holds twice and the jump back of its times; and over the whole play, whatever
// the pace of the sound device (SDL's dummy driver runs a few per cent slow, more on a busy
// machine). Each frame shown at 1x is compared with the sound the device plays then: within one
// sound block of the recording (40 ms).
TEST_F(EngineTest, TheSoundKeepsInStepWithThePictureThroughEveryChange) {
    const int64_t kSoundBlockMs = 40;
    const std::string m4v = fixtures::scratch("engine") + "/long.m4v";
    ASSERT_TRUE(fixtures::writer({"m4v", "--out", m4v, "--frames", "250", "--gop", "10"}));
    struct Step {
        const char* what;
        std::function<void(CMediaEngine&, SyncProbe&)> change;
    };
    auto pauseAWhile = [this](CMediaEngine& engine, SyncProbe& probe) {
        for (int i = 0; i < 4; ++i) {
            probe.reset();
            ASSERT_TRUE(probe.waitFrames(3));
            // Paused between two pictures, not at one.
            ui.runUntil([] { return false; }, Clock::now() + milliseconds(25));
            engine.Pause();
            ui.runUntil([] { return false; }, Clock::now() + milliseconds(50));
            engine.Play();
        }
    };
    auto thereAndBack = [](std::function<void(CMediaEngine&)> there,
                           std::function<void(CMediaEngine&)> back) {
        return [there, back](CMediaEngine& engine, SyncProbe& probe) {
            there(engine);
            probe.reset();
            ASSERT_TRUE(probe.waitFrames(5));
            back(engine);
        };
    };
    struct Case {
        std::string file;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {makeKv3("sync_long.kv3", {}, m4v),
         {
             {"play", [](CMediaEngine& e, SyncProbe&) { e.Play(); }},
             {"2x and back", thereAndBack([](CMediaEngine& e) { e.SetRate(3); },
                                          [](CMediaEngine& e) { e.SetRate(0); })},
             {"0.5x and back", thereAndBack([](CMediaEngine& e) { e.SetRate(2); },
                                            [](CMediaEngine& e) { e.SetRate(0); })},
             {"backward and forward", thereAndBack([](CMediaEngine& e) { e.SetDirection(1); },
                                                   [](CMediaEngine& e) { e.SetDirection(0); })},
             {"seek", [this](CMediaEngine& e, SyncProbe&) { seekFromStart(e, 2000); }},
             {"pauses", pauseAWhile},
             {"seek back", [this](CMediaEngine& e, SyncProbe&) { seekFromStart(e, 1000); }},
         }},
        // 760 is held twice (jumpBackKv3): the seek lands on one of its pictures, and the play
        // then runs on through the jump back (six pictures later).
        {jumpBackKv3("pcm16"),
         {
             {"play", [](CMediaEngine& e, SyncProbe&) { e.Play(); }},
             {"seek to a time held twice",
              [this](CMediaEngine& e, SyncProbe&) { seekFromStart(e, 720); }},
         }},
    };
    for (const Case& c : cases) {
        SyncProbe probe;  // outlives the engine: a tick in flight at the end still calls it
        CMediaEngine engine(ui.poster());
        probe.attach(engine);
        engine.Open(c.file.c_str(), 0);
        ASSERT_EQ(engine.open_result(), 0);
        ASSERT_TRUE(engine.has_sound());
        for (const Step& step : c.steps) {
            SCOPED_TRACE(c.file + ": " + step.what);
            step.change(engine, probe);
            probe.reset();
            // Half a second of frames at 1x with sound.
            ASSERT_TRUE(probe.waitSamples(12));
            EXPECT_LE(probe.worst(), kSoundBlockMs);
        }
        engine.Stop();
        ui.drain();
    }
}

// At every frame shown: its time, the wall time, and the sound the device plays against the
// picture's clock (sound_sync). The clock less the wall time moves only where the engine sets
// the clock: in a play at 1x, by the gap's crossing and where it follows the sound.
class StepRecorder {
public:
    struct Frame {
        int64_t pts;
        int64_t wall;  // ms since the recorder was made
        bool sounding;
        int64_t sound, picture;
    };
    void attach(CMediaEngine& engine) {
        engine_ = &engine;
        engine.frameReadyListeners.add(this, onFrame);
        // Wakes the test's thread at every frame and change of state, so that a step waits for
        // a picture and the play for its end.
        engine.frameReadyListeners.add(
            this, [](void*) {}, ListenerDelivery::kPosted);
        engine.stateChangedListeners.add(
            this, [](void*) {}, ListenerDelivery::kPosted);
    }
    std::vector<Frame> frames() {
        std::lock_guard lock(mutex_);
        return frames_;
    }
    int64_t lastPts() {
        std::lock_guard lock(mutex_);
        return frames_.empty() ? -1 : frames_.back().pts;
    }

private:
    static void onFrame(void* p) {
        auto* r = static_cast<StepRecorder*>(p);
        Frame f{};
        if (!r->engine_->GetFrameTime(&f.pts, nullptr, nullptr)) return;
        f.sounding = r->engine_->sound_sync(&f.sound, &f.picture);
        f.wall = std::chrono::duration_cast<milliseconds>(Clock::now() - r->start_).count();
        std::lock_guard lock(r->mutex_);
        r->frames_.push_back(f);
    }

    CMediaEngine* engine_ = nullptr;
    const Clock::time_point start_ = Clock::now();
    std::mutex mutex_;
    std::vector<Frame> frames_;
};

// Sound that runs short never plays a block twice, and the sound after it is in step with the
// pictures. Recordings of 50 pictures with sound, each block of it a level of its own; the
// device's output captured (SDL's disk driver). Their times jump forward 5 s after the 25th
// picture (the read-ahead ends at the gap, so the sound runs dry before it), or the sound's
// alone jump 0.5 s; played at 1x, through 2x and 0.5x and back, paused across the gap, from a
// seek into the gap and just before it, on a decoder too slow for the pictures' pace (the
// sound read with them runs short again and again), and with the audio thread held up past all
// the sound written. The blocks played come in file order, none
// twice (every one at 1x without a change); where the sound plays at 1x after the gap and the
// last change, the picture's clock is within one block (40 ms) of the sound at every frame and
// never moves by more than two at once (it follows the sound, in steps of up to a block where
// the sound ran short again and again: sound placed further from the pictures would pull it
// further; 268 ms after a seek just before the gap on the sound's own times), and the gap is
// crossed in about a second.
TEST_F(EngineTest, SoundThatRunsShortPlaysSilenceThenInStep) {
    const int64_t kSoundBlockMs = 40;
    const std::string gap = makeKv3("short_sound_gap.kv3", {"--audio-marks", "--jump", "24:5000"});
    const std::string soundGap =
        makeKv3("short_sound_alone.kv3", {"--audio-marks", "--jump", "24:500:audio"});
    const std::string plain = makeKv3("short_sound_plain.kv3", {"--audio-marks"});
    // A fill of the sound the audio thread is held up in (a busy machine): the device plays on
    // past all that was written.
    std::atomic<int> holdFillMs = 0;
    using Act = std::function<void(CMediaEngine&)>;
    const Act holdFill = [&holdFillMs](CMediaEngine&) { holdFillMs = 1000; };
    struct Step {
        int afterPts;  // once a picture this late is shown
        Act act;
    };
    const auto rate = [](int index) { return [index](CMediaEngine& e) { e.SetRate(index); }; };
    const Act pauseAWhile = [this](CMediaEngine& e) {
        e.Pause();
        ui.runUntil([] { return false; }, Clock::now() + milliseconds(300));
        e.Play();
    };
    struct Case {
        const char* what;
        std::string file;
        int seekMs;  // before the play, from the start; -1: none
        int slowMs;  // the decoder's extra time a picture
        std::vector<Step> steps;
        int firstBlock;  // every block from it on is played (one before it only after the place
                         // a seek went to); -1: the blocks played rise only
        int inStepFrom;  // pts from which the sound is in step
        int gapFromPts;  // the pictures' gap: 0 none
    };
    const Case cases[] = {
        {"1x", gap, -1, 0, {}, 0, 6040, 1000},
        {"2x, then 1x after the gap", gap, -1, 0, {{200, rate(3)}, {6200, rate(0)}}, -1, 6400, 0},
        {"0.5x, then 1x after the gap", gap, -1, 0, {{600, rate(2)}, {6100, rate(0)}}, -1, 6300, 0},
        {"paused across the gap", gap, -1, 0, {{1000, pauseAWhile}}, 0, 6200, 0},
        {"a seek into the gap", gap, 3000, 0, {}, 25, 6040, 0},
        // Blocks 23 and 24 (920 and 960) are due at the play's start: a start held up on a busy
        // machine (or under a sanitizer) passes over their part already due, so only those from
        // the gap on must all be played (none twice: the blocks played rise).
        {"a seek just before the gap", gap, 900, 0, {}, 25, 6040, 1000},
        {"the sound's gap alone", soundGap, -1, 0, {}, 0, 1560, 0},
        {"a decoder too slow", plain, -1, 90, {}, -1, 40, 0},
        {"the audio thread held up", plain, -1, 0, {{80, holdFill}}, -1, 1300, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string capture = fixtures::scratch("engine") + "/short_sound.raw";
        std::remove(capture.c_str());
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", capture.c_str(), 1);
        std::vector<StepRecorder::Frame> frames;
        {
            SlowDecoding slow;
            slow.ms = c.slowMs;
            StepRecorder steps;  // outlives the engine: a tick in flight at the end calls it
            CMediaEngine engine(ui.poster());
            steps.attach(engine);
            if (c.slowMs > 0) slow.attach(engine);
            engine.set_fill_hook([&holdFillMs](bool begins) {
                if (const int ms = begins ? holdFillMs.exchange(0) : 0)
                    std::this_thread::sleep_for(milliseconds(ms));
            });
            engine.Open(c.file.c_str(), 0);
            ASSERT_EQ(engine.open_result(), 0);
            ASSERT_TRUE(engine.has_sound());
            if (c.seekMs >= 0) seekFromStart(engine, c.seekMs);
            engine.Play();
            for (const Step& step : c.steps) {
                ASSERT_TRUE(ui.runUntil([&] { return steps.lastPts() >= step.afterPts; },
                                        Clock::now() + milliseconds(20000)));
                step.act(engine);
            }
            EXPECT_TRUE(ui.runUntil([&] { return engine.state() == CMediaEngine::kStopped; },
                                    Clock::now() + milliseconds(30000)));
            engine.Stop();
            ui.drain();
            frames = steps.frames();
        }
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        const std::vector<int> blocks = soundBlocksPlayed(capture);
        ASSERT_FALSE(blocks.empty());
        for (size_t i = 1; i < blocks.size(); ++i)
            EXPECT_GT(blocks[i], blocks[i - 1]) << "played again or out of order, at " << i;
        if (c.firstBlock >= 0) {
            std::vector<int> every = firstBlocks(50);
            every.erase(every.begin(), every.begin() + c.firstBlock);
            std::vector<int> fromFirst;
            std::copy_if(blocks.begin(), blocks.end(), std::back_inserter(fromFirst),
                         [&](int block) { return block >= c.firstBlock; });
            EXPECT_EQ(fromFirst, every);
            // A block before it only where a seek lands before it (a block's time is 40 ms its
            // index from the start).
            for (const int block : blocks)
                if (block < c.firstBlock) EXPECT_GE(block * 40, c.seekMs) << "block " << block;
        }
        if (c.inStepFrom > 0) {
            int sounding = 0;
            int64_t worst = 0, worstStep = 0;
            const StepRecorder::Frame* previous = nullptr;
            for (const StepRecorder::Frame& f : frames) {
                if (f.pts < c.inStepFrom) continue;
                if (f.sounding) {
                    ++sounding;
                    worst = std::max(worst, std::abs(f.sound - f.picture));
                }
                // The gap's crossing moves the clock on by seconds: no step of the follow.
                const int64_t step =
                    previous ? std::abs((f.picture - f.wall) - (previous->picture - previous->wall))
                             : 0;
                if (step <= CMediaEngine::kSoundFollowMs) worstStep = std::max(worstStep, step);
                previous = &f;
            }
            EXPECT_GE(sounding, 8);
            EXPECT_LE(worst, kSoundBlockMs);
            EXPECT_LE(worstStep, 2 * kSoundBlockMs);
        }
        if (c.gapFromPts > 0) {
            const auto after = std::find_if(frames.begin(), frames.end(), [&](const auto& f) {
                return f.pts > c.gapFromPts + 1000;
            });
            ASSERT_NE(after, frames.begin());
            ASSERT_NE(after, frames.end());
            const auto& before = *(after - 1);
            const int64_t crossing = (after->wall - (after->pts - c.gapFromPts - 5040)) -
                                     (before.wall + (c.gapFromPts - before.pts));
            EXPECT_GE(crossing, 900);
            EXPECT_LT(crossing, 1500);
        }
    }
}

TEST_F(EngineTest, RateAndDirectionChangesWhilePlaying) {
    CMediaEngine engine(ui.poster());
    Recorder rec;
    rec.attach(engine);
    engine.Open(fixtures::path("base.kv3").c_str(), 0);
    rec.start = Clock::now();
    engine.Play();
    EXPECT_TRUE(engine.sound_playing());
    ui.runUntil([] { return false; }, Clock::now() + milliseconds(400));
    engine.SetRate(3);  // re-seeks to the frame on screen and plays on, without sound
    EXPECT_EQ(engine.state(), CMediaEngine::kPlaying);
    EXPECT_FALSE(engine.sound_playing());
    ui.runUntil([] { return false; }, Clock::now() + milliseconds(300));
    engine.SetRate(3);  // unchanged: nothing happens
    engine.SetRate(0);  // back to 1x with sound
    EXPECT_EQ(engine.state(), CMediaEngine::kPlaying);
    EXPECT_TRUE(engine.sound_playing());
    engine.Pause();
    EXPECT_FALSE(engine.sound_playing());
    engine.SetRate(4);
    EXPECT_EQ(engine.state(), CMediaEngine::kPaused);  // a paused engine stays paused
    engine.SetDirection(1);
    EXPECT_EQ(engine.state(), CMediaEngine::kPaused);
    engine.Play();
    EXPECT_FALSE(engine.sound_playing());  // backward: no sound
    EXPECT_TRUE(ui.runUntil([&] { return engine.state() == CMediaEngine::kStopped; },
                            Clock::now() + milliseconds(30000)));
    const auto frames = rec.shown();
    ASSERT_GE(frames.size(), 3u);
    EXPECT_EQ(frames.back().pts, 40);  // backward to the first frame
}

// Holds the audio thread's next sound fill at its start (the engine's fill hook) until the
// test lets it go, and tells when that fill has ended.
class FillGate {
public:
    void attach(CMediaEngine& engine) {
        engine.set_fill_hook([this](bool begins) { begins ? enter() : leave(); });
    }
    // The next fill that begins on another thread than the caller's is held.
    void arm() {
        std::lock_guard lock(mutex_);
        owner_ = std::this_thread::get_id();
        armed_ = true;
    }
    bool waitHeld(Clock::time_point bound) {
        return waitFor([this] { return held_; }, bound);
    }
    void release() {
        {
            std::lock_guard lock(mutex_);
            released_ = true;
        }
        changed_.notify_all();
    }
    bool waitEnded(Clock::time_point bound) {
        return waitFor([this] { return ended_; }, bound);
    }

private:
    void enter() {
        std::unique_lock lock(mutex_);
        if (!armed_ || held_ || std::this_thread::get_id() == owner_) return;
        held_ = true;
        holder_ = std::this_thread::get_id();
        changed_.notify_all();
        changed_.wait(lock, [this] { return released_; });
    }
    void leave() {
        {
            std::lock_guard lock(mutex_);
            if (!held_ || std::this_thread::get_id() != holder_) return;
            ended_ = true;
        }
        changed_.notify_all();
    }
    template <typename Predicate>
    bool waitFor(Predicate done, Clock::time_point bound) {
        std::unique_lock lock(mutex_);
        return changed_.wait_until(lock, bound, done);
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::thread::id owner_, holder_;
    bool armed_ = false, held_ = false, released_ = false, ended_ = false;
};

// A fill woken by the last notifications of the 1x play runs after the change to another rate
// has stopped the sound (the audio thread was slow to get the CPU). The read-ahead reached the
// end of the file meanwhile, so the fill's take finds no more sound: it must write nothing,
// neither an end mark nor data, into the stopped output, which would then report itself
// playing (and end the sound of the next 1x play at once).
class FillAfterARateChange : public EngineTest, public ::testing::WithParamInterface<int> {};

TEST_P(FillAfterARateChange, WritesNothingIntoTheStoppedSound) {
    FillGate gate;  // outlives the engine: a fill in flight at the end still calls its hook
    CMediaEngine engine(ui.poster());
    Recorder rec;
    rec.attach(engine);
    gate.attach(engine);
    engine.Open(fixtures::path("base.kv3").c_str(), 0);
    engine.Play();
    ASSERT_TRUE(engine.sound_playing());
    gate.arm();
    ASSERT_TRUE(gate.waitHeld(Clock::now() + milliseconds(30000)));
    engine.SetRate(GetParam());
    EXPECT_EQ(engine.state(), CMediaEngine::kPlaying);
    EXPECT_FALSE(engine.sound_playing());
    gate.release();
    ASSERT_TRUE(gate.waitEnded(Clock::now() + milliseconds(30000)));
    EXPECT_FALSE(engine.sound_playing());
    // Back at 1x the sound plays again, and the media ends with it.
    engine.SetRate(0);
    EXPECT_TRUE(engine.sound_playing());
    EXPECT_TRUE(ui.runUntil([&] { return engine.state() == CMediaEngine::kStopped; },
                            Clock::now() + milliseconds(30000)));
    engine.set_fill_hook({});
}

INSTANTIATE_TEST_SUITE_P(FasterRates, FillAfterARateChange, ::testing::Values(3, 4));

// A rate changed while paused: Play brings the sound back from the frame on screen, so sound
// and pictures start together (the queue read ahead without sound meanwhile).
TEST_F(EngineTest, SoundComesBackFromTheFrameOnScreenAfterAPausedRateChange) {
    CMediaEngine engine(ui.poster());
    Recorder rec;
    rec.attach(engine);
    engine.Open(fixtures::path("base.kv3").c_str(), 0);
    engine.SetRate(3);
    engine.Play();
    EXPECT_FALSE(engine.sound_playing());
    ui.runUntil([&] { return rec.shown().size() >= 15; }, Clock::now() + milliseconds(10000));
    engine.Pause();
    ui.runUntil([] { return false; }, Clock::now() + milliseconds(100));
    int64_t onScreen = 0;
    ASSERT_TRUE(engine.GetFrameTime(&onScreen, nullptr, nullptr));
    const size_t before = rec.shown().size();
    engine.SetRate(0);
    EXPECT_EQ(engine.state(), CMediaEngine::kPaused);
    engine.Play();
    EXPECT_TRUE(engine.sound_playing());
    ui.runUntil([&] { return rec.shown().size() > before + 1; },
                Clock::now() + milliseconds(10000));
    const auto frames = rec.shown();
    ASSERT_GT(frames.size(), before);
    EXPECT_LE(frames[before].pts, onScreen);  // replayed from the group of the frame on screen
    engine.Stop();
}

// Reverse play from the end of a recording that holds a run of pictures of another size (not
// shown) between pictures of the header's size runs on to the first picture and stops, at 1x
// and at 4x.
class ReverseOverOtherSizes : public EngineTest, public ::testing::WithParamInterface<int> {};

TEST_P(ReverseOverOtherSizes, ReachesTheStartAndStops) {
    const int rate = GetParam();
    const std::string file = fixtures::otherSizeRunKv3(fixtures::scratch("engine"),
                                                       "other" + std::to_string(rate) + ".kv3");
    const int run = fixtures::kOtherSizePictures;
    const int lastPts = 40 + (40 + run - 1) * 40;
    CMediaEngine engine(ui.poster());
    Recorder rec;
    ASSERT_TRUE(attachAndOpen(engine, rec, file));
    seekFromStart(engine, lastPts - 40);
    ASSERT_TRUE(
        ui.runUntil([&] { return !rec.shown().empty(); }, Clock::now() + milliseconds(10000)));
    ASSERT_EQ(rec.shown().front().pts, lastPts);
    engine.SetRate(rate);
    engine.SetDirection(1);
    // Bound against a hang only: the play lasts about 2.6 s at 1x.
    EXPECT_TRUE(playUntilStopped(engine, rec, 30000)) << "state " << engine.state();
    EXPECT_EQ(engine.state(), CMediaEngine::kStopped);
    const auto frames = rec.shown();
    ASSERT_GE(frames.size(), 3u);
    for (size_t i = 2; i < frames.size(); ++i) EXPECT_LT(frames[i].pts, frames[i - 1].pts) << i;
    EXPECT_EQ(frames.back().pts, 40);
    // Only pictures of the header's size, and some of every group of them (a late tick may pass
    // over a picture; the queue's own test checks that each is handed out).
    const int otherFrom = 40 + 20 * 40, otherTo = 40 + (20 + run - 1) * 40;
    std::set<int> groups;
    for (const Shown& f : frames) {
        EXPECT_FALSE(f.pts >= otherFrom && f.pts <= otherTo) << f.pts;
        groups.insert((f.pts - 40) / 400);
    }
    EXPECT_EQ(groups, (std::set<int>{0, 1, 6, 7}));
}

INSTANTIATE_TEST_SUITE_P(Rates, ReverseOverOtherSizes, ::testing::Values(0, 4),
                         [](const auto& info) { return "rate" + std::to_string(info.param); });

// Sound is heard at 1x forward only: a sound-only file refuses other rates and backward play,
// so it is never a silent endless "playing"; it plays its sound and ends.
TEST_F(EngineTest, ASoundOnlyFileRefusesOtherRatesAndBackwardPlay) {
    struct Change {
        const char* name;
        int rate;
        int direction;
    };
    const Change changes[] = {{"quarter", 1, 0},  {"half", 2, 0},     {"double", 3, 0},
                              {"fourfold", 4, 0}, {"backward", 0, 1}, {"index7", 7, 0}};
    for (const Change& c : changes) {
        CMediaEngine engine(ui.poster());
        engine.Open(fixtures::path("tone.wav").c_str(), 0);
        ASSERT_EQ(engine.open_result(), 0);
        engine.SetRate(c.rate);
        engine.SetDirection(c.direction);
        EXPECT_EQ(engine.rate(), 0) << c.name;
        EXPECT_EQ(engine.direction(), 0) << c.name;
        EXPECT_EQ(engine.state(), CMediaEngine::kPaused) << c.name;
    }
    // Asked while it plays: the sound plays on at 1x and ends the play.
    CMediaEngine engine(ui.poster());
    Recorder rec;
    rec.attach(engine);
    engine.Open(fixtures::path("tone.wav").c_str(), 0);
    rec.start = Clock::now();
    engine.Play();
    EXPECT_TRUE(engine.sound_playing());
    engine.SetRate(4);
    engine.SetDirection(1);
    EXPECT_EQ(engine.rate(), 0);
    EXPECT_EQ(engine.direction(), 0);
    EXPECT_TRUE(engine.sound_playing());
    EXPECT_TRUE(ui.runUntil([&] { return engine.state() == CMediaEngine::kStopped; },
                            Clock::now() + milliseconds(60000)));
}

// Play right after a paused seek: the seek's report (flag 1) of the second it shows still
// reaches the window.
TEST_F(EngineTest, PlayRightAfterAPausedSeekKeepsTheSeeksPositionReport) {
    for (int at : {500, 1200, 1700}) {
        CMediaEngine engine(ui.poster());
        Recorder rec;
        rec.attach(engine);
        engine.Open(fixtures::path("base.kv3").c_str(), 0);
        seekFromStart(engine, at);
        engine.Play();
        auto seekReports = [&] {
            std::lock_guard lock(rec.mutex);
            std::vector<int64_t> seconds;
            for (const auto& [second, flag] : rec.positions)
                if (flag == 1) seconds.push_back(second);
            return seconds;
        };
        EXPECT_TRUE(
            ui.runUntil([&] { return !seekReports().empty(); }, Clock::now() + milliseconds(10000)))
            << at;
        engine.Stop();
        ui.drain();
        const auto frames = rec.shown();
        ASSERT_FALSE(frames.empty()) << at;
        EXPECT_EQ(seekReports(), std::vector<int64_t>{frames.front().pts / 1000}) << at;
    }
}

// The size and the frame on screen may be asked for on any thread (a frame-ready listener does,
// on the timer thread), also while the owner opens another file and the engine replaces its
// media file: every answer is that of one of the files, or of none.
TEST_F(EngineTest, SizeAndFrameMayBeAskedOnAnyThreadWhileTheOwnerReopens) {
    const std::string files[] = {fixtures::path("tone.wav"), fixtures::path("base.kv3")};
    CMediaEngine engine(ui.poster());
    std::atomic<bool> done{false};
    std::atomic<int> asked{0};
    std::set<std::pair<int, int>> sizes;
    std::thread asker([&] {
        std::vector<uint8_t> rgb(176 * 144 * 3);
        while (!done) {
            int w = -1, h = -1;
            engine.GetVideoSize(&w, &h);
            sizes.insert({w, h});
            engine.GetFrame(CMediaEngine::kRgb24, rgb.data());
            engine.GetFrameTime(nullptr, nullptr, nullptr);
            ++asked;
        }
    });
    while (asked == 0) std::this_thread::yield();
    for (int i = 0; i < 8; ++i) {
        engine.Open(files[i % 2].c_str(), 0);
        EXPECT_EQ(engine.open_result(), 0) << i;
        engine.Play();
    }
    // One more answer after the last open, that of the recording.
    const int before = asked;
    while (asked == before) std::this_thread::yield();
    done = true;
    asker.join();
    EXPECT_EQ(sizes, (std::set<std::pair<int, int>>{{0, 0}, {176, 144}}));
}

// Destroying the engine while it plays, from the thread its posted listeners run on: no wait
// on that thread, and no posted call reaches the listener afterwards.
TEST_F(EngineTest, TeardownWhilePlaying) {
    for (int i = 0; i < 6; ++i) {
        Recorder rec;
        {
            CMediaEngine engine(ui.poster());
            rec.attach(engine);
            engine.Open(fixtures::path(i % 2 ? "base.kv3" : "tone.wav").c_str(), 0);
            engine.Play();
            std::this_thread::sleep_for(milliseconds(30 * i));  // posted calls pile up
        }
        {
            std::lock_guard lock(rec.mutex);
            rec.engineGone = true;
        }
        ui.drain();
        EXPECT_FALSE(rec.calledAfterGone) << i;
    }
}

// A listener that takes 30 ms a call on the engine's timer and audio threads, as a slow window
// would (on the owner's thread, where the engine's own operations raise events, it returns at
// once). It counts the calls that still run, or start, once the owner's Stop (or close) has
// returned.
struct SlowListener {
    CMediaEngine* engine = nullptr;
    CallPoster wakeOwner;  // tells the test's thread that a frame call has begun
    std::thread::id owner = std::this_thread::get_id();
    std::atomic<int> running{0};
    std::atomic<int> calls{0};
    std::atomic<bool> settled{false};  // the owner's Stop or close has returned
    std::atomic<int> late{0};          // calls that started after that
    int stopAtCall = -1;               // the frame listener stops the engine at this call

    int begin() {
        if (settled) ++late;
        ++running;
        return ++calls;
    }
    void end() { --running; }
    void work() const {
        if (std::this_thread::get_id() != owner) std::this_thread::sleep_for(milliseconds(30));
    }
    static void onFrame(void* p) {
        auto* s = static_cast<SlowListener*>(p);
        if (s->begin() == s->stopAtCall) s->engine->Stop();  // on the timer thread
        s->wakeOwner([] {});
        s->work();
        s->end();
    }
    static void onState(void* p) {
        auto* s = static_cast<SlowListener*>(p);
        s->begin();
        s->work();
        s->end();
    }
    static void onPosition(void* p, uint32_t, uint32_t, uint8_t) { onState(p); }
    static void wake(void*) {}  // posted: the test's queue looks at its condition again
    void attach(CMediaEngine& e, CallPoster poster) {
        engine = &e;
        wakeOwner = std::move(poster);
        e.frameReadyListeners.add(this, onFrame);
        e.stateChangedListeners.add(this, onState);
        e.positionListeners.add(this, onPosition);
        e.stateChangedListeners.add(this, wake, ListenerDelivery::kPosted);
    }
};

// When Stop returns, no listener call runs and none starts: not a frame or position listener
// on the timer thread, not the end of the media's state event on the timer or the audio
// thread, also when a listener stopped the engine itself. The same for the close that
// destruction and a new Open begin with.
TEST_F(EngineTest, NoListenerCallRunsOrStartsAfterStopOrClose) {
    enum class Ending { kStop, kDestroy, kReopen, kStopAfterTheEnd, kStopFromAListener };
    struct Case {
        const char* name;
        std::string file;
        Ending ending;
        int plays;
    };
    // A short recording without sound (12 pictures, two key frames): the ends of its play come
    // after half a second, and the frame listener's stops (at its 7th call at most) within it.
    const std::string shortVideo = fixtures::scratch("engine") + "/slow_listener.m4v";
    if (!fixtures::writer({"m4v", "--out", shortVideo, "--frames", "12", "--gop", "10"}))
        ADD_FAILURE() << "fixture " << shortVideo;
    const std::string silent = makeKv3("slow_listener.kv3", {"--audio", "none"}, shortVideo);
    const Case cases[] = {
        {"stop while playing", fixtures::path("base.kv3"), Ending::kStop, 6},
        {"destroyed while playing", fixtures::path("base.kv3"), Ending::kDestroy, 6},
        {"opened again while playing", fixtures::path("base.kv3"), Ending::kReopen, 6},
        {"stop after the video ended", silent, Ending::kStopAfterTheEnd, 2},
        {"stop after the sound ended", fixtures::path("tone.wav"), Ending::kStopAfterTheEnd, 2},
        {"stopped by a frame listener", silent, Ending::kStopFromAListener, 6},
    };
    for (const Case& c : cases) {
        for (int play = 0; play < c.plays; ++play) {
            SCOPED_TRACE(testing::Message() << c.name << ", play " << play);
            auto engine = std::make_unique<CMediaEngine>(ui.poster());
            SlowListener slow;
            slow.attach(*engine, ui.poster());
            if (c.ending == Ending::kStopFromAListener) slow.stopAtCall = 2 + play;
            engine->Open(c.file.c_str(), 0);
            ASSERT_EQ(engine->open_result(), 0);
            engine->Play();
            // Bounds against a hang only.
            const auto bound = Clock::now() + milliseconds(30000);
            if (c.ending == Ending::kStopAfterTheEnd || c.ending == Ending::kStopFromAListener) {
                ASSERT_TRUE(
                    ui.runUntil([&] { return engine->state() == CMediaEngine::kStopped; }, bound));
            } else {
                // While a frame call runs.
                ASSERT_TRUE(
                    ui.runUntil([&] { return slow.calls >= 2 + play && slow.running > 0; }, bound));
            }
            switch (c.ending) {
                case Ending::kDestroy:
                    engine.reset();
                    break;
                case Ending::kReopen:
                    engine->Open(c.file.c_str(), 0);  // paused at the start: no tick runs
                    break;
                default:
                    engine->Stop();
                    break;
            }
            EXPECT_EQ(slow.running, 0);
            slow.settled = true;
            engine.reset();  // waits for a tick in flight: a call it would make has begun
            EXPECT_EQ(slow.late, 0);
            ui.drain();
        }
    }
}

// Looks at the condition every few milliseconds until it holds or the deadline passes. True
// when it holds.
template <typename Done>
bool pollUntil(Done done, Clock::time_point deadline) {
    while (!done()) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(milliseconds(5));
    }
    return true;
}

// Whether this process holds the file open.
bool fileOpenHere(const std::string& path) {
    const std::filesystem::path file = std::filesystem::canonical(path);
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        if (std::filesystem::read_symlink(fd.path(), error) == file) return true;
    }
    return false;
}

// A direct listener that, once, destroys the engine, opens a file in it or stops it, from inside
// its call: a frame listener in a paused seek's tick (on the owner's thread) or while playing (on
// the timer thread), a state listener at the end of a sound (on the audio thread).
struct EndingListener {
    enum class Act { kDestroy, kReopen, kStop };
    std::unique_ptr<CMediaEngine>* engine = nullptr;
    Act act = Act::kDestroy;
    bool onStoppedOnly = false;  // acts on the state event of the stop only
    std::string reopen;
    std::thread::id owner = std::this_thread::get_id();
    std::atomic<bool> acted{false};
    std::atomic<bool> onOwner{false};
    std::atomic<int> stateAfter{-1}, openResultAfter{-1};

    static void onEvent(void* p) {
        auto* l = static_cast<EndingListener*>(p);
        CMediaEngine* e = l->engine->get();
        if (l->acted || !e) return;
        if (l->onStoppedOnly && e->state() != CMediaEngine::kStopped) return;
        l->onOwner = std::this_thread::get_id() == l->owner;
        if (l->act == Act::kDestroy) {
            l->engine->reset();
        } else {
            if (l->act == Act::kReopen)
                e->Open(l->reopen.c_str(), 0);
            else
                e->Stop();
            l->stateAfter = e->state();
            l->openResultAfter = e->open_result();
        }
        l->acted = true;
    }
};

// A listener may destroy the engine from inside its call on any of the engine's threads, and
// may stop it; an Open from inside a listener call is refused and changes nothing (a listener
// posts it to the owner's thread). Under AddressSanitizer a use of the freed engine shows; a
// close that made the audio thread join itself would end the process.
TEST_F(EngineTest, AListenerMayDestroyOrStopTheEngineFromInsideItsCall) {
    using Act = EndingListener::Act;
    enum class Trigger { kPausedSeek, kPlaying, kEndOfSound };
    struct Case {
        const char* name;
        const char* file;
        Trigger trigger;
        Act act;
    };
    const Case cases[] = {
        {"destroyed in a paused seek", "base.kv3", Trigger::kPausedSeek, Act::kDestroy},
        {"reopened in a paused seek", "base.kv3", Trigger::kPausedSeek, Act::kReopen},
        {"stopped in a paused seek", "base.kv3", Trigger::kPausedSeek, Act::kStop},
        {"destroyed on the timer thread", "base.kv3", Trigger::kPlaying, Act::kDestroy},
        {"reopened on the timer thread", "base.kv3", Trigger::kPlaying, Act::kReopen},
        {"destroyed at the end of the sound", "tone.wav", Trigger::kEndOfSound, Act::kDestroy},
        {"reopened at the end of the sound", "tone.wav", Trigger::kEndOfSound, Act::kReopen},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = std::string(c.file);
        const std::string file = copyAs(
            fixtures::path(c.file), "ending" + std::to_string(n++) + name.substr(name.find('.')));
        auto engine = std::make_unique<CMediaEngine>(ui.poster());
        EndingListener listener;
        listener.engine = &engine;
        listener.act = c.act;
        listener.reopen = fixtures::path(c.file);
        engine->Open(file.c_str(), 0);
        ASSERT_EQ(engine->open_result(), 0);
        if (c.trigger == Trigger::kEndOfSound) {
            listener.onStoppedOnly = true;
            engine->stateChangedListeners.add(&listener, EndingListener::onEvent);
        } else {
            engine->frameReadyListeners.add(&listener, EndingListener::onEvent);
        }
        // Bounds against a hang only.
        const auto bound = Clock::now() + milliseconds(30000);
        if (c.trigger == Trigger::kPausedSeek) {
            seekFromStart(*engine, 1000);
            EXPECT_TRUE(listener.acted);
            EXPECT_TRUE(listener.onOwner);
        } else {
            engine->Play();
            ASSERT_TRUE(pollUntil([&] { return bool(listener.acted); }, bound));
            EXPECT_FALSE(listener.onOwner);
        }
        switch (c.act) {
            case Act::kDestroy:
                EXPECT_FALSE(engine);
                // The engine lets its file go once the call it was destroyed in has ended.
                EXPECT_TRUE(pollUntil([&] { return !fileOpenHere(file); }, bound));
                break;
            case Act::kReopen:
                EXPECT_EQ(listener.openResultAfter, 0);
                EXPECT_NE(listener.stateAfter, CMediaEngine::kNoMedia);
                EXPECT_TRUE(fileOpenHere(file));  // the file opened before is still the one
                break;
            case Act::kStop:
                EXPECT_EQ(listener.stateAfter, CMediaEngine::kStopped);
                break;
        }
        engine.reset();
        EXPECT_FALSE(fileOpenHere(file));
        ui.drain();
    }
}

// Running out of memory while playing is said as such: the play stops with the engine's
// no-memory result, never as if the file had ended, whichever stream meets it first.
TEST_F(EngineTest, RunningOutOfMemoryWhilePlayingIsNoEnd) {
    const std::string silent = makeKv3("no_memory.kv3", {"--audio", "none"});
    for (const std::string& file :
         {silent, fixtures::path("base.kv3"), fixtures::path("tone.wav")}) {
        SCOPED_TRACE(file);
        CMediaEngine engine(ui.poster());
        Recorder rec;
        ASSERT_TRUE(attachAndOpen(engine, rec, file));
        EXPECT_EQ(engine.play_error(), 0);
        // The WAV file is six sound segments.
        engine.frame_allocator().fail_from(engine.has_video() ? 20 : 3);
        engine.SetRate(engine.has_video() ? 4 : 0);  // a bound against a hang only
        EXPECT_TRUE(playUntilStopped(engine, rec, 30000));
        EXPECT_EQ(engine.state(), CMediaEngine::kStopped);
        EXPECT_EQ(engine.play_error(), CMediaEngine::kNoMemory);
        if (engine.has_video()) {
            EXPECT_LT(rec.shown().size(), 30u);  // of 50
        }
        ui.drain();
    }
}

// Memory that cannot be had for the engine's own work on its timer thread (a frame listener's
// call, the posting of a position or state event) ends the play as out of memory, in either
// direction: never an exception through the timer thread (which ended the process), never a
// clean end.
TEST_F(EngineTest, AnAllocationThatFailsOnTheTimerThreadEndsThePlayAsOutOfMemory) {
    const std::string file = makeKv3("tick_no_memory.kv3", {"--audio", "none"});
    enum class Fails { kFrameListener, kPoster };
    struct Starving {
        std::atomic<int> framesLeft{5};  // calls that succeed before every one fails
        static void onFrame(void* p) {
            if (static_cast<Starving*>(p)->framesLeft.fetch_sub(1) <= 0) throw std::bad_alloc();
        }
    };
    for (const Fails fails : {Fails::kFrameListener, Fails::kPoster}) {
        for (const int direction : {0, 1}) {
            SCOPED_TRACE(testing::Message()
                         << "poster " << (fails == Fails::kPoster) << " direction " << direction);
            Starving starving;
            std::atomic<int> postsLeft{1 << 20};  // posts that succeed before every one fails
            CallPoster poster = [&](std::function<void()> call) {
                if (postsLeft.fetch_sub(1) <= 0) throw std::bad_alloc();
                ui.post(std::move(call));
            };
            CMediaEngine engine(poster);
            Recorder rec;
            rec.attach(engine);
            if (fails == Fails::kFrameListener)
                engine.frameReadyListeners.add(&starving, Starving::onFrame);
            engine.Open(file.c_str(), 0);
            ASSERT_EQ(engine.open_result(), 0);
            engine.SetRate(4);
            if (direction == 1) {
                seekFromStart(engine, 1900);
                engine.SetDirection(1);
            }
            ui.drain();
            // Play's state event is posted; the position reports of the ticks cannot be.
            if (fails == Fails::kPoster) postsLeft = 1;
            engine.Play();
            const auto bound = Clock::now() + milliseconds(20000);  // against a hang only
            while (engine.state() != CMediaEngine::kStopped && Clock::now() < bound)
                std::this_thread::sleep_for(milliseconds(5));
            EXPECT_EQ(engine.state(), CMediaEngine::kStopped);
            EXPECT_EQ(engine.play_error(), CMediaEngine::kNoMemory);
            EXPECT_LT(rec.shown().size(), 40u);  // of 50
            engine.Stop();
            ui.drain();
        }
    }
}

// A play that runs out of memory when none is left at all still tells its stop: the engine gives
// back memory it held for that before it posts the state event (posting allocates). The test
// fills its own address space, under a limit of its own, before the play begins.
TEST_F(EngineTest, APlayThatRunsOutOfAllMemoryStillTellsItsStop) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "an address-space limit is for a build without sanitizers";
#endif
    const std::string file = makeKv3("all_memory.kv3", {"--audio", "none"});
    CMediaEngine engine(ui.poster());
    std::atomic<int> stops{0};
    struct Stops {
        static void onState(void* p) {
            auto* self = static_cast<std::pair<CMediaEngine*, std::atomic<int>*>*>(p);
            if (self->first->state() == CMediaEngine::kStopped) ++*self->second;
        }
    };
    std::pair<CMediaEngine*, std::atomic<int>*> listener{&engine, &stops};
    engine.stateChangedListeners.add(&listener, Stops::onState, ListenerDelivery::kPosted);
    // Not one frame is had, so the read-ahead holds none to give back either.
    engine.frame_allocator().fail_from(0);
    engine.Open(file.c_str(), 0);
    ASSERT_EQ(engine.open_result(), 0);
    ui.drain();

    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_AS, &saved), 0);
    long pages = 0;
    {
        std::ifstream statm("/proc/self/statm");
        statm >> pages;
    }
    ASSERT_GT(pages, 0);
    std::vector<void*> blocks;
    blocks.reserve(1 << 16);
    rlimit limited = saved;
    limited.rlim_cur = static_cast<rlim_t>(pages) * ::sysconf(_SC_PAGESIZE) + (16u << 20);
    ASSERT_EQ(::setrlimit(RLIMIT_AS, &limited), 0);
    // Every size down to the smallest, so that no hole is left in the heap either.
    for (size_t size :
         {size_t{1} << 20, size_t{64} << 10, size_t{4} << 10, size_t{256}, size_t{16}}) {
        while (blocks.size() < blocks.capacity()) {
            void* block = std::malloc(size);
            if (!block) break;
            blocks.push_back(block);
        }
    }
    engine.Play();  // nothing to show, and no memory to arm a timer or post an event with
    const bool stopTold =
        ui.runUntil([&] { return stops.load() > 0; }, Clock::now() + milliseconds(5000));
    for (void* block : blocks) std::free(block);
    ::setrlimit(RLIMIT_AS, &saved);
    EXPECT_TRUE(stopTold);
    EXPECT_EQ(engine.state(), CMediaEngine::kStopped);
    EXPECT_EQ(engine.play_error(), CMediaEngine::kNoMemory);
    engine.Stop();
    ui.drain();
}

// A video file of which not one picture decodes says so at the end of its play, whatever the
// play (from the start, after a seek, backward); a file whose pictures decode never does, also
// when a backward play from its start shows none.
TEST_F(EngineTest, AVideoWithoutOnePictureThatDecodesSaysSo) {
    const std::string none = noPictureKv3("no_picture");
    const std::string good = makeKv3("pictures.kv3", {"--audio", "none"});
    struct Case {
        const char* name;
        const std::string& file;
        int seekMs;  // -1: none
        int direction;
        int error;
    };
    const Case cases[] = {
        {"none, from the start", none, -1, 0, CMediaEngine::kNoPicture},
        {"none, after a seek", none, 1000, 0, CMediaEngine::kNoPicture},
        {"none, backward after a seek", none, 1000, 1, CMediaEngine::kNoPicture},
        {"pictures, backward from the start", good, -1, 1, 0},
        {"pictures, after a seek", good, 1000, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CMediaEngine engine(ui.poster());
        Recorder rec;
        ASSERT_TRUE(attachAndOpen(engine, rec, c.file));
        engine.SetRate(4);
        if (c.seekMs >= 0) seekFromStart(engine, c.seekMs);
        engine.SetDirection(c.direction);
        EXPECT_TRUE(playUntilStopped(engine, rec, 20000));  // a bound against a hang only
        EXPECT_EQ(engine.play_error(), c.error);
        ui.drain();
    }
}

// The headless player under an address-space limit, end to end, forward and backward: at each
// limit it fails to open, plays to the end, or says it ran out of memory while playing (exit
// status 1), never "end stopped" short of the end and never an abort. The limits start at the
// smallest one the program opens the file under on this machine (the libraries it maps come
// first, and their size differs from machine to machine), and reach well past it.
TEST_F(EngineTest, ClipplayRunningOutOfMemoryWhilePlayingExitsWithAnError) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "an address-space limit is for a build without sanitizers";
#endif
    const char* bin = std::getenv("SUITE_BIN_DIR");
    ASSERT_TRUE(bin);
    // 8 s of 704 x 480 pictures: at 4x the read-ahead holds up to 64 MiB of them. One stream
    // for xvidcore, and an interlaced one with B-pictures for libavcodec (which says a picture
    // it cannot allocate as a failed decode).
    const std::string m4v = fixtures::scratch("engine") + "/no_memory_704.m4v";
    ASSERT_TRUE(fixtures::writer(
        {"m4v", "--out", m4v, "--size", "704x480", "--frames", "200", "--gop", "25"}));
    const std::string file =
        makeKv3("no_memory_704.kv3", {"--width", "704", "--height", "480", "--audio", "none"}, m4v);
    const std::string interlacedM4v = fixtures::scratch("engine") + "/no_memory_interlaced.m4v";
    ASSERT_TRUE(fixtures::run(
        "ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc=size=704x480:rate=25 "
        "-frames:v 200 -c:v mpeg4 -bf 2 -g 12 -flags +ildct+ilme -q:v 4 -threads 1 -f m4v " +
        fixtures::quote(interlacedM4v)));
    const std::string interlaced =
        makeKv3("no_memory_interlaced.kv3",
                {"--width", "704", "--height", "480", "--audio", "none"}, interlacedM4v);
    // A play that neither ends nor fails to open within the bound hung: it prints no end line.
    auto play = [&](int limitKb, const std::string& args, const std::string& path) {
        std::string out;
        EXPECT_TRUE(fixtures::run("ulimit -v " + std::to_string(limitKb) + "; timeout 60 " +
                                      fixtures::quote(std::string(bin) + "/clipplay") + " " + args +
                                      " " + fixtures::quote(path) + " 2>&1; echo \"exit $?\"",
                                  &out));
        return out;
    };
    int lowest = 16000, opens = 1 << 21;  // KB: fails to open, opens
    while (opens - lowest > 1000) {
        const int middle = (lowest + opens) / 2;
        if (play(middle, "--quiet --max-seconds 0.01", file).find("open 0 ") != std::string::npos)
            opens = middle;
        else
            lowest = middle;
    }
    struct Play {
        std::string args;
        bool backward;
        const std::string& path;
    };
    for (const Play& p :
         {Play{"--rate 4 --seek 1", false, file}, Play{"--rate 4 --backward --seek 3", true, file},
          Play{"--rate 4 --backward --seek 7", true, interlaced}}) {
        int saidNoMemory = 0;
        for (int step = 0; step < 12; ++step) {
            const int limitKb = opens + step * 4000;
            SCOPED_TRACE(p.args + " " + p.path + " at " + std::to_string(limitKb));
            const std::string out = play(limitKb, p.args, p.path);
            int lastPts = -1;
            std::string end;
            std::istringstream lines(out);
            for (std::string line; std::getline(lines, line);) {
                int n = 0, pts = 0;
                if (std::sscanf(line.c_str(), "frame %d pts %d", &n, &pts) == 2) lastPts = pts;
                if (line.rfind("end ", 0) == 0) end = line.substr(4, line.find(' ', 4) - 4);
            }
            const bool exit0 = out.find("exit 0") != std::string::npos;
            if (end == "stopped") {
                // The whole play: to 8 s, or back to the start.
                if (p.backward)
                    EXPECT_TRUE(lastPts >= 0 && lastPts <= 100) << out;
                else
                    EXPECT_GE(lastPts, 7900) << out;
                EXPECT_TRUE(exit0) << out;
            } else if (end == "no_memory") {
                ++saidNoMemory;
                EXPECT_NE(out.find("error: out of memory while playing"), std::string::npos) << out;
                EXPECT_FALSE(exit0) << out;
            } else {
                EXPECT_NE(out.find("open 12 "), std::string::npos) << out;  // the open failed
                EXPECT_FALSE(exit0) << out;
            }
        }
        EXPECT_GT(saidNoMemory, 0) << p.args;
    }
}

// The headless player says that no picture decodes after any play of a file whose pictures all
// fail, a seek's and a backward one's too (exit status 1).
TEST_F(EngineTest, ClipplaySaysThatNoPictureDecodesAfterEveryPlay) {
    const char* bin = std::getenv("SUITE_BIN_DIR");
    ASSERT_TRUE(bin);
    const std::string file = noPictureKv3("clipplay_no_picture");
    for (const std::string args :
         {"--rate 4", "--rate 4 --seek 1", "--rate 4 --backward --seek 1"}) {
        std::string out;
        ASSERT_TRUE(fixtures::run(fixtures::quote(std::string(bin) + "/clipplay") + " " + args +
                                      " " + fixtures::quote(file) + "; echo \"exit $?\"",
                                  &out));
        EXPECT_NE(out.find("error: no picture could be decoded"), std::string::npos) << args << "\n"
                                                                                     << out;
        EXPECT_NE(out.find("exit 1"), std::string::npos) << args << "\n" << out;
    }
}

// The headless player prints the state line of every state event, the end of the play's among
// them, before its summary: exactly two, playing and stopped (a seek and the rate and direction
// changes while paused raise none).
TEST_F(EngineTest, ClipplayPrintsEveryStateLine) {
    const char* bin = std::getenv("SUITE_BIN_DIR");
    ASSERT_TRUE(bin);
    const std::string file = makeKv3("clipplay.kv3", {"--audio", "none"});
    for (const std::string args : {"--rate 4", "--rate 4 --backward --seek 1"}) {
        std::string out;
        ASSERT_TRUE(fixtures::run(fixtures::quote(std::string(bin) + "/clipplay") + " " + args +
                                      " " + fixtures::quote(file),
                                  &out))
            << args;
        std::vector<std::string> states;
        bool ended = false;
        std::istringstream lines(out);
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("state ", 0) == 0) {
                EXPECT_FALSE(ended) << args << ": " << line << " after the summary";
                states.push_back(line);
            }
            if (line.rfind("end stopped", 0) == 0) ended = true;
        }
        EXPECT_TRUE(ended) << args << "\n" << out;
        ASSERT_EQ(states.size(), 2u) << args << "\n" << out;
        EXPECT_EQ(states.back(), "state 1") << args;
    }
}

}  // namespace
