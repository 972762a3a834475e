// The lag rule's parts: the stream time read from each frame, and what the session does with
// each record about how far behind the stream it is, with simulated clocks.

#include "controls/live/session/lag_rule.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "codec/stream/m4v_stream.h"
#include "codec/tests/m4v_writer.h"
#include "controls/live/session/decode_pool.h"
#include "controls/live/session/stream_clock.h"
#include "controls/live/session/tests/figures.h"
#include "tools/samplemaker/include/samplevideo/sample_video.h"

namespace nvr::live {
namespace {

using namespace std::chrono_literals;
using nvr::live::testing::figureText;
using nvr::live::testing::reportFigures;
using Action = LagRule::Action;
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

// A VOP header with its stamp: coding type, whole seconds passed, vop_time_increment at the
// resolution; the stream clock reads nothing past the increment.
std::vector<uint8_t> vopHeader(int type, int moduloSeconds, int increment, int resolution) {
    return m4v::test::pictureUnit(type, true, m4v::test::incrementBits(uint32_t(resolution)),
                                  uint32_t(increment), 4, moduloSeconds);
}

// A VOL header with the given vop_time_increment_resolution (64 x 48, rectangular).
std::vector<uint8_t> volHeader(int resolution) {
    m4v::test::LayerFields layer;
    layer.resolution = uint32_t(resolution);
    layer.width = 64;
    layer.height = 48;
    return m4v::test::layerUnit(layer);
}

// One camera's frames as its encoder writes them, as far as the stream clock reads them: a VOL
// at a key picture, then the VOP header with its stamp (in ticks of 1/resolution s).
struct StampWriter {
    int resolution = 0;
    int64_t lastBaseSecond = 0;  // of the last I/P VOP

    std::vector<uint8_t> frame(int64_t ticks, int type, bool withVol, int volResolution) {
        std::vector<uint8_t> bytes;
        if (withVol || resolution == 0) {
            bytes = volHeader(volResolution);
            resolution = volResolution;
        }
        const int64_t second = ticks / resolution;
        const int64_t modulo = std::max<int64_t>(0, second - lastBaseSecond);
        if (type != 2) lastBaseSecond = second;
        const auto vop = vopHeader(type, int(std::min<int64_t>(modulo, 60)),
                                   int(ticks % resolution), resolution);
        bytes.insert(bytes.end(), vop.begin(), vop.end());
        return bytes;
    }
};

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

// ffmpeg's encoder writes a group-of-VOP header before each key picture, and the VOP stamps
// after it count their whole seconds from the group's time code: 4 s at 25 fps with a key
// picture every 12 frames count 4 s, no step going back (a clock that passes the group's time
// code over reads each key picture as a stamp that jumps back); also with B-pictures.
TEST(StreamClock, CountsFromTheGroupTimeCode) {
    for (const int bFrames : {0, 2}) {
        const char* dir = std::getenv("SUITE_TEST_SCRATCH");
        const std::string path = std::string(dir ? dir : "/tmp") + "/gov_" +
                                 std::to_string(bFrames) + "_" + std::to_string(::getpid()) +
                                 ".m4v";
        const std::string command =
            "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=64x48:rate=25 -t 4 -c:v mpeg4 "
            "-g 12 -bf " +
            std::to_string(bFrames) + " -f m4v '" + path + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        std::ifstream in(path, std::ios::binary);
        const std::vector<uint8_t> stream((std::istreambuf_iterator<char>(in)),
                                          std::istreambuf_iterator<char>());
        std::remove(path.c_str());
        const auto frames = m4v::splitFrames(stream.data(), stream.size());
        ASSERT_EQ(frames.size(), 100u);
        StreamClock clock;
        double counted = 0;
        int keys = 0;
        for (size_t i = 0; i < frames.size(); ++i) {
            const auto f = clock.advance(stream.data() + frames[i].offset, frames[i].length);
            keys += f.key;
            counted += f.seconds;
            // A reference picture advances the stream by the frames it passes (one, or the
            // B-pictures' too); a B-picture by nothing.
            const double most = (bFrames + 1) / 25.0;
            EXPECT_LE(f.seconds, most + 1e-9) << bFrames << " B, frame " << i;
            if (bFrames == 0 && i > 0) {
                EXPECT_NEAR(f.seconds, 0.04, 1e-9) << "frame " << i;
            }
        }
        EXPECT_EQ(keys, 9) << bFrames;
        EXPECT_NEAR(counted, 4.0, 0.2) << bFrames << " B";
    }
}

// A recorder's cameras (`channels` of them, a picture every `step` seconds each, a key picture
// every `gop`) and a network that holds their records back now and then, against a session
// thread that takes `cost` seconds of work for a record it decodes and draws, `undrawnCost` for
// one it decodes only and next to nothing for one it passes over, in simulated time. The
// session handles records in order of arrival, waits when none is there, and decides on each
// with LagRule, given the frame's VOP header.
struct Simulation {
    int channels = 16;
    double step = 0.04;
    int gop = 50;                   // records from key picture to key picture; 0: the first only
    double cost = 0.5 * 0.04 / 16;  // half of what the session decodes
    double undrawnCost = 0.5 * 0.5 * 0.04 / 16;
    // The network: [from, to) in which nothing arrives (the records then come at `to`), and
    // the grain of a recorder that sends in bunches (0: each record when due).
    std::vector<std::pair<double, double>> stalls;
    double bunch = 0.0;
    // The cameras' stamps run this many times as fast as their records come.
    double stampScale = 1.0;
    // Work costs `burstFactor` times as much for records due in [burstFrom, burstTo).
    double burstFrom = 0.0, burstTo = 0.0, burstFactor = 1.0;
    // An earlier overload as long and as heavy, from `earlierBurstFrom` (negative: none).
    double earlierBurstFrom = -1.0;
    // Records due in [gapFrom, gapTo) are never sent (the cameras were quiet; their stamps jump).
    double gapFrom = 0.0, gapTo = 0.0;
    // How the recorder answers a request to play a channel again. It takes the requests one at
    // a time and answers each `answerDelay` after it took it. It refuses the first `refusePlays`
    // (-1: all), and answers the first `ignorePlays` of the others with status 200 but does not
    // restart the channel (-1: all of them). It restarts a channel as the stand-in does, with
    // the records due `playDelay` after it took the request: the camera's loop from its first
    // frame, a key picture with its VOL, stamps from 0. With `ownKeyBeforeRestart` the camera's
    // own key picture comes with the channel's first record after the request, before the
    // restart (its key pictures go on from there).
    struct PlayAgainAnswers {
        double playDelay = 0.2;
        int refusePlays = 0;
        int ignorePlays = 0;
        double answerDelay = 0.0;
        bool ownKeyBeforeRestart = false;
    } recorder;
    // From `gopChangeAt` seconds on, the cameras send a key picture every `laterGop` records.
    double gopChangeAt = 1e18;
    int laterGop = 0;
    // A link that carries `link` times the stream's rate (0: any): a backlog drains at it.
    double link = 0.0;
    // The first `broken` cameras stamp `brokenScale` stream seconds per real second.
    int broken = 0;
    double brokenScale = 1.0;

