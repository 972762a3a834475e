// The playback engine in a real window against the stand-in recorder on 127.0.0.1: buffering,
// the first frame, self-paced play, pause, speed steps, the pictures against ffmpeg's decode, the
// play time, the end of the record, a stalled recorder, a recorder sending only bad records and
// teardown while playing.
#include "controls/playback/player_engine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "controls/playback/tests/pane_harness.h"
#include "controls/playback/tests/standin_fixture.h"
#include "controls/playback/tests/test_media.h"
#include "platform/window/gdi.h"

namespace tapedeck5 {
namespace {

using namespace std::chrono_literals;
using testing::Pane;
using testing::pumpFor;
using testing::pumpUntil;

bool cacheReady(Pane& p) { return p.events.hasStatus("Cache Ready"); }

// A 24-bit bottom-up bitmap in a memory DC, to take snapshots into.
struct Canvas {
    Canvas(int w, int h) {
        BITMAPINFO info{};
        info.bmiHeader.biWidth = w;
        info.bmiHeader.biHeight = h;
        info.bmiHeader.biBitCount = 24;
        info.bmiHeader.biPlanes = 1;
        dc = CreateCompatibleDC(0);
        void* b = nullptr;
        bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &b, nullptr, 0);
        SelectObject(dc, bitmap);
        bits = static_cast<std::uint8_t*>(b);
    }
    ~Canvas() {
        DeleteDC(dc);
        DeleteObject(bitmap);
    }
    HDC dc = 0;
    HBITMAP bitmap = 0;
    std::uint8_t* bits = nullptr;
};

TEST(PlaybackEngine, BuffersShowsTheFirstFramePlaysAndPauses) {
    testing::StandinRecorder recorder(4, 2, 4);
    Pane pane;
    pane.engine.setDaylight("out");
    ASSERT_TRUE(pane.engine.OpenStream(recorder.seekUrl(2)));
    ASSERT_TRUE(pumpUntil([&] { return cacheReady(pane); }, 10s));
    EXPECT_EQ(pane.engine.state(), kReady);
    {
        std::lock_guard hold(pane.events.lock);
        ASSERT_FALSE(pane.events.statuses.empty());
        EXPECT_EQ(pane.events.statuses.front().message, "Buffering");
        ASSERT_EQ(pane.events.firstTimes.size(), 1u);
        EXPECT_EQ(pane.events.firstTimes[0], static_cast<int>(testing::kRecordingClock * 1000u));
    }
    // The play time of the first frame: its seconds (the recorder's clock, 14:00, written as UTC)
    // + 8 h as UTC, which the playback form takes off again.
    ASSERT_TRUE(pumpUntil(
        [&] {
            std::lock_guard h(pane.events.lock);
            return !pane.events.playTimes.empty();
        },
        2s));
    {
        std::lock_guard hold(pane.events.lock);
        auto t = pane.events.playTimes.front();
        EXPECT_EQ(t.yy, 2026);
        EXPECT_EQ(t.mm, 12);
        EXPECT_EQ(t.dd, 13);
        EXPECT_EQ(t.hh, 22);
        EXPECT_EQ(t.min, 0);
        EXPECT_EQ(t.ss, 0);
        EXPECT_EQ(t.ms, 0);
    }
    EXPECT_EQ(pane.engine.recordName(), "cam02-261213-140000.m4v");

    pane.engine.Play();
    EXPECT_EQ(pane.engine.state(), kPlaying);
    int before = pane.surface.draws;
    pumpFor(1000ms);
    int shown = pane.surface.draws - before;
    EXPECT_GE(shown, 18);
    EXPECT_LE(shown, 32);

    pane.engine.Pause();
    EXPECT_EQ(pane.engine.state(), kPaused);
    pumpFor(100ms);
    // The snapshot is the frame on show, the play time says which frame of the recording it is,
    // and the picture is ffmpeg's decode of that frame.
    Canvas canvas(320, 240);
    unsigned long w = 0, h = 0;
    ASSERT_TRUE(pane.engine.snapshot(canvas.dc, &w, &h));
    EXPECT_EQ(w, 320u);
    EXPECT_EQ(h, 240u);
    testing::PlayTime t{};
    {
        std::lock_guard hold(pane.events.lock);
        t = pane.events.playTimes.back();
    }
    int frameIndex = (t.ss) * 25 + t.ms / 40;
    auto reference = testing::ffmpegDecode(recorder.clipPath(), 320, 240);
    ASSERT_EQ(reference.size(), 50u);
    EXPECT_GT(testing::psnrAgainstBottomUpBgr(reference[static_cast<std::size_t>(frameIndex) % 50],
                                              canvas.bits, 320, 240),
              35.0)
        << "frame " << frameIndex;

    // Paused: nothing more is shown.
    int paused = pane.surface.draws;
    pumpFor(300ms);
    EXPECT_LE(pane.surface.draws - paused, 1);
    pane.engine.Pause();  // plays again
    EXPECT_EQ(pane.engine.state(), kPlaying);
}

TEST(PlaybackEngine, TestActsOnlyWhenReadyOrHeld) {
    testing::StandinRecorder recorder(1, 2, 10);
    Pane pane;
    pane.engine.Test();  // state 0
    EXPECT_EQ(pane.engine.state(), kIdle);
    pane.engine.OpenStream(recorder.seekUrl(0));
    pumpUntil([&] { return pane.engine.state() == kBuffering; }, 2s);
    pane.engine.Test();  // state 1
    EXPECT_EQ(pane.engine.state(), kBuffering);
    ASSERT_TRUE(pumpUntil([&] { return cacheReady(pane); }, 10s));
    // Held by the host: each Test shows exactly one frame, on the calling thread.
    std::atomic<bool> hold{true};
    pane.events.onReport = [&](int, int, LONG* cont) {
        if (hold) *cont = 0;
    };
    pane.engine.Test();  // state 4: plays; the first frame comes from the pane's own timer
    ASSERT_TRUE(pumpUntil([&] { return pane.engine.state() == kHeld; }, 2s));
    int shown = pane.surface.draws;
    for (int i = 0; i < 3; ++i) pane.engine.Test();
    EXPECT_EQ(pane.surface.draws, shown + 3);
    EXPECT_EQ(pane.engine.state(), kHeld);
    pane.engine.Stop();
    EXPECT_EQ(pane.engine.state(), kReady);
    pane.engine.Play();
    pane.engine.Pause();  // state 3 or 8: pause from 3 only
    pane.engine.Stop();
    hold = false;
    // Delaytime: any positive value stores 10, anything else 0.
    pane.engine.setDelay(500);
    EXPECT_EQ(pane.engine.delay(), 10);
    pane.engine.setDelay(-5);
    EXPECT_EQ(pane.engine.delay(), 0);
}

// The speed changes the frame rate. The rates are only compared with each other (the exact
// delays are the delay rule's, tested below): a loaded machine shows fewer frames than asked.
TEST(PlaybackEngine, SpeedStepsChangeTheFrameRate) {
    testing::StandinRecorder recorder(1, 3, 10);
    Pane pane;
    pane.engine.OpenStream(recorder.seekUrl(0));
    ASSERT_TRUE(pumpUntil([&] { return cacheReady(pane); }, 10s));
    pane.engine.Play();
    pumpFor(300ms);
    auto rate = [&](double speed) {
        pane.engine.setSpeed(speed);
        pumpFor(300ms);
        int a = pane.surface.draws;
        pumpFor(1000ms);
        return pane.surface.draws - a;
    };
    int normal = rate(1.0);
    int fast = rate(2.0);
    int slow = rate(0.5);
    EXPECT_GT(fast, normal);
    EXPECT_GT(normal, slow);
    EXPECT_GT(slow, 0);
    EXPECT_LE(fast, 50 + 5);  // never faster than the recording at that speed
    EXPECT_LE(normal, 25 + 5);
    EXPECT_LE(slow, 13 + 5);
    // Values outside (0.099, 20) are ignored.
    for (double v : {0.09, 0.0, 20.0, 25.0}) {
        pane.engine.setSpeed(v);
        EXPECT_DOUBLE_EQ(pane.engine.speed(), 0.5);
    }
    pane.engine.setSpeed(0.099);
    EXPECT_DOUBLE_EQ(pane.engine.speed(), 0.099);
}

// The delay rule of the frame step: the recording's own frame interval divided by the speed,
// less the time the step took; a gap over 2000 ms is played as one second; a delta of 0 or less
// (no next frame) is followed at once; never below the timer resolution.
TEST(PlaybackEngine, TheFrameStepDelayRule) {
    struct Case {
        std::int32_t delta;
        double speed;
        int spent, resolution;
        FrameDelay want;
    } cases[] = {
        {40, 1.0, 0, 1, {40, 0, true}},     {40, 2.0, 0, 1, {20, 0, true}},
        {40, 2.0, 5, 1, {15, 0, true}},     {40, 8.0, 0, 10, {10, 0, true}},
        {2000, 1.0, 0, 1, {2000, 0, true}}, {2001, 1.0, 0, 1, {1000, 2, true}},
        {5000, 1.0, 0, 1, {1000, 2, true}}, {5000, 0.5, 0, 1, {2000, 2, true}},
        {5000, 1.0, 997, 1, {3, 3, false}}, {5000, 1.0, 1200, 2, {2, 3, false}},
        {42, 1.0, 40, 1, {2, 0, true}},     {41, 1.0, 40, 1, {1, 1, false}},
        {0, 1.0, 0, 1, {1, 1, false}},      {0, 1.0, 0, 4, {4, 1, false}},
        {-40, 1.0, 0, 1, {1, 1, false}},    {-2000000000, 0.099, 0, 1, {1, 1, false}},
    };
    for (const auto& c : cases) {
        FrameDelay got = frameDelay(c.delta, c.speed, c.spent, c.resolution);
        EXPECT_EQ(got.ms, c.want.ms) << c.delta << " at " << c.speed << " less " << c.spent;
        EXPECT_EQ(got.mode, c.want.mode) << c.delta << " at " << c.speed << " less " << c.spent;
        EXPECT_EQ(got.lessHostTime, c.want.lessHostTime) << c.delta << " at " << c.speed;
    }
}

// A pending delay: put before Play it delays the first frame step and is used up; put while the
// host holds the pane, the next frame step reports it (the count and time of the frame on show,
// the delay 10) instead of showing a frame, and the host's hold keeps the pane held.
TEST(PlaybackEngine, APendingDelayIsReportedOnceInsteadOfAFrame) {
    testing::StandinRecorder recorder(1, 2, 10);
    Pane pane;
    pane.events.onReport = [](int, int, LONG* cont) { *cont = 0; };
    pane.engine.OpenStream(recorder.seekUrl(0));
    ASSERT_TRUE(pumpUntil([&] { return cacheReady(pane); }, 10s));
    pane.engine.setDelay(500);
    EXPECT_EQ(pane.engine.delay(), 10);
    pane.engine.Play();
    EXPECT_EQ(pane.engine.delay(), 0);  // used by the first frame timer
    ASSERT_TRUE(pumpUntil([&] { return pane.engine.state() == kHeld; }, 10s));
    pane.engine.Test();
    pane.engine.Test();
    int draws = pane.surface.draws;
    int reports = 0, lastCount = 0;
    {
        std::lock_guard hold(pane.events.lock);
        reports = static_cast<int>(pane.events.counts.size());
        lastCount = pane.events.counts.back();
    }
    EXPECT_EQ(lastCount, 3);
    pane.engine.setDelay(1);
    pane.engine.Test();
    EXPECT_EQ(pane.surface.draws, draws) << "no frame is shown for the pending delay";
    EXPECT_EQ(pane.engine.delay(), 0);
    EXPECT_EQ(pane.engine.state(), kHeld);
    {
        std::lock_guard hold(pane.events.lock);
        ASSERT_EQ(static_cast<int>(pane.events.counts.size()), reports + 1);
        EXPECT_EQ(pane.events.counts.back(), lastCount);  // the count is not advanced
        EXPECT_EQ(pane.events.deltas.back(), 10);
    }
    pane.engine.Test();  // and then frames again
    EXPECT_EQ(pane.surface.draws, draws + 1);
    std::lock_guard hold(pane.events.lock);
    EXPECT_EQ(pane.events.counts.back(), lastCount + 1);
}

// Stop while buffering: the pane is ready with no frame on show, nothing fetches any more, and
// Play does nothing until the next stream start.
TEST(PlaybackEngine, StopWhileBufferingLeavesAPaneWithNothingToPlay) {
    testing::StandinRecorder recorder(1, 2, 10);
    standin::PlaybackFault slow;  // buffering takes a while
    slow.kind = standin::PlaybackFault::Kind::Stall;
    slow.stallMs = 200;
    slow.afterReplies = 3;
    recorder.service().setFault(slow);
    Pane pane;
    pane.engine.OpenStream(recorder.seekUrl(0));
    ASSERT_TRUE(pumpUntil([&] { return pane.engine.state() == kBuffering; }, 10s));
    pane.engine.Stop();
    EXPECT_EQ(pane.engine.state(), kReady);
    recorder.service().setFault({});
    pumpFor(500ms);  // the request in progress ends; no other follows
    auto requests = recorder.service().requestsServed();
    pumpFor(300ms);
    EXPECT_EQ(recorder.service().requestsServed(), requests);
    EXPECT_FALSE(cacheReady(pane));
    pane.engine.Play();
    EXPECT_EQ(pane.engine.state(), kReady);
    EXPECT_FALSE(pane.engine.snapshot(0, nullptr, nullptr));
    EXPECT_EQ(pane.surface.draws, 0);
    // A new stream start buffers and plays again.
    pane.engine.OpenStream(recorder.seekUrl(0));
    ASSERT_TRUE(pumpUntil([&] { return cacheReady(pane); }, 10s));
    pane.engine.Play();
    EXPECT_EQ(pane.engine.state(), kPlaying);
}

// OnCacheStatus carries the ready count and the 20 slots: while buffering it counts up to 19, one
// record at a time; while playing it is what is ready after each shown frame.
TEST(PlaybackEngine, CacheStatusCountsTheReadyFrames) {
    testing::StandinRecorder recorder(1, 2, 10);
    Pane pane;
    pane.engine.OpenStream(recorder.seekUrl(0));
    ASSERT_TRUE(pumpUntil([&] { return cacheReady(pane); }, 10s));
    ASSERT_TRUE(pumpUntil(
        [&] {
            std::lock_guard hold(pane.events.lock);
            return pane.events.cacheStatuses.size() >= 19;
        },
        5s));
    pane.engine.Play();
    pumpFor(500ms);
    std::lock_guard hold(pane.events.lock);
    const auto& seen = pane.events.cacheStatuses;
    for (int i = 0; i < 19; ++i) EXPECT_EQ(seen[static_cast<std::size_t>(i)].first, i + 1) << i;
    ASSERT_GT(seen.size(), 30u);
    for (const auto& [films, buffers] : seen) {
        EXPECT_EQ(buffers, kFrameSlots);
        EXPECT_GE(films, 0);
        EXPECT_LE(films, kReadyTarget);
    }
}

TEST(PlaybackEngine, EndOfRecordIsReportedAndPlayingStops) {
    testing::StandinRecorder recorder(1, 2, 2);  // 100 frames in two files
    Pane pane;
    pane.engine.OpenStream(recorder.seekUrl(0));
    ASSERT_TRUE(pumpUntil([&] { return cacheReady(pane); }, 10s));
    pane.engine.Play();
    pane.engine.setSpeed(8.0);
    ASSERT_TRUE(pumpUntil([&] { return pane.events.hasStatus("End of Record"); }, 10s));
    ASSERT_TRUE(pumpUntil(
        [&] { return pane.engine.state() == kIdle || pane.engine.state() == kStarved; }, 3s));
    EXPECT_FALSE(pane.engine.fetchThreadRunning());
    auto log = recorder.service().requestLog();
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& l) {
        return l.find("sec=") != std::string::npos;
    })) << "the file change goes through a seek";
    int shown = pane.surface.draws;
    pumpFor(300ms);
    EXPECT_EQ(pane.surface.draws, shown);
}

