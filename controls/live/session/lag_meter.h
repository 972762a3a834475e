// The lag rule: how far behind the recorder the live session is, whether that grows, and what
// it does with each video record about it.
//
// The rule. A channel is as far behind as the wall time it handles a record at, less the
// stream time its encoder stamped (StreamClock), against a base taken when the session last
// waited for the stream: whatever lateness the network brings is not the session's to mend,
// and catching up after a stall is never falling behind. The session is as far behind as the
// upper median of its channels. Only when that lag is above the limit and has grown over the
// last few seconds of busy work does the session draw fewer pictures (it still decodes each
// one, so the chain of predicted pictures stays whole); only above 1.5 times the limit and
// still growing does it pass records over, each channel up to its next key picture. A
// channel that passed a record over holds its last picture, waiting, until it decodes a key
// picture; once the session has caught up, a waiting channel whose next key picture is more
// than kLongestKeyWait off (or never comes) is played again, which a recorder starts with a
// key picture. A limit of 0 turns the rule off.
//
// Call order, per video record of a played channel, on one thread at a time:
//   1. LagRule::decide(channel, frame, now, waited): LagMeter::remedy (at `now`, from the last
//      wait) is read first, then the frame advances the channel's StreamClock (with the wall
//      gap to its last record when the session waited in between), then LagMeter::handled;
//      the answer is Draw, DecodeUndrawn or PassOver, and whether to play the channel again.
//   2. Draw: decode into a picture and LagRule::drawn(channel, now); LagRule::failed(channel)
//      before the channel's next decide when that decode failed. DecodeUndrawn: decode only
//      (nothing to tell). PassOver: nothing is decoded; with playAgain, ask the recorder to
//      play the channel again (control/play with its handler), then LagRule::playAgainAccepted
//      when it answered yes, LagRule::playAgainFailed when it refused or the request failed
//      (the channel is not asked again before either).
//   3. LagRule::restart(channel) when the channel is closed or played afresh.
//
// The numbers and what each guards against:
//   limit (setLimit), 1 s: pictures shown further behind the recorder than this.
//   1.5 x limit: passing records over while drawing fewer pictures still catches up.
//   0.5 x limit: remedies switched on and off at every record (hysteresis).
//   kGrowthWindow 4 s, kGrowthMargin 0.05 s: a remedy for a lag that no longer grows (jitter,
//     bunches of records).
//   kClockDrift 1e-4 s a second: a recorder clock a little slower than the session's read as
//     a lag.
//   kRatioWindow 5 s, kRatioTolerance 10 %: stamps of one rate on a camera of another (30-fps
//     stamps on 25 pictures a second) read as a lag or a lead.
//   kLongBusy 30 s, kClaimSlack 1 s: stamps faster than their records hiding a lag in a
//     session that never waits.
//   LagRule::kUndrawnDrawEvery 250 ms: a pane standing still while fewer pictures are drawn.
//   LagRule::kDenseKeySeconds 0.25 s: a stream of key pictures only, which passing over up to
//     a key picture could not bound.
//   LagRule::kLongestKeyWait 1 s: a pane frozen after an overload until a key picture far off
//     (or never, or overdue by more than this) comes.
//   LagRule::kPlayAgainRetry 3 s, kPlayAgainAttempts 10, kPlayAgainSlowdown 10: a recorder
//     that refuses to play a channel again asked at every record (or every 3 s for as long as
//     it refuses), or a pane left waiting for good after a refusal or after a play-again the
//     recorder answered without restarting the channel.
//   StreamClock::kLongestStep 2 s, kWallAgreement 25 %: a stamp that jumps (garbage, an
//     encoder started again) read as seconds of stream.
//
// Contract: not thread-safe; the session calls it on one thread at a time. The figures and
// the reasoning behind these numbers are in controls/live/session/README.md.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>

#include "controls/live/session/stream_clock.h"

namespace nvr::live {

class LagMeter {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr double kClaimSlack = 1.0;  // seconds
    static constexpr std::chrono::seconds kLongBusy{30};
    static constexpr std::chrono::seconds kGrowthWindow{4};
    // Growth over the window that counts as growing (jitter of the bunches stays below it).
    static constexpr double kGrowthMargin = 0.05;
    static constexpr double kClockDrift = 1e-4;  // seconds a second
    static constexpr std::chrono::seconds kRatioWindow{5};
    static constexpr double kRatioTolerance = 0.1;
    static constexpr int kChannels = 16;

    enum class Remedy {
        None,           // decode and draw every record
        DecodeUndrawn,  // decode every record, draw few
        PassOver,       // pass records over up to a key picture
    };

    void setLimit(std::chrono::milliseconds limit) { limit_ = limit; }

    // What to do with the next record, at `now`; `waited` is when the session last waited for
    // the stream (a later one than before starts a new busy period).
    Remedy remedy(Clock::time_point now, Clock::time_point waited);
    // A record of the channel was handled at `now`; it advanced the channel's stream by
    // `seconds` as stamped.
    void handled(int channel, double seconds, Clock::time_point now);
    // The channel was closed: it no longer counts (played again, it starts afresh).
    void forget(int channel);
    // How far behind the session is, in seconds (the upper median of its channels).
    double lagSeconds() const;
    // What the lag grew while the session was busy over the last kGrowthWindow, at `now`.
    double growthSeconds(Clock::time_point now);
    // The channel's stamped stream seconds per wall second in use (1: real time).
    double stampRatio(int channel) const;

