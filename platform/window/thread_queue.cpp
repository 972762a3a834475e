/*
 * Gives worker threads Win32-style message queues. Each thread lazily gets a ThreadQueue, held by
 * a thread_local QueueHolder and listed in a global registry under its own thread id, so
 * PostThreadMessage can find it from any thread. Posters append MSGs under the queue's mutex and
 * notify its condition variable. GetMessage and PeekMessage call take, which looks for the first
 * matching message, then a pending quit, then the earliest due timer, and otherwise waits. The
 * registry holds only weak pointers, so a queue lives as long as its thread's holder, which
 * unregisters it at thread exit.
 */
#include "platform/window/thread_queue.h"

#include <QCoreApplication>
#include <atomic>
#include <unordered_map>

#include "platform/window/window.h"
#include "platform/window/window_internal.h"

namespace nvr::detail {
namespace {

// Maps thread ids to queues; an entry can outlive its queue, in which case lock yields null.
struct Registry {
    std::mutex mutex;
    std::unordered_map<DWORD, std::weak_ptr<ThreadQueue>> queues;
};

Registry& registry() {
    static Registry r;
    return r;
}

// Owns the calling thread's queue; unregisters it and forgets the thread's windows at exit.
struct QueueHolder {
    std::shared_ptr<ThreadQueue> queue;
    ~QueueHolder() {
        if (!queue) return;
        {
            // Unregisters first, so PostThreadMessage stops finding the queue, then calls
            // dropWindow for each adopted window outside the registry lock.
            std::lock_guard lock(registry().mutex);
            registry().queues.erase(queue->threadId());
        }
        for (HWND hwnd : queue->windows()) dropWindow(hwnd);
    }
};

thread_local QueueHolder holder;

// WM_QUIT passes any filter, and lo == hi == 0 means no filter. Otherwise the range is inclusive,
// so lo = hi = WM_USER matches WM_USER only.
bool inRange(UINT msg, UINT lo, UINT hi) {
    if (msg == WM_QUIT) return true;
    if (lo == 0 && hi == 0) return true;
    return msg >= lo && msg <= hi;
}

bool matches(const MSG& m, HWND hwnd, UINT lo, UINT hi) {
    // hwnd -1 selects thread messages (hwnd 0) only, hwnd 0 selects everything, and any other hwnd
    // selects its own messages plus WM_QUIT.
    if (hwnd == static_cast<HWND>(-1) && m.hwnd != 0) return false;  // thread messages only
    if (hwnd != 0 && hwnd != static_cast<HWND>(-1) && m.hwnd != hwnd && m.message != WM_QUIT)
        return false;
    return inRange(m.message, lo, hi);
}

}  // namespace

void ThreadQueue::post(const MSG& msg) {
    {
        std::lock_guard lock(mutex_);
        messages_.push_back(msg);
    }
    wake_.notify_all();
}

// Quit is a flag and not a queued message, so it is reported only after every matching queued
// message; a second call before it is taken overwrites the code.
void ThreadQueue::postQuit(int exitCode) {
    {
        std::lock_guard lock(mutex_);
        quitPending_ = true;
        quitCode_ = exitCode;
    }
    wake_.notify_all();
}

// Returns 1 for a message, 0 for WM_QUIT, and -1 when nothing matches and wait is false. Each pass
// checks queued messages in posting order, then the quit flag, then timers. A wait lasts until the
// earliest timer is due, or indefinitely without one, and is followed by a full rescan.
int ThreadQueue::take(MSG* out, HWND hwnd, UINT lo, UINT hi, bool wait, bool remove) {
    std::unique_lock lock(mutex_);
    for (;;) {
        for (auto it = messages_.begin(); it != messages_.end(); ++it) {
            if (!matches(*it, hwnd, lo, hi)) continue;
            *out = *it;
            // The time is stamped when the message is taken, not when it was posted.
            out->time = GetTickCount();
            if (remove) messages_.erase(it);
            return out->message == WM_QUIT ? 0 : 1;
        }
        if (quitPending_) {
            *out = MSG{};
            out->message = WM_QUIT;
            out->wParam = static_cast<WPARAM>(quitCode_);
            // Without remove the flag stays set, so a later call still sees the quit.
            if (remove) quitPending_ = false;
            return 0;
        }
        // Timers come last, as low-priority messages do.
        const auto now = Clock::now();
        Timer* next = nullptr;
        if (inRange(WM_TIMER, lo, hi)) {
            for (Timer& t : timers_) {
                // With a window filter only that window's timers count, so a filter of -1 matches
                // none.
                if (hwnd != 0 && t.hwnd != hwnd) continue;
                if (!next || t.due < next->due) next = &t;
            }
        }
        // Only the earliest timer is checked; if it is not due, no other timer is either.
        if (next && next->due <= now) {
            *out = MSG{next->hwnd, WM_TIMER, next->id, 0, GetTickCount(), {}};
            // Rescheduling from now means a late timer never fires in a burst: a 5 ms timer taken
            // 12 ms late next fires 5 ms after this take.
            if (remove) next->due = now + next->interval;
            return 1;
        }
        if (!wait) return -1;
        if (next) {
            // Copied because setTimer or killTimer may erase or move the Timer while the wait
            // releases the lock.
            const Clock::time_point due = next->due;  // timers may change while we wait
            wake_.wait_until(lock, due);
        } else
            wake_.wait(lock);
    }
}

// Replaces any timer with the same window and id, so setting it again restarts it, and an elapse
// of 0 only removes it. The first fire comes one interval after the call.
void ThreadQueue::setTimer(HWND hwnd, UINT_PTR id, UINT elapseMs) {
    {
        std::lock_guard lock(mutex_);
        std::erase_if(timers_, [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; });
        if (elapseMs > 0) {
            const std::chrono::milliseconds interval(elapseMs);
            timers_.push_back(Timer{hwnd, id, interval, Clock::now() + interval});
        }
    }
    wake_.notify_all();
}

bool ThreadQueue::killTimer(HWND hwnd, UINT_PTR id) {
    std::lock_guard lock(mutex_);
    return std::erase_if(timers_, [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; }) > 0;
}

// Removes the window's timers so none of them fire after the window is gone.
void ThreadQueue::forgetWindow(HWND hwnd) {
    std::lock_guard lock(mutex_);
    std::erase_if(timers_, [&](const Timer& t) { return t.hwnd == hwnd; });
    std::erase(windows_, hwnd);
}

void ThreadQueue::adoptWindow(HWND hwnd) {
    std::lock_guard lock(mutex_);
    windows_.push_back(hwnd);
}

std::vector<HWND> ThreadQueue::windows() {
    std::lock_guard lock(mutex_);
    return windows_;
}

// The queue is registered under the registry lock, after which PostThreadMessage on other threads
// can find it.
std::shared_ptr<ThreadQueue> currentQueue() {
    if (!holder.queue) {
        holder.queue = std::make_shared<ThreadQueue>(GetCurrentThreadId());
        std::lock_guard lock(registry().mutex);
        registry().queues[holder.queue->threadId()] = holder.queue;
    }
    return holder.queue;
}

std::shared_ptr<ThreadQueue> queueOf(DWORD threadId) {
    std::lock_guard lock(registry().mutex);
    auto it = registry().queues.find(threadId);
    return it == registry().queues.end() ? nullptr : it->second.lock();
}

}  // namespace nvr::detail

