// Sixteen panes in one process against the stand-in recorder, paced by a host timer as the
// playback form paces them: every pane keeps advancing, nothing deadlocks, and all of it comes
// down; a host-paced pane rides out bad records from the recorder. The bounds are hang bounds
// that hold on a busy two-core machine under the sanitizers; the frame rate is measured in
// bench/playback_bench.cpp, not here.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "controls/playback/tests/host_pacer.h"
#include "controls/playback/tests/pane_harness.h"
#include "controls/playback/tests/standin_fixture.h"

namespace tapedeck5 {
namespace {

using namespace std::chrono_literals;

TEST(PacedPanes, SixteenHostPacedPanesAllKeepAdvancing) {
    constexpr int kPanes = 16;
    testing::StandinRecorder recorder(kPanes, 2, 60);
    std::vector<std::unique_ptr<testing::Pane>> panes;
    std::vector<PlaybackEngine*> engines;
    for (int i = 0; i < kPanes; ++i) {
        panes.push_back(std::make_unique<testing::Pane>());
        engines.push_back(&panes.back()->engine);
    }
    testing::HostPacer pacer(engines);
    for (int i = 0; i < kPanes; ++i) {
        panes[i]->events.onReport = [&pacer, i](int count, int time, LONG* cont) {
            pacer.report(static_cast<std::size_t>(i), count, time, cont);
        };
        panes[i]->engine.setDaylight("out");
        panes[i]->engine.OpenStream(recorder.seekUrl(i));
    }
    // The first report (count 0) carries the first frame's time; the pacer keeps it too.
    for (int i = 0; i < kPanes; ++i) {
        ASSERT_TRUE(
            testing::pumpUntil([&] { return panes[i]->events.hasStatus("Cache Ready"); }, 20s))
            << i;
        std::lock_guard hold(panes[i]->events.lock);
        LONG ignored = 1;
        pacer.report(static_cast<std::size_t>(i), 0, panes[i]->events.firstTimes.at(0), &ignored);
    }
    pacer.start();
    std::vector<int> last(kPanes, 0);
    // Three windows, each of at most 4 s: a pane that stops advancing for one is hung (at 25 fps
    // a pane shows 100 frames in 4 s; a loaded sanitizer build shows far fewer, but some). A
    // window ends early once every pane has shown more frames in it than its cache holds, so
    // that every pane's fetches have kept its cache filled in every window.
    constexpr int kFramesPerWindow = kReadyTarget + 1;
    for (int window = 0; window < 3; ++window) {
        testing::pumpUntil(
            [&] {
                for (int i = 0; i < kPanes; ++i)
                    if (pacer.shown(i) < last[i] + kFramesPerWindow) return false;
                return true;
            },
            4000ms);
        for (int i = 0; i < kPanes; ++i) {
            int now = pacer.shown(i);
            EXPECT_GT(now, last[i])
                << "pane " << i << " in window " << window << ": state " << panes[i]->engine.state()
                << ", ready " << panes[i]->engine.readyCount() << ", fetching "
                << panes[i]->engine.fetchThreadRunning();
            last[i] = now;
            // Held between frames, playing, or stalled on an empty cache (it restarts by itself
            // when its cache is full again); never idle, which would mean a stream error.
            int s = panes[i]->engine.state();
            EXPECT_TRUE(s == kHeld || s == kPlaying || s == kStalled)
                << "pane " << i << " state " << s;
        }
    }
    pacer.stop();
    for (int i = 0; i < kPanes; ++i) {
        EXPECT_EQ(panes[i]->events.countStatus("1 Network Error"), 0);
        EXPECT_FALSE(panes[i]->events.hasStatus("Error"));
    }
    // Teardown aborts every request before it waits for a fetch thread: it never waits out a
    // watchdog. 30 s is a hang bound, not what it takes (tenths of a second).
    auto t0 = std::chrono::steady_clock::now();
    panes.clear();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 30s);
}

// One host-paced pane against a recorder that answers bad records (an INFO prefix without its
// third number) between good ones, more of them than the cache holds. A held pane asks for one
// record per shown frame; each bad record is dropped and the fetch goes on to the following
// request, so the cache stays full: the pane never runs dry (which would stall it until 19 frames
// are fetched again) and keeps advancing.
TEST(PacedPanes, HostPacedPaneRidesOutInterleavedBadRecords) {
    constexpr int kBadRecords = 30;
    testing::StandinRecorder recorder(1, 2, 60);
    standin::PlaybackFault bad;
    bad.kind = standin::PlaybackFault::Kind::BadPrefix;
    bad.afterReplies = 25;  // the cache fills first
    bad.times = kBadRecords;
    bad.every = 2;
    recorder.service().setFault(bad);
    testing::Pane pane;
    // The host gives each frame four times its time: a frame step per 160 ms, which the fetches
    // keep up with even under the sanitizers on a busy two-core machine, while thirty lost
    // fetches would drain the cache whatever the pace.
    testing::HostPacer pacer({&pane.engine}, 4);
    pane.events.onReport = [&pacer](int count, int time, LONG* cont) {
        pacer.report(0, count, time, cont);
    };
    pane.engine.OpenStream(recorder.seekUrl(0));
    ASSERT_TRUE(testing::pumpUntil([&] { return pane.events.hasStatus("Cache Ready"); }, 20s));
    {
        std::lock_guard hold(pane.events.lock);
        LONG ignored = 1;
        pacer.report(0, 0, pane.events.firstTimes.at(0), &ignored);
    }
    pacer.start();
    // Every bad record is served within the first 60 shown frames; the pane goes well past them.
    int fewestReady = kReadyTarget;
    bool stalled = false;
    bool advanced = testing::pumpUntil(
        [&] {
            fewestReady = std::min(fewestReady, pane.engine.readyCount());
            stalled = stalled || pane.engine.state() == kStalled;
            return pacer.shown(0) >= 80;
        },
        60s);
    pacer.stop();
    EXPECT_TRUE(advanced) << "shown " << pacer.shown(0) << ", state " << pane.engine.state();
    EXPECT_EQ(recorder.service().faultsGiven(), kBadRecords);
    // Thirty lost fetches would have emptied the cache; a busy machine may let the fetches lag the
    // pacer by several frames, so only a cache drained past half counts as lost fetches.
    EXPECT_GE(fewestReady, kReadyTarget / 2);
    EXPECT_FALSE(stalled);
    EXPECT_TRUE(testing::pumpUntil([&] { return pane.engine.readyCount() == kReadyTarget; }, 5s))
        << "ready " << pane.engine.readyCount();
    EXPECT_TRUE(pane.engine.fetchThreadRunning());
    std::lock_guard hold(pane.events.lock);
    for (const auto& s : pane.events.statuses) EXPECT_NE(s.status, 7) << s.message;
}

}  // namespace
}  // namespace tapedeck5
