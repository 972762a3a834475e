// TTimer: interval 0 never fires, a disabled timer never fires, restart is stop + start. Bounds
// here only guard against hangs; no test depends on how soon a timer fires.
#include "platform/forms/timer.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QTest>

using namespace nvr::forms;

namespace {

// Runs the event loop until done() or the hang guard runs out.
bool spinUntil(const std::function<bool()>& done, int guardMs = 20000) {
    QDeadlineTimer deadline(guardMs);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

TEST(FormTimer, IntervalZeroAndDisabledNeverFire) {
    struct Case {
        unsigned interval;
        bool enabled;
    };
    const Case cases[] = {{0, true}, {20, false}, {0, false}};
    // A 5 ms timer that does fire shows the loop ran long enough for the silent ones to fire.
    TTimer witness;
    witness.SetInterval(5);
    int witnessTicks = 0;
    witness.OnTimer = [&](TObject*) { ++witnessTicks; };

    std::vector<std::unique_ptr<TTimer>> timers;
    int fired = 0;
    for (const Case& c : cases) {
        auto timer = std::make_unique<TTimer>();
        timer->SetInterval(c.interval);
        timer->SetEnabled(c.enabled);
        timer->OnTimer = [&](TObject*) { ++fired; };
        timers.push_back(std::move(timer));
    }
    ASSERT_TRUE(spinUntil([&] { return witnessTicks >= 10; }));
    EXPECT_EQ(fired, 0);
}

TEST(FormTimer, DefaultsAndRestart) {
    TTimer timer;
    EXPECT_TRUE(timer.Enabled());
    EXPECT_EQ(timer.Interval(), 1000u);

    timer.SetInterval(5);
    int ticks = 0;
    timer.OnTimer = [&](TObject* sender) {
        EXPECT_EQ(sender, &timer);
        ++ticks;
    };
    ASSERT_TRUE(spinUntil([&] { return ticks >= 2; }));

    timer.SetEnabled(false);
    const int stopped = ticks;
    QTest::qWait(50);
    EXPECT_EQ(ticks, stopped);

    timer.SetEnabled(true);  // a disabled timer enabled again fires again
    ASSERT_TRUE(spinUntil([&] { return ticks > stopped; }));

    timer.SetInterval(0);  // interval 0 stops it
    const int zeroed = ticks;
    QTest::qWait(50);
    EXPECT_EQ(ticks, zeroed);
}

TEST(FormTimer, RestartStartsANewPeriod) {
    // A long period restarted again and again never completes: each restart begins it anew.
    TTimer timer;
    timer.SetInterval(400);
    int ticks = 0;
    timer.OnTimer = [&](TObject*) { ++ticks; };
    QElapsedTimer clock;
    clock.start();
    // Restart every ~20 ms for over two periods; the timer must not fire in between. Under
    // heavy load a gap between restarts may exceed the period, so a tick is only a fault when
    // no gap was that long.
    qint64 longestGap = 0;
    qint64 last = clock.elapsed();
    while (clock.elapsed() < 1000) {
        QTest::qWait(20);
        const qint64 now = clock.elapsed();
        longestGap = std::max(longestGap, now - last);
        last = now;
        timer.SetEnabled(false);
        timer.SetEnabled(true);
    }
    if (longestGap < 350) {
        EXPECT_EQ(ticks, 0);
    }
}

}  // namespace