    // What the meter keeps of a channel.
    struct ChannelState {
        bool active = false;
        bool anchor = false;  // the next record sets the base (the session waited)
        double stream = 0.0;  // S, seconds
        double base = 0.0;
        double lag = 0.0;
        double busyHandled = 0.0;  // stream seconds handled in this busy period
        bool busy = false;         // handled a record in this busy period
        Clock::time_point seen{};
        // The stamp ratio: in use, the window's start (stamped seconds and when), and a
        // window's ratio that disagreed with it (0: none).
        double ratio = 1.0;
        double stamped = 0.0;
        double windowStamped = 0.0;
        Clock::time_point windowFrom{};
        double disagreed = 0.0;
    };

private:
    struct Sample {
        Clock::time_point at{};
        double growth = 0.0;
    };
    static constexpr int kSamples = 64;
    static constexpr std::chrono::milliseconds kSampleEvery{100};

    double seconds(Clock::time_point t) const;
    double busyGrowth() const;  // E - H of this busy period
    double busyHandled() const;
    // The session waited: each channel's stamps against wall time since the last window.
    void measureRatio(ChannelState& c) const;

    std::chrono::milliseconds limit_{1000};
    std::array<ChannelState, kChannels> channels_{};
    Clock::time_point busySince_{};
    Clock::time_point lastHandled_{};
    double pastGrowth_ = 0.0;  // of the busy periods before this one
    double waitedFor_ = 0.0;   // seconds from the last busy period's start to this one's
    std::array<Sample, kSamples> samples_{};
    int sampleCount_ = 0;
    int nextSample_ = 0;
    Remedy remedy_ = Remedy::None;
};

// The per-record decision of the rule (see the call order above): the wall gap, the stream
// clock, the meter, passing over up to a key picture, drawing or decoding only. One object per
// session; the session and the rule's simulations both run it.
class LagRule {
public:
    using Clock = LagMeter::Clock;
    static constexpr int kChannels = LagMeter::kChannels;
    static constexpr std::chrono::milliseconds kUndrawnDrawEvery{250};
    static constexpr double kDenseKeySeconds = 0.25;
    // Once the session has caught up, a waiting channel whose next key picture is further off
    // than this (or not known: a camera that sends one key picture) is played again: a
    // recorder starts a played channel with a key picture.
    static constexpr double kLongestKeyWait = 1.0;
    // A play-again refused (or failed) is asked again after this pause (by default; the
    // session's pause between attempts) while the channel waits for a key picture; after
    // kPlayAgainAttempts attempts in one wait, after kPlayAgainSlowdown times the pause.
    static constexpr std::chrono::milliseconds kPlayAgainRetry{3000};
    static constexpr int kPlayAgainAttempts = 10;
    static constexpr int kPlayAgainSlowdown = 10;

    enum class Action {
        Draw,           // decode into a picture and show it
        DecodeUndrawn,  // decode only, to keep the chain of predicted pictures whole
        PassOver,       // neither: the channel waits for its next key picture
    };
    struct Decision {
        Action action = Action::Draw;
        bool key = false;  // the frame's first VOP is intra coded
        // The overload has ended and the channel waits for a key picture far off (or one
        // overdue): play it again (again after the pause while refused or while no key
        // picture comes; the records before the new key picture are still passed over).
        bool playAgain = false;
    };

    void setLimit(std::chrono::milliseconds limit) { meter_.setLimit(limit); }
    void setPlayAgainRetry(std::chrono::milliseconds pause) { playAgainRetry_ = pause; }

    // A video record of the channel (its MPEG-4 frame), handled at `now`; `waited` is when the
    // session last waited for the stream.
    Decision decide(int channel, const unsigned char* frame, std::size_t length,
                    Clock::time_point now, Clock::time_point waited);
    // The channel's picture decided at `now` is decoded and shown.
    void drawn(int channel, Clock::time_point now);
    // ... but its decode failed: the channel draws its next picture as one that waits.
    void failed(int channel);
    // The recorder refused to play the channel again, or the request failed, at `now`: no key
    // picture of a restart comes, and the channel is played again after the retry pause (or,
    // after kPlayAgainAttempts, a longer one) if it still waits then.
    void playAgainFailed(int channel, Clock::time_point now);
    // The recorder answered yes at `now`: the channel is asked again after the retry pause if
    // no key picture has come by then (a recorder that did not restart it).
    void playAgainAccepted(int channel, Clock::time_point now);
    // The channel was closed or is played afresh: its clock, its place in the meter and its
    // waiting start again.
    void restart(int channel);
    // The channel passes records over up to its next key picture.
    bool waiting(int channel) const;

    const LagMeter& meter() const { return meter_; }

private:
    // The pause after the attempt numbered `attempts` in a wait.
    std::chrono::milliseconds playAgainPause(int attempts) const;

    struct Channel {
        StreamClock clock;
        Clock::time_point lastRecord{};  // when its last record was handled
        // Stream time since the last key picture, and between the last two.
        double sinceKey = 0.0;
        double keyGap = 1e9;  // unknown until a second key picture
        bool keySeen = false;
        bool skipToKey = false;
        // Play-again asked in this wait for a key picture, and not refused: the next key
        // picture is taken for the recorder's restart.
        bool playAgainAsked = false;
        int playAgainAttempts = 0;  // in this wait
        // The pause after an answer (none before the answer to the request asked).
        Clock::time_point playAgainAfter{};
        bool playing = false;  // drew a picture since it was played or last passed over
        Clock::time_point lastDrawn{};
    };

    LagMeter meter_;
    std::array<Channel, kChannels> channels_{};
    std::chrono::milliseconds playAgainRetry_ = kPlayAgainRetry;
};

}  // namespace nvr::live