    LagRule rule;
    // What the run found.
    std::array<int, 3> remedies{};  // records handled with each LagRule::Action
    double worstLag = 0.0;          // of a record handled, behind when it was due
    double lagAtEnd = 0.0;
    // Records passed over, and decoded but not drawn, that were due after the burst + 10 s.
    long passedAfterBurst = 0;
    int undrawnAfterBurst = 0;
    // Channels played again, when each asked, and the longest a channel waited for a key picture
    // past the last record of the burst handled.
    int playedAgain = 0;
    std::vector<std::vector<double>> requests;
    double longestWaitAfterBurst = 0.0;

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
        rule.readerWaited(clock(0), true);
        std::vector<StampWriter> writers(channels);
        std::vector<bool> keyNext(channels, false);
        // Each channel's first record of its stream (stamps and key pictures count from it),
        // of its camera's current group of pictures, and when the recorder restarts it.
        std::vector<long> streamFrom(channels, 0), groupFrom(channels, 0);
        std::vector<double> restartAt(channels, 1e18);
        requests.assign(channels, {});
        std::vector<double> waitingSince(channels, -1.0);
        double burstHandled = 1e18;  // when the last record of the burst was handled
        struct Answer {
            double at;
            int channel;
            bool refused;
        };
        std::vector<Answer> answers;  // not yet heard, in order
        double recorderFree = 0.0;
        int refused = 0, ignored = 0;  // play-again requests refused, answered without a restart
        double lastArrival = -1e9;
        for (long k = 0; k * step < seconds; ++k) {
            const double due = k * step;
            if (due >= gapFrom && due < gapTo) continue;
            double at = arrival(due);
            if (link > 0) at = std::max(at, lastArrival + step / link);
            lastArrival = at;
            if (at > now) {
                now = at;  // waited for the stream
                rule.readerWaited(clock(at), true);
            }
            for (int ch = 0; ch < channels; ++ch) {
                if (due >= restartAt[ch]) {
                    streamFrom[ch] = groupFrom[ch] = k;
                    restartAt[ch] = 1e18;
                }
                if (keyNext[ch]) groupFrom[ch] = k;
                keyNext[ch] = false;
                const long n = k - streamFrom[ch];
                const int g = due >= gopChangeAt ? laterGop : gop;
                const bool key = n == 0 || (g > 0 && (k - groupFrom[ch]) % g == 0);
                const double stamp = n * step * (ch < broken ? brokenScale : stampScale);
                const auto bytes = writers[ch].frame(int64_t(std::floor(stamp * 1000 + 1e-6)),
                                                     key ? 0 : 1, key, 1000);
                while (!answers.empty() && answers.front().at <= now) {
                    const Answer& heard = answers.front();
                    if (heard.refused)
                        rule.playAgainFailed(heard.channel, clock(heard.at));
                    else
                        rule.playAgainAccepted(heard.channel, clock(heard.at));
                    answers.erase(answers.begin());
                }
                const LagRule::Decision d = rule.decide(ch, bytes.data(), bytes.size(), clock(now));
                const Action a = d.action;
                if (d.playAgain) {
                    ++playedAgain;
                    requests[ch].push_back(now);
                    const double taken = std::max(now, recorderFree);
                    recorderFree = taken + recorder.answerDelay;
                    const bool refuse = recorder.refusePlays < 0 || refused < recorder.refusePlays;
                    answers.push_back({recorderFree, ch, refuse});
                    if (refuse) {
                        ++refused;
                    } else if (recorder.ignorePlays < 0 || ignored < recorder.ignorePlays) {
                        ++ignored;
                    } else {
                        restartAt[ch] = taken + recorder.playDelay;
                    }
                    keyNext[ch] = recorder.ownKeyBeforeRestart;
                }
                if (a == Action::PassOver && waitingSince[ch] < 0) waitingSince[ch] = now;
                if (a != Action::PassOver && waitingSince[ch] >= 0) {
                    if (burstTo > 0 && due >= burstTo)
                        longestWaitAfterBurst = std::max(
                            longestWaitAfterBurst, now - std::max(waitingSince[ch], burstHandled));
                    waitingSince[ch] = -1.0;
                }
                if (burstTo > 0 && due < burstTo) burstHandled = now;
                ++remedies[static_cast<int>(a)];
                if (burstTo > 0 && due > burstTo + 10 && a == Action::PassOver) ++passedAfterBurst;
                if (burstTo > 0 && due > burstTo + 10 && a == Action::DecodeUndrawn)
                    ++undrawnAfterBurst;
                if (a == Action::Draw) rule.drawn(ch, clock(now));
                worstLag = std::max(worstLag, now - due);
                const bool earlier = earlierBurstFrom >= 0 && due >= earlierBurstFrom &&
                                     due < earlierBurstFrom + (burstTo - burstFrom);
                const double f = (due >= burstFrom && due < burstTo) || earlier ? burstFactor : 1.0;
                now += f * (a == Action::Draw            ? cost
                            : a == Action::DecodeUndrawn ? undrawnCost
                                                         : 1e-5);
            }
            lagAtEnd = now - due;
        }
        for (const double since : waitingSince)  // still waiting at the end
            if (since >= 0 && burstTo > 0)
                longestWaitAfterBurst =
                    std::max(longestWaitAfterBurst, now - std::max(since, burstHandled));
    }
    // Work for `load` of what the session decodes, half of it for a record decoded undrawn.
    void atLoad(double load) {
        cost = load * step / channels;
        undrawnCost = 0.5 * cost;
    }
    // Half load, but a 5 s overload from `from`, at twice the pace the session decodes.
    void halfLoadOverloadedFrom(double from) {
        atLoad(0.5);
        burstFrom = from;
        burstTo = from + 5;
        burstFactor = 4;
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
        // The network's stalls and the grain of its bunches.
        struct Network {
            std::string name;
            std::vector<std::pair<double, double>> stalls;
            double bunch;
        };
        const std::vector<Network> cases = {
            {"0.9 s", {{5, 5.9}}, 0.0},    {"1.5 s", {{5, 6.5}}, 0.0},
            {"4 s", {{5, 9}}, 0.0},        {"short stalls", shortStalls, 0.0},
            {"bunches of 0.5 s", {}, 0.5}, {"4 s in bunches", {{5, 9}}, 0.3},
        };
        for (const auto& [name, stalls, bunch] : cases) {
            Simulation sim;
            sim.stalls = stalls;
            sim.bunch = bunch;
            sim.cost = load * sim.step / sim.channels;
            sim.run(60);
            EXPECT_EQ(sim.remedies[0], sim.handled()) << name << " at load " << load;
        }
    }
}

// Under overload the lag stays bounded: decoding without drawing is enough at 1.15 times what
// the session decodes (when it costs half), passing over what must be at 2 times and when
// decoding alone is 1.2 times too much, also when the recorder sends in bunches; with the rule
// off the lag grows. Key pictures come twice a second: passing over sheds whole key
// intervals, so with rarer ones more goes than must (LagMeterOverload).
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
        on.gop = 12;
        on.cost = c.load * on.step / on.channels;
        on.undrawnCost = c.undrawnLoad * on.step / on.channels;
        on.bunch = c.bunch;
        Simulation off = on;
        off.rule.setLimit(0ms);
        on.run(60);
        off.run(60);
        reportFigures("%-30s on: worst %.2f s, passed %.3f | off: end %.2f s", c.name, on.worstLag,
                      on.passedOver(), off.lagAtEnd);
        EXPECT_LT(on.worstLag, 2.0) << c.name;
        EXPECT_LE(on.passedOver(), c.mostPassedOver) << c.name;
        EXPECT_GT(off.lagAtEnd, 5.0) << c.name;
        EXPECT_EQ(off.remedies[0], off.handled()) << c.name;
    }
}

