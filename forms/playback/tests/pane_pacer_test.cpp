// The pacing core against fake panes, a fake clock and fake timers: the hold / Test sequence, the
// readiness that asks for exactly one resume, speed steps, panes far ahead, one pane ending while
// others play, frame times across the 32-bit wrap, a failed timer, the suspension that waits for
// a tick in flight, and a stress run of 16 panes on threads.
#include "forms/playback/pane_pacer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using namespace reeldesk;

namespace {

class FakeClock : public PacingClock {
public:
    std::uint32_t tickCount() override { return now.load(); }
    std::atomic<std::uint32_t> now{1000};
};

// Timers fired by the test on its own thread, in the order they were set.
class StepTimer : public PacingTimer {
public:
    unsigned set(unsigned delayMs, unsigned, PanePacer& pacer) override {
        std::lock_guard g(m);
        if (failures > 0) {
            --failures;
            return 0;
        }
        unsigned id = ++lastId;
        pending[id] = delayMs;
        delays.push_back(delayMs);
        target = &pacer;
        return id;
    }
    void kill(unsigned id) override {
        std::lock_guard g(m);
        pending.erase(id);
        ++kills;
    }
    void restartPeriod(unsigned) override { ++restarts; }
    // Fires the oldest pending timer; false when none is pending.
    bool fire() {
        PanePacer* p = nullptr;
        {
            std::lock_guard g(m);
            if (pending.empty()) return false;
            pending.erase(pending.begin());
            p = target;
        }
        p->tick();
        return true;
    }
    std::size_t pendingCount() {
        std::lock_guard g(m);
        return pending.size();
    }
    unsigned lastDelay() {
        std::lock_guard g(m);
        return delays.empty() ? 0 : delays.back();
    }

    std::mutex m;
    std::map<unsigned, unsigned> pending;
    std::vector<unsigned> delays;
    PanePacer* target = nullptr;
    unsigned lastId = 0;
    int failures = 0;
    int kills = 0;
    int restarts = 0;
};

// A pane that holds its frames and shows the next one on Test, reporting the one after (as the
// playback pane does): frame k has time start + k * step; after `frames` frames it reports no next
// frame and then its end.
class FakePane : public PacedPane {
public:
    FakePane(PanePacer& pacer, int index, std::int32_t start, std::int32_t step,
             int frames = 1 << 30)
        : pacer_(pacer), index_(index), start_(start), step_(step), frames_(frames) {}

    // The first report after the cache filled (Count 0).
    void cacheFilled() {
        long cont = 7;
        pacer_.readyToPlay(index_, 0, start_, &cont);
        EXPECT_EQ(cont, 7) << "a first report is never answered";
    }
    void Test() override {
        std::lock_guard g(m_);
        ++tests;
        if (shownFrames_ >= frames_) return;
        shown.push_back(time(shownFrames_));
        ++shownFrames_;
        long cont = 1;
        const bool last = shownFrames_ >= frames_;
        pacer_.readyToPlay(index_, ++count_, last ? 0 : time(shownFrames_), &cont);
        held = cont == 0;
        if (last) pacer_.paneEnded(index_);
    }
    std::int32_t time(int k) const {
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(start_) +
                                         static_cast<std::uint32_t>(k) *
                                             static_cast<std::uint32_t>(step_));
    }
    std::vector<std::int32_t> shownTimes() {
        std::lock_guard g(m_);
        return shown;
    }
    int testCount() {
        std::lock_guard g(m_);
        return tests;
    }
    bool held = false;

private:
    std::mutex m_;
    PanePacer& pacer_;
    int index_;
    std::int32_t start_, step_;
    int frames_;
    int shownFrames_ = 0;
    long count_ = 0;
    int tests = 0;
    std::vector<std::int32_t> shown;
};

