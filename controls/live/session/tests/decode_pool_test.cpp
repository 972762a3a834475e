// The decoding threads: each channel's records in order and one at a time, spread over the
// threads; a full queue waits for a decode and ends at a stop; closing a channel drops its
// waiting records and returns once none is being decoded.

#include "controls/live/session/decode_pool.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace nvr::live {
namespace {

using namespace std::chrono_literals;

constexpr int kChannels = 16;

// What the pool's threads did, checked as they do it.
struct Log {
    std::mutex mutex;
    std::array<std::vector<int>, kChannels> decoded;   // record numbers, per channel
    std::array<std::atomic<int>, kChannels> inside{};  // threads decoding the channel now
    std::atomic<int> overlaps{0};
    std::atomic<int> busiest{0};  // most threads at work at once
    std::atomic<int> working{0};
    std::set<std::thread::id> threads;
    std::set<int> workers;
};

DecodePool::Work recordInto(Log& log, std::chrono::microseconds each) {
    return [&log, each](int worker, const DecodePool::Record& r) {
        if (++log.inside[r.channel] > 1) ++log.overlaps;
        const int now = ++log.working;
        for (int b = log.busiest; now > b && !log.busiest.compare_exchange_weak(b, now);) {
        }
        int number = 0;
        std::memcpy(&number, r.bytes, sizeof number);
        std::this_thread::sleep_for(each);
        {
            std::lock_guard lock(log.mutex);
            log.decoded[r.channel].push_back(number);
            log.threads.insert(std::this_thread::get_id());
            log.workers.insert(worker);
        }
        --log.working;
        --log.inside[r.channel];
    };
}

bool queueNumber(DecodePool& pool, int channel, int number) {
    unsigned char bytes[64] = {};
    std::memcpy(bytes, &number, sizeof number);
    return pool.queue(channel, 0, std::chrono::steady_clock::now(), bytes, sizeof bytes);
}

void waitFor(const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + 30s;
    while (!done() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
}

TEST(DecodePool, EachChannelInOrderOneAtATimeOnSeveralThreads) {
    Log log;
    std::atomic<int> prepared{0};
    DecodePool pool(
        kChannels, recordInto(log, 200us), [&](int) { ++prepared; }, [] { return false; }, 4);
    for (int ch = 0; ch < 8; ++ch) pool.open(ch);
    EXPECT_EQ(pool.threads(), 4);  // at most the most allowed
    EXPECT_EQ(prepared, 4);
    constexpr int kRecords = 200;
    for (int n = 0; n < kRecords; ++n)
        for (int ch = 0; ch < 8; ++ch) ASSERT_TRUE(queueNumber(pool, ch, n));
    waitFor([&] {
        std::lock_guard lock(log.mutex);
        for (int ch = 0; ch < 8; ++ch)
            if (log.decoded[ch].size() < kRecords) return false;
        return true;
    });
    pool.stop();
    EXPECT_EQ(log.overlaps, 0);
    EXPECT_GT(log.busiest, 1);  // the channels were spread over the threads
    EXPECT_EQ(log.workers, (std::set<int>{0, 1, 2, 3}));
    for (int ch = 0; ch < 8; ++ch) {
        ASSERT_EQ(log.decoded[ch].size(), size_t(kRecords)) << ch;
        for (int n = 0; n < kRecords; ++n) EXPECT_EQ(log.decoded[ch][n], n) << ch;
    }
}

TEST(DecodePool, NoMoreThreadsThanChannelsOpen) {
    Log log;
    DecodePool pool(
        kChannels, recordInto(log, 0us), nullptr, [] { return false; }, 8);
    pool.open(3);
    EXPECT_EQ(pool.threads(), 1);
    pool.open(3);  // already open
    EXPECT_EQ(pool.threads(), 1);
    pool.open(4);
    EXPECT_EQ(pool.threads(), 2);
    pool.stop();
    EXPECT_EQ(pool.threads(), 0);
    pool.open(4);  // opened again after a stop
    EXPECT_EQ(pool.threads(), 1);
    ASSERT_TRUE(queueNumber(pool, 4, 7));
    waitFor([&] {
        std::lock_guard lock(log.mutex);
        return !log.decoded[4].empty();
    });
    std::lock_guard lock(log.mutex);
    EXPECT_EQ(log.decoded[4], std::vector<int>{7});
}

// A full queue waits for a decode; closing the channel, or a stop asked for, ends the wait
// with nothing queued.
TEST(DecodePool, FullQueueWaitsUntilADecodeACloseOrAStop) {
    std::mutex gate;
    std::unique_lock held(gate);  // the decode of the first record waits here
    std::atomic<int> decoded{0};
    std::atomic<bool> stopAsked{false};
    DecodePool pool(
        kChannels,
        [&](int, const DecodePool::Record&) {
            std::lock_guard wait(gate);
            ++decoded;
        },
        nullptr, [&] { return stopAsked.load(); }, 2);
    pool.open(0);
    for (int n = 0; n < DecodePool::kDepth; ++n) ASSERT_TRUE(queueNumber(pool, 0, n));
    // Full: the next waits until the held decode ends.
    std::atomic<bool> queued{false};
    std::thread late([&] { queued = queueNumber(pool, 0, 99); });
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(queued);
    held.unlock();
    late.join();
    EXPECT_TRUE(queued);
    waitFor([&] { return decoded == DecodePool::kDepth + 1; });
    EXPECT_EQ(decoded, DecodePool::kDepth + 1);

    // A stop asked for ends a wait.
    held.lock();
    for (int n = 0; n < DecodePool::kDepth; ++n) ASSERT_TRUE(queueNumber(pool, 0, n));
    std::thread stopped([&] { queued = queueNumber(pool, 0, 100); });
    std::this_thread::sleep_for(50ms);
    stopAsked = true;
    pool.abortWaits();
    stopped.join();
    EXPECT_FALSE(queued);
    held.unlock();
    pool.stop();
}

// Closing a channel drops its waiting records at once and returns only when the one being
// decoded has ended; no record of it is decoded after.
TEST(DecodePool, CloseDropsWaitingRecordsAndWaitsForTheCurrentOne) {
    std::mutex gate;
    std::unique_lock held(gate);
    std::atomic<int> started{0};
    std::atomic<int> ended{0};
    DecodePool pool(
        kChannels,
        [&](int, const DecodePool::Record&) {
            ++started;
            std::lock_guard wait(gate);
            ++ended;
        },
        nullptr, [] { return false; }, 2);
    pool.open(5);
    for (int n = 0; n < DecodePool::kDepth; ++n) ASSERT_TRUE(queueNumber(pool, 5, n));
    waitFor([&] { return started == 1; });
    std::atomic<bool> closed{false};
    std::thread closing([&] {
        pool.close(5);
        closed = true;
    });
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(closed);  // the current decode has not ended
    held.unlock();
    closing.join();
    EXPECT_EQ(ended, 1);
    EXPECT_FALSE(queueNumber(pool, 5, 9));  // closed: nothing is queued
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(started, 1);
    pool.stop();
}

// Records of every size up to the largest keep their bytes.
TEST(DecodePool, RecordsKeepTheirBytes) {
    std::mutex mutex;
    std::vector<std::vector<unsigned char>> seen;
    DecodePool pool(
        kChannels,
        [&](int, const DecodePool::Record& r) {
            std::lock_guard lock(mutex);
            seen.emplace_back(r.bytes, r.bytes + r.length);
        },
        nullptr, [] { return false; }, 1);
    pool.open(0);
    std::vector<std::vector<unsigned char>> sent;
    for (const std::size_t n : {0u, 1u, 4096u, 17u, 307220u, 3u}) {
        std::vector<unsigned char> bytes(n);
        for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<unsigned char>(i * 7 + n);
        ASSERT_TRUE(pool.queue(0, 0, {}, bytes.data(), bytes.size()));
        sent.push_back(bytes);
    }
    waitFor([&] {
        std::lock_guard lock(mutex);
        return seen.size() == sent.size();
    });
    pool.stop();
    EXPECT_EQ(seen, sent);
}

}  // namespace
}  // namespace nvr::live