// A stand-in that sends four times its cameras' pace stamps that pace (a picture every 10 ms):
// at half load nothing is passed over, at 1.5 times records are, and the lag stays bounded. A
// busy period counts as behind when the stamps claim more than the wait before it could hold
// back: stamps ten times as fast as the records come, at twice the load, are bounded too.
TEST(LagMeter, FastPaceAndBusyBound) {
    for (const double load : {0.5, 1.5}) {
        Simulation paced;
        paced.step = 0.01;
        paced.gop = 100;
        paced.atLoad(load);
        paced.undrawnCost = paced.cost;  // decoding alone is as much: records must go
        paced.run(30);
        reportFigures("pace 4x at load %.1f: undrawn %d passed %d of %d, worst %.2f s", load,
                      paced.remedies[1], paced.remedies[2], paced.handled(), paced.worstLag);
        if (load < 1.0) {
            EXPECT_EQ(paced.remedies[0], paced.handled());
        } else {
            EXPECT_GT(paced.remedies[2], 0);
            EXPECT_LT(paced.worstLag, 2.0);
        }
    }

    Simulation ahead;  // stamps ten times as fast as the records come, at twice the load
    ahead.stampScale = 10;
    ahead.cost = 2.0 * ahead.step / ahead.channels;
    ahead.undrawnCost = ahead.cost;
    ahead.run(60);
    EXPECT_GT(ahead.remedies[2], 0);
    EXPECT_LT(ahead.worstLag, 20.0);
}

// Stream time one channel's clock counts over `frames`, against the seconds they span; the
// records came `wallGap` apart with the session waiting for each (negative: unknown).
double countedSeconds(StreamClock& clock, const std::vector<std::vector<uint8_t>>& frames,
                      double wallGap = -1.0) {
    double sum = 0;
    for (const auto& f : frames) sum += clock.advance(f.data(), f.size(), wallGap).seconds;
    return sum;
}

// Ticks (1/resolution s) of frame i at `fps`, written as the VOP's base-relative fields.
struct Stamp {
    int modulo, increment;
};

// A stream with B-pictures (I P B B P B B ..., sent in decoding order) at 25 fps: 4 s of frames
// must count about 4 s.
TEST(StreamClockBreak, BPicturesCountRealTime) {
    const auto key = sampleFrames(25, 1000, 1);  // its VOL: resolution 25
    StreamClock clock;
    clock.advance(key[0].data(), key[0].size());
    std::vector<std::vector<uint8_t>> frames;
    int lastBaseSecond = 0;  // of the last I/P VOP
    auto vop = [&](int type, int frame) {
        const int second = frame / 25;
        const int modulo = second - lastBaseSecond;
        if (type != 2) lastBaseSecond = second;
        frames.push_back(vopHeader(type, modulo, frame % 25, 25));
    };
    for (int p = 3; p <= 99; p += 3) {
        vop(1, p);
        vop(2, p - 2);
        vop(2, p - 1);
    }
    const double counted = countedSeconds(clock, frames);
    EXPECT_NEAR(counted, frames.size() / 25.0, 0.2) << frames.size() << " frames";
}

// A camera whose VOL says one tick a second (vop_time_increment_resolution 1), at 25 fps: 4 s of
// frames must count about 4 s.
TEST(StreamClockBreak, ResolutionOneCountsRealTime) {
    const auto key = sampleFrames(1, 1000, 1);  // its VOL: resolution 1
    StreamClock clock;
    clock.advance(key[0].data(), key[0].size());
    std::vector<std::vector<uint8_t>> frames;
    for (int i = 1; i <= 100; ++i) frames.push_back(vopHeader(1, i % 25 == 0 ? 1 : 0, 0, 1));
    const double counted = countedSeconds(clock, frames);
    EXPECT_NEAR(counted, 4.0, 0.5);
}

// A 5 fps camera whose encoder stamps every VOP with the same time (stamps that stand still):
// each record counts the wall time since the one before, the session waiting for each.
TEST(StreamClockBreak, StampsStandingStillAt5Fps) {
    const auto key = sampleFrames(5, 1000, 1);
    StreamClock clock;
    clock.advance(key[0].data(), key[0].size());
    std::vector<std::vector<uint8_t>> frames;
    for (int i = 1; i <= 20; ++i) frames.push_back(vopHeader(1, 0, 0, 5));
    EXPECT_NEAR(countedSeconds(clock, frames, 0.2), 4.0, 0.5);
}

// A camera at one picture every 3 s: a step longer than the longest taken as it is counts
// when the wall-time gap between the records agrees with it, else as the last known step.
TEST(StreamClock, LongStepsAgreeingWithTheArrivals) {
    const auto key = sampleFrames(25, 1000, 1);
    std::vector<std::vector<uint8_t>> frames;
    for (int i = 1; i <= 5; ++i) frames.push_back(vopHeader(1, 3, 0, 25));
    StreamClock waited;
    waited.advance(key[0].data(), key[0].size());
    EXPECT_NEAR(countedSeconds(waited, frames, 3.1), 15.0, 1e-9);
    StreamClock busy;
    busy.advance(key[0].data(), key[0].size());
    EXPECT_NEAR(countedSeconds(busy, frames), 5 * StreamClock::kFirstStep, 1e-9);
    StreamClock disagreeing;  // the records came 1 s apart: the stamps' jumps are not real
    disagreeing.advance(key[0].data(), key[0].size());
    EXPECT_NEAR(countedSeconds(disagreeing, frames, 1.0), 5.0, 1e-9);
}

// The rule on encoders whose stamps are not real time, at loads a machine carries and under
// overload (whole recorder: all 16 cameras alike). Figures: rule on vs off.
struct StampCase {
    const char* name;
    double stampScale;  // stream seconds stamped per real second
    double load, undrawnLoad;
};

TEST(LagMeterBreak, StampsNotRealTime) {
    for (const StampCase c : {
             StampCase{"30-fps stamps at 25, load 0.5", 25.0 / 30, 0.5, 0.25},
             StampCase{"30-fps stamps at 25, load 0.85", 25.0 / 30, 0.85, 0.45},
             StampCase{"29.97 records, 30 stamps, load 0.9", 29.97 / 30, 0.9, 0.45},
             StampCase{"15-fps stamps at 25, 1.15x", 25.0 / 15, 1.15, 0.6},
             StampCase{"15-fps stamps at 25, 2x", 25.0 / 15, 2.0, 1.0},
             StampCase{"B-pictures (x3), 1.5x", 3.0, 1.5, 0.8},
             StampCase{"still stamps 5fps (x0.2), load 0.3", 0.2, 0.3, 0.15},
             StampCase{"30-fps stamps at 25, load 0.95", 25.0 / 30, 0.95, 0.5},
             StampCase{"pace x2 untold (x0.5), load 0.6", 0.5, 0.6, 0.3},
         }) {
        Simulation on;
        on.stampScale = c.stampScale;
        on.cost = c.load * on.step / on.channels;
        on.undrawnCost = c.undrawnLoad * on.step / on.channels;
        Simulation off = on;
        off.rule.setLimit(0ms);
        on.run(120);
        off.run(120);
        reportFigures(
            "%-40s on: worst %.2f s end %.2f s, undrawn %.3f passed %.3f | off: end %.2f s", c.name,
            on.worstLag, on.lagAtEnd, double(on.remedies[1]) / on.handled(), on.passedOver(),
            off.lagAtEnd);
        // Stamps faster than real time in a session overloaded from its first record, one
        // that never waits, cannot be told from a session that keeps up until a busy period
        // of LagMeter::kLongBusy claims more than it could catch up; then they are bounded,
        // less tightly. At 2x with 15-fps stamps the session drawing every picture handles
        // 0.83 stamped seconds a second, so the stamps say it is barely behind while it falls
        // 0.67 s further behind each second: not bounded (lag_meter.h); the
        // rule only draws fewer pictures, so the lag grows more slowly than with it off.
        if (c.load < 1.0) {
            EXPECT_EQ(on.remedies[0], on.handled()) << c.name;
        } else if (c.stampScale <= 1.0) {
            EXPECT_LT(on.worstLag, 2.0) << c.name;
        } else if (c.load < 2.0) {
            EXPECT_LT(on.worstLag, 12.0) << c.name;
        } else {
            EXPECT_GT(on.remedies[1], 0) << c.name;
            EXPECT_LT(on.lagAtEnd, 0.75 * off.lagAtEnd) << c.name;
        }
    }
}

