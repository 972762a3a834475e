// PlaybackHold over the pacing core: taking it ends the timer chain and leaves the speed alone;
// letting it go asks for the resume only when playback was running, and not when the command
// reopened the panes itself.
#include "forms/playback/playback_hold.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

using namespace reeldesk;

namespace {

class StillClock : public PacingClock {
public:
    std::uint32_t tickCount() override { return 5000; }
};

// Timers that never fire: only what is pending is seen.
class CountingTimer : public PacingTimer {
public:
    unsigned set(unsigned, unsigned, PanePacer&) override { return ++lastId, pending = lastId; }
    void kill(unsigned id) override {
        if (id == pending) pending = 0;
    }
    void restartPeriod(unsigned) override {}
    unsigned lastId = 0, pending = 0;
};

struct HoldCase {
    std::string name;
    int state;
    bool running;   // the timer chain runs when the hold is taken
    bool handOver;  // the command reopens the panes
    bool wasPlaying;
    bool resumeAsked;
};

void PrintTo(const HoldCase& c, std::ostream* os) { *os << c.name; }

class PlaybackHoldTest : public ::testing::TestWithParam<HoldCase> {};

TEST_P(PlaybackHoldTest, GivesBackWhatItFound) {
    const HoldCase& c = GetParam();
    StillClock clock;
    CountingTimer timer;
    int resumes = 0;
    PanePacer pacer(clock, timer, PacerHooks{}, 1);
    pacer.setSpeed(2.0);
    pacer.setPlaybackState(c.state);
    if (c.running) pacer.resume();
    {
        PlaybackHold hold(pacer, [&] { ++resumes; });
        EXPECT_TRUE(pacer.suspended());
        EXPECT_EQ(timer.pending, 0u) << "the timer chain goes on under the hold";
        EXPECT_EQ(hold.wasPlaying(), c.wasPlaying);
        if (c.handOver) hold.handOver();
        EXPECT_EQ(resumes, 0) << "asked for the resume while holding";
    }
    EXPECT_EQ(resumes, c.resumeAsked ? 1 : 0);
    EXPECT_DOUBLE_EQ(pacer.speed(), 2.0) << "the hold changed the speed";
}

INSTANTIATE_TEST_SUITE_P(
    States, PlaybackHoldTest,
    ::testing::Values(
        HoldCase{"Playing", PLAYBACKSTATE_PLAY, true, false, true, true},
        HoldCase{"PlayingPanesReopened", PLAYBACKSTATE_PLAY, true, true, true, false},
        HoldCase{"PlayStateStillBuffering", PLAYBACKSTATE_PLAY, false, false, false, false},
        HoldCase{"Paused", PLAYBACKSTATE_PAUSE, false, false, false, false},
        HoldCase{"Stopped", PLAYBACKSTATE_STOP, false, false, false, false},
        HoldCase{"WaitingForPanes", PLAYBACKSTATE_RESUME, false, false, false, false}),
    [](const ::testing::TestParamInfo<HoldCase>& info) { return info.param.name; });

}  // namespace
