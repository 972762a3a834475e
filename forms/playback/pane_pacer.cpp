/*
 * Paces the frames of the panes by the time stamps they report. readyToPlay stores each pane's
 * next frame time. schedule picks the earliest among the shown panes that have not ended, marks
 * every pane at that time due, and arms a one-shot timer for the gap since the last paced frame,
 * scaled by speed. tick then calls Test on the due panes and schedules again. State sits under
 * lock_, and pane calls, hooks and timer kills run with it released.
 */
#include "forms/playback/pane_pacer.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace reeldesk {

namespace {

// a - b across the 32-bit wrap.
std::int32_t difference(std::int32_t a, std::int32_t b) {
    // For example, a = -2147483646 and b = 2147483646 give 4.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}

}  // namespace

PanePacer::PanePacer(PacingClock& clock, PacingTimer& timer, PacerHooks hooks, unsigned timerPeriod)
    : clock_(clock),
      timer_(timer),
      hooks_(std::move(hooks)),
      timerPeriod_(std::max(1u, timerPeriod)) {
    paneHour_.fill(kPaneHourDue);
}

PanePacer::~PanePacer() { suspend(); }

void PanePacer::setPane(int index, PacedPane* pane) {
    if (!valid(index)) return;
    Lock hold(lock_);
    panes_[index] = pane;
}

void PanePacer::readyToPlay(int pane, long count, std::int32_t time, long* continueplay) {
    if (!valid(pane)) return;
    Lock hold(lock_);
    frameTime_[pane] = time;
    if (count == 0) return;  // the first report: the pane is not held by it
    // Later reports clear *continueplay whenever the caller passed one.
    if (continueplay) *continueplay = 0;
    // A time of 0 means no next frame: pacing stops for every pane, and the next tick or schedule
    // halts the chain.
    if (time == 0) {
        pacing_ = false;
        return;
    }
    if (pacing_) return;
    restartIfAllKnown(hold);
}

void PanePacer::restartIfAllKnown(Lock& held) {
    // Restarts only once every shown pane that has not ended has a nonzero frame time. A new timer
    // is armed only when the chain had halted; otherwise the pending timer's tick finds pacing_
    // set again.
    if (pacing_ || !allShownKnown()) return;
    pacing_ = true;
    if (tickHalted_) {
        tickHalted_ = false;
        schedule(held);
    }
}

bool PanePacer::allShownKnown() const {
    for (int i = 0; i < shownPanes_; ++i) {
        if (!ended_[i] && frameTime_[i] == 0) return false;
    }
    return true;
}

bool PanePacer::markChannelReady(int pane) {
    // Acts only while suspended, and a pane already ready returns false. Readiness is counted over
    // the first splitCount_ panes but compared with shownPanes_. The resume is posted once and
    // stays posted until clearReadiness.
    if (!valid(pane) || !suspended_) return false;
    Lock hold(lock_);
    if (ready_[pane]) return false;
    ready_[pane] = true;
    int ready = 0;
    for (int i = 0; i < splitCount_; ++i) ready += ready_[i] ? 1 : 0;
    const int state = playbackState_;
    if (ready != shownPanes_ || resumePosted_) return false;
    if (state != PLAYBACKSTATE_PLAY && state != PLAYBACKSTATE_RESUME) return false;
    resumePosted_ = true;
    hold.unlock();
    // The hook runs after the lock is released.
    if (hooks_.postResume) hooks_.postResume();
    return true;
}

bool PanePacer::paneEnded(int pane) {
    if (!valid(pane)) return false;
    Lock hold(lock_);
    ended_[pane] = true;
    int ended = 0;
    for (bool e : ended_) ended += e ? 1 : 0;
    // Ends are counted over all panes. For example, with 4 shown panes the fourth end returns
    // true, while earlier ends store kEndedFrameTime and let the others restart.
    if (ended == shownPanes_) {
        paneHour_[pane] = kPaneHourAhead;
        return true;
    }
    frameTime_[pane] = kEndedFrameTime;
    // The ended pane's last report carried no next frame and stopped the pacing of all panes:
    // the others play on without it.
    restartIfAllKnown(hold);
    return false;
}

void PanePacer::tick() {
    // Returns at once after suspend, so a callback already under way does nothing.
    if (suspended_) return;
    std::array<unsigned, kPaneCount> due{};
    std::array<PacedPane*, kPaneCount> panes{};
    int shown = 0;
    {
        Lock hold(lock_);
        // inTick_ tells schedule that a timer with a known due time brought this call, so its
        // lateness may be caught up.
        inTick_ = dueValid_;
        if (!pacing_) {
            // No new timer is armed: the chain stays halted until restartIfAllKnown or resume.
            tickHalted_ = true;
            return;
        }
        due = due_;
        due_.fill(0);
        panes = panes_;
        shown = shownPanes_;
    }
    // Test runs on the snapshot without the lock, so a pane may call back into the pacer
    // meanwhile.
    for (int i = 0; i < shown; ++i) {
        // A pane stopped from this thread meanwhile (an error rule in a status report) is not
        // tested again.
        if (due[i] && panes[i] && !suspended_) panes[i]->Test();
    }
    Lock hold(lock_);
    schedule(hold);
}

std::int32_t PanePacer::pacedDelay(std::int32_t gap, double speed, unsigned timerPeriod) {
    // Examples with a 1 ms period: gap 40 at speed 2 gives 20, and gap 3000 at speed 1 gives 1000.
    // A speed of 0 or less leaves the gap unscaled.
    std::int32_t delay = gap > 2000 ? 1000 : gap;
    if (speed > 0) {
        const double scaled = std::round(static_cast<double>(delay) / speed);
        delay = static_cast<std::int32_t>(
            std::clamp(scaled, static_cast<double>(std::numeric_limits<std::int32_t>::min()),
                       static_cast<double>(std::numeric_limits<std::int32_t>::max())));
    }
    // The unsigned compare raises 0..timerPeriod to the period; a negative delay passes unchanged
    // and becomes 1 ms in schedule.
    if (static_cast<std::uint32_t>(delay) <= timerPeriod)
        delay = static_cast<std::int32_t>(timerPeriod);
    return delay;
}

// Needs lock_ held, and releases it on every path before returning.
void PanePacer::schedule(Lock& held) {
    const std::uint32_t start = clock_.tickCount();
    if (suspended_ || tickHalted_) {
        held.unlock();
        return;
    }
    if (!pacing_) {
        tickHalted_ = true;
        held.unlock();
        return;
    }
    // The earliest pane among the shown ones that have not ended; ties go to the lower index.
    int earliest = -1;
    for (int i = 0; i < shownPanes_; ++i) {
        if (ended_[i]) continue;
        if (earliest < 0) {
            earliest = i;
            continue;
        }
        // Times are compared by their distance from the last paced frame, or from the first
        // candidate after a resume, so the order survives the 32-bit wrap. For example, measured
        // from 100, a time of 120 comes before 150.
        const std::int32_t reference = lastFrameTime_ != 0 ? lastFrameTime_ : frameTime_[earliest];
        if (difference(frameTime_[i], reference) < difference(frameTime_[earliest], reference))
            earliest = i;
    }
    if (earliest < 0) {
        // No pane left to pace: the chain ends until a resume.
        tickHalted_ = true;
        held.unlock();
        return;
    }
    const std::int32_t first = frameTime_[earliest];
    for (int j = 0; j < shownPanes_; ++j) {
        if (ended_[j]) continue;
        // Every pane at exactly the earliest time is due together; a pane more than 2000 ms ahead
        // is marked ahead.
        if (frameTime_[j] == first) {
            due_[j] = 1;
            paneHour_[j] = kPaneHourDue;
        }
        if (difference(frameTime_[j], first) > 2000) paneHour_[j] = kPaneHourAhead;
    }
    // After a resume lastFrameTime_ is 0 and the gap is the timer period; otherwise a last time of
    // 1000 and a first of 1040 give 40.
    const std::int32_t gap = lastFrameTime_ != 0 ? difference(first, lastFrameTime_)
                                                 : static_cast<std::int32_t>(timerPeriod_);
    std::int32_t delay = pacedDelay(gap, speed_, timerPeriod_);
    // How far past its due time this tick is by now: the next delay is shortened by it, so the
    // time the timer took to wake and the panes took to show their frames does not slow playing
    // down. A stall of more than a second is not caught up.
    const auto late = static_cast<std::int32_t>(start - dueAt_);
    if (inTick_ && late > 0 && late <= kMaxCatchUp && delay > 0)
        delay = std::max(static_cast<std::int32_t>(timerPeriod_), delay - late);
    inTick_ = false;
    lastFrameTime_ = first;
    // tick only tests a due mark for nonzero.
    due_[earliest] = timerPeriod_;
    const auto elapsed = static_cast<std::int32_t>(clock_.tickCount() - start);
    // When choosing took longer than the delay, the delay becomes the time spent here plus 5 ms.
    if (elapsed > delay) delay = static_cast<std::int32_t>(clock_.tickCount() - start) + 5;

    const unsigned old = frameTimerId_;
    const auto delayMs = static_cast<unsigned>(std::max<std::int32_t>(1, delay));
    unsigned id = timer_.set(delayMs, timerPeriod_, *this);
    bool failed = false;
    bool broken = false;
    // A failed set restarts the timer resolution and retries once. broken reports that the retry
    // failed too; then no tick comes until resume.
    if (id == 0) {
        failed = true;
        timer_.restartPeriod(timerPeriod_);
        id = timer_.set(delayMs, timerPeriod_, *this);
        broken = id == 0;
    }
    frameTimerId_ = id;
    dueAt_ = clock_.tickCount() + delayMs;
    dueValid_ = id != 0;
    held.unlock();
    // The replaced timer is killed outside the lock: its callback may be waiting for it.
    if (old != 0 && old != id) timer_.kill(old);
    if (failed && hooks_.timerFailed) hooks_.timerFailed(broken);
}

void PanePacer::suspend() {
    unsigned id = 0;
    {
        Lock hold(lock_);
        // Once suspended_ is set, a tick that still fires returns without testing or rearming.
        suspended_ = true;
        id = frameTimerId_;
        frameTimerId_ = 0;
    }
    if (id != 0) timer_.kill(id);
}

void PanePacer::resume() {
    Lock hold(lock_);
    inTick_ = false;
    // With lastFrameTime_ cleared, the first gap is the timer period and the first ordering starts
    // from the earliest pane.
    lastFrameTime_ = 0;
    suspended_ = false;
    pacing_ = true;
    tickHalted_ = false;
    schedule(hold);
}

void PanePacer::clearReadiness() {
    // Frame times, pacing and the suspended flag are left as they are.
    Lock hold(lock_);
    ready_.fill(false);
    ended_.fill(false);
    paneHour_.fill(kPaneHourDue);
    resumePosted_ = false;
}

void PanePacer::setShownPanes(int count) {
    Lock hold(lock_);
    // Counts are clamped to 0..kPaneCount, so the loops over them stay inside the arrays.
    shownPanes_ = std::clamp(count, 0, kPaneCount);
}

void PanePacer::setSplitCount(int count) {
    Lock hold(lock_);
    splitCount_ = std::clamp(count, 0, kPaneCount);
}

void PanePacer::setSpeed(double speed) {
    Lock hold(lock_);
    speed_ = speed;
}

double PanePacer::speed() const {
    Lock hold(lock_);
    return speed_;
}

int PanePacer::shownPanes() const {
    Lock hold(lock_);
    return shownPanes_;
}

int PanePacer::splitCount() const {
    Lock hold(lock_);
    return splitCount_;
}

std::int32_t PanePacer::frameTime(int pane) const {
    if (!valid(pane)) return 0;
    Lock hold(lock_);
    return frameTime_[pane];
}

void PanePacer::setFrameTime(int pane, std::int32_t time) {
    if (!valid(pane)) return;
    Lock hold(lock_);
    frameTime_[pane] = time;
}

std::int32_t PanePacer::lastFrameTime() const {
    Lock hold(lock_);
    return lastFrameTime_;
}

bool PanePacer::pacing() const {
    Lock hold(lock_);
    return pacing_;
}

bool PanePacer::tickHalted() const {
    Lock hold(lock_);
    return tickHalted_;
}

int PanePacer::paneHour(int pane) const {
    if (!valid(pane)) return kPaneHourDue;
    Lock hold(lock_);
    return paneHour_[pane];
}

void PanePacer::setPaneHour(int pane, int hour) {
    if (!valid(pane)) return;
    Lock hold(lock_);
    paneHour_[pane] = hour;
}

bool PanePacer::paneReady(int pane) const {
    if (!valid(pane)) return false;
    Lock hold(lock_);
    return ready_[pane];
}

int PanePacer::readyCount(int firstPanes) const {
    Lock hold(lock_);
    int n = 0;
    for (int i = 0; i < std::clamp(firstPanes, 0, kPaneCount); ++i) n += ready_[i] ? 1 : 0;
    return n;
}

int PanePacer::endedCount() const {
    Lock hold(lock_);
    int n = 0;
    for (bool e : ended_) n += e ? 1 : 0;
    return n;
}

bool PanePacer::isEnded(int pane) const {
    if (!valid(pane)) return false;
    Lock hold(lock_);
    return ended_[pane];
}

unsigned PanePacer::pendingTimer() const {
    Lock hold(lock_);
    return frameTimerId_;
}

}  // namespace reeldesk
