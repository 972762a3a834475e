// The lag meter alone: how far behind the session is, fed records by hand.

#include "controls/live/session/lag_meter.h"

#include <gtest/gtest.h>

#include <chrono>

namespace nvr::live {
namespace {

using namespace std::chrono_literals;
using Clock = LagMeter::Clock;

// A channel opened late starts as far behind as the others; a closed one no longer counts.
TEST(LagMeter, ChannelsOpenedLate) {
    LagMeter meter;
    auto t = Clock::time_point{} + 1h;
    const auto waited = t;
    // Fifteen channels fall 1.2 s behind in 6 s.
    for (int k = 0; k < 150; ++k) {
        for (int ch = 0; ch < 15; ++ch) meter.handled(ch, 0.04, t);
        t += 48ms;
        meter.remedy(t, waited);
    }
    EXPECT_NEAR(meter.lagSeconds(), 1.2, 0.05);
    meter.handled(15, 0.04, t);
    for (int ch = 0; ch < 15; ++ch) meter.forget(ch);
    EXPECT_NEAR(meter.lagSeconds(), 1.2, 0.05);
}

}  // namespace
}  // namespace nvr::live
