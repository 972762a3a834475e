#include "platform/timer/mm_timer.h"

#include <pthread.h>
#include <sys/prctl.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

namespace nvr {
namespace {

using Clock = std::chrono::steady_clock;

struct Timer {
    UINT id;
    bool periodic;
    std::chrono::milliseconds period;
    LPTIMECALLBACK callback;
    DWORD_PTR user;
    Clock::time_point due;
    std::uint64_t order;  // ties on equal due times go to the earlier timer
};

// The one timer thread and its schedule. It lives until the process ends.
class TimerService {
public:
    static TimerService& instance() {
        static TimerService service;
        return service;
    }

    UINT add(UINT delay, LPTIMECALLBACK callback, DWORD_PTR user, bool periodic) {
        std::lock_guard lock(mutex_);
        // Without its thread no timer fires: the timer is refused (0), as when the system
        // runs out of resources.
        if (!startThreadLocked()) return 0;
        UINT id = nextId_++;
        if (nextId_ == 0) nextId_ = 1;
        const std::chrono::milliseconds period(delay);
        // A schedule entry that cannot be allocated is a timer refused (0), as when the system
        // runs out of resources.
        try {
            timers_.emplace(
                id, Timer{id, periodic, period, callback, user, Clock::now() + period, order_++});
        } catch (const std::bad_alloc&) {
            return 0;
        }
        wake_.notify_all();
        return id;
    }

    MMRESULT kill(UINT id) {
        std::unique_lock lock(mutex_);
        const bool known = timers_.erase(id) > 0;
        if (running_ == id) {
            // A one-shot timer in flight is no longer scheduled but may still be ended.
            if (std::this_thread::get_id() != threadId_)
                finished_.wait(lock, [&] { return running_ != id; });
            return TIMERR_NOERROR;
        }
        return known ? TIMERR_NOERROR : MMSYSERR_INVALPARAM;
    }

    bool onThread() const { return std::this_thread::get_id() == threadId_; }

private:
    TimerService() = default;
    ~TimerService() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable()) thread_.join();
    }

    bool startThreadLocked() {
        if (thread_.joinable()) return true;
        try {
            thread_ = std::thread([this] { run(); });
        } catch (const std::system_error&) {
            return false;
        }
        threadId_ = thread_.get_id();
        return true;
    }

    void run() {
        prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);  // wake within microseconds of the due time
        // Like the system's own timer thread, run ahead of ordinary threads where we may (the
        // lowest real-time priority); elsewhere stay an ordinary thread.
        sched_param param{};
        param.sched_priority = 1;
        pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
        std::unique_lock lock(mutex_);
        while (!stop_) {
            if (timers_.empty()) {
                wake_.wait(lock);
                continue;
            }
            auto next = timers_.begin();
            for (auto it = timers_.begin(); it != timers_.end(); ++it) {
                if (it->second.due < next->second.due ||
                    (it->second.due == next->second.due && it->second.order < next->second.order))
                    next = it;
            }
            const auto now = Clock::now();
            if (next->second.due > now) {
                const Clock::time_point due = next->second.due;  // the timer may go while we wait
                wake_.wait_until(lock, due);
                continue;
            }
            Timer t = next->second;
            if (t.periodic) {
                next->second.due += t.period;
                if (next->second.due < now) next->second.due = now;
                next->second.order = order_++;
            } else {
                timers_.erase(next);
            }
            running_ = t.id;
            lock.unlock();
            t.callback(t.id, 0, t.user, 0, 0);
            lock.lock();
            running_ = 0;
            finished_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable finished_;
    std::map<UINT, Timer> timers_;
    UINT nextId_ = 1;
    std::uint64_t order_ = 0;
    UINT running_ = 0;
    bool stop_ = false;
    std::thread thread_;
    std::thread::id threadId_;
};

}  // namespace

bool onTimerThread() { return TimerService::instance().onThread(); }

}  // namespace nvr

MMRESULT timeSetEvent(UINT delay, UINT, LPTIMECALLBACK callback, DWORD_PTR user, UINT flags) {
    if (!callback || delay < 1 || delay > 1000000) return 0;
    if (flags & ~(TIME_PERIODIC | TIME_KILL_SYNCHRONOUS)) return 0;
    return nvr::TimerService::instance().add(delay, callback, user, (flags & TIME_PERIODIC) != 0);
}

MMRESULT timeKillEvent(UINT timerId) {
    if (timerId == 0) return MMSYSERR_INVALPARAM;
    return nvr::TimerService::instance().kill(timerId);
}

MMRESULT timeGetDevCaps(TIMECAPS* caps, UINT size) {
    if (!caps || size < sizeof(TIMECAPS)) return TIMERR_NOCANDO;
    caps->wPeriodMin = 1;
    caps->wPeriodMax = 1000000;
    return TIMERR_NOERROR;
}

MMRESULT timeBeginPeriod(UINT period) {
    return period >= 1 && period <= 1000000 ? TIMERR_NOERROR : TIMERR_NOCANDO;
}

MMRESULT timeEndPeriod(UINT period) {
    return period >= 1 && period <= 1000000 ? TIMERR_NOERROR : TIMERR_NOCANDO;
}

DWORD timeGetTime() {
    using namespace std::chrono;
    return static_cast<DWORD>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}
