// Sixteen panes in one process against the stand-in recorder, paced by a host timer as the
// playback form paces them: every pane keeps advancing for 30 s, nothing deadlocks, and all of it
// comes down promptly.
#include <gtest/gtest.h>

#include <memory>

#include "host_pacer.h"
#include "pane_harness.h"
#include "standin_fixture.h"

namespace tapedeck5 {
namespace {

using namespace std::chrono_literals;

TEST(PacedPanes, SixteenHostPacedPanesAllAdvanceFor30Seconds) {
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
        ASSERT_TRUE(testing::pumpUntil([&] { return panes[i]->events.hasStatus("Cache Ready"); }, 20s)) << i;
        std::lock_guard hold(panes[i]->events.lock);
        LONG ignored = 1;
        pacer.report(static_cast<std::size_t>(i), 0, panes[i]->events.firstTimes.at(0), &ignored);
    }
    pacer.start();
    std::vector<int> last(kPanes, 0);
    for (int window = 0; window < 6; ++window) {
        testing::pumpFor(5000ms);
        for (int i = 0; i < kPanes; ++i) {
            int now = pacer.shown(i);
            // Every pane advances; a loaded machine (or a sanitizer build) may not keep 25 fps.
            EXPECT_GT(now, last[i] + 10) << "pane " << i << " in window " << window << ": state "
                                         << panes[i]->engine.state() << ", ready " << panes[i]->engine.readyCount()
                                         << ", fetching " << panes[i]->engine.fetchThreadRunning();
            last[i] = now;
            // Held between frames, playing, or stalled on an empty cache (it restarts by itself
            // when its cache is full again); never idle, which would mean a stream error.
            int s = panes[i]->engine.state();
            EXPECT_TRUE(s == kHeld || s == kPlaying || s == kStalled) << "pane " << i << " state " << s;
        }
    }
    pacer.stop();
    for (int i = 0; i < kPanes; ++i) {
        EXPECT_EQ(panes[i]->events.countStatus("1 Network Error"), 0);
        EXPECT_FALSE(panes[i]->events.hasStatus("Error"));
    }
    auto t0 = std::chrono::steady_clock::now();
    panes.clear();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 3s);
}

}  // namespace
}  // namespace tapedeck5
