// Jitter of the multimedia timers: how late each callback starts against its ideal due time.
// Counters: mean_us, p99_us and max_us of the deviation over all callbacks of a run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <numeric>
#include <thread>
#include <vector>

#include "platform/timer/mm_timer.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Samples {
    std::mutex mutex;
    std::vector<Clock::time_point> times;
    std::size_t wanted = 0;
    std::atomic<bool> done{false};
    static void onTimer(UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
        auto* self = reinterpret_cast<Samples*>(user);
        std::lock_guard lock(self->mutex);
        if (self->times.size() < self->wanted) self->times.push_back(Clock::now());
        if (self->times.size() == self->wanted) self->done = true;
    }
};

void report(benchmark::State& state, std::vector<double> late) {
    std::sort(late.begin(), late.end());
    state.counters["mean_us"] = std::accumulate(late.begin(), late.end(), 0.0) / late.size();
    state.counters["p99_us"] = late[late.size() * 99 / 100];
    state.counters["max_us"] = late.back();
}

// A periodic timer of period ms: how far each interval between two callbacks is from the
// period (absolute value); a late callback shows as one long and one short interval.
void BM_PeriodicJitter(benchmark::State& state) {
    const UINT period = static_cast<UINT>(state.range(0));
    std::vector<double> late;
    for (auto _ : state) {
        Samples s;
        s.wanted = 500 / period + 50;
        s.times.reserve(s.wanted);
        const auto start = Clock::now();
        const UINT id = timeSetEvent(period, 1, &Samples::onTimer, reinterpret_cast<DWORD_PTR>(&s),
                                     TIME_PERIODIC);
        while (!s.done) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        timeKillEvent(id);
        Clock::time_point previous = start;
        for (const auto& t : s.times) {
            const double interval = std::chrono::duration<double, std::micro>(t - previous).count();
            late.push_back(std::abs(interval - period * 1000.0));
            previous = t;
        }
    }
    report(state, std::move(late));
}
BENCHMARK(BM_PeriodicJitter)
    ->Arg(1)
    ->Arg(10)
    ->Arg(40)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

// One-shot timers of delay ms set one after another, as the playback frame step does.
void BM_OneShotJitter(benchmark::State& state) {
    const UINT delay = static_cast<UINT>(state.range(0));
    std::vector<double> late;
    for (auto _ : state) {
        for (int i = 0; i < 100; ++i) {
            Samples s;
            s.wanted = 1;
            const auto start = Clock::now();
            timeSetEvent(delay, 1, &Samples::onTimer, reinterpret_cast<DWORD_PTR>(&s),
                         TIME_ONESHOT);
            while (!s.done) std::this_thread::yield();
            late.push_back(std::chrono::duration<double, std::micro>(
                               s.times[0] - start - std::chrono::milliseconds(delay))
                               .count());
        }
    }
    report(state, std::move(late));
}
BENCHMARK(BM_OneShotJitter)->Arg(1)->Arg(20)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