TEST(PlaybackEngine, StalledRecorderFiresTheWatchdogAndNothingHangs) {
    testing::StandinRecorder recorder(1, 2, 10);
    standin::PlaybackFault stall;
    stall.kind = standin::PlaybackFault::Kind::Stall;
    stall.stallMs = 60000;
    stall.afterReplies = 30;
    recorder.service().setFault(stall);
    Pane pane;
    pane.engine.OpenStream(recorder.seekUrl(0));
    ASSERT_TRUE(pumpUntil([&] { return cacheReady(pane); }, 10s));
    pane.engine.Play();
    auto t0 = std::chrono::steady_clock::now();
    // Three tries of about 2 s each, then the fetch thread gives up; a stall of 60 s that the
    // watchdog did not end would take three times as long as this hang bound. The pane goes idle
    // when it hears of the thread's end, from a message the thread posts as it stops running.
    ASSERT_TRUE(pumpUntil(
        [&] { return !pane.engine.fetchThreadRunning() && pane.engine.state() == kIdle; }, 40s));
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 30s);
    EXPECT_EQ(pane.events.countStatus("1 Network Error"), 3);
    EXPECT_EQ(pane.engine.state(), kIdle);
    auto t1 = std::chrono::steady_clock::now();
    pane.close();
    EXPECT_LT(std::chrono::steady_clock::now() - t1, std::chrono::milliseconds(kWatchdogMs));
}