// Loads above the 0.85 tested, and stalls: a machine at 0.9 or 0.95 still keeps up.
TEST(LagMeterBreak, HighLoadAfterStalls) {
    for (const double load : {0.9, 0.95}) {
        for (const double stall : {0.9, 1.5, 4.0}) {
            Simulation sim;
            sim.stalls = {{5, 5 + stall}};
            sim.atLoad(load);
            sim.run(90);
            reportFigures("load %.2f stall %.1f s: undrawn %d passed %d of %d, worst %.2f s", load,
                          stall, sim.remedies[1], sim.remedies[2], sim.handled(), sim.worstLag);
            EXPECT_EQ(sim.remedies[2], 0) << load << " " << stall;
        }
    }
}

// Overload when decoding without drawing saves less (2/3 of the cost), key pictures twice a
// second: passed-over fraction against the ideal 1 - 1/undrawnLoad.
TEST(LagMeterBreak, PassedOverAgainstIdeal) {
    for (const double load : {1.15, 1.5, 2.0, 3.0}) {
        Simulation on;
        on.gop = 12;
        on.cost = load * on.step / on.channels;
        on.undrawnCost = 2.0 / 3.0 * on.cost;
        on.run(120);
        const double undrawnLoad = 2.0 / 3.0 * load;
        const double ideal = std::max(0.0, 1 - 1 / undrawnLoad);
        reportFigures("%.2fx (undrawn %.2fx): passed %.3f ideal %.3f, worst %.2f s", load,
                      undrawnLoad, on.passedOver(), ideal, on.worstLag);
        EXPECT_LT(on.worstLag, 2.0);
        EXPECT_LE(on.passedOver(), ideal + 0.1) << load;
    }
}

