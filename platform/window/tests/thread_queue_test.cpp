/*
 * Checks per-thread message queues: the order of posts, filtered retrieval, quit handling, refusal
 * of posts to threads without a queue, and windows owned by worker threads. Worker starts a thread
 * that creates its queue with PeekMessage before it reports its id. It then runs jobs handed over
 * through a mutex-guarded slot. A test can therefore post from its own thread and then pump
 * GetMessage on the queue's owning thread through run().
 */
#include "platform/window/thread_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/window/window.h"

namespace {

// A worker thread with a queue; run() executes a job on it and returns its result.
class Worker {
public:
    Worker() {
        thread_ = std::thread([this] {
            MSG m;
            PeekMessage(&m, 0, 0, 0, PM_NOREMOVE);  // makes the queue
            id_.set_value(GetCurrentThreadId());
            for (;;) {
                std::function<void()> job;
                {
                    std::unique_lock lock(mutex_);
                    cv_.wait(lock, [&] { return stop_ || job_; });
                    // Stopping waits until the slot is empty, so a job stored before the
                    // destructor still runs.
                    if (stop_ && !job_) return;
                    job = std::move(job_);
                    job_ = nullptr;
                }
                // The job runs outside the lock, so it may block in GetMessage without holding up
                // the next hand-over.
                job();
            }
        });
        // Blocks until the worker has made its queue, so threadId is valid for posting as soon as
        // the constructor returns; a thread without a queue refuses posts.
        threadId = id_.get_future().get();
    }
    // Sets stop under the lock and wakes the thread, then joins once the loop exits.
    ~Worker() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        cv_.notify_all();
        thread_.join();
    }
    template <class F>
    auto run(F f) {
        // The packaged_task carries the job's return value, or its exception, back through the
        // future.
        std::packaged_task<decltype(f())()> task(std::move(f));
        auto result = task.get_future();
        {
            std::lock_guard lock(mutex_);
            // The job captures task by reference. That is valid because result.get() below waits
            // until the task has run.
            job_ = [&task] { task(); };
        }
        cv_.notify_all();
        return result.get();
    }
    DWORD threadId = 0;

private:
    std::promise<DWORD> id_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::function<void()> job_;
    bool stop_ = false;
    std::thread thread_;
};

TEST(ThreadQueue, PostedMessagesKeepTheirOrderAcrossPosters) {
    Worker w;
    constexpr int kPosters = 4;
    constexpr int kEach = 500;
    // Every post takes a global sequence number under a lock, so the order of posting is known.
    std::mutex postLock;
    std::atomic<int> sequence{0};
    std::vector<std::thread> posters;
    for (int p = 0; p < kPosters; ++p) {
        posters.emplace_back([&, p] {
            for (int i = 0; i < kEach; ++i) {
                std::lock_guard lock(postLock);
                ASSERT_TRUE(PostThreadMessage(w.threadId, WM_USER + 1, p, sequence++));
            }
        });
    }
    for (auto& t : posters) t.join();
    const auto received = w.run([] {
        std::vector<LPARAM> seen;
        MSG m;
        // Stops at the expected count, since GetMessage would otherwise wait forever on an empty
        // queue.
        while (seen.size() < kPosters * kEach && GetMessage(&m, 0, 0, 0) > 0)
            seen.push_back(m.lParam);
        return seen;
    });
    ASSERT_EQ(received.size(), static_cast<std::size_t>(kPosters * kEach));
    for (std::size_t i = 0; i < received.size(); ++i)
        ASSERT_EQ(received[i], static_cast<LPARAM>(i));
}

TEST(ThreadQueue, FilteredGetMessageLeavesTheRestQueuedInOrder) {
    Worker w;
    // Low and high message numbers alternate. A 0..0x7FFF filter must take 0x0401..0x0403 in order
    // and leave the 0x8000-range messages queued.
    const UINT sequence[] = {0x8064, 0x0401, 0x8065, 0x0402, 0x8066, 0x0403};
    for (UINT msg : sequence) PostThreadMessage(w.threadId, msg, msg, 0);
    const auto result = w.run([] {
        std::vector<UINT> order;
        MSG m;
        // The low range first, as a modal pump does, then everything else.
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(GetMessage(&m, 0, 0, 0x7FFF), TRUE);
            order.push_back(m.message);
        }
        EXPECT_FALSE(PeekMessage(&m, 0, 0, 0x7FFF, PM_REMOVE));
        EXPECT_TRUE(PeekMessage(&m, 0, 0, 0, PM_NOREMOVE));
        EXPECT_EQ(m.message, 0x8064u);  // peeking left it queued
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(GetMessage(&m, 0, 0, 0), TRUE);
            order.push_back(m.message);
        }
        EXPECT_FALSE(PeekMessage(&m, 0, 0, 0, PM_REMOVE));
        return order;
    });
    EXPECT_EQ(result, (std::vector<UINT>{0x0401, 0x0402, 0x0403, 0x8064, 0x8065, 0x8066}));
}