// The recorder misbehaves once, after the cache has filled: a status is reported as the stream's
// table says and ends the stream after three tries; a body cut mid-way is a failed fetch,
// reported as a network error and asked for again; a broken body is dropped and the same request
// made again; in both cases playing goes on.
TEST(PlaybackEngine, RecorderFaultsAreReportedOrRidden) {
    using K = standin::PlaybackFault::Kind;
    struct Case {
        K kind;
        int status;
        int times;
        const char* report;  // nullptr: nothing reported
        bool ends;           // the fetch thread gives up; otherwise playing goes on
    } cases[] = {
        {K::Status, 401, -1, "401 Network Error", true},
        {K::Status, 404, -1, "404 Network Error", true},
        {K::Status, 500, -1, "!200 Network Error", true},
        {K::Status, 413, -1, "END OF FILE", true},
        {K::DropMidBody, 0, 1, "1 Network Error", false},
        {K::Oversized, 0, 1, nullptr, false},
        {K::Truncated, 0, 1, nullptr, false},
        {K::BadPrefix, 0, 1, nullptr, false},
    };
    testing::StandinRecorder recorder(1, 2, 10);
    for (const auto& c : cases) {
        standin::PlaybackFault fault;
        fault.kind = c.kind;
        fault.status = c.status;
        fault.afterReplies = 25;
        fault.times = c.times;
        recorder.service().setFault(fault);
        Pane pane;
        pane.engine.OpenStream(recorder.seekUrl(0));
        ASSERT_TRUE(pumpUntil([&] { return cacheReady(pane); }, 10s));
        pane.engine.Play();
        if (c.ends) {
            ASSERT_TRUE(pumpUntil([&] { return !pane.engine.fetchThreadRunning(); }, 10s))
                << c.status;
            // After 404 and 413 the stream has no host: the later tries send nothing.
            int expected = (c.status == 404 || c.status == 413) ? 1 : 3;
            EXPECT_EQ(pane.events.countStatus(c.report), expected) << c.status;
        } else {
            int before = pane.surface.draws;
            pumpFor(1500ms);
            EXPECT_GT(pane.surface.draws - before, 25) << static_cast<int>(c.kind);
            EXPECT_TRUE(pane.engine.fetchThreadRunning());
            EXPECT_EQ(recorder.service().faultsGiven(), 1);
            if (c.report) {
                EXPECT_EQ(pane.events.countStatus(c.report), 1);
            }
            std::lock_guard hold(pane.events.lock);
            for (const auto& s : pane.events.statuses) {
                if (s.status == kStatusFailure) {
                    EXPECT_EQ(s.message, c.report ? c.report : "") << s.message;
                }
            }
        }
    }
}

