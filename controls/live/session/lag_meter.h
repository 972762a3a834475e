// How far behind the recorder the session is, whether that is growing, and what it does about
// it.
//
// How far behind: each channel's stream time S (the sum of its frames' steps, StreamClock, over
// the stream's rate: 1 for a recorder, whose encoders stamp the time the camera took the
// picture) is set against the session's clock when the session handles a record (decodes or
// passes it over): offset = now - S. The least offset seen is the channel's base (a record
// handled as soon as it was taken, to within the network's delay); the channel is
// offset - base behind. A channel opened while the session is behind starts as far behind as
// the others. The base follows a recorder's clock that runs slower than the session's by
// up to kClockDrift. The session's lag is the median of its channels' (a camera with few
// pictures or one opened late does not decide alone).
//
// Whether that is growing: from the last time the session waited for the stream (it had read
// everything that came), E is the wall time elapsed and H the stream time handled (the median
// over the channels); E - H is what the lag grew while the session was busy. Summed over the
// busy periods of the last kGrowthWindow, it is positive when the session falls behind, and
// negative when it catches up after the stream stalled (a stall itself, spent waiting, adds
// nothing, however far behind the records come after it). A wait does not tell that the session
// is caught up: a recorder that sends in bunches makes the session wait now and then while it
// holds records back.
//
// Remedies, with hysteresis: once the lag is above the limit and growing, the session decodes
// most pictures without drawing them; above 1.5 times the limit and still growing, it passes
// records over. Passing over ends once the lag is under the limit, both under half of it.
// A limit of 0 turns the rule off.
//
// A stream whose stamps run faster than its records come never looks behind by them: a busy
// period longer than kBusyBound in which the stamps claim more than kBusyBound beyond the time
// it lasted counts as behind by what it lasted beyond the bound (and growing). A real
// catch-up claims the length of the stall before it, and lasts d * p / (1 - p) after a stall
// of d seconds at a load p: neither reaches 30 s but after a network silent for half a minute.
//
// Contract: used by the session thread only.
#pragma once

#include <array>
#include <chrono>

namespace nvr::live {

class LagMeter {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds kBusyBound{30};
    static constexpr std::chrono::seconds kGrowthWindow{4};
    // Growth over the window that counts as growing (jitter of the bunches stays below it).
    static constexpr double kGrowthMargin = 0.05;
    static constexpr double kClockDrift = 1e-4;  // seconds a second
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
    // `seconds`.
    void handled(int channel, double seconds, Clock::time_point now);
    // The channel was closed: it no longer counts (played again, it starts afresh).
    void forget(int channel);
    // How far behind the session is, in seconds (the median of its channels).
    double lagSeconds() const;
    // What the lag grew while the session was busy over the last kGrowthWindow, at `now`.
    double growthSeconds(Clock::time_point now);

    // What the meter keeps of a channel.
    struct ChannelState {
        bool active = false;
        double stream = 0.0;  // S, seconds
        double base = 0.0;
        double lag = 0.0;
        double busyHandled = 0.0;  // stream seconds handled in this busy period
        bool busy = false;         // handled a record in this busy period
        Clock::time_point seen{};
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

    std::chrono::milliseconds limit_{1000};
    double rate_ = 1.0;
    std::array<ChannelState, kChannels> channels_{};
    Clock::time_point busySince_{};
    Clock::time_point lastHandled_{};
    double pastGrowth_ = 0.0;  // of the busy periods before this one
    std::array<Sample, kSamples> samples_{};
    int sampleCount_ = 0;
    int nextSample_ = 0;
    Remedy remedy_ = Remedy::None;
};

}  // namespace nvr::live