TEST(ThreadQueue, QuitEndsGetMessageWhateverTheFilter) {
    Worker w;
    PostThreadMessage(w.threadId, 0x8064, 0, 0);
    PostThreadMessage(w.threadId, WM_QUIT, 7, 0);
    const auto result = w.run([] {
        MSG m;
        // The quit comes after 0x8064 and outside the filter, yet GetMessage returns 0 with the
        // quit's wParam of 7, and 0x8064 stays queued.
        const BOOL r = GetMessage(&m, 0, 0, 0x7FFF);  // skips 0x8064, still sees the quit
        return std::make_pair(r, m.wParam);
    });
    EXPECT_EQ(result.first, 0);
    EXPECT_EQ(result.second, 7u);
    const BOOL later = w.run([] {
        MSG m;
        // PostQuitMessage does not jump ahead of the 0x8064 left from the first job; only after it
        // does GetMessage return 0.
        PostQuitMessage(3);
        EXPECT_EQ(GetMessage(&m, 0, 0, 0), TRUE);  // posted messages come before the quit
        EXPECT_EQ(m.message, 0x8064u);
        return GetMessage(&m, 0, 0, 0);
    });
    EXPECT_EQ(later, 0);
}

TEST(ThreadQueue, ThreadWithoutQueueRefusesPosts) {
    DWORD ended = 0;
    // This thread made a queue and then ended, so its id no longer accepts posts; neither does an
    // id that was never used.
    std::thread([&] {
        MSG m;
        PeekMessage(&m, 0, 0, 0, PM_NOREMOVE);
        ended = GetCurrentThreadId();
    }).join();
    EXPECT_FALSE(PostThreadMessage(ended, WM_USER, 0, 0));
    EXPECT_FALSE(PostThreadMessage(0xFFFFFF, WM_USER, 0, 0));
}

TEST(ThreadQueue, WorkerWindowsGetTheirMessagesOnTheirThread) {
    Worker w;
    std::vector<std::pair<UINT, WPARAM>> seen;
    std::thread::id procThread;
    const HWND hwnd = w.run([&] {
        nvr::WindowParams params;
        params.proc = [&](HWND h, UINT msg, WPARAM wp, LPARAM lp) -> LRESULT {
            procThread = std::this_thread::get_id();
            if (msg == WM_CREATE || msg == WM_DESTROY || msg >= WM_USER || msg == WM_TIMER)
                seen.emplace_back(msg, wp);
            return DefWindowProc(h, msg, wp, lp);
        };
        return nvr::createWindow(params);
    });
    ASSERT_NE(hwnd, 0u);
    // A window made inside a job belongs to the worker thread.
    EXPECT_EQ(GetWindowThreadProcessId(hwnd, nullptr), w.threadId);
    // Posts from this thread go to the worker's queue; a cross-thread send never calls.
    EXPECT_TRUE(PostMessage(hwnd, WM_USER + 5, 1, 0));
    EXPECT_TRUE(PostThreadMessage(w.threadId, WM_USER + 6, 2, 0));
    EXPECT_TRUE(PostMessage(hwnd, WM_USER + 5, 3, 0));
    // WM_USER + 9 never shows up in seen, which confirms the procedure was not called.
    EXPECT_EQ(SendMessage(hwnd, WM_USER + 9, 0, 0), 0);
    EXPECT_FALSE(DestroyWindow(hwnd));  // not the owner
    const auto thread = w.run([&] {
        MSG m;
        // A window filter takes only that window's messages.
        EXPECT_EQ(GetMessage(&m, hwnd, 0, 0), TRUE);
        DispatchMessage(&m);
        EXPECT_EQ(GetMessage(&m, hwnd, 0, 0), TRUE);
        DispatchMessage(&m);
        EXPECT_EQ(GetMessage(&m, 0, 0, 0), TRUE);
        EXPECT_EQ(m.hwnd, 0u);
        EXPECT_EQ(m.wParam, 2u);
        // SetTimer on a worker window makes WM_TIMER messages in its queue.
        EXPECT_EQ(SetTimer(hwnd, 42, 5, nullptr), 42u);
        // The queue is empty here, so this waits for the first WM_TIMER, with timer id 42 in
        // wParam.
        EXPECT_EQ(GetMessage(&m, 0, 0, 0), TRUE);
        DispatchMessage(&m);
        EXPECT_TRUE(KillTimer(hwnd, 42));
        EXPECT_TRUE(DestroyWindow(hwnd));
        return std::this_thread::get_id();
    });
    EXPECT_EQ(procThread, thread);
    EXPECT_EQ(
        seen,
        (std::vector<std::pair<UINT, WPARAM>>{
            {WM_CREATE, 0}, {WM_USER + 5, 1}, {WM_USER + 5, 3}, {WM_TIMER, 42}, {WM_DESTROY, 0}}));
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_FALSE(PostMessage(hwnd, WM_USER, 0, 0));
}

TEST(ThreadQueue, GetMessageOnTheGuiThreadFails) {
    MSG m;
    // The test's main thread runs the Qt application, and GetMessage there returns -1 instead of
    // pumping.
    EXPECT_EQ(GetMessage(&m, 0, 0, 0), -1);
}

}  // namespace
