#include "platform/sound/play_cursor.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;

// 8 kHz, 16-bit mono: 16 bytes a millisecond; SDL's period there is 256 samples (32 ms).
constexpr uint32_t kRing = 16000;
constexpr uint32_t kRate = 16000;
constexpr uint32_t kFrame = 2;
constexpr uint32_t kPeriod = 512;

const PlayCursor::Clock::time_point t0{milliseconds(1000)};

TEST(PlayCursorTest, AdvancesWithTheTimeSinceTheHandOverAndStopsAtThePeriodsEnd) {
    PlayCursor cursor(kRing, kRate, kFrame);
    cursor.set(1000);
    EXPECT_EQ(cursor.at(t0), 1000u);  // nothing handed over: it stands
    EXPECT_EQ(cursor.next(), 1000u);
    cursor.handOver(kPeriod, t0);
    EXPECT_EQ(cursor.next(), 1000u + kPeriod);
    struct Case {
        microseconds after;
        uint32_t expected;
    };
    const Case cases[] = {
        {microseconds(0), 1000},
        {microseconds(10'000), 1160},
        {microseconds(10'090), 1160},  // 161.4 bytes: whole sample frames only
        {microseconds(16'000), 1256},
        {microseconds(31'999), 1510},
        {microseconds(32'000), 1512},  // the period's end
        {microseconds(45'000), 1512},  // a late callback: held there
        {microseconds(3'600'000'000), 1512},
    };
    for (const Case& c : cases)
        EXPECT_EQ(cursor.at(t0 + c.after), c.expected) << c.after.count() << " us";
}

TEST(PlayCursorTest, NeverGoesBackBetweenTwoReads) {
    PlayCursor cursor(kRing, kRate, kFrame);
    cursor.handOver(kPeriod, t0);
    EXPECT_EQ(cursor.at(t0 + milliseconds(20)), 320u);
    // A read with an earlier time (taken before the lock) keeps what was read.
    EXPECT_EQ(cursor.at(t0 + milliseconds(10)), 320u);
    EXPECT_EQ(cursor.at(t0 - milliseconds(5)), 320u);
    // An early callback: the next period starts where the last one ends, past every read.
    cursor.handOver(kPeriod, t0 + milliseconds(25));
    EXPECT_EQ(cursor.at(t0 + milliseconds(25)), kPeriod);
    EXPECT_EQ(cursor.at(t0 + milliseconds(30)), kPeriod + 80);
    // A hand-over whose time lies before the last read's stands at its start.
    cursor.handOver(kPeriod, t0 + milliseconds(20));
    EXPECT_EQ(cursor.at(t0 + milliseconds(10)), 2 * kPeriod);
}

// Put elsewhere while a period plays (SetCurrentPosition while playing): the cursor stands
// there, however long the next read takes, and the next read starts there.
TEST(PlayCursorTest, PutElsewhereWhileAPeriodPlaysItStandsThereUntilTheNextRead) {
    PlayCursor cursor(kRing, kRate, kFrame);
    cursor.handOver(kPeriod, t0);
    EXPECT_EQ(cursor.at(t0 + milliseconds(10)), 160u);
    cursor.set(8000);
    for (const auto after : {milliseconds(10), milliseconds(20), milliseconds(1000)})
        EXPECT_EQ(cursor.at(t0 + after), 8000u) << after.count() << " ms";
    EXPECT_EQ(cursor.next(), 8000u);
    cursor.handOver(kPeriod, t0 + milliseconds(1000));
    EXPECT_EQ(cursor.at(t0 + milliseconds(1010)), 8160u);
}

TEST(PlayCursorTest, WrapsRoundTheRing) {
    PlayCursor cursor(kRing, kRate, kFrame);
    cursor.set(kRing - 200);
    cursor.handOver(kPeriod, t0);
    EXPECT_EQ(cursor.next(), kPeriod - 200);
    EXPECT_EQ(cursor.at(t0 + milliseconds(10)), kRing - 40);
    EXPECT_EQ(cursor.at(t0 + milliseconds(20)), 120u);
    EXPECT_EQ(cursor.at(t0 + milliseconds(40)), kPeriod - 200);
    // A ring smaller than a period (the device reads it round more than once).
    PlayCursor small(100, kRate, kFrame);
    small.handOver(kPeriod, t0);
    EXPECT_EQ(small.next(), kPeriod % 100);
    EXPECT_EQ(small.at(t0 + milliseconds(10)), 60u);
}

// Callbacks a period apart, read at every 40 ms tick: each read finds the cursor 40 ms further
// on (a cursor that moved a period at each callback would be found 32 or 64 ms further on).
TEST(PlayCursorTest, ReadsAtATickOtherThanThePeriodFindItMovingSteadily) {
    for (const uint32_t frame : {kFrame, 4u}) {
        const uint32_t rate = 8000 * frame;
        const uint32_t period = 256 * frame;
        PlayCursor cursor(rate * 3, rate, frame);
        auto nextCallback = t0;
        uint32_t lastAt = 0;
        for (int tick = 0; tick <= 100; ++tick) {
            const auto now = t0 + milliseconds(40 * tick + 3);
            while (nextCallback <= now) {
                cursor.handOver(period, nextCallback);
                nextCallback += milliseconds(32);
            }
            const uint32_t at = cursor.at(now);
            const uint64_t step = (at + uint64_t{rate} * 3 - lastAt) % (rate * 3);
            if (tick > 0) {
                EXPECT_EQ(step, 40u * rate / 1000) << "tick " << tick << " frame " << frame;
            }
            lastAt = at;
        }
    }
}

}  // namespace
