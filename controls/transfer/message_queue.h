// The control window's private messages (WM_USER+1..+4) in the order the HTTP layer's thread
// posted them. The status callback appends here and posts one wake-up message to the window;
// the window drains the queue, and Stop waits on it for just these messages while every other
// message of the GUI thread stays queued (Qt's event loop cannot take messages selectively).
//
// Threads: push from any thread; take and waitTake on the window's thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

#include "platform/window/window_types.h"

class PrivateMessageQueue {
public:
    void push(UINT message, WPARAM wParam, LPARAM lParam) {
        {
            std::lock_guard lock(mutex_);
            queue_.push_back(MSG{0, message, wParam, lParam, 0, {}});
        }
        arrived_.notify_one();
    }
    std::optional<MSG> take() {
        std::lock_guard lock(mutex_);
        return takeLocked();
    }
    // Waits up to `limit` for the next message.
    std::optional<MSG> waitTake(std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex_);
        arrived_.wait_for(lock, limit, [this] { return !queue_.empty(); });
        return takeLocked();
    }

private:
    std::optional<MSG> takeLocked() {
        if (queue_.empty()) return std::nullopt;
        MSG message = queue_.front();
        queue_.pop_front();
        return message;
    }
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<MSG> queue_;
};