// After a 5 s overload at 2x ends, a machine at load 0.5 keeps up: nothing is passed over 10 s
// after the overload, whatever the stamps' scale; and one camera with a broken clock among 16.
TEST(LagMeterBreak, AfterATransientOverload) {
    for (const double scale : {1.0, 25.0 / 30, 29.97 / 30}) {
        Simulation sim;
        sim.stampScale = scale;
        sim.halfLoadOverloadedFrom(20);
        sim.run(90);
        reportFigures("scale %.4f: passed %d of %d, %ld after the overload + 10 s, end lag %.2f s",
                      scale, sim.remedies[2], sim.handled(), sim.passedAfterBurst, sim.lagAtEnd);
        EXPECT_EQ(sim.passedAfterBurst, 0) << scale;
    }
}
// After a 5 s overload at 2x ends, a machine at load 0.5 keeps up, and no channel waits more
// than 3 s for a key picture past the overload's last record: one whose next key picture is
// further off (a key picture every 10 s or 30 s, or only one) is played again and restarts
// with a key picture, its loop and stamps from the start, 0.02 to 0.44 s after the request;
// with key pictures every 2 s none need be. Also after a second overload: the key picture a
// channel played again starts with is not one of its camera's own, so the gap to it says
// nothing of when the camera's next one comes; nor does the gap from the camera's own key
// picture that came between the request and the restart to the restart's.
TEST(LagMeterBreak, NoLongWaitForAKeyPictureAfterAnOverload) {
    struct Case {
        int gop;
        double earlierOverload;  // from this second, before the one at 40 s (negative: none)
        double playDelay = 0.2;
        bool ownKeyBeforeRestart = false;
    };
    for (const Case& t :
         {Case{50, -1}, Case{250, -1}, Case{750, -1}, Case{0, -1}, Case{750, 20}, Case{250, 20},
          Case{0, 20}, Case{0, -1, 0.02}, Case{750, 20, 0.44}, Case{0, 20, 0.44},
          Case{750, 20, 0.2, true}, Case{250, 20, 0.44, true}, Case{750, 20, 0.02, true}}) {
        Simulation sim;
        sim.gop = t.gop;
        sim.halfLoadOverloadedFrom(40);
        sim.earlierBurstFrom = t.earlierOverload;
        sim.recorder.playDelay = t.playDelay;
        sim.recorder.ownKeyBeforeRestart = t.ownKeyBeforeRestart;
        sim.run(110);
        const std::string name = figureText("gop %d, earlier overload %.0f, restart after %.2f s%s",
                                            t.gop, t.earlierOverload, t.playDelay,
                                            t.ownKeyBeforeRestart ? ", own key picture first" : "");
        reportFigures("%s: passed %d, played again %d, longest wait after the overload %.2f s",
                      name.c_str(), sim.remedies[2], sim.playedAgain, sim.longestWaitAfterBurst);
        EXPECT_GT(sim.remedies[2], 0) << name;  // the overload passed records over
        EXPECT_LT(sim.longestWaitAfterBurst, 3.0) << name;
        if (t.gop == 50) {
            EXPECT_EQ(sim.playedAgain, 0) << name;
        } else {
            EXPECT_GT(sim.playedAgain, 0) << name;
        }
        EXPECT_EQ(sim.passedAfterBurst, 0) << name;
    }
}
// The recorder refuses to play a channel again (a camera with one key picture): the request is
// made again kPlayAgainRetry later while the channel waits, after kPlayAgainAttempts attempts
// kPlayAgainSlowdown times as late; once the recorder plays it, it plays again.
TEST(LagMeterBreak, RefusedPlayAgainIsAskedAgainAfterAPause) {
    const double retry = std::chrono::duration<double>(LagRule::kPlayAgainRetry).count();
    const double slow = retry * LagRule::kPlayAgainSlowdown;
    const int quick = LagRule::kPlayAgainAttempts;
    // The 16 channels ask at about the same time: 16 refusals are one a channel.
    struct Case {
        int refusedEach;  // requests refused, of each channel (-1: all)
        double seconds;   // simulated
        int requestsEach;
        double waitFrom, waitTo;  // the longest wait after the overload, seconds
    };
    for (const Case& t :
         {Case{1, 60, 2, retry, retry + 3}, Case{3, 60, 4, 3 * retry, 3 * retry + 3},
          Case{quick, 100, quick + 1, (quick - 1) * retry + slow, (quick - 1) * retry + slow + 3},
          Case{-1, 120, quick + 2, 90, 1e9}}) {
        Simulation sim;
        sim.gop = 0;
        sim.halfLoadOverloadedFrom(20);
        sim.recorder.refusePlays = t.refusedEach < 0 ? -1 : 16 * t.refusedEach;
        sim.run(t.seconds);
        reportFigures("refused %d a channel: requests %d, longest wait after the overload %.2f s",
                      t.refusedEach, sim.playedAgain, sim.longestWaitAfterBurst);
        for (int ch = 0; ch < sim.channels; ++ch) {
            const auto& at = sim.requests[ch];
            ASSERT_EQ(int(at.size()), t.requestsEach) << t.refusedEach << ", channel " << ch;
            for (std::size_t i = 1; i < at.size(); ++i)
                EXPECT_GE(at[i] - at[i - 1], (int(i) < quick ? retry : slow) - 1e-6)
                    << t.refusedEach << ", channel " << ch << ", request " << i;
        }
        EXPECT_GE(sim.longestWaitAfterBurst, t.waitFrom) << t.refusedEach;
        EXPECT_LT(sim.longestWaitAfterBurst, t.waitTo) << t.refusedEach;
    }
}
// The recorder answers a play-again with status 200 but does not restart the channel (a
// recorder that takes control/play on a playing channel as nothing to do), or the camera's key
// pictures grow from one a second to one every 30 s just before the overload (the key picture
// the last gap promised is overdue): the channel is played again, and asked again after the
// pause while no key picture comes, as when refused.
TEST(LagMeterBreak, PlayAgainWithoutARestartIsAskedAgain) {
    const double retry = std::chrono::duration<double>(LagRule::kPlayAgainRetry).count();
    struct Case {
        const char* name;
        int gop, laterGop;
        int ignoredEach;  // requests answered without a restart, of each channel
        int requestsEach;
        double waitFrom, waitTo;  // the longest wait after the overload, seconds
        double answerDelay = 0.0;
    };
    // A recorder that answers each request 0.5 s after it took it keeps the last of 16
    // channels 8 s: it is asked once all the same, not again while its request waits its turn
    // (the requests go one at a time: the second round, when the first was not played, takes
    // its 8 s after the first).
    for (const Case& t :
         {Case{"single key picture, one play ignored", 0, 0, 1, 2, retry, retry + 1},
          Case{"30 s, three plays ignored", 750, 750, 3, 4, 3 * retry, 3 * retry + 1},
          Case{"1 s then 30 s", 25, 750, 0, 1, 0, 1},
          Case{"1 s then 30 s, one play ignored", 25, 750, 1, 2, retry, retry + 1},
          Case{"single key picture, answers 0.5 s", 0, 0, 0, 1, 7.5, 8.5, 0.5},
          Case{"single key picture, one play ignored, answers 0.5 s", 0, 0, 1, 2, 15, 17, 0.5}}) {
        Simulation sim;
        sim.gop = t.gop;
        sim.gopChangeAt = 35;
        sim.laterGop = t.laterGop;
        sim.halfLoadOverloadedFrom(40);
        sim.recorder.ignorePlays = 16 * t.ignoredEach;
        sim.recorder.answerDelay = t.answerDelay;
        sim.run(75);
        reportFigures("%s: requests %d, longest wait after the overload %.2f s", t.name,
                      sim.playedAgain, sim.longestWaitAfterBurst);
        for (int ch = 0; ch < sim.channels; ++ch) {
            const auto& at = sim.requests[ch];
            EXPECT_EQ(int(at.size()), t.requestsEach) << t.name << ", channel " << ch;
            for (std::size_t i = 1; i < at.size(); ++i)
                EXPECT_GE(at[i] - at[i - 1], retry - 1e-6) << t.name << ", channel " << ch;
        }
        EXPECT_GE(sim.longestWaitAfterBurst, t.waitFrom) << t.name;
        EXPECT_LT(sim.longestWaitAfterBurst, t.waitTo) << t.name;
        if (t.waitTo < 10) {
            EXPECT_EQ(sim.passedAfterBurst, 0) << t.name;
        }
    }
}
// The recorder's cameras are quiet for 3 s (an encoder restart: nothing sent, the stamps jump
// 3 s); then a 5 s overload at 2x; a machine at load 0.5 keeps up again after it.
TEST(LagMeterBreak, CamerasQuietThenATransientOverload) {
    for (const double quiet : {0.0, 2.5, 3.0, 10.0}) {
        Simulation sim;
        sim.gapFrom = 10;
        sim.gapTo = 10 + quiet;
        sim.halfLoadOverloadedFrom(30);
        sim.run(90);
        reportFigures(
            "quiet %.1f s: lag read at end %.2f s (real %.2f s); passed %d, %ld after the "
            "overload + 10 s, undrawn after %d",
            quiet, sim.rule.meter().lagSeconds(), sim.lagAtEnd, sim.remedies[2],
            sim.passedAfterBurst, sim.undrawnAfterBurst);
        EXPECT_EQ(sim.passedAfterBurst, 0) << quiet;
        EXPECT_EQ(sim.undrawnAfterBurst, 0) << quiet;
    }
}
// A link just above the stream's rate: after a stall the backlog drains slowly, the session
// waits for every record meanwhile; nothing is passed over or undrawn.
TEST(LagMeterBreak, LinkJustAboveTheRate) {
    for (const double link : {1.02, 1.05, 1.2}) {
        for (const double load : {0.5, 0.9}) {
            for (const double stall : {1.5, 4.0}) {
                Simulation sim;
                sim.link = link;
                sim.stalls = {{5, 5 + stall}};
                sim.atLoad(load);
                sim.run(stall / (link - 1) + 30);
                reportFigures(
                    "link %.2fx load %.1f stall %.1f s: undrawn %d passed %d of %d, worst "
                    "%.2f s",
                    link, load, stall, sim.remedies[1], sim.remedies[2], sim.handled(),
                    sim.worstLag);
                EXPECT_EQ(sim.remedies[0], sim.handled());
            }
        }
    }
}
// Some cameras of 16 with a clock that is not real time (B-pictures count about x3.5; still
// stamps at 5 fps x0.2), the rest honest: 2x overload stays bounded; a load of 0.5 with a 5 s
// overload keeps up after it.
TEST(LagMeterBreak, BrokenCamerasAmongSixteen) {
    for (const int broken : {1, 7, 8, 9}) {
        for (const double scale : {3.5, 0.2}) {
            Simulation over;
            over.broken = broken;
            over.brokenScale = scale;
            over.atLoad(2.0);
            over.run(60);
            Simulation burst;
            burst.broken = broken;
            burst.brokenScale = scale;
            burst.halfLoadOverloadedFrom(20);
            burst.run(60);
            reportFigures(
                "%d broken x%.1f: 2x overload worst %.2f s passed %.3f; load 0.5 + burst: "
                "passed %d (%ld after), undrawn after %d",
                broken, scale, over.worstLag, over.passedOver(), burst.remedies[2],
                burst.passedAfterBurst, burst.undrawnAfterBurst);
            // More than half the cameras broken: the honest ones are not the median; only the
            // claims beyond what a busy period could catch up bound it.
            EXPECT_LT(over.worstLag, broken <= 8 ? 2.0 : 25.0) << broken << " x" << scale;
            EXPECT_EQ(burst.passedAfterBurst, 0) << broken << " x" << scale;
        }
    }
}
// Sixteen cameras at one picture every 3 s (longer than the clock's longest step, so each counts
// the first step, 40 ms), at a load of 0.3: the machine keeps up, nothing should be passed over.
TEST(LagMeterBreak, OnePictureEveryThreeSeconds) {
    for (const double every : {1.5, 2.5, 3.0, 10.0}) {
        Simulation sim;
        sim.step = every;
        sim.stampScale = every <= StreamClock::kLongestStep ? 1.0 : StreamClock::kFirstStep / every;
        sim.atLoad(0.3);
        sim.run(600);
        reportFigures("a picture every %.1f s, load 0.3: undrawn %d passed %d of %d", every,
                      sim.remedies[1], sim.remedies[2], sim.handled());
        EXPECT_EQ(sim.remedies[0], sim.handled()) << every;
    }
}

