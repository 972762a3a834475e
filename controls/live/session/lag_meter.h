// The lag meter: how far behind the recorder the live session is, whether that grows, and
// which remedy that calls for. LagRule (lag_rule.h) feeds it each video record and acts on its
// remedy.
//
// The rule. A channel is as far behind as the wall time it handles a record at, less the
// stream time its encoder stamped (StreamClock), against a base taken when the session last
// waited for the stream: whatever lateness the network brings is not the session's to mend,
// and catching up after a stall is never falling behind. The session is as far behind as the
// upper median of its channels. Only when that lag is above the limit and has grown over the
// last few seconds of busy work is the remedy DecodeUndrawn; only above 1.5 times the limit
// and still growing is it PassOver; below half the limit it is None again. A limit of 0 turns
// the remedies off.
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
//
// Not bounded: stamps faster than real time (15-fps stamps on 25 pictures a second) in a session
// overloaded from its first record, where what it handles claims about as much stream time as
// passes: the lag reads small while the session falls further behind (drawing fewer pictures,
// it falls behind more slowly than with the rule off).
//
// Contract: not thread-safe; the session calls it on one thread at a time, through LagRule.
#pragma once

#include <array>
#include <chrono>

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

}  // namespace nvr::live