// The end of a recording, by its end record or by 413: every frame already in the cache is shown
// before the end is reported, whether the pane paces itself or its host holds it.
TEST(PlaybackEngine, TheTailOfARecordingIsShownBeforeTheEnd) {
    struct Case {
        bool by413;
        bool held;
    } cases[] = {{false, false}, {false, true}, {true, false}, {true, true}};
    testing::StandinRecorder recorder(1, 2, 2);  // 100 frames in two files, then the end record
    for (const auto& c : cases) {
        const int frames = c.by413 ? 40 : 100;
        const char* end = c.by413 ? "END OF FILE" : "End of Record";
        standin::PlaybackFault fault;
        if (c.by413) {
            fault.kind = standin::PlaybackFault::Kind::Status;
            fault.status = 413;
            fault.afterReplies = frames;
        }
        recorder.service().setFault(fault);
        Pane pane;
        if (c.held) pane.events.onReport = [](int, int, LONG* cont) { *cont = 0; };
        pane.engine.OpenStream(recorder.seekUrl(0));
        ASSERT_TRUE(pumpUntil([&] { return cacheReady(pane); }, 10s));
        pane.engine.Play();
        if (!c.held) pane.engine.setSpeed(8.0);
        ASSERT_TRUE(pumpUntil(
            [&] {
                if (c.held) pane.engine.Test();  // the host asks for the next frame
                return pane.events.hasStatus(end);
            },
            20s))
            << c.by413 << c.held;
        // The first frame is shown by the cache-filled step (count 0), every other one by a
        // frame step that reports it.
        EXPECT_EQ(pane.events.findStatus(end).framesReported, frames - 1) << c.by413 << c.held;
        EXPECT_EQ(pane.events.countStatus(end), 1) << c.by413 << c.held;
        ASSERT_TRUE(pumpUntil([&] { return !pane.engine.fetchThreadRunning(); }, 5s));
        pumpFor(50ms);
        EXPECT_EQ(pane.events.countStatus(end), 1) << c.by413 << c.held;
        EXPECT_EQ(pane.events.countStatus("Error"), 0) << c.by413 << c.held;
    }
}

