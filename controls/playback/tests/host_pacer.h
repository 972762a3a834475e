// A host that paces its panes the way the remote playback form does: it answers every report of a
// shown frame with a hold, keeps each pane's next frame time, and one one-shot multimedia timer
// calls Test on the panes whose frame is due, on the timer's thread. Frame times of all panes are
// aligned on their first frames, so panes opened at different moments play in step.
// It also keeps, per pane, how late each frame was shown against the schedule. A host may play
// slower than the recording (slowdown 2 gives each frame twice its time), so that a test of what
// the panes do stays apart from whether a busy machine keeps up with the recording's pace.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <vector>

#include "controls/playback/player_engine.h"
#include "platform/timer/mm_timer.h"

namespace tapedeck5::testing {

// Lateness of shown frames in a histogram of fixed size, so that its memory does not grow with the
// run: 0.01 ms bins from -10 ms to 1000 ms (the edge bins take what lies beyond), the worst kept
// exactly.
class LatenessHistogram {
public:
    void add(double ms) {
        worst_ = count_ == 0 ? ms : std::max(worst_, ms);
        ++count_;
        const double at = std::floor((ms - kLowMs) / kBinMs);
        ++bins_[static_cast<std::size_t>(std::clamp(at, 0.0, static_cast<double>(kBins - 1)))];
    }
    // The upper edge of the bin holding the q-quantile; the worst for q = 1.
    double quantile(double q) const {
        if (count_ == 0) return 0;
        if (q >= 1) return worst_;
        const auto rank = static_cast<std::uint64_t>(q * static_cast<double>(count_ - 1)) + 1;
        std::uint64_t seen = 0;
        for (std::size_t i = 0; i < kBins; ++i) {
            seen += bins_[i];
            if (seen >= rank) return std::min(kLowMs + static_cast<double>(i + 1) * kBinMs, worst_);
        }
        return worst_;
    }

private:
    static constexpr double kLowMs = -10.0;
    static constexpr double kBinMs = 0.01;
    static constexpr std::size_t kBins = 101000;
    std::vector<std::uint32_t> bins_ = std::vector<std::uint32_t>(kBins);
    std::uint64_t count_ = 0;
    double worst_ = 0;
};

class HostPacer {
public:
    explicit HostPacer(std::vector<PlaybackEngine*> panes, double slowdown = 1)
        : panes_(std::move(panes)),
          slowdown_(slowdown),
          frameTime_(panes_.size(), 0),
          due_(panes_.size(), false),
          shown_(panes_.size(), 0) {}
    ~HostPacer() { stop(); }

    // The pane's answer to OnReadyToPlay (on the reporting thread).
    void report(std::size_t pane, int count, int time, LONG* cont) {
        std::lock_guard hold(lock_);
        frameTime_[pane] = time;
        if (count == 0) return;
        *cont = 0;
        ++shown_[pane];
        if (running_) {
            // How late the frame shown just now came against the schedule. A pane's first frame
            // after the start comes from its own 1 ms timer (Test in state 4 starts it playing),
            // not from this host's schedule, so it is not counted.
            double now = elapsedMs();
            double due = (static_cast<double>(shownTime_[pane]) - base_) * slowdown_ + startMs_;
            // A frame whose due time was not known (the pane had reported no next frame) is
            // not counted either.
            if (shown_[pane] > 1 && shownTime_[pane] != 0) late_.add(now - due);
            shownTime_[pane] = time;
        }
    }

    // Starts pacing once every pane has a first frame time: Test on all panes at once.
    void start() {
        {
            std::lock_guard hold(lock_);
            running_ = true;
            shownTime_.assign(frameTime_.begin(), frameTime_.end());
            base_ = *std::min_element(frameTime_.begin(), frameTime_.end());
            clock0_ = std::chrono::steady_clock::now();
            startMs_ = 0;
            lastFrameTime_ = 0;
            for (auto&& d : due_) d = true;
        }
        timer_ = timeSetEvent(1, 1, &tick, reinterpret_cast<DWORD_PTR>(this), TIME_ONESHOT);
    }
    void stop() {
        stopping_ = true;
        if (UINT t = timer_.exchange(0)) timeKillEvent(t);
    }

    int shown(std::size_t pane) {
        std::lock_guard hold(lock_);
        return shown_[pane];
    }
    // Lateness of the shown frames in ms, all panes: the fraction q of them came at most this late
    // (to 0.01 ms; the worst exactly for q = 1).
    double lateness(double q) {
        std::lock_guard hold(lock_);
        return late_.quantile(q);
    }
    int ticks() const { return ticks_.load(); }

private:
    double elapsedMs() const {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - clock0_)
            .count();
    }

    static void tick(UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
        reinterpret_cast<HostPacer*>(user)->onTick();
    }

    void onTick() {
        if (stopping_) return;
        ++ticks_;
        std::vector<bool> due;
        {
            std::lock_guard hold(lock_);
            due = due_;
            std::fill(due_.begin(), due_.end(), false);
        }
        for (std::size_t i = 0; i < panes_.size(); ++i) {
            if (due[i]) panes_[i]->Test();
        }
        schedule();
    }

    void schedule() {
        std::lock_guard hold(lock_);
        if (stopping_) return;
        std::int32_t earliest = INT32_MAX;
        for (auto t : frameTime_) {
            if (t != 0) earliest = std::min(earliest, t);
        }
        if (earliest == INT32_MAX) earliest = lastFrameTime_;
        for (std::size_t i = 0; i < frameTime_.size(); ++i)
            due_[i] = frameTime_[i] != 0 && frameTime_[i] <= earliest;
        // The next tick comes when the earliest frame is due on the wall clock.
        double dueMs = (static_cast<double>(earliest) - base_) * slowdown_ + startMs_;
        int delay = static_cast<int>(dueMs - elapsedMs());
        lastFrameTime_ = earliest;
        timer_ = timeSetEvent(static_cast<UINT>(std::clamp(delay, 1, 1000)), 1, &tick,
                              reinterpret_cast<DWORD_PTR>(this), TIME_ONESHOT);
    }

    std::vector<PlaybackEngine*> panes_;
    const double slowdown_;
    std::mutex lock_;
    std::vector<std::int32_t> frameTime_;
    std::vector<bool> due_;
    std::vector<int> shown_;
    std::vector<std::int32_t> shownTime_;
    LatenessHistogram late_;
    bool running_ = false;
    double base_ = 0;
    double startMs_ = 0;
    std::int32_t lastFrameTime_ = 0;
    std::chrono::steady_clock::time_point clock0_;
    std::atomic<UINT> timer_{0};
    std::atomic<bool> stopping_{false};
    std::atomic<int> ticks_{0};
};

}  // namespace tapedeck5::testing
