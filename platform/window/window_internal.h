// Shared between the window and queue parts of this layer; not for callers.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/window/window_types.h"

namespace nvr::detail {

// The Win32-shaped queue of one worker thread.
class ThreadQueue {
public:
    explicit ThreadQueue(DWORD threadId) : threadId_(threadId) {}
    DWORD threadId() const { return threadId_; }

    void post(const MSG& msg);
    void postQuit(int exitCode);
    // 1: a message was taken (or peeked), 0: WM_QUIT, -1: nothing matched (only when !wait).
    int take(MSG* out, HWND hwnd, UINT filterMin, UINT filterMax, bool wait, bool remove);

    void setTimer(HWND hwnd, UINT_PTR id, UINT elapseMs);
    bool killTimer(HWND hwnd, UINT_PTR id);
    void forgetWindow(HWND hwnd);
    void adoptWindow(HWND hwnd);
    std::vector<HWND> windows();

private:
    using Clock = std::chrono::steady_clock;
    struct Timer {
        HWND hwnd;
        UINT_PTR id;
        std::chrono::milliseconds interval;
        Clock::time_point due;
    };
    const DWORD threadId_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<MSG> messages_;
    bool quitPending_ = false;
    int quitCode_ = 0;
    std::vector<Timer> timers_;
    std::vector<HWND> windows_;
};

// The calling thread's queue, created on first use.
std::shared_ptr<ThreadQueue> currentQueue();
// The queue of a thread, or null when the thread has none (or has ended).
std::shared_ptr<ThreadQueue> queueOf(DWORD threadId);
// Calls the procedure of a window that the calling thread owns; false when it does not.
bool dispatchOwned(const MSG& msg, LRESULT* result);
// Forgets a window without messages (its thread ended).
void dropWindow(HWND hwnd);

}  // namespace nvr::detail