// The threads of the process that have not begun to exit. A thread that has been joined can stay
// listed in /proc/self/task for a moment after its joiner returns, as the kernel wakes the joiner
// while the thread is still leaving; but it has begun to exit before that (PF_EXITING in the kernel
// flags, the ninth field of its stat), so it is not counted.
int threadsOfTheProcess() {
    constexpr unsigned long kExiting = 0x4;  // PF_EXITING
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream file(e.path() / "stat");
        std::string stat;
        if (!std::getline(file, stat)) continue;  // gone since it was listed
        // The name, in parentheses, may hold spaces: the fields after it are state, ppid, pgrp,
        // session, tty_nr, tpgid and flags.
        const auto end = stat.rfind(')');
        if (end == std::string::npos) continue;
        std::istringstream fields(stat.substr(end + 1));
        std::string skip;
        unsigned long flags = 0;
        for (int i = 0; i < 6; ++i) fields >> skip;
        if (!(fields >> flags)) {
            ADD_FAILURE() << "unreadable " << e.path() << ": " << stat;
            continue;
        }
        if ((flags & kExiting) == 0) ++n;
    }
    return n;
}

// A pane whose recording has ended keeps no thread: its fetch thread has ended by the time the
// host hears "End of Record". Sixteen panes play to their ends, paced by themselves or held by
// their host; at each report the panes already ended run no thread, and when the last end has
// been reported the process has no more threads than before the panes started.
TEST(PlaybackEngine, EndedPanesLeaveNoThreads) {
    constexpr int kPanes = 16;
    testing::StandinRecorder recorder(kPanes, 1, 2);  // 50 frames each, then the end record
    {
        // The process-wide threads (the multimedia timer's, the HTTP layer's) start with the
        // first pane that plays.
        Pane first;
        first.engine.OpenStream(recorder.seekUrl(0));
        ASSERT_TRUE(pumpUntil([&] { return cacheReady(first); }, 30s));
        first.engine.Play();
        first.engine.setSpeed(8.0);
        ASSERT_TRUE(pumpUntil([&] { return first.events.hasStatus("End of Record"); }, 30s));
    }
    for (bool held : {false, true}) {
        std::vector<std::unique_ptr<Pane>> panes;
        for (int i = 0; i < kPanes; ++i) panes.push_back(std::make_unique<Pane>());
        pumpFor(100ms);
        const int before = threadsOfTheProcess();
        std::atomic<int> ended{0};
        std::vector<int> atTheReport(kPanes, -1);
        for (int i = 0; i < kPanes; ++i) {
            Pane& pane = *panes[static_cast<std::size_t>(i)];
            if (held) pane.events.onReport = [](int, int, LONG* cont) { *cont = 0; };
            pane.events.onStatusHook = [&, i](int, const std::string& message) {
                if (message != "End of Record") return;
                const int k = ended.fetch_add(1);
                atTheReport[static_cast<std::size_t>(k)] = threadsOfTheProcess();
                (void)i;
            };
            pane.engine.OpenStream(recorder.seekUrl(i));
        }
        ASSERT_TRUE(pumpUntil(
            [&] {
                for (auto& p : panes)
                    if (!cacheReady(*p)) return false;
                return true;
            },
            30s));
        int playing = 0;
        for (auto& p : panes) {
            p->engine.Play();
            if (!held) p->engine.setSpeed(8.0);
        }
        ASSERT_TRUE(pumpUntil(
            [&] {
                playing = std::max(playing, threadsOfTheProcess());
                if (held)
                    for (auto& p : panes) p->engine.Test();
                return ended.load() == kPanes;
            },
            60s))
            << held << ": " << ended.load() << " ended";
        const int after = threadsOfTheProcess();

        EXPECT_GT(playing, before) << held;
        EXPECT_LE(after, before) << held << ": " << playing << " while playing";
        for (int k = 0; k < kPanes; ++k) {
            EXPECT_FALSE(panes[static_cast<std::size_t>(k)]->engine.fetchThreadRunning()) << k;
            // At the k-th report (from 0), the reporting pane's fetch thread has ended, and those
            // of panes whose end is still to come may run.
            EXPECT_LE(atTheReport[static_cast<std::size_t>(k)], before + kPanes - 1 - k)
                << held << ": report " << k;
        }
        panes.clear();
        pumpFor(50ms);
    }
}