struct Rig {
    explicit Rig(unsigned period = 1) : pacer(clock, timer, hooks(), period) {}
    PacerHooks hooks() {
        PacerHooks h;
        h.postResume = [this] { ++resumes; };
        h.timerFailed = [this](bool broken) {
            // Called with the pacing lock free: reading the pacer's state must not block.
            pendingSeenByHook = static_cast<int>(pacer.pendingTimer());
            ++failures;
            lastBroken = broken;
        };
        return h;
    }
    void addPanes(int n, std::int32_t start, std::int32_t step, int frames = 1 << 30) {
        for (int i = 0; i < n; ++i) {
            panes.push_back(std::make_unique<FakePane>(pacer, i, start, step, frames));
            pacer.setPane(i, panes.back().get());
        }
        pacer.setSplitCount(n);
        pacer.setShownPanes(n);
    }
    // Every pane filled its cache and reported "Buffering"; the resume runs.
    void startPlaying() {
        pacer.setPlaybackState(PLAYBACKSTATE_PLAY);
        pacer.suspend();
        pacer.clearReadiness();
        for (auto& p : panes) p->cacheFilled();
        for (std::size_t i = 0; i < panes.size(); ++i) pacer.markChannelReady(static_cast<int>(i));
        pacer.resume();
    }
    FakeClock clock;
    StepTimer timer;
    std::atomic<int> resumes{0};
    std::atomic<int> failures{0};
    int pendingSeenByHook = -1;
    bool lastBroken = false;
    PanePacer pacer;
    std::vector<std::unique_ptr<FakePane>> panes;
};

TEST(PanePacer, FirstReportIsNeverAnsweredAndStartsNoTimer) {
    Rig rig;
    rig.addPanes(2, 5000, 40);
    rig.pacer.setPlaybackState(PLAYBACKSTATE_PLAY);
    for (auto& p : rig.panes) p->cacheFilled();
    EXPECT_EQ(rig.timer.pendingCount(), 0u);
    EXPECT_EQ(rig.pacer.frameTime(0), 5000);
}

TEST(PanePacer, LastReadyPaneAsksForExactlyOneResume) {
    Rig rig;
    rig.addPanes(3, 5000, 40);
    rig.pacer.setPlaybackState(PLAYBACKSTATE_PLAY);
    EXPECT_FALSE(rig.pacer.markChannelReady(0));
    EXPECT_FALSE(rig.pacer.markChannelReady(1));
    EXPECT_FALSE(rig.pacer.markChannelReady(1));  // a second "Buffering" of a ready pane
    EXPECT_TRUE(rig.pacer.markChannelReady(2));
    EXPECT_FALSE(rig.pacer.markChannelReady(2));
    EXPECT_FALSE(rig.pacer.markChannelReady(0));
    EXPECT_EQ(rig.resumes.load(), 1);
    // A new hour clears the readiness: the next round asks again, once.
    rig.pacer.clearReadiness();
    for (int i = 0; i < 3; ++i) rig.pacer.markChannelReady(i);
    EXPECT_EQ(rig.resumes.load(), 2);
}

TEST(PanePacer, ReadinessAsksNothingWhenStoppedPausedOrRunning) {
    for (int state : {PLAYBACKSTATE_INITIATION, PLAYBACKSTATE_STOP, PLAYBACKSTATE_PAUSE}) {
        Rig rig;
        rig.addPanes(1, 5000, 40);
        rig.pacer.setPlaybackState(state);
        EXPECT_FALSE(rig.pacer.markChannelReady(0)) << state;
    }
    Rig rig;
    rig.addPanes(1, 5000, 40);
    rig.startPlaying();  // no longer suspended: readiness is not counted
    rig.pacer.clearReadiness();
    EXPECT_FALSE(rig.pacer.markChannelReady(0));
    EXPECT_FALSE(rig.pacer.paneReady(0));
}

TEST(PanePacer, HoldAndTestSequence) {
    Rig rig(2);
    rig.addPanes(2, 5000, 40);
    rig.startPlaying();
    ASSERT_EQ(rig.resumes.load(), 1);
    // The first step after a resume fires after the timer period.
    ASSERT_EQ(rig.timer.delays.size(), 1u);
    EXPECT_EQ(rig.timer.delays[0], 2u);
    ASSERT_TRUE(rig.timer.fire());
    // Both panes had the same time: both tested in that tick, both held, the next gap is 40 ms.
    EXPECT_EQ(rig.panes[0]->shownTimes(), std::vector<std::int32_t>{5000});
    EXPECT_EQ(rig.panes[1]->shownTimes(), std::vector<std::int32_t>{5000});
    EXPECT_TRUE(rig.panes[0]->held);
    EXPECT_TRUE(rig.panes[1]->held);
    EXPECT_EQ(rig.pacer.lastFrameTime(), 5040);
    EXPECT_EQ(rig.timer.lastDelay(), 40u);
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(rig.timer.fire());
    EXPECT_EQ(rig.panes[0]->shownTimes().back(), 5000 + 10 * 40);
    EXPECT_EQ(rig.panes[1]->shownTimes().back(), 5000 + 10 * 40);
    EXPECT_EQ(rig.timer.pendingCount(), 1u) << "one timer chain";
}

