// How far behind the recorder the session is, whether that is growing, and what it does about
// it.
//
// How far behind: each channel's stream time S (the sum of its frames' steps, StreamClock,
// over the stream's rate: 1 for a recorder, whose encoders stamp the time the camera took the
// picture, and over the channel's own stamp ratio, below) is set against the session's clock
// when the session handles a record (decodes or passes it over): offset = now - S. The channel
// is offset - base behind. The base is set by the first record the channel handles after the
// session waited for the stream (having read everything that came, the session was caught up:
// whatever lateness the records bring from the network is not the session's to mend, and a
// camera that was quiet for a while starts afresh); until the next wait it follows the least
// offset seen, and a recorder's clock that runs slower than the session's by up to
// kClockDrift. A channel opened while the session is behind starts as far behind as the
// others. The session's lag is the upper median of its channels' (a camera with few pictures
// or one opened late does not decide alone, and up to half of them with stamps running fast
// cannot hide it).
//
// A channel's stamp ratio: stamps that do not run with the wall clock (an encoder set to 30
// fps on a camera sending 25, stamps of a fixed frame rate on a slower camera) would make a
// channel look ahead or behind while busy. Between two waits of the session at least
// kRatioWindow apart the channel's records were handled as they came, so its stamps should
// advance as much as wall time did between its last records before each wait. When two such
// windows in a row agree with each other on a ratio more than kRatioTolerance away from the
// one in use, the channel's stream time is scaled by it; a single window that disagrees (a
// camera quiet for a while) changes nothing. Real-time stamps stay at ratio 1.
//
// Whether that is growing: from the last time the session waited for the stream, E is the
// wall time elapsed and H the stream time handled (the lower median over the channels); E - H
// is what the lag grew while the session was busy. Summed over the busy periods of the last
// kGrowthWindow, it is positive when the session falls behind, and negative when it catches up
// after the stream stalled (a stall itself, spent waiting, adds nothing).
//
// Remedies, with hysteresis: once the lag is above the limit and growing, the session decodes
// most pictures without drawing them; above 1.5 times the limit and still growing, it passes
// records over. Passing over ends once the lag is under the limit, both under half of it; the
// session catching up (a wait re-sets the bases) brings the lag down at once, whatever level
// it was stuck at. A limit of 0 turns the rule off.
//
// A stream whose stamps run faster than its records come (or a majority of channels whose
// stamps do), in a session that never waits, never looks behind by them. A busy period can
// catch up at most what came since the last one began (the wait between them, and the last
// one's records that came after each channel's last record in it): a catch-up after a stall of
// d seconds claims d beyond the time it lasts. A busy period whose stamps claim more than that
// plus kClaimSlack (bunches, jitter) cannot be a catch-up; once it has lasted kLongBusy it
// counts as behind by how long it has lasted, and growing. A session that keeps up with many
// records a second may find the stream waiting for it each time it reads, so that its busy
// periods last seconds, and stamps too fast are only judged at its waits: before kLongBusy the
// stamps are taken as they are.
//
// Contract: used by the session thread only.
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
    void setStreamRate(double rate) { rate_ = rate > 0.0 ? rate : 1.0; }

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
    double rate_ = 1.0;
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
