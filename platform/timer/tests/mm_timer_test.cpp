/*
 * Tests the multimedia timer contract from outside: each test sets timers whose callbacks record
 * into a helper object, waits on those records with a polling deadline, then checks order, thread,
 * overlap and what timeKillEvent returns. Each helper is passed as the user value and lives on the
 * test's stack, so every timer a test sets has fired or been killed before its helper goes out of
 * scope.
 */
#include "platform/timer/mm_timer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Records every callback: which timer, on which thread, and whether two ever overlapped.
struct Recorder {
    // Guards order and threads, which the timer thread appends to while the test thread reads
    // them.
    std::mutex mutex;
    std::vector<UINT> order;
    std::vector<std::thread::id> threads;
    // Number of callbacks in progress; a value above zero on entry means two callbacks ran at
    // once.
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};

    static void onTimer(UINT id, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
        auto* self = reinterpret_cast<Recorder*>(user);
        // fetch_add returns the count before this entry, so any value but 0 means another callback
        // is still inside.
        if (self->inside.fetch_add(1) != 0) self->overlapped = true;
        // Holding the callback open for 1 ms widens the window in which an overlap would show.
        std::this_thread::sleep_for(1ms);
        {
            std::lock_guard lock(self->mutex);
            self->order.push_back(id);
            self->threads.push_back(std::this_thread::get_id());
        }
        self->inside.fetch_sub(1);
    }
    // Counts under the lock so the test thread can poll it while the timer thread writes.
    std::size_t count() {
        std::lock_guard lock(mutex);
        return order.size();
    }
};

// Polls every millisecond and gives up after limit (5 s by default), returning false so a timer
// that never fires fails the test instead of hanging it.
bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = 5s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

TEST(MmTimer, OneShotTimersFireOnceInDueOrderOnOneThread) {
    Recorder r;
    // Set in the order 60, 20, 40 ms, so firing in due-time order differs from firing in id order.
    const UINT late =
        timeSetEvent(60, 1, &Recorder::onTimer, reinterpret_cast<DWORD_PTR>(&r), TIME_ONESHOT);
    const UINT early =
        timeSetEvent(20, 1, &Recorder::onTimer, reinterpret_cast<DWORD_PTR>(&r), TIME_ONESHOT);
    const UINT middle =
        timeSetEvent(40, 1, &Recorder::onTimer, reinterpret_cast<DWORD_PTR>(&r), TIME_ONESHOT);
    ASSERT_NE(late, 0u);
    ASSERT_NE(early, 0u);
    ASSERT_NE(middle, 0u);
    ASSERT_TRUE(waitFor([&] { return r.count() == 3; }));
    std::this_thread::sleep_for(80ms);  // and nothing more comes
    std::lock_guard lock(r.mutex);
    // Checked after the extra 80 ms, so a fourth callback would also break this comparison.
    EXPECT_EQ(r.order, (std::vector<UINT>{early, middle, late}));
    EXPECT_EQ(r.threads[0], r.threads[1]);
    EXPECT_EQ(r.threads[1], r.threads[2]);
    // Callbacks run on a thread of their own, not on the thread that set the timers.
    EXPECT_NE(r.threads[0], std::this_thread::get_id());
    // A one-shot timer is over once it fired.
    EXPECT_EQ(timeKillEvent(early), MMSYSERR_INVALPARAM);
}

TEST(MmTimer, CallbacksOfManyTimersNeverOverlap) {
    Recorder r;
    std::vector<UINT> ids;
    // Eight periodic timers of 2 ms with 1 ms callbacks keep the timer thread busy, so due times
    // pile up and a second callback thread would show as overlap.
    for (int i = 0; i < 8; ++i)
        ids.push_back(
            timeSetEvent(2, 1, &Recorder::onTimer, reinterpret_cast<DWORD_PTR>(&r), TIME_PERIODIC));
    ASSERT_TRUE(waitFor([&] { return r.count() >= 80; }));
    // Every timer is killed before r goes out of scope, so no callback writes into a dead
    // Recorder.
    for (UINT id : ids) EXPECT_EQ(timeKillEvent(id), TIMERR_NOERROR);
    EXPECT_FALSE(r.overlapped);
}