TEST(PanePacer, LateTickShortensTheNextDelay) {
    Rig rig;
    rig.addPanes(1, 5000, 40);
    rig.startPlaying();
    rig.clock.now += 1;  // the first tick on time
    ASSERT_TRUE(rig.timer.fire());
    EXPECT_EQ(rig.timer.lastDelay(), 40u);
    rig.clock.now += 40 + 15;  // 15 ms late
    ASSERT_TRUE(rig.timer.fire());
    EXPECT_EQ(rig.timer.lastDelay(), 25u);
    rig.clock.now += 25 + 60;  // later than a frame: as soon as the period allows
    ASSERT_TRUE(rig.timer.fire());
    EXPECT_EQ(rig.timer.lastDelay(), 1u);
    rig.clock.now += 1 + 5000;  // a stall is not caught up
    ASSERT_TRUE(rig.timer.fire());
    EXPECT_EQ(rig.timer.lastDelay(), 40u);
}

TEST(PanePacer, PaneFarAheadWaitsForTheOthers) {
    Rig rig;
    rig.panes.push_back(std::make_unique<FakePane>(rig.pacer, 0, 10000, 40));
    rig.panes.push_back(std::make_unique<FakePane>(rig.pacer, 1, 12500, 40));
    for (int i = 0; i < 2; ++i) rig.pacer.setPane(i, rig.panes[i].get());
    rig.pacer.setSplitCount(2);
    rig.pacer.setShownPanes(2);
    rig.startPlaying();
    ASSERT_TRUE(rig.timer.fire());
    EXPECT_EQ(rig.pacer.paneHour(1), kPaneHourAhead);
    // Pane 1 is not tested until pane 0 reaches its time.
    int guard = 0;
    while (rig.panes[1]->testCount() == 0 && ++guard < 200) ASSERT_TRUE(rig.timer.fire());
    EXPECT_EQ(rig.panes[0]->shownTimes().back(), 12480);  // the frame before its time
    EXPECT_EQ(rig.panes[1]->shownTimes().front(), 12500);
}

TEST(PanePacer, DelayTable) {
    struct Case {
        std::int32_t gap;
        double speed;
        unsigned period;
        std::int32_t delay;
    } cases[] = {
        {40, 1.0, 1, 40},
        {40, 2.0, 1, 20},
        {40, 0.5, 1, 80},
        {40, 0.1, 1, 400},
        {40, static_cast<double>(0.1f), 1, 400},  // single precision widened: still ten times
        {40, 8.0, 1, 5},
        {40, 8.0, 5, 5},       // at the period: the period
        {40, 8.0, 10, 10},     // below the period: the period
        {2500, 1.0, 1, 1000},  // a long gap plays as a second
        {2500, 2.0, 1, 500},
        {-40, 1.0, 1, -40},  // an earlier frame: left to the elapsed-time rule
    };
    for (const auto& c : cases)
        EXPECT_EQ(PanePacer::pacedDelay(c.gap, c.speed, c.period), c.delay)
            << c.gap << " ms at " << c.speed << "x, period " << c.period;
}

TEST(PanePacer, SpeedDividesTheScheduledGaps) {
    Rig rig;
    rig.addPanes(1, 5000, 40);
    rig.startPlaying();
    ASSERT_TRUE(rig.timer.fire());
    EXPECT_EQ(rig.timer.lastDelay(), 40u);
    rig.pacer.setSpeed(2.0);
    ASSERT_TRUE(rig.timer.fire());
    EXPECT_EQ(rig.timer.lastDelay(), 20u);
    rig.pacer.setSpeed(0.1);
    ASSERT_TRUE(rig.timer.fire());
    EXPECT_EQ(rig.timer.lastDelay(), 400u);
}