using namespace nvr::detail;

// The thread_local is initialised once per thread from the atomic counter, so concurrent first
// calls still get distinct ids.
DWORD GetCurrentThreadId() {
    static std::atomic<DWORD> next{1};
    thread_local const DWORD id = next++;
    return id;
}

BOOL PostThreadMessage(DWORD threadId, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto queue = queueOf(threadId);
    if (!queue) return FALSE;
    queue->post(MSG{0, msg, wParam, lParam, 0, {}});
    return TRUE;
}

namespace {
BOOL takeMessage(MSG* msg, HWND hwnd, UINT lo, UINT hi, bool wait, bool remove) {
    // With wait set, take never returns -1, so -1 from GetMessage comes only from a null MSG or
    // the GUI thread.
    if (!msg || nvr::isGuiThread()) return -1;
    const int r = currentQueue()->take(msg, hwnd, lo, hi, wait, remove);
    return r;
}
}  // namespace

BOOL GetMessage(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax) {
    return takeMessage(msg, hwnd, filterMin, filterMax, true, true);
}

BOOL PeekMessage(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeFlags) {
    if (!msg || nvr::isGuiThread()) return FALSE;
    const int r = currentQueue()->take(msg, hwnd, filterMin, filterMax, false,
                                       (removeFlags & PM_REMOVE) != 0);
    // A -1 from take means nothing matched and gives FALSE; both 1 and 0 (WM_QUIT) give TRUE.
    return r >= 0 ? TRUE : FALSE;
}

BOOL TranslateMessage(const MSG*) { return FALSE; }

LRESULT DispatchMessage(const MSG* msg) {
    // Thread messages, with hwnd 0, are not dispatched and give 0.
    if (!msg || msg->hwnd == 0) return 0;
    LRESULT result = 0;
    dispatchOwned(*msg, &result);
    return result;
}

void PostQuitMessage(int exitCode) {
    // On a worker the quit flag is set on the calling thread's queue, which is created first if it
    // does not exist yet.
    if (nvr::isGuiThread()) {
        QCoreApplication::exit(exitCode);  // the GUI thread's loop is Qt's
        return;
    }
    currentQueue()->postQuit(exitCode);
}

DWORD GetTickCount() {
    using namespace std::chrono;
    // Steady-clock milliseconds truncated to 32 bits, so the value wraps around and only
    // differences are meaningful.
    return static_cast<DWORD>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}
