// The decoding threads of a live session. The session thread keeps the connections, the
// requests and the parsing; each channel's video records are queued here and decoded in order,
// one at a time, by one of a few threads: as many as the cores this process may run on, at
// most the channels open. A thread takes a channel that has records waiting and no other
// thread at work on it, decodes its next record, and puts the channel back behind the others.
//
// Contract:
// - open, close, queue and stop are called by one thread (the session thread); abortWaits by
//   any thread. `work` runs on the pool's threads: for one channel at a time, in the order its
//   records were queued, never after close(channel) has returned.
// - queue copies the record into the channel's next free place (kDepth places a channel) and
//   returns at once; when all are taken it waits until a decode frees one, the channel is
//   closed or `stopAsked` holds (abortWaits wakes it to look), and then false (nothing
//   queued). The places keep their
//   buffers: once they have grown to the channel's largest record, no record allocates.
// - close drops the channel's waiting records and returns once none of its records is being
//   decoded. stop ends the threads after their current record and joins them; the pool can be
//   opened again.
// - `prepare(worker)` runs on the calling thread before worker thread `worker` (0, 1, ...)
//   first starts: what that thread owns (its spare picture) is made there.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace nvr::live {

class DecodePool {
public:
    static constexpr int kDepth = 3;

    struct Record {
        int channel = 0;
        int kind = 0;  // what to do with it: the caller's own code
        std::chrono::steady_clock::time_point arrived{};
        const unsigned char* bytes = nullptr;
        std::size_t length = 0;
    };
    using Work = std::function<void(int worker, const Record& record)>;
    using Prepare = std::function<void(int worker)>;

    // `maxThreads` 0: the cores this process may run on.
    DecodePool(int channels, Work work, Prepare prepare, std::function<bool()> stopAsked,
               int maxThreads = 0);
    ~DecodePool();
    DecodePool(const DecodePool&) = delete;
    DecodePool& operator=(const DecodePool&) = delete;

    // The channel is open for decoding; one more thread starts when there are fewer than the
    // channels open and the most allowed.
    void open(int channel);
    void close(int channel);
    bool queue(int channel, int kind, std::chrono::steady_clock::time_point arrived,
               const unsigned char* bytes, std::size_t length);
    void stop();
    // A stop was asked for: a queue that waits looks at `stopAsked` again.
    void abortWaits();

    int threads() const;
    // No record is queued or being decoded.
    bool idle() const;
    // The cores this process may run on (its CPU affinity), at least 1.
    static int usableCores();

private:
    struct Place {
        std::vector<unsigned char> bytes;
        std::size_t length = 0;
        int kind = 0;
        std::chrono::steady_clock::time_point arrived{};
    };
    struct Channel {
        bool open = false;
        bool busy = false;    // a thread decodes its head record
        bool listed = false;  // in ready_
        int head = 0;
        int count = 0;  // records queued, the one being decoded included
        Place places[kDepth];
    };

    void run(int worker);

    const Work work_;
    const Prepare prepare_;
    const std::function<bool()> stopAsked_;
    const int maxThreads_;
    mutable std::mutex mutex_;
    std::condition_variable workReady_;  // a channel was listed, or the pool stops
    std::condition_variable placeFree_;  // a decode ended (a place freed, a channel idle)
    std::vector<Channel> channels_;
    // Channels with records and no thread at work on them, oldest first: a ring as long as
    // there are channels (each is listed at most once).
    std::vector<int> ready_;
    int readyHead_ = 0;
    int readyCount_ = 0;
    std::vector<std::thread> threads_;
    int openChannels_ = 0;
    bool stopping_ = false;
};

}  // namespace nvr::live
