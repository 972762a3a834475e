// What the live-view benchmarks measure besides wall time: the CPU time the whole process has
// used (every thread, user and system) and a percentile of a set of samples. Shared by
// bench/livewall_bench.cpp and session/bench/live_session_bench.cpp.
//
// Contract: plain functions, any thread.
#pragma once

#include <sys/resource.h>

#include <algorithm>
#include <cstddef>
#include <vector>

namespace livebench {

// User and system CPU time of the whole process so far, in seconds.
inline double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec) + usage.ru_utime.tv_usec / 1e6 +
           double(usage.ru_stime.tv_sec) + usage.ru_stime.tv_usec / 1e6;
}

// The sample at fraction p (0 to 1) of the sorted samples, by nearest rank; 0 when there are none.
inline double percentile(std::vector<double> samples, double p) {
    if (samples.empty()) return 0;
    std::sort(samples.begin(), samples.end());
    return samples[std::min(samples.size() - 1,
                            static_cast<std::size_t>(p * (samples.size() - 1) + 0.5))];
}

}  // namespace livebench