// Host events are raised with no lock of the engine held: a handler that waits until the window
// thread has handled a message of the pane (which reads the frame on show) returns, whether the
// event comes from the fetch thread, from the pane's own timer or from Test on a host thread.
TEST(PlaybackEngine, AHandlerThatWaitsForTheWindowThreadDoesNotBlockIt) {
    enum class From { FetchThread, Timer, HostThread };
    testing::StandinRecorder recorder(1, 2, 10);
    for (From from : {From::FetchThread, From::Timer, From::HostThread}) {
        Pane pane;
        std::atomic<int> waits{0}, timedOut{0};
        // Asks the window thread for a play time and waits (at most 10 s) until it is there.
        auto waitForWindowThread = [&] {
            std::size_t before = 0;
            {
                std::lock_guard hold(pane.events.lock);
                before = pane.events.playTimes.size();
            }
            PostMessage(pane.hwnd, WM_PLAYTIME, 0, 0);
            auto limit = std::chrono::steady_clock::now() + 10s;
            for (;;) {
                {
                    std::lock_guard hold(pane.events.lock);
                    if (pane.events.playTimes.size() > before) break;
                }
                if (std::chrono::steady_clock::now() > limit) {
                    ++timedOut;
                    break;
                }
                std::this_thread::sleep_for(1ms);
            }
            ++waits;
        };
        if (from == From::FetchThread) {
            pane.events.onStatusHook = [&](int, const std::string& message) {
                if (message == "Cache Ready") waitForWindowThread();
            };
        } else {
            pane.events.onReport = [&](int, int, LONG* cont) {
                if (waits.load() < 3) waitForWindowThread();
                if (from == From::HostThread) *cont = 0;
            };
        }
        pane.engine.OpenStream(recorder.seekUrl(0));
        ASSERT_TRUE(pumpUntil(
            [&] { return cacheReady(pane) && (from != From::FetchThread || waits.load() > 0); },
            20s));
        std::thread host;
        std::atomic<bool> hostDone{false};
        if (from != From::FetchThread) {
            pane.engine.Play();
            if (from == From::HostThread) {
                ASSERT_TRUE(pumpUntil([&] { return pane.engine.state() == kHeld; }, 20s));
                host = std::thread([&] {
                    for (int i = 0; i < 3; ++i) pane.engine.Test();
                    hostDone = true;
                });
            }
            ASSERT_TRUE(pumpUntil([&] { return waits.load() >= 3; }, 40s));
        }
        if (host.joinable()) {
            pumpUntil([&] { return hostDone.load(); }, 40s);
            host.join();
        }
        EXPECT_EQ(timedOut.load(), 0) << static_cast<int>(from);
    }
}