// The session's decisions on each record (LagRule, as live_session.cpp runs it) over cameras
// that differ (frame rate, key interval, B-pictures, VOP time resolution, stamps that wrap or
// jump) and a network with jitter, bunches and stalls, in simulated time. The frames go to the
// rule as VOP headers (and a VOL at each key picture), as the session hands it their bytes.
struct Camera {
    double fps = 25;
    int gop = 50;        // frames from key to key; 0: one key picture only
    int bFrames = 0;     // B-pictures between references
    int resolution = 0;  // VOP time resolution; 0: the frame rate, rounded
    double opensAt = 0;
    double closedFrom = -1, closedTo = -1;  // closed then played again (its stamps from 0)
    // Stamp seconds of a frame captured at `t` (real time by default).
    std::function<double(double)> stamp = [](double t) { return t; };
    // From `resolutionFrom` on, the VOL at each key picture says `resolution2`.
    double resolutionFrom = 1e18;
    int resolution2 = 0;
    double weight = 1;  // its pictures' decoding cost against the others'
};

// The session's decoding threads in simulated time: each channel's records decoded in order, one
// at a time, by the first thread free; DecodePool::kDepth places a channel, the record being
// decoded included, so a full channel holds the reader until its oldest record is decoded.
struct ModelPool {
    struct Job {
        double queued, cost, due, arrival;
        bool drawn;
    };
    std::vector<double> threadFree;
    std::vector<std::deque<Job>> waiting;  // a channel's records not yet started
    std::vector<double> channelFree;       // when a channel's record being decoded ends
    std::vector<double>* drawnLag;
    std::vector<double>* behindArrival;

    ModelPool(int threads, int channels, std::vector<double>* lag, std::vector<double>* behind)
        : threadFree(threads, 0.0),
          waiting(channels),
          channelFree(channels, 0.0),
          drawnLag(lag),
          behindArrival(behind) {}

    // The next record to start and when: the channel whose head is ready first (the lowest
    // channel of those ready at once), on the thread free first; -1 when nothing waits.
    std::pair<int, double> next() const {
        const double thread = *std::min_element(threadFree.begin(), threadFree.end());
        int best = -1;
        double start = 1e300;
        for (int ch = 0; ch < int(waiting.size()); ++ch) {
            if (waiting[ch].empty()) continue;
            const double at = std::max({thread, waiting[ch].front().queued, channelFree[ch]});
            if (at < start) best = ch, start = at;
        }
        return {best, start};
    }
    // Starts every record that starts by `t`.
    void advance(double t) {
        for (auto [ch, start] = next(); ch >= 0 && start <= t; std::tie(ch, start) = next()) {
            const Job job = waiting[ch].front();
            waiting[ch].pop_front();
            auto thread = std::min_element(threadFree.begin(), threadFree.end());
            *thread = channelFree[ch] = start + job.cost;
            if (!job.drawn) continue;
            drawnLag->push_back(*thread - job.due);
            behindArrival->push_back(*thread - job.arrival);
        }
    }
    bool idle(double t) const {
        for (const auto& w : waiting)
            if (!w.empty()) return false;
        return *std::max_element(threadFree.begin(), threadFree.end()) <= t;
    }
    // Queues a record read at `now`; returns when the reader goes on (later if the channel was
    // full).
    double queue(int ch, double now, const Job& job) {
        advance(now);
        while (waiting[ch].size() + (channelFree[ch] > now ? 1 : 0) >= size_t(DecodePool::kDepth)) {
            now = channelFree[ch] > now ? channelFree[ch] : next().second;
            advance(now);
        }
        waiting[ch].push_back({now, job.cost, job.due, job.arrival, job.drawn});
        advance(now);
        return now;
    }
};

struct SessionModel {
    std::vector<Camera> cameras{};
    // Of the decoding capacity: the session thread's with one decoding thread (it decodes each
    // record in turn), else the pool's `threads`.
    double load = 0.5;
    int threads = 1;
    double link = 0.0;          // the network carries this times the stream's rate (0: any)
    double undrawnShare = 0.5;  // decoding without drawing, of decoding and drawing
    double jitter = 0.0;        // each record up to this late (in order, as on one connection)
    double bunch = 0.0;
    std::vector<std::pair<double, double>> stalls{};
    std::chrono::milliseconds limit{1000};
    unsigned seed = 60;

    long records = 0, passedOver = 0, undrawn = 0;
    double worstUndrawnStretch = 0;  // longest a playing channel went undrawn, beyond its frames
    std::vector<double> drawnLag{};  // now - due of each picture drawn
    // now - arrival of each picture drawn: the session's own lag, without the network's
    std::vector<double> drawnLagBehindArrival{};
    static double p99(std::vector<double>& lags) {
        if (lags.empty()) return 0;
        std::sort(lags.begin(), lags.end());
        return lags[size_t(0.99 * (lags.size() - 1))];
    }
    double p99() { return p99(drawnLag); }
    double p99BehindArrival() { return p99(drawnLagBehindArrival); }

    struct Record {
        double due;
        int channel;
        bool key;
        bool vol;
        int resolution;
        int type;
        int64_t ticks;  // stamp in 1/resolution s
        bool reopen;
    };

    std::vector<Record> make(double seconds) const {
        std::vector<Record> out;
        for (int ch = 0; ch < int(cameras.size()); ++ch) {
            const Camera& c = cameras[ch];
            const double frame = 1.0 / c.fps;
            long n = 0;  // frames since (re)opening
            bool reopen = false;
            for (long k = 0; k * frame < seconds; ++k) {
                const double due = k * frame;
                if (due < c.opensAt) continue;
                if (due >= c.closedFrom && due < c.closedTo) {
                    n = 0;
                    reopen = true;
                    continue;
                }
                // Decoding order I P B B P B B: record n shows frame display(n).
                long display = n;
                int type = 1;
                const int m = c.bFrames;
                if (m > 0 && n > 0) {
                    const long group = (n - 1) / (m + 1), pos = (n - 1) % (m + 1);
                    display = pos == 0 ? group * (m + 1) + m + 1 : group * (m + 1) + pos;
                    type = pos == 0 ? 1 : 2;
                }
                const bool key = n == 0 || (c.gop > 0 && type != 2 && display % c.gop == 0);
                if (key) type = 0;
                const int res = due >= c.resolutionFrom
                                    ? c.resolution2
                                    : (c.resolution ? c.resolution : int(std::lround(c.fps)));
                const double stampSeconds = c.stamp(display * frame);
                out.push_back({due, ch, key, key, res, type,
                               int64_t(std::floor(stampSeconds * res + 1e-6)), reopen && n == 0});
                ++n;
            }
        }
        std::stable_sort(out.begin(), out.end(),
                         [](const Record& a, const Record& b) { return a.due < b.due; });
        return out;
    }

