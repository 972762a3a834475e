/*
 * Runs the refill callback on the reader's thread whenever a wake or a still-short result sets
 * due_, until the destructor sets quit_ and joins.
 */
#include "player/engine/queue_reader.h"

#include <utility>

QueueReader::QueueReader(std::function<bool()> refill)
    : refill_(std::move(refill)), thread_([this] { run(); }) {}

QueueReader::~QueueReader() {
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
    }
    woken_.notify_all();
    thread_.join();
}

void QueueReader::wake() {
    {
        std::lock_guard lock(mutex_);
        due_ = true;
    }
    woken_.notify_one();
}

void QueueReader::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        woken_.wait(lock, [this] { return due_ || quit_; });
        if (quit_) return;
        // Cleared before unlocking, so a wake that arrives during the refill is kept and brings
        // another pass.
        due_ = false;
        lock.unlock();
        const bool more = refill_();
        lock.lock();
        if (more) due_ = true;
    }
}
