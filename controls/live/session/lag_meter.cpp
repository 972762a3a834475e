#include "controls/live/session/lag_meter.h"

#include <algorithm>
#include <cmath>

namespace nvr::live {

namespace {

// The lower (or upper) median of what `value` gives for the channels `counts` picks.
template <typename Counts, typename Value>
double channelMedian(const std::array<LagMeter::ChannelState, LagMeter::kChannels>& channels,
                     bool upper, Counts counts, Value value) {
    std::array<double, LagMeter::kChannels> values{};
    int n = 0;
    for (const auto& c : channels)
        if (counts(c)) values[n++] = value(c);
    if (n == 0) return 0.0;
    auto middle = values.begin() + (upper ? n / 2 : (n - 1) / 2);
    std::nth_element(values.begin(), middle, values.begin() + n);
    return *middle;
}

}  // namespace

LagMeter::Remedy LagMeter::remedy(Clock::time_point now, Clock::time_point waited) {
    if (waited != busySince_) {
        // The busy period ended with the last record handled before the wait.
        if (lastHandled_ > busySince_) pastGrowth_ += busyGrowth();
        // What this busy period may catch up: what came since the last one began (a channel's
        // first record in it advances its stream from its last record in the last one). Before
        // the first record, nothing was held back.
        waitedFor_ = lastHandled_ == Clock::time_point{}
                         ? 0.0
                         : std::chrono::duration<double>(waited - busySince_).count();
        busySince_ = waited;
        lastHandled_ = waited;
        for (auto& c : channels_) {
            c.busyHandled = 0.0;
            c.busy = false;
            if (!c.active) continue;
            c.anchor = true;
            measureRatio(c);
        }
    }
    if (limit_.count() <= 0) return Remedy::None;
    const double limit = std::chrono::duration<double>(limit_).count();
    // Stamps that claim more than the wait before this busy period could have held back run
    // fast: the session is as far behind as the busy period is long.
    const double busyLasted = std::chrono::duration<double>(now - busySince_).count();
    const bool claimsTooMuch = busyLasted > std::chrono::duration<double>(kLongBusy).count() &&
                               -busyGrowth() > waitedFor_ + kClaimSlack;
    const double busyFor = claimsTooMuch ? busyLasted : 0.0;
    const double lag = std::max(lagSeconds(), busyFor);
    const bool growing = growthSeconds(now) > kGrowthMargin || claimsTooMuch;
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
    const double step = stepSeconds / c.ratio;
    c.stream += step;
    c.stamped += stepSeconds;
    const double offset = seconds(now) - c.stream;
    if (!c.active) {
        // As far behind as the others.
        c.base = offset - lagSeconds();
        c.active = true;
        c.windowFrom = now;
    } else if (c.anchor) {
        c.base = offset;
        c.anchor = false;
    } else {
        const double since = std::chrono::duration<double>(now - c.seen).count();
        c.base = std::min(c.base + kClockDrift * since, offset);
    }
    c.lag = offset - c.base;
    c.seen = now;
    c.busyHandled += step;
    c.busy = true;
    lastHandled_ = now;
}

void LagMeter::forget(int channel) {
    if (channel < 0 || channel >= kChannels) return;
    channels_[channel] = ChannelState{};
}

double LagMeter::lagSeconds() const {
    return channelMedian(
        channels_, true, [](const ChannelState& c) { return c.active; },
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

double LagMeter::stampRatio(int channel) const {
    if (channel < 0 || channel >= kChannels) return 1.0;
    return channels_[channel].ratio;
}

void LagMeter::measureRatio(ChannelState& c) const {
    const double wall = std::chrono::duration<double>(c.seen - c.windowFrom).count();
    if (wall < std::chrono::duration<double>(kRatioWindow).count()) return;
    const double ratio = (c.stamped - c.windowStamped) / wall;
    c.windowFrom = c.seen;
    c.windowStamped = c.stamped;
    auto agree = [](double a, double b) { return std::abs(a - b) <= kRatioTolerance * b; };
    if (ratio <= 0.0 || agree(ratio, c.ratio)) {
        c.disagreed = 0.0;
    } else if (c.disagreed > 0.0 && agree(ratio, c.disagreed)) {
        c.ratio = 0.5 * (ratio + c.disagreed);
        c.disagreed = 0.0;
    } else {
        c.disagreed = ratio;
    }
}

double LagMeter::seconds(Clock::time_point t) const {
    return std::chrono::duration<double>(t.time_since_epoch()).count();
}

double LagMeter::busyGrowth() const {
    const double elapsed = std::chrono::duration<double>(lastHandled_ - busySince_).count();
    return elapsed - busyHandled();
}

double LagMeter::busyHandled() const {
    return channelMedian(
        channels_, false, [](const ChannelState& c) { return c.busy; },
        [](const ChannelState& c) { return c.busyHandled; });
}

}  // namespace nvr::live