TEST(PanePacer, SlowSchedulingStepFiresFiveMillisecondsAfterItself) {
    // A clock that jumps 30 ms while the step runs: the next tick comes 5 ms after the step.
    class JumpingClock : public PacingClock {
    public:
        std::uint32_t tickCount() override { return t += 15; }
        std::uint32_t t = 0;
    };
    JumpingClock clock;
    StepTimer timer;
    PanePacer pacer(clock, timer, {}, 1);
    FakePane pane(pacer, 0, 5000, 10);
    pacer.setPane(0, &pane);
    pacer.setPlaybackState(PLAYBACKSTATE_PLAY);
    pane.cacheFilled();
    pacer.resume();
    ASSERT_TRUE(timer.fire());
    // A gap of 10 ms, but the step itself took 15: the next tick comes 5 ms after the step's
    // last clock reading (30 ms after its start).
    EXPECT_EQ(timer.lastDelay(), 35u);
}

TEST(PanePacer, OnePaneEndingLeavesTheOthersPlaying) {
    Rig rig;
    rig.panes.push_back(std::make_unique<FakePane>(rig.pacer, 0, 5000, 40));
    rig.panes.push_back(std::make_unique<FakePane>(rig.pacer, 1, 5000, 40, 3));  // ends early
    rig.panes.push_back(std::make_unique<FakePane>(rig.pacer, 2, 5000, 40));
    for (int i = 0; i < 3; ++i) rig.pacer.setPane(i, rig.panes[i].get());
    rig.pacer.setSplitCount(3);
    rig.pacer.setShownPanes(3);
    rig.startPlaying();
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(rig.timer.fire()) << "the chain broke at tick " << i;
    EXPECT_TRUE(rig.pacer.isEnded(1));
    EXPECT_EQ(rig.pacer.frameTime(1), kEndedFrameTime);
    EXPECT_EQ(rig.panes[1]->shownTimes().size(), 3u);
    EXPECT_EQ(rig.panes[0]->shownTimes().back(), 5000 + 19 * 40);
    EXPECT_EQ(rig.panes[2]->shownTimes().back(), 5000 + 19 * 40);
}

TEST(PanePacer, AllPanesEndingReportsTheEnd) {
    Rig rig;
    rig.addPanes(2, 5000, 40, 2);
    rig.startPlaying();
    while (rig.timer.fire()) {
    }
    EXPECT_EQ(rig.pacer.endedCount(), 2);
    EXPECT_EQ(rig.panes[0]->shownTimes().size(), 2u);
}

TEST(PanePacer, FrameTimesAcrossTheWrap) {
    // Times that cross the signed wrap, the unsigned wrap, and lie around the ended sentinel.
    for (std::uint32_t start : {0x7FFFFF00u, 0xFFFFFF00u, 0x6FC0FE00u}) {
        Rig rig;
        rig.panes.push_back(
            std::make_unique<FakePane>(rig.pacer, 0, static_cast<std::int32_t>(start), 40));
        rig.panes.push_back(
            std::make_unique<FakePane>(rig.pacer, 1, static_cast<std::int32_t>(start + 20), 40, 4));
        rig.panes.push_back(
            std::make_unique<FakePane>(rig.pacer, 2, static_cast<std::int32_t>(start), 40));
        for (int i = 0; i < 3; ++i) rig.pacer.setPane(i, rig.panes[i].get());
        rig.pacer.setSplitCount(3);
        rig.pacer.setShownPanes(3);
        rig.startPlaying();
        for (int i = 0; i < 40; ++i)
            ASSERT_TRUE(rig.timer.fire()) << std::hex << start << " tick " << i;
        for (int p : {0, 2}) {
            auto shown = rig.panes[p]->shownTimes();
            ASSERT_GE(shown.size(), 15u) << std::hex << start;
            for (std::size_t k = 1; k < shown.size(); ++k)
                EXPECT_EQ(
                    static_cast<std::uint32_t>(shown[k]) - static_cast<std::uint32_t>(shown[k - 1]),
                    40u);
        }
        // No tick is longer than a frame gap: the panes never stall across the wrap.
        for (unsigned d : rig.timer.delays) EXPECT_LE(d, 40u) << std::hex << start;
    }
}

