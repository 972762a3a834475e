#include "controls/live/session/lag_meter.h"

#include <algorithm>

namespace nvr::live {

namespace {

// The lower median of what `value` gives for the channels `counts` picks.
template <typename Counts, typename Value>
double channelMedian(const std::array<LagMeter::ChannelState, LagMeter::kChannels>& channels,
                     Counts counts, Value value) {
    std::array<double, LagMeter::kChannels> values{};
    int n = 0;
    for (const auto& c : channels)
        if (counts(c)) values[n++] = value(c);
    if (n == 0) return 0.0;
    auto middle = values.begin() + (n - 1) / 2;
    std::nth_element(values.begin(), middle, values.begin() + n);
    return *middle;
}

}  // namespace

LagMeter::Remedy LagMeter::remedy(Clock::time_point now, Clock::time_point waited) {
    if (waited != busySince_) {
        // The busy period ended with the last record handled before the wait.
        if (lastHandled_ > busySince_) pastGrowth_ += busyGrowth();
        busySince_ = waited;
        lastHandled_ = waited;
        for (auto& c : channels_) {
            c.busyHandled = 0.0;
            c.busy = false;
        }
    }
    if (limit_.count() <= 0) return Remedy::None;
    const double limit = std::chrono::duration<double>(limit_).count();
    // Stamps that claim more than the bound's backlog in a busy period longer than the bound.
    const double bound = std::chrono::duration<double>(kBusyBound).count();
    const double beyondBound = -busyGrowth() > bound
                                   ? std::chrono::duration<double>(now - busySince_).count() - bound
                                   : 0.0;
    const double lag = std::max(lagSeconds(), beyondBound);
    const bool growing = growthSeconds(now) > kGrowthMargin || beyondBound > 0.0;
    if (lag < 0.5 * limit) {
        remedy_ = Remedy::None;
    } else if (lag > 1.5 * limit && growing) {
        remedy_ = Remedy::PassOver;
    } else if (lag > limit && growing) {
        remedy_ = std::max(remedy_, Remedy::DecodeUndrawn);
    } else if (lag < limit && remedy_ == Remedy::PassOver) {
        remedy_ = Remedy::DecodeUndrawn;
    }
    return remedy_;
}

void LagMeter::handled(int channel, double stepSeconds, Clock::time_point now) {
    if (channel < 0 || channel >= kChannels) return;
    ChannelState& c = channels_[channel];
    c.stream += stepSeconds;
    const double offset = seconds(now) - c.stream / rate_;
    if (!c.active) {
        // As far behind as the others.
        c.base = offset - lagSeconds();
        c.active = true;
    } else {
        const double since = std::chrono::duration<double>(now - c.seen).count();
        c.base = std::min(c.base + kClockDrift * since, offset);
    }
    c.lag = offset - c.base;
    c.seen = now;
    c.busyHandled += stepSeconds;
    c.busy = true;
    lastHandled_ = now;
}

void LagMeter::forget(int channel) {
    if (channel < 0 || channel >= kChannels) return;
    channels_[channel] = ChannelState{};
}

double LagMeter::lagSeconds() const {
    return channelMedian(
        channels_, [](const ChannelState& c) { return c.active; },
        [](const ChannelState& c) { return c.lag; });
}

double LagMeter::growthSeconds(Clock::time_point now) {
    const double total = pastGrowth_ + busyGrowth();
    const int newest = (nextSample_ + kSamples - 1) % kSamples;
    if (sampleCount_ == 0 || now - samples_[newest].at >= kSampleEvery) {
        samples_[nextSample_] = {now, total};
        nextSample_ = (nextSample_ + 1) % kSamples;
        sampleCount_ = std::min(sampleCount_ + 1, kSamples);
    }
    // The oldest sample within the window.
    double from = total;
    for (int i = 0; i < sampleCount_; ++i) {
        const Sample& s = samples_[(nextSample_ + kSamples - sampleCount_ + i) % kSamples];
        if (now - s.at <= kGrowthWindow) {
            from = s.growth;
            break;
        }
    }
    return total - from;
}

double LagMeter::seconds(Clock::time_point t) const {
    return std::chrono::duration<double>(t.time_since_epoch()).count();
}

double LagMeter::busyGrowth() const {
    const double elapsed = std::chrono::duration<double>(lastHandled_ - busySince_).count();
    return elapsed - busyHandled() / rate_;
}

double LagMeter::busyHandled() const {
    return channelMedian(
        channels_, [](const ChannelState& c) { return c.busy; },
        [](const ChannelState& c) { return c.busyHandled; });
}

}  // namespace nvr::live
