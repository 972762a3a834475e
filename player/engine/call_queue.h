// CallQueue: calls posted from any thread, run in order on the thread that owns the queue. The
// headless player and the tests give its post as the engine's poster, playing the part of a
// window thread's message queue.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

#include "player/engine/listener_list.h"

class CallQueue {
public:
    void post(std::function<void()> call) {
        {
            std::lock_guard lock(mutex_);
            calls_.push_back(std::move(call));
        }
        changed_.notify_all();
    }

    CallPoster poster() {
        return [this](std::function<void()> call) { post(std::move(call)); };
    }

    // Runs posted calls until done() holds after a call, or until the deadline. True when done.
    template <typename Done>
    bool runUntil(Done done, std::chrono::steady_clock::time_point deadline) {
        for (;;) {
            if (done()) return true;
            std::function<void()> call;
            {
                std::unique_lock lock(mutex_);
                if (!changed_.wait_until(lock, deadline, [this] { return !calls_.empty(); }))
                    return done();
                call = std::move(calls_.front());
                calls_.pop_front();
            }
            call();
        }
    }

    // Runs every call queued now.
    void drain() {
        for (;;) {
            std::function<void()> call;
            {
                std::lock_guard lock(mutex_);
                if (calls_.empty()) return;
                call = std::move(calls_.front());
                calls_.pop_front();
            }
            call();
        }
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::function<void()>> calls_;
};