TEST(MmTimer, PeriodicTimerStopsWhenKilled) {
    Recorder r;
    const UINT id =
        timeSetEvent(5, 1, &Recorder::onTimer, reinterpret_cast<DWORD_PTR>(&r), TIME_PERIODIC);
    ASSERT_TRUE(waitFor([&] { return r.count() >= 5; }));
    ASSERT_EQ(timeKillEvent(id), TIMERR_NOERROR);
    // Taken right after the kill: since no callback may start after it returns, the count must
    // stay put through the next 40 ms.
    const std::size_t after = r.count();
    std::this_thread::sleep_for(40ms);
    EXPECT_EQ(r.count(), after);
    // A killed periodic timer has left the schedule, so a second kill finds no such id.
    EXPECT_EQ(timeKillEvent(id), MMSYSERR_INVALPARAM);
}

struct SlowCallback {
    std::atomic<bool> started{false};
    std::atomic<bool> finished{false};
    static void onTimer(UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
        auto* self = reinterpret_cast<SlowCallback*>(user);
        self->started = true;
        // Long enough that the kill below arrives while the callback still sleeps.
        std::this_thread::sleep_for(100ms);
        self->finished = true;
    }
};

TEST(MmTimer, KillWaitsForTheCallbackInFlight) {
    // Both kinds: a one-shot has left the schedule while its callback runs, yet kill must still
    // wait for it.
    for (UINT flags : {TIME_ONESHOT, TIME_PERIODIC}) {
        SlowCallback s;
        const UINT id =
            timeSetEvent(1, 1, &SlowCallback::onTimer, reinterpret_cast<DWORD_PTR>(&s), flags);
        ASSERT_TRUE(waitFor([&] { return s.started.load(); }));
        EXPECT_EQ(timeKillEvent(id), TIMERR_NOERROR) << flags;
        // finished is set only as the callback returns, so true here proves the kill waited.
        EXPECT_TRUE(s.finished) << "kill returned while the callback still ran, flags " << flags;
    }
}

struct SelfKiller {
    std::atomic<int> calls{0};
    // Neither code timeKillEvent returns, so a result that was never set fails the check.
    std::atomic<MMRESULT> result{12345};
    std::atomic<bool> returned{false};
    static void onTimer(UINT id, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
        auto* self = reinterpret_cast<SelfKiller*>(user);
        // The periodic timer kills itself on its third call, when calls goes from 2 to 3.
        if (self->calls.fetch_add(1) == 2) {
            self->result = timeKillEvent(id);  // must not wait for itself
            self->returned = true;
        }
    }
};

TEST(MmTimer, CallbackMayKillItsOwnTimer) {
    for (UINT flags : {TIME_ONESHOT, TIME_PERIODIC}) {
        SelfKiller k;
        // Starting at 2 makes the one-shot's first and only call the killing one.
        k.calls = flags == TIME_ONESHOT ? 2 : 0;  // the one-shot kills itself on its only call
        const UINT id =
            timeSetEvent(3, 1, &SelfKiller::onTimer, reinterpret_cast<DWORD_PTR>(&k), flags);
        ASSERT_TRUE(waitFor([&] { return k.returned.load(); })) << flags;
        EXPECT_EQ(k.result, TIMERR_NOERROR);
        const int calls = k.calls;
        std::this_thread::sleep_for(30ms);
        // No call may follow the kill; 30 ms is about ten periods of 3 ms.
        EXPECT_EQ(k.calls, calls);
        // Either kind has left the schedule after killing itself, so killing it again fails.
        EXPECT_EQ(timeKillEvent(id), MMSYSERR_INVALPARAM);
    }
}

TEST(MmTimer, RefusesBadArguments) {
    Recorder r;
    const auto user = reinterpret_cast<DWORD_PTR>(&r);
    // A delay of 0 or above 1000000, a missing callback and the unknown flag 0x10 are each refused
    // with 0.
    EXPECT_EQ(timeSetEvent(0, 1, &Recorder::onTimer, user, TIME_ONESHOT), 0u);
    EXPECT_EQ(timeSetEvent(1000001, 1, &Recorder::onTimer, user, TIME_ONESHOT), 0u);
    EXPECT_EQ(timeSetEvent(5, 1, nullptr, user, TIME_ONESHOT), 0u);
    EXPECT_EQ(timeSetEvent(5, 1, &Recorder::onTimer, user, 0x10), 0u);
    EXPECT_EQ(timeKillEvent(0), MMSYSERR_INVALPARAM);
    // An id never handed out is unknown to kill.
    EXPECT_EQ(timeKillEvent(0xFFFFFFF0u), MMSYSERR_INVALPARAM);
    TIMECAPS caps;
    EXPECT_EQ(timeGetDevCaps(&caps, sizeof caps), TIMERR_NOERROR);
    EXPECT_EQ(caps.wPeriodMin, 1u);
    EXPECT_EQ(timeGetDevCaps(nullptr, sizeof caps), TIMERR_NOCANDO);
}

}  // namespace
