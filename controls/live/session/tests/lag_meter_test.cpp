// The lag rule's parts: the stream time read from each frame, and how far behind the stream
// the session is, with simulated clocks.

#include "controls/live/session/lag_meter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "controls/live/session/stream_clock.h"
#include "tools/samplemaker/include/samplevideo/sample_video.h"

namespace nvr::live {
namespace {

using namespace std::chrono_literals;
using Remedy = LagMeter::Remedy;
using Clock = LagMeter::Clock;

std::vector<std::vector<uint8_t>> sampleFrames(int fps, int gop, int count) {
    samplevideo::Options o;
    o.width = 64;
    o.height = 48;
    o.fps = fps;
    o.gop = gop;
    samplevideo::SampleEncoder encoder(o);
    std::vector<std::vector<uint8_t>> frames;
    samplevideo::EncodedFrame frame;
    for (int i = 0; i < count && encoder.next(&frame); ++i) frames.push_back(frame.data);
    return frames;
}

// Each frame advances the stream by its frame time, from the stamps, at any frame rate; a loop
// that starts again, or a frame without readable stamps, counts as the step before.
TEST(StreamClock, StepsAreTheStampedFrameTimes) {
    for (const int fps : {1, 7, 25, 120}) {
        const auto frames = sampleFrames(fps, fps * 2, fps * 3 + 1);
        StreamClock clock;
        for (size_t i = 0; i < frames.size(); ++i) {
            const auto f = clock.advance(frames[i].data(), frames[i].size());
            EXPECT_EQ(f.key, i % (fps * 2) == 0) << fps << " fps, frame " << i;
            const double expected = i == 0 ? StreamClock::kFirstStep : 1.0 / fps;
            EXPECT_NEAR(f.seconds, expected, 1e-9) << fps << " fps, frame " << i;
        }
        // The loop again from its first frame: the step before.
        const auto again = clock.advance(frames[0].data(), frames[0].size());
        EXPECT_NEAR(again.seconds, 1.0 / fps, 1e-9);
        EXPECT_TRUE(again.key);
        const auto next = clock.advance(frames[1].data(), frames[1].size());
        EXPECT_NEAR(next.seconds, 1.0 / fps, 1e-9);
        const std::vector<uint8_t> garbage{0, 0, 1, 0xB6, 0x7F, 0xFF, 0xFF, 0xFF};
        EXPECT_NEAR(clock.advance(garbage.data(), garbage.size()).seconds, 1.0 / fps, 1e-9);
        EXPECT_NEAR(clock.advance(nullptr, 0).seconds, 1.0 / fps, 1e-9);
    }
}

// A recorder's cameras (`channels` of them, a picture every `step` seconds each) and a network
// that holds their records back now and then, against a session thread that takes `cost`
// seconds of work for a record it decodes and draws, `undrawnCost` for one it decodes only and
// next to nothing for one it passes over, in simulated time. The session handles records in
// order of arrival and waits when none is there.
struct Simulation {
    int channels = 16;
    double step = 0.04;
    double cost = 0.5 * 0.04 / 16;  // half of what the session decodes
    double undrawnCost = 0.5 * 0.5 * 0.04 / 16;
    // The network: [from, to) in which nothing arrives (the records then come at `to`), and
    // the grain of a recorder that sends in bunches (0: each record when due).
    std::vector<std::pair<double, double>> stalls;
    double bunch = 0.0;
    // The cameras' stamps run this many times as fast as their records come.
    double stampScale = 1.0;

    LagMeter meter;
    std::array<int, 3> remedies{};  // records handled with each remedy
    double worstLag = 0.0;          // of a record handled, behind when it was due
    double lagAtEnd = 0.0;