    void run(double seconds) {
        const auto records_ = make(seconds);
        double weights = 0;
        for (const Record& r : records_) weights += cameras[r.channel].weight;
        const double unit = load * threads / (weights / seconds);
        const double spacing = link > 0 ? seconds / double(records_.size()) / link : 0.0;
        std::optional<ModelPool> pool;
        if (threads > 1)
            pool.emplace(threads, int(cameras.size()), &drawnLag, &drawnLagBehindArrival);
        LagRule rule;
        rule.setLimit(limit);
        // What the model measures of each channel (the rule keeps its own state).
        struct Ch {
            StampWriter writer;
            double lastDrawnDue = -1;
            bool playing = false;
        };
        std::vector<Ch> chs(cameras.size());
        std::mt19937 random(seed);
        std::uniform_real_distribution<double> late(0, jitter);
        const auto origin = Clock::time_point{} + 1h;
        auto clock = [&](double t) {
            return origin +
                   std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(t));
        };
        double now = 0, lastArrival = 0;
        rule.readerWaited(clock(0), true);
        for (const Record& r : records_) {
            double at = r.due + (jitter > 0 ? late(random) : 0.0);
            if (bunch > 0) at = std::ceil(at / bunch) * bunch;
            for (const auto& [from, to] : stalls)
                if (at >= from && at < to) at = to;
            at = std::max(at, lastArrival + spacing);
            lastArrival = at;
            if (at > now) {
                // The reader found nothing to read; the decoding threads may have work left
                // once the record comes.
                if (pool) pool->advance(at);
                now = at;
                rule.readerWaited(clock(at), !pool || pool->idle(at));
            }
            Ch& c = chs[r.channel];
            if (r.reopen) {
                rule.restart(r.channel);
                c = Ch{};
            }
            const auto bytes = c.writer.frame(r.ticks, r.type, r.vol, r.resolution);
            ++records;
            const Action action =
                rule.decide(r.channel, bytes.data(), bytes.size(), clock(now)).action;
            if (action == Action::PassOver) {
                ++passedOver;
                c.playing = false;
                now += 1e-5;
                continue;
            }
            const double cost = unit * cameras[r.channel].weight;
            if (c.playing && c.lastDrawnDue >= 0)
                worstUndrawnStretch =
                    std::max(worstUndrawnStretch,
                             (r.due - c.lastDrawnDue) -
                                 1.0 / cameras[r.channel].fps * (cameras[r.channel].bFrames + 1));
            if (action == Action::DecodeUndrawn) {
                if (pool)
                    now = pool->queue(r.channel, now, {0, undrawnShare * cost, r.due, at, false});
                else
                    now += undrawnShare * cost;
                ++undrawn;
                continue;
            }
            rule.drawn(r.channel, clock(now));
            c.playing = true;
            c.lastDrawnDue = r.due;
            if (pool) {
                now = pool->queue(r.channel, now, {0, cost, r.due, at, true});
                continue;
            }
            now += cost;
            drawnLag.push_back(now - r.due);
            drawnLagBehindArrival.push_back(now - at);
        }
        if (pool) pool->advance(1e300);
    }
    std::string figures() {
        return figureText(
            "records %ld passed %ld (%.3f) undrawn %ld, p99 %.2f s (behind arrival %.2f s), "
            "longest undrawn %.2f s",
            records, passedOver, double(passedOver) / std::max(1L, records), undrawn, p99(),
            p99BehindArrival(), worstUndrawnStretch);
    }
};

std::vector<Camera> sameCameras(int n, Camera c) { return std::vector<Camera>(n, c); }

// A machine that keeps up, with cameras of mixed rates, key intervals, B-pictures and time
// stamps, and uneven networks: nothing is passed over.
TEST(LagMeter, KeepsUpWithMixedCamerasAndNetworks) {
    std::vector<Camera> mixed;
    const double rates[] = {5, 12.5, 25, 30};
    for (int i = 0; i < 16; ++i) mixed.push_back({.fps = rates[i % 4], .gop = (i % 3 + 1) * 25});
    struct Case {
        std::string name;
        SessionModel model;
    };
    std::vector<Case> cases;
    for (const double load : {0.5, 0.9}) {
        const std::string at = " at load " + std::to_string(load).substr(0, 3);
        cases.push_back({"mixed rates, jitter 0.3 s, bunches 0.5 s" + at,
                         {.cameras = mixed, .load = load, .jitter = 0.3, .bunch = 0.5}});
        cases.push_back(
            {"mixed rates, stalls 0.9/1.5/4 s" + at,
             {.cameras = mixed, .load = load, .stalls = {{10, 10.9}, {20, 21.5}, {30, 34}}}});
        cases.push_back({"29.97 fps (resolution 30000), jitter" + at,
                         {.cameras = sameCameras(16, {.fps = 30000.0 / 1001, .resolution = 30000}),
                          .load = load,
                          .jitter = 0.2}});
        cases.push_back({"B-pictures (2), stall 4 s" + at,
                         {.cameras = sameCameras(16, {.fps = 25, .gop = 48, .bFrames = 2}),
                          .load = load,
                          .stalls = {{10, 14}}}});
        cases.push_back({"one key picture only, bunches, stall 1.5 s" + at,
                         {.cameras = sameCameras(16, {.fps = 25, .gop = 0}),
                          .load = load,
                          .bunch = 0.3,
                          .stalls = {{10, 11.5}}}});
        cases.push_back({"one channel only, jitter 0.5 s" + at,
                         {.cameras = sameCameras(1, {.fps = 25}), .load = load, .jitter = 0.5}});
        cases.push_back(
            {"stamps wrap every 10 s (new VOL)" + at,
             {.cameras = sameCameras(
                  16, {.fps = 25, .gop = 25, .stamp = [](double t) { return std::fmod(t, 10.0); }}),
              .load = load,
              .jitter = 0.1}});
        cases.push_back(
            {"stamps jump back 5 s at 20 s" + at,
             {.cameras = sameCameras(
                  16, {.fps = 25, .stamp = [](double t) { return t < 20 ? t : t - 5; }}),
              .load = load,
              .jitter = 0.1}});
        cases.push_back(
            {"clock steps exactly 2 s at 20 s" + at,
             {.cameras = sameCameras(
                  16, {.fps = 25, .stamp = [](double t) { return t < 20 ? t : t + 2; }}),
              .load = load}});
        cases.push_back(
            {"resolution 25 -> 1000 at 20 s" + at,
             {.cameras = sameCameras(16, {.fps = 25, .resolutionFrom = 20, .resolution2 = 1000}),
              .load = load,
              .jitter = 0.1}});
        std::vector<Camera> restart = sameCameras(16, {.fps = 25});
        restart[3].closedFrom = 15;
        restart[3].closedTo = 25;
        restart[7].opensAt = 30;
        cases.push_back({"a channel stops and restarts, one opens late" + at,
                         {.cameras = restart, .load = load, .jitter = 0.2, .stalls = {{40, 42}}}});
    }
    for (auto& [name, model] : cases) {
        model.run(90);
        reportFigures("%-60s %s", name.c_str(), model.figures().c_str());
        EXPECT_EQ(model.passedOver, 0) << name;
    }
}