// Frame times are 32-bit values that wrap; their differences are taken across the wrap.
TEST(PlaybackEngine, FrameTimeDifferencesCrossTheWrap) {
    struct Case {
        std::int32_t later, earlier, delta;
    } cases[] = {
        {1040, 1000, 40},
        {1000, 1040, -40},
        {INT32_MIN + 19, INT32_MAX - 20, 40},
        {INT32_MAX - 20, INT32_MIN + 19, -40},
        {0, INT32_MIN, INT32_MIN},
    };
    for (const auto& c : cases) EXPECT_EQ(frameTimeDelta(c.later, c.earlier), c.delta);

    // A recording whose frame times pass the wrap 4.4 s in (frame 110), played through it by a
    // host that shows a frame only while its successor is ready, so every report has one.
    // The first frame's seconds (the recorder's clock): x 1000 is 4376 ms short of 2^31 (mod 2^32).
    constexpr std::uint32_t kClock = 1797443809;
    testing::StandinRecorder recorder(1, 1, 6, kClock - 8 * 3600);
    Pane pane;
    pane.events.onReport = [](int, int, LONG* cont) { *cont = 0; };
    pane.engine.OpenStream(recorder.seekAfterUrl(0, kClock - 1));
    ASSERT_TRUE(pumpUntil([&] { return cacheReady(pane); }, 10s));
    pane.engine.Play();
    ASSERT_TRUE(pumpUntil(
        [&] {
            if (pane.engine.readyCount() >= 2) pane.engine.Test();
            std::lock_guard hold(pane.events.lock);
            return pane.events.deltas.size() >= 130;
        },
        30s));
    std::lock_guard hold(pane.events.lock);
    for (std::size_t i = 0; i < pane.events.deltas.size(); ++i) {
        EXPECT_NE(pane.events.nextTimes[i], 0) << i;
        EXPECT_EQ(pane.events.deltas[i], 40) << i;
    }
}