TEST(PanePacer, ZeroFrameTimeHaltsUntilEveryPaneKnowsItsNextFrame) {
    Rig rig;
    rig.addPanes(2, 5000, 40);
    rig.startPlaying();
    ASSERT_TRUE(rig.timer.fire());
    long cont = 1;
    rig.pacer.readyToPlay(1, 50, 0, &cont);  // pane 1 starved: no next frame
    EXPECT_EQ(cont, 0);
    EXPECT_FALSE(rig.pacer.pacing());
    ASSERT_TRUE(rig.timer.fire());  // the pending tick finds pacing off and ends the chain
    EXPECT_TRUE(rig.pacer.tickHalted());
    EXPECT_EQ(rig.timer.pendingCount(), 0u);
    rig.pacer.readyToPlay(1, 51, 5080, &cont);  // the pane plays on by itself and reports again
    EXPECT_TRUE(rig.pacer.pacing());
    EXPECT_FALSE(rig.pacer.tickHalted());
    EXPECT_EQ(rig.timer.pendingCount(), 1u);
}

TEST(PanePacer, QueuedTickDoesNothingWhileSuspended) {
    Rig rig;
    rig.addPanes(1, 5000, 40);
    rig.startPlaying();
    const unsigned before = static_cast<unsigned>(rig.timer.delays.size());
    rig.pacer.suspend();
    rig.pacer.tick();  // a tick that was already queued
    EXPECT_EQ(rig.panes[0]->testCount(), 0);
    EXPECT_EQ(rig.timer.delays.size(), before);
}

TEST(PanePacer, FailedTimerIsReportedWithoutTheLockAndRetriedOnce) {
    for (int failures : {1, 2}) {
        Rig rig;
        rig.addPanes(1, 5000, 40);
        rig.timer.failures = failures;
        rig.startPlaying();
        EXPECT_EQ(rig.failures.load(), 1);
        EXPECT_EQ(rig.timer.restarts, 1);
        EXPECT_EQ(rig.lastBroken, failures == 2);
        EXPECT_EQ(rig.timer.pendingCount(), failures == 2 ? 0u : 1u);
        EXPECT_EQ(rig.pendingSeenByHook, failures == 2 ? 0 : 1);
    }
}

// Timers run on a worker thread as soon as they are set; kill waits for a callback in flight
// unless called from the worker itself.
class ThreadTimer : public PacingTimer {
public:
    ThreadTimer() : worker_([this] { run(); }) {}
    ~ThreadTimer() override {
        {
            std::lock_guard g(m_);
            quit_ = true;
        }
        cv_.notify_all();
        worker_.join();
    }
    unsigned set(unsigned, unsigned, PanePacer& pacer) override {
        std::lock_guard g(m_);
        unsigned id = ++lastId_;
        queue_.push_back({id, &pacer});
        cv_.notify_all();
        return id;
    }
    void kill(unsigned id) override {
        std::unique_lock g(m_);
        std::erase_if(queue_, [id](const auto& e) { return e.first == id; });
        if (std::this_thread::get_id() == worker_.get_id()) return;
        cv_.wait(g, [&] { return running_ != id; });
    }
    void restartPeriod(unsigned) override {}
    std::atomic<int> ticks{0};

private:
    void run() {
        std::unique_lock g(m_);
        for (;;) {
            cv_.wait(g, [&] { return quit_ || !queue_.empty(); });
            if (quit_) return;
            auto [id, pacer] = queue_.front();
            queue_.pop_front();
            running_ = id;
            g.unlock();
            pacer->tick();
            ++ticks;
            g.lock();
            running_ = 0;
            cv_.notify_all();
        }
    }
    std::mutex m_;
    std::condition_variable cv_;
    std::deque<std::pair<unsigned, PanePacer*>> queue_;
    unsigned lastId_ = 0;
    unsigned running_ = 0;
    bool quit_ = false;
    std::thread worker_;
};

