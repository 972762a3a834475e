// PanePacer keeps the playback form's panes in step. Every pane reports the time of its next frame
// (readyToPlay) and is told to hold it; one one-shot timer fires when the earliest of those frames
// is due and calls Test on the panes whose frame it is; each pane then shows that frame and
// reports its next one. The gaps between frame times are divided by the playback speed.
//
// It holds no widget: the clock and the timer are injected, the panes are anything with Test(),
// and what must reach the window thread (the resume after all panes are ready, a failed timer)
// goes to the host's callbacks, which only post.
//
// Contract
// - readyToPlay, markChannelReady, paneEnded and tick run on the thread that raised them (a pane's
//   fetch or timer thread, the timer thread of this pacer); every other method on any thread.
//   Nothing here waits for the window thread.
// - One lock guards all pacing state. Test is called with no lock held (the pane answers on the
//   same thread and takes the lock again). The host's callbacks are called with no lock held.
// - suspend() sets the suspension before it kills the pending timer, and the kill waits for a
//   callback in flight (unless called from the timer thread itself), so once suspend() returns no
//   tick will Test a pane until the next resume; a pane may then be stopped safely.
// - After the last shown pane reported readiness exactly one resume is asked for, until the
//   readiness is cleared again.
// - Frame times are 32-bit millisecond values that wrap: they are compared by their signed
//   difference. Ended panes are left out of the choice of the earliest pane by their flag.
// - A tick that comes late (the timer woke late, the panes took time to show their frames)
//   shortens the next delay by as much (up to a second), so the panes keep the recorded pace.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

namespace reeldesk {

inline constexpr int kPaneCount = 16;
// The frame time an ended pane is given, so that it counts as far ahead of the others.
inline constexpr std::int32_t kEndedFrameTime = 0x6FC0FFFF;
// paneHour marks of the pacing: due and not yet reported, or far ahead of the earliest pane.
inline constexpr int kPaneHourDue = 100;
inline constexpr int kPaneHourAhead = 99;

// The playback state the form keeps in its status label's Tag.
enum PlaybackState : int {
    PLAYBACKSTATE_INITIATION = 0,
    PLAYBACKSTATE_PLAY = 1,
    PLAYBACKSTATE_STOP = 2,
    PLAYBACKSTATE_PAUSE = 3,
    PLAYBACKSTATE_RESUME = 4,
};

class PacedPane {
public:
    virtual ~PacedPane() = default;
    virtual void Test() = 0;
};

class PanePacer;

// Milliseconds of a monotonic clock that wraps at 2^32 (GetTickCount's shape).
class PacingClock {
public:
    virtual ~PacingClock() = default;
    virtual std::uint32_t tickCount() = 0;
};

// One-shot timers that call pacer.tick() on their own thread.
class PacingTimer {
public:
    virtual ~PacingTimer() = default;
    // Returns the timer's id, 0 when it could not be set.
    virtual unsigned set(unsigned delayMs, unsigned resolutionMs, PanePacer& pacer) = 0;
    // No callback of the timer starts after this returns; one in flight is waited for unless
    // this is called from the timer's own thread.
    virtual void kill(unsigned id) = 0;
    // Ends and begins the timer resolution again (after a failed set).
    virtual void restartPeriod(unsigned resolutionMs) = 0;
};

struct PacerHooks {
    // The last shown pane became ready: post the resume to the window thread.
    std::function<void()> postResume;
    // A timer could not be set (after one retry when `chainBroken`): tell the user from the window
    // thread.
    std::function<void(bool chainBroken)> timerFailed;
};

class PanePacer {
public:
    PanePacer(PacingClock& clock, PacingTimer& timer, PacerHooks hooks, unsigned timerPeriod);
    ~PanePacer();
    PanePacer(const PanePacer&) = delete;
    PanePacer& operator=(const PanePacer&) = delete;

    void setPane(int index, PacedPane* pane);

    // The answer to a pane's ready-to-play report. Count 0 (the first frame after the cache
    // filled) only records the time; otherwise *continueplay := 0 (hold).
    void readyToPlay(int pane, long count, std::int32_t time, long* continueplay);
    // The pane reported "Buffering". True when the caller must post the resume (exactly once).
    bool markChannelReady(int pane);
    // The pane reported the end of its recording. True when every shown pane has ended (the
    // caller then stops the playback); otherwise the pane is left out of the pacing.
    bool paneEnded(int pane);
    // The timer's callback (on the timer's thread).
    void tick();

    // Ends the timer chain; see the contract.
    void suspend();
    // Starts pacing again from the panes' current frame times (the resume and Play's path).
    void resume();
    // A new hour, seek or layout: readiness, hour marks and ended flags cleared. Frame times stay.
    void clearReadiness();

    void setShownPanes(int count);
    void setSplitCount(int count);
    void setSpeed(double speed);
    void setPlaybackState(int state) { playbackState_ = state; }

    bool suspended() const { return suspended_; }
    int playbackState() const { return playbackState_; }
    double speed() const;
    int shownPanes() const;
    int splitCount() const;
    std::int32_t frameTime(int pane) const;
    void setFrameTime(int pane, std::int32_t time);
    std::int32_t lastFrameTime() const;
    bool pacing() const;
    bool tickHalted() const;
    int paneHour(int pane) const;
    void setPaneHour(int pane, int hour);
    bool paneReady(int pane) const;
    int readyCount(int firstPanes) const;
    int endedCount() const;
    bool isEnded(int pane) const;
    unsigned timerPeriod() const { return timerPeriod_; }
    unsigned pendingTimer() const;

    // The delay the scheduling step gives a gap between chosen frame times: a gap over 2000 ms
    // plays as 1000 ms; the result is divided by the speed and rounded to the nearest millisecond
    // (so 0.1x gives exactly ten times the gap), and never below the timer period.
    static std::int32_t pacedDelay(std::int32_t gap, double speed, unsigned timerPeriod);

private:
    using Lock = std::unique_lock<std::mutex>;
    static bool valid(int pane) { return pane >= 0 && pane < kPaneCount; }
    // The scheduling step; leaves the lock it is given.
    void schedule(Lock& held);
    // Pacing stopped for a frame time 0 starts again once no shown pane has one.
    void restartIfAllKnown(Lock& held);
    bool allShownKnown() const;

    PacingClock& clock_;
    PacingTimer& timer_;
    PacerHooks hooks_;
    const unsigned timerPeriod_;
    std::array<PacedPane*, kPaneCount> panes_{};

    mutable std::mutex lock_;
    std::array<std::int32_t, kPaneCount> frameTime_{};
    std::array<unsigned, kPaneCount> due_{};
    std::array<int, kPaneCount> paneHour_{};
    std::array<bool, kPaneCount> ended_{};
    std::array<bool, kPaneCount> ready_{};
    std::int32_t lastFrameTime_ = 0;
    bool pacing_ = true;
    bool tickHalted_ = false;
    bool resumePosted_ = false;
    int shownPanes_ = 1;
    int splitCount_ = 1;
    double speed_ = 1.0;
    unsigned frameTimerId_ = 0;
    // The pending tick's due time on the clock; inTick_: the scheduling step follows that tick.
    static constexpr std::int32_t kMaxCatchUp = 1000;  // later than this: a stall, not caught up
    std::uint32_t dueAt_ = 0;
    bool dueValid_ = false;
    bool inTick_ = false;
    std::atomic<bool> suspended_{true};
    std::atomic<int> playbackState_{PLAYBACKSTATE_INITIATION};
};

}  // namespace reeldesk