// A recorder that answers nothing but bad records once the cache has filled: the fetch thread
// goes on from one dropped record to the following request, but after 20 in a row it gives the
// stream up with "Error" instead of asking forever, whether the pane paces itself or is held.
TEST(PlaybackEngine, OnlyBadRecordsEndTheStreamWithAnError) {
    testing::StandinRecorder recorder(1, 2, 10);
    for (bool held : {false, true}) {
        standin::PlaybackFault bad;
        bad.kind = standin::PlaybackFault::Kind::Truncated;
        bad.afterReplies = 25;
        recorder.service().setFault(bad);
        Pane pane;
        if (held) pane.events.onReport = [](int, int, LONG* cont) { *cont = 0; };
        pane.engine.OpenStream(recorder.seekUrl(0));
        ASSERT_TRUE(pumpUntil([&] { return cacheReady(pane); }, 10s)) << held;
        pane.engine.Play();
        // The held pane's host asks for the next frame now and then (Test does nothing once the
        // pane is idle). The fetch thread stops running before the pane hears of its end from
        // the message it posts, so the wait lasts until the pane is idle as well.
        ASSERT_TRUE(pumpUntil(
            [&] {
                if (held) pane.engine.Test();
                return !pane.engine.fetchThreadRunning() && pane.engine.state() == kIdle;
            },
            10s))
            << held;
        EXPECT_EQ(recorder.service().faultsGiven(), 20) << held;
        EXPECT_EQ(pane.events.countStatus("Error"), 1) << held;
        EXPECT_EQ(pane.engine.state(), kIdle) << held;
        auto requests = recorder.service().requestsServed();
        pumpFor(200ms);
        EXPECT_EQ(recorder.service().requestsServed(), requests) << held;
    }
}

TEST(PlaybackEngine, TeardownWhilePlayingOrFetchingReturnsPromptly) {
    testing::StandinRecorder recorder(1, 2, 10);
    for (int round = 0; round < 3; ++round) {
        Pane pane;
        pane.engine.OpenStream(recorder.seekUrl(0));
        if (round > 0) {
            ASSERT_TRUE(pumpUntil([&] { return cacheReady(pane); }, 10s));
            pane.engine.Play();
            pumpFor(std::chrono::milliseconds(100 * round));
        } else {
            pumpFor(30ms);  // still buffering
        }
        if (round == 2) {
            standin::PlaybackFault stall;
            stall.kind = standin::PlaybackFault::Kind::Stall;
            stall.stallMs = 60000;
            recorder.service().setFault(stall);
            pumpFor(200ms);  // the fetch thread now waits inside a request
        }
        auto t0 = std::chrono::steady_clock::now();
        pane.close();
        // Teardown aborts the request in progress: it never waits out the watchdog (a prompt
        // teardown takes tenths of a second; the bound holds on a loaded sanitizer build).
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(kWatchdogMs))
            << "round " << round;
        EXPECT_FALSE(pane.engine.fetchThreadRunning());
        recorder.service().setFault({});
    }
}

TEST(PlaybackEngine, ReopeningReplacesTheStream) {
    testing::StandinRecorder recorder(2, 2, 10);
    Pane pane;
    pane.engine.OpenStream(recorder.seekUrl(0));
    ASSERT_TRUE(pumpUntil([&] { return cacheReady(pane); }, 10s));
    pane.engine.Play();
    pumpFor(200ms);
    {
        std::lock_guard hold(pane.events.lock);
        pane.events.statuses.clear();
    }
    pane.engine.OpenStream(recorder.seekUrl(1));
    ASSERT_TRUE(pumpUntil([&] { return cacheReady(pane); }, 10s));
    EXPECT_EQ(pane.engine.recordName(), "cam01-261213-140000.m4v");
    EXPECT_EQ(pane.engine.state(), kReady);
    // A URL longer than 259 characters is refused.
    EXPECT_FALSE(pane.engine.OpenStream("http://127.0.0.1:1/" + std::string(260, 'a')));
}

}  // namespace
}  // namespace tapedeck5