// A wall that needs most of the decoding threads (three quarters of two or four, and 0.9),
// behind the networks the other keeps-up tests use: the reader runs ahead of the threads and
// waits for the stream while they still decode, which is not the session waiting, so the rule
// must still see catching up as catching up. Every picture is decoded and drawn.
TEST(LagMeter, KeepsUpWithMostOfTheDecodingThreads) {
    std::mt19937 random(58);
    std::vector<std::pair<double, double>> shortStalls;
    for (double t = 2; t < 60; t += std::uniform_real_distribution<double>(2, 5)(random))
        shortStalls.emplace_back(t, t + std::uniform_real_distribution<double>(0.2, 0.9)(random));
    struct Network {
        std::string name;
        SessionModel model;
    };
    const std::vector<Network> networks = {
        {"stall 0.9 s", {.stalls = {{5, 5.9}}}},
        {"stall 1.5 s", {.stalls = {{5, 6.5}}}},
        {"stall 4 s", {.stalls = {{5, 9}}}},
        {"short stalls", {.stalls = shortStalls}},
        {"bunches of 0.5 s", {.bunch = 0.5}},
        {"4 s in bunches", {.bunch = 0.3, .stalls = {{5, 9}}}},
        {"jitter 0.3 s", {.jitter = 0.3}},
        {"link 1.02x, stall 1.5 s", {.link = 1.02, .stalls = {{5, 6.5}}}},
        {"link 1.05x, stall 4 s", {.link = 1.05, .stalls = {{5, 9}}}},
    };
    for (const int threads : {2, 4}) {
        for (const double load : {0.75, 0.9}) {
            for (const auto& [name, network] : networks) {
                SessionModel model = network;
                model.cameras = sameCameras(16, {});
                model.threads = threads;
                model.load = load;
                model.run(network.link > 0 ? 120 : 60);
                const std::string row = name + ", " + std::to_string(threads) + " threads at " +
                                        std::to_string(load).substr(0, 4);
                reportFigures("%-45s %s", row.c_str(), model.figures().c_str());
                EXPECT_EQ(model.passedOver, 0) << row;
                EXPECT_EQ(model.undrawn, 0) << row;
            }
        }
    }
}

// Overload, with what is passed over counted as the session passes it over (up to the
// channel's next key picture), against the ideal 1 - 1 / (load when decoding undrawn). The
// session's own lag (the shown picture behind its record's arrival) stays under 2 s; the lag
// behind the camera adds what the network held the record back, which no client can undo, and
// after a stall, the backlog the network then delivers at once.
// Passing over sheds whole key intervals, so it passes over more than the ideal when decoding
// undrawn saves little (1.15x at 0.95: 15.6 % where 8.5 % must go); a camera that sends a
// single key picture waits for good once one of its records is passed over.
TEST(LagMeterOverload, PassedOverWithKeyPictures) {
    const std::vector<Camera> sixteen = sameCameras(16, {});
    std::vector<Camera> mixedGops;
    for (int i = 0; i < 16; ++i) mixedGops.push_back({.fps = 25, .gop = i < 8 ? 12 : 250});
    std::vector<Camera> oneSlow = sameCameras(16, {.fps = 25});
    oneSlow[0].weight = 16;  // one camera of twice the others' size in each dimension and more
    std::vector<Camera> mixedRates;
    const double rates[] = {5, 12.5, 25, 30};
    for (int i = 0; i < 16; ++i) mixedRates.push_back({.fps = rates[i % 4], .gop = 50});
    struct Case {
        std::string name;
        SessionModel model;
        double bound = 0.1;  // passed over at most, beyond the ideal
    };
    const std::vector<Case> cases = {
        {"1.15x, gop 50, undrawn 0.5", {.cameras = sixteen, .load = 1.15}, 0.05},
        {"1.15x, gop 50, undrawn 0.95", {.cameras = sixteen, .load = 1.15, .undrawnShare = 0.95}},
        {"2x, gop 50, undrawn 1", {.cameras = sixteen, .load = 2, .undrawnShare = 1}},
        {"2x, gop 12, undrawn 1",
         {.cameras = sameCameras(16, {.gop = 12}), .load = 2, .undrawnShare = 1}},
        {"2x, all key, undrawn 0.9",
         {.cameras = sameCameras(16, {.gop = 1}), .load = 2, .undrawnShare = 0.9}},
        {"2x, gops 12 and 250, undrawn 1", {.cameras = mixedGops, .load = 2, .undrawnShare = 1}},
        {"2x, mixed rates, undrawn 1", {.cameras = mixedRates, .load = 2, .undrawnShare = 1}},
        {"2x, one key picture only, undrawn 1",
         {.cameras = sameCameras(16, {.gop = 0}), .load = 2, .undrawnShare = 1},
         1.0},
        {"2x, one camera 16 times the cost, undrawn 1",
         {.cameras = oneSlow, .load = 2, .undrawnShare = 1}},
        {"2x, one channel, gop 50, undrawn 1",
         {.cameras = sameCameras(1, {}), .load = 2, .undrawnShare = 1}},
        {"1.15x, gop 50, undrawn 1", {.cameras = sixteen, .load = 1.15, .undrawnShare = 1}, 0.05},
        {"3x, gop 50, undrawn 1", {.cameras = sixteen, .load = 3, .undrawnShare = 1}},
        {"2x, 16 channels, jitter 0.3, undrawn 1",
         {.cameras = sixteen, .load = 2, .undrawnShare = 1, .jitter = 0.3}},
        {"2x, 16 channels, bunches 0.5, undrawn 1",
         {.cameras = sixteen, .load = 2, .undrawnShare = 1, .bunch = 0.5}},
        {"2x, 16 channels, stalls 1.5 s every 10 s, undrawn 1",
         {.cameras = sixteen,
          .load = 2,
          .undrawnShare = 1,
          .stalls = {{10, 11.5}, {20, 21.5}, {30, 31.5}, {40, 41.5}, {50, 51.5}, {60, 61.5}}}},
        {"2x, 4 decoding threads, undrawn 1",
         {.cameras = sixteen, .load = 2, .threads = 4, .undrawnShare = 1}},
        {"2x, 4 decoding threads, undrawn 0.9",
         {.cameras = sixteen, .load = 2, .threads = 4, .undrawnShare = 0.9}},
        {"2x, 16 channels, jitter 0.3 bunches 0.5, undrawn 1",
         {.cameras = sixteen, .load = 2, .undrawnShare = 1, .jitter = 0.3, .bunch = 0.5}},
    };
    for (Case c : cases) {
        SessionModel off = c.model;
        off.limit = 0ms;
        c.model.run(120);
        off.run(120);
        const double undrawnLoad = c.model.load * c.model.undrawnShare;
        const double ideal = std::max(0.0, 1 - 1 / undrawnLoad);
        const double passed = double(c.model.passedOver) / c.model.records;
        reportFigures("%-50s ideal %.3f | on: %s | off: p99 %.2f s", c.name.c_str(), ideal,
                      c.model.figures().c_str(), off.p99());
        // A backlog the network delivers at once after a stall arrives as late as the stall
        // was long: the session counts it from there, not as its own lag.
        double stall = 0;
        for (const auto& [from, to] : c.model.stalls) stall = std::max(stall, to - from);
        EXPECT_LT(c.model.p99BehindArrival(), 2.0 + stall) << c.name;
        EXPECT_LT(c.model.p99(), 2.0 + c.model.jitter + c.model.bunch + stall) << c.name;
        EXPECT_LT(c.model.p99(), off.p99()) << c.name << ": the rule off falls further behind";
        EXPECT_LE(passed, ideal + c.bound) << c.name;
    }
}
}  // namespace
}  // namespace nvr::live
