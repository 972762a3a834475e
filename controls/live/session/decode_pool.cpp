/*
 * Runs the decoding threads behind one mutex. queue copies a record into the channel's ring of
 * kDepth places and lists the channel on the shared ready ring. run takes the oldest listed
 * channel, decodes its head record with the lock released, then advances that channel's ring and
 * lists it again if more records wait. workReady_ wakes threads when a channel is listed or the
 * pool stops, and placeFree_ wakes queue and close after each decode. Threads start only in open
 * and end only in stop, which resets every channel so the pool can be opened again.
 */
#include "controls/live/session/decode_pool.h"

#include <sched.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace nvr::live {

// A maxThreads of 0 or less falls back to usableCores(). ready_ gets one slot per channel because
// a channel is listed at most once.
DecodePool::DecodePool(int channels, Work work, Prepare prepare, std::function<bool()> stopAsked,
                       int maxThreads)
    : work_(std::move(work)),
      prepare_(std::move(prepare)),
      stopAsked_(std::move(stopAsked)),
      maxThreads_(maxThreads > 0 ? maxThreads : usableCores()),
      channels_(static_cast<std::size_t>(channels)),
      ready_(static_cast<std::size_t>(channels)) {}

DecodePool::~DecodePool() { stop(); }

int DecodePool::usableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    // The affinity mask counts the cores this process may run on. If the call fails,
    // hardware_concurrency is used instead, and because it may report 0 the result is kept at 1 or
    // more.
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
}

int DecodePool::threads() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(threads_.size());
}

bool DecodePool::idle() const {
    std::lock_guard lock(mutex_);
    for (const auto& c : channels_)
        if (c.count > 0) return false;
    return true;
}

void DecodePool::open(int channel) {
    int start = -1;
    {
        std::lock_guard lock(mutex_);
        Channel& c = channels_[static_cast<std::size_t>(channel)];
        if (c.open) return;
        c.open = true;
        c.head = 0;
        c.count = 0;
        ++openChannels_;
        const int running = static_cast<int>(threads_.size());
        // A thread starts only while the running threads are fewer than both the open channels and
        // maxThreads_. With maxThreads_ 4 and two threads running, opening a third channel starts
        // worker 2; opening a fifth channel with four running starts none.
        if (running < openChannels_ && running < maxThreads_) start = running;
    }
    if (start < 0) return;
    // prepare_ runs outside the lock on the calling thread before the worker exists, so whatever
    // it makes for worker `start` is ready when run begins.
    if (prepare_) prepare_(start);
    std::lock_guard lock(mutex_);
    stopping_ = false;
    threads_.emplace_back([this, start] { run(start); });
}

void DecodePool::close(int channel) {
    std::unique_lock lock(mutex_);
    Channel& c = channels_[static_cast<std::size_t>(channel)];
    if (!c.open) return;
    c.open = false;
    --openChannels_;
    // The waiting records go; one being decoded ends first.
    c.count = c.busy ? 1 : 0;
    if (c.listed) {
        // Take it off the ready ring, keeping the others' order.
        const int n = static_cast<int>(ready_.size());
        int kept = 0;
        // The ring is compacted in place from readyHead_. Since kept never passes i, each entry is
        // read before it can be overwritten: 3,5,7 with 5 closed becomes 3,7 with count 2.
        for (int i = 0; i < readyCount_; ++i) {
            const int ch = ready_[static_cast<std::size_t>((readyHead_ + i) % n)];
            if (ch != channel) ready_[static_cast<std::size_t>((readyHead_ + kept++) % n)] = ch;
        }
        readyCount_ = kept;
        c.listed = false;
    }
    // count stays at 1 while a record is decoded, so run's own decrement brings it to 0, and run
    // does not list a closed channel again.
    placeFree_.wait(lock, [&c] { return !c.busy; });
    c.count = 0;
    c.head = 0;
}

