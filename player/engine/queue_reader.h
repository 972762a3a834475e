// QueueReader: the thread that tops up the playback engine's read-ahead queue, so that decoding
// never holds up the clock ticks (which show the frames) or the sound fills. A wake starts the
// refills: the reader refills again at once while the refill says the queue is still short
// (it stopped early, at a frame the play clock had passed), and then waits for the next wake.
//
// Contract: wake may be called from any thread, also under the engine's locks (it only sets a
// flag). The refill runs on the reader's thread with no lock of the reader held. Destruction
// stops the thread: a refill in flight ends first (the engine makes it short by clearing the
// queue), and no refill starts after it.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

class QueueReader {
public:
    // Starts the thread; throws std::system_error when it cannot be had.
    // refill returns whether the queue is still short of its read-ahead.
    explicit QueueReader(std::function<bool()> refill);
    ~QueueReader();
    QueueReader(const QueueReader&) = delete;
    QueueReader& operator=(const QueueReader&) = delete;

    void wake();

private:
    void run();

    std::function<bool()> refill_;
    std::mutex mutex_;
    std::condition_variable woken_;
    bool due_ = false;
    bool quit_ = false;
    std::thread thread_;  // last: started once the fields above are set
};