    double arrival(double due) const {
        double at = bunch > 0 ? std::ceil(due / bunch) * bunch : due;
        for (const auto& [from, to] : stalls)
            if (at >= from && at < to) at = to;
        return at;
    }
    void run(double seconds) {
        const auto origin = Clock::time_point{} + 1h;
        auto clock = [&](double t) {
            return origin +
                   std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(t));
        };
        double now = 0.0;
        double waited = 0.0;
        for (long k = 0; k * step < seconds; ++k) {
            const double due = k * step;
            const double at = arrival(due);
            if (at > now) {
                now = at;  // waited for the stream
                waited = at;
            }
            for (int ch = 0; ch < channels; ++ch) {
                const Remedy r = meter.remedy(clock(now), clock(waited));
                ++remedies[static_cast<int>(r)];
                meter.handled(ch, step * stampScale, clock(now));
                worstLag = std::max(worstLag, now - due);
                now += r == Remedy::None ? cost : r == Remedy::DecodeUndrawn ? undrawnCost : 1e-5;
            }
            lagAtEnd = now - due;
        }
    }
    int handled() const { return remedies[0] + remedies[1] + remedies[2]; }
    double passedOver() const { return double(remedies[2]) / handled(); }
};

// Catching up is never falling behind: at loads up to 0.85 of what the session decodes, after
// single stalls of 0.9, 1.5 and 4 s, stalls of 200 to 900 ms every 2 to 5 s, and a recorder
// that sends in bunches, every record is decoded and drawn.
TEST(LagMeter, CatchingUpIsNeverBehind) {
    std::mt19937 random(58);
    std::vector<std::pair<double, double>> shortStalls;
    for (double t = 2; t < 60; t += std::uniform_real_distribution<double>(2, 5)(random))
        shortStalls.emplace_back(t, t + std::uniform_real_distribution<double>(0.2, 0.9)(random));
    for (const double load : {0.3, 0.55, 0.85}) {
        const std::vector<std::pair<std::string, Simulation>> cases = {
            {"0.9 s", {.stalls = {{5, 5.9}}}},
            {"1.5 s", {.stalls = {{5, 6.5}}}},
            {"4 s", {.stalls = {{5, 9}}}},
            {"short stalls", {.stalls = shortStalls}},
            {"bunches of 0.5 s", {.bunch = 0.5}},
            {"4 s in bunches", {.stalls = {{5, 9}}, .bunch = 0.3}},
        };
        for (auto [name, sim] : cases) {
            sim.cost = load * sim.step / sim.channels;
            sim.run(60);
            EXPECT_EQ(sim.remedies[0], sim.handled()) << name << " at load " << load;
        }
    }
}

// Under overload the lag stays bounded: decoding without drawing is enough at 1.15 times what
// the session decodes (when it costs half), passing over what must be at 2 times and when
// decoding alone is 1.2 times too much, also when the recorder sends in bunches; with the rule
// off the lag grows.
TEST(LagMeter, OverloadIsBounded) {
    struct Case {
        const char* name;
        double load, undrawnLoad, bunch;
        double mostPassedOver;
    };
    for (const Case c : {Case{"1.15x", 1.15, 0.6, 0, 0.0}, Case{"2x", 2.0, 1.0, 0, 0.2},
                         Case{"2x in bunches", 2.0, 1.0, 0.3, 0.2},
                         Case{"2x, decoding alone too much", 2.0, 1.2, 0, 0.3}}) {
        Simulation on;
        on.cost = c.load * on.step / on.channels;
        on.undrawnCost = c.undrawnLoad * on.step / on.channels;
        on.bunch = c.bunch;
        Simulation off = on;
        off.meter.setLimit(0ms);
        on.run(60);
        off.run(60);
        EXPECT_LT(on.worstLag, 2.0) << c.name;
        EXPECT_LE(on.passedOver(), c.mostPassedOver) << c.name;
        EXPECT_GT(off.lagAtEnd, 5.0) << c.name;
        EXPECT_EQ(off.remedies[0], off.handled()) << c.name;
    }
}

// The stream rate divides the stamped time (a stand-in that sends four times its cameras'
// pace); a busy period longer than the bound counts as behind when the stamps run ahead.
TEST(LagMeter, StreamRateAndBusyBound) {
    Simulation paced;
    paced.step = 0.01;  // stamped 0.04, sent four times as fast
    paced.stampScale = 4;
    paced.meter.setStreamRate(4);
    paced.cost = 0.5 * paced.step / paced.channels;
    paced.run(30);
    EXPECT_EQ(paced.remedies[0], paced.handled());
    paced.cost = 1.5 * paced.step / paced.channels;
    paced.run(30);
    EXPECT_GT(paced.remedies[2], 0);

    Simulation ahead;  // stamps ten times as fast as the records come, at twice the load
    ahead.stampScale = 10;
    ahead.cost = 2.0 * ahead.step / ahead.channels;
    ahead.undrawnCost = ahead.cost;
    ahead.run(60);
    EXPECT_GT(ahead.remedies[2], 0);
    EXPECT_LT(ahead.worstLag, double(LagMeter::kBusyBound.count()) * 2);
}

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