bool DecodePool::queue(int channel, int kind, std::chrono::steady_clock::time_point arrived,
                       const unsigned char* bytes, std::size_t length) {
    Channel& c = channels_[static_cast<std::size_t>(channel)];
    int at = 0;
    {
        std::unique_lock lock(mutex_);
        // The predicate is checked again on every wake, including the one from abortWaits, so a
        // stop that is asked for ends the wait.
        placeFree_.wait(lock, [&] { return !c.open || c.count < kDepth || stopAsked_(); });
        // Any wake other than a free place on an open channel returns false with nothing queued.
        if (!c.open || c.count >= kDepth) return false;
        // The free place follows the queued ones: head 2 and count 2 with kDepth 3 gives place 1.
        at = (c.head + c.count) % kDepth;
    }
    // Only this thread fills places, and a thread decodes only places already counted: this
    // one is free until it is counted below.
    Place& place = c.places[at];
    // Buffers only grow, so once a place has held the channel's largest record it never allocates
    // again.
    if (place.bytes.size() < length) place.bytes.resize(length);
    if (length > 0) std::memcpy(place.bytes.data(), bytes, length);
    place.length = length;
    place.kind = kind;
    place.arrived = arrived;
    {
        std::lock_guard lock(mutex_);
        ++c.count;
        // A busy channel is not listed here because run lists it again after its current decode;
        // this keeps each channel on one thread at a time.
        if (!c.busy && !c.listed) {
            ready_[static_cast<std::size_t>((readyHead_ + readyCount_) %
                                            static_cast<int>(ready_.size()))] = channel;
            ++readyCount_;
            c.listed = true;
        }
    }
    workReady_.notify_one();
    return true;
}

void DecodePool::run(int worker) {
    std::unique_lock lock(mutex_);
    for (;;) {
        workReady_.wait(lock, [this] { return stopping_ || readyCount_ > 0; });
        if (stopping_) return;
        const int channel = ready_[static_cast<std::size_t>(readyHead_)];
        readyHead_ = (readyHead_ + 1) % static_cast<int>(ready_.size());
        --readyCount_;
        Channel& c = channels_[static_cast<std::size_t>(channel)];
        c.listed = false;
        c.busy = true;
        // The head place stays counted during the decode, so queue cannot reuse it, and the record
        // points into its buffer without a copy.
        const Place& place = c.places[c.head];
        const Record record{channel, place.kind, place.arrived, place.bytes.data(), place.length};
        // work_ runs unlocked so that queue and the other threads can go on during a decode.
        lock.unlock();
        work_(worker, record);
        lock.lock();
        c.busy = false;
        if (c.count > 0) {
            c.head = (c.head + 1) % kDepth;
            --c.count;
        }
        if (c.open && c.count > 0) {
            // Behind the other channels waiting: no channel holds a thread while others wait.
            ready_[static_cast<std::size_t>((readyHead_ + readyCount_) %
                                            static_cast<int>(ready_.size()))] = channel;
            ++readyCount_;
            c.listed = true;
            workReady_.notify_one();
        }
        // notify_all is used because a queue waiting for a place and a close waiting for the
        // channel to go idle can both be waiting on placeFree_.
        placeFree_.notify_all();
    }
}

void DecodePool::abortWaits() {
    // Under the lock: a queue that has just found the flag clear is then already waiting.
    { std::lock_guard lock(mutex_); }
    placeFree_.notify_all();
}

void DecodePool::stop() {
    std::vector<std::thread> ending;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        // The threads are swapped out under the lock and joined outside it, since each one needs
        // the mutex to see stopping_ and return.
        ending.swap(threads_);
    }
    workReady_.notify_all();
    for (auto& t : ending) t.join();
    std::lock_guard lock(mutex_);
    // After the joins no thread runs, so every channel can be reset; the next open then sees no
    // threads and starts worker 0 again.
    for (auto& c : channels_) {
        c.open = false;
        c.busy = false;
        c.listed = false;
        c.head = 0;
        c.count = 0;
    }
    readyHead_ = 0;
    readyCount_ = 0;
    openChannels_ = 0;
}

}  // namespace nvr::live