TEST(PanePacer, SuspendWaitsForTheTickInFlight) {
    FakeClock clock;
    ThreadTimer timer;
    PanePacer pacer(clock, timer, {}, 1);
    // A pane whose Test blocks until released, so that a tick is in flight.
    struct SlowPane : PacedPane {
        void Test() override {
            entered = true;
            while (!release) std::this_thread::yield();
            if (stopped) testedAfterStop = true;
            long cont = 1;
            ++count;
            pacer->readyToPlay(0, count, 5000 + 40 * static_cast<std::int32_t>(count), &cont);
        }
        PanePacer* pacer = nullptr;
        std::atomic<bool> entered{false}, release{false}, stopped{false}, testedAfterStop{false};
        long count = 0;
    } pane;
    pane.pacer = &pacer;
    pacer.setPane(0, &pane);
    pacer.setPlaybackState(PLAYBACKSTATE_PLAY);
    long cont = 0;
    pacer.readyToPlay(0, 0, 5000, &cont);
    pacer.resume();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!pane.entered && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    ASSERT_TRUE(pane.entered);
    std::atomic<bool> suspended{false};
    std::thread ui([&] {
        pacer.suspend();
        suspended = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(suspended) << "suspend returned while a tick was testing a pane";
    pane.release = true;
    ui.join();
    pane.stopped = true;  // the form stops its panes once suspend returned
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(pane.testedAfterStop);
    EXPECT_EQ(pacer.pendingTimer(), 0u);
}

TEST(PanePacer, SixteenPanesOnThreadsStayInStep) {
    FakeClock clock;
    ThreadTimer timer;
    std::atomic<int> resumes{0};
    PacerHooks hooks;
    PanePacer* self = nullptr;
    hooks.postResume = [&] { ++resumes; };
    PanePacer pacer(clock, timer, hooks, 1);
    self = &pacer;
    (void)self;
    std::vector<std::unique_ptr<FakePane>> panes;
    for (int i = 0; i < kPaneCount; ++i) {
        // Some panes end early, one starts half a frame later.
        const int frames = i % 5 == 4 ? 200 + i : 1 << 30;
        panes.push_back(std::make_unique<FakePane>(pacer, i, i == 3 ? 5020 : 5000, 40, frames));
        pacer.setPane(i, panes.back().get());
    }
    pacer.setSplitCount(kPaneCount);
    pacer.setShownPanes(kPaneCount);
    pacer.setPlaybackState(PLAYBACKSTATE_PLAY);
    // Cache-filled reports and "Buffering" from 16 fetch threads at once.
    {
        std::vector<std::thread> fetch;
        for (int i = 0; i < kPaneCount; ++i)
            fetch.emplace_back([&, i] {
                panes[i]->cacheFilled();
                pacer.markChannelReady(i);
                pacer.markChannelReady(i);
            });
        for (auto& t : fetch) t.join();
    }
    ASSERT_EQ(resumes.load(), 1);
    // Meanwhile the window thread pauses, resumes and changes the speed.
    pacer.resume();
    std::atomic<bool> done{false};
    std::thread ui([&] {
        int round = 0;
        while (!done) {
            pacer.setSpeed(round % 3 == 0 ? 2.0 : 1.0);
            if (++round % 7 == 0) {
                pacer.suspend();
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                pacer.resume();
            }
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (panes[0]->shownTimes().size() < 2000 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    done = true;
    ui.join();
    pacer.suspend();
    ASSERT_GE(panes[0]->shownTimes().size(), 2000u) << "the chain stopped";
    // Every running pane showed its frames in order with no gap, and no pane is more than a frame
    // behind another still running.
    std::int32_t lowest = INT32_MAX, highest = INT32_MIN;
    for (int i = 0; i < kPaneCount; ++i) {
        auto shown = panes[i]->shownTimes();
        for (std::size_t k = 1; k < shown.size(); ++k) ASSERT_EQ(shown[k] - shown[k - 1], 40) << i;
        if (pacer.isEnded(i) || i % 5 == 4) continue;
        lowest = std::min(lowest, shown.back());
        highest = std::max(highest, shown.back());
    }
    EXPECT_LE(highest - lowest, 40);
}

}  // namespace
