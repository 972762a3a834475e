// Timed tool: a live session against the stand-in recorder in one process, N channels at 25 fps.
// Prints per case: pictures per second per channel (lowest, mean), video records sent per
// second per channel, CPU of the whole process (user + system over wall time, in cores; the
// stand-in's serving included), and the delay from a record's last bytes arriving to its
// picture being ready (p50, p99).
//
// usage: live_session_bench [seconds per case, default 10] [post-processing level, default 8]
#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "controls/live/bench/bench_measures.h"
#include "controls/live/session/live_session.h"
#include "controls/live/session/tests/session_harness.h"
#include "tools/recorder/live/live_api.h"
#include "tools/recorder/standin_recorder.h"

using namespace nvr::live;
using Clock = std::chrono::steady_clock;

namespace {

using livebench::cpuSeconds;
using livebench::percentile;

void runCase(int channels, int width, int height, int seconds, int level) {
    standin::LiveOptions options;
    options.width = width;
    options.height = height;
    auto live = std::make_shared<standin::LiveService>(options);
    standin::StandinRecorder server;
    live->install(server);
    int port = server.start();
    for (int ch = 0; ch < channels; ++ch) live->clip(ch);  // encoded before the clock starts

    LiveSession session;
    std::array<std::atomic<int>, kLiveChannels> pictures{};
    std::mutex delaysMutex;
    std::vector<double> delays;
    std::atomic<bool> measuring{false};
    session.setPictureObserver([&](int channel, Clock::time_point arrived) {
        if (!measuring) return;
        ++pictures[channel];
        double ms = std::chrono::duration<double, std::milli>(Clock::now() - arrived).count();
        std::lock_guard lock(delaysMutex);
        delays.push_back(ms);
    });
    nvr::live::testing::WindowThread window(session);
    for (int ch = 0; ch < channels; ++ch) session.setMonitor(ch, true);
    SessionSettings settings;
    settings.hostText = "127.0.0.1:" + std::to_string(port);
    settings.postProcessLevel = level;
    session.start(settings);
    window.pumpUntil(
        [&] {
            for (int ch = 0; ch < channels; ++ch)
                if (session.channel(ch).state < kChannelWaiting) return false;
            return true;
        },
        std::chrono::seconds(30));
    window.pumpFor(std::chrono::milliseconds(500));

    std::vector<int> sentBefore;
    for (int ch = 0; ch < channels; ++ch) sentBefore.push_back(live->framesSent(ch));
    double cpu0 = cpuSeconds();
    auto t0 = Clock::now();
    measuring = true;
    window.pumpFor(std::chrono::seconds(seconds));
    measuring = false;
    double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    double cpu = cpuSeconds() - cpu0;

    double lowest = 1e9, sum = 0, sent = 0;
    for (int ch = 0; ch < channels; ++ch) {
        double fps = pictures[ch] / wall;
        lowest = std::min(lowest, fps);
        sum += fps;
        sent += (live->framesSent(ch) - sentBefore[ch]) / wall;
    }
    std::printf(
        "%2d ch %dx%d pp %d: pictures/s per channel min %.1f mean %.1f; records sent/s per "
        "channel %.1f; CPU %.2f cores; delay p50 %.2f ms p99 %.2f ms (%zu pictures)\n",
        channels, width, height, level, lowest, sum / channels, sent / channels, cpu / wall,
        percentile(delays, 0.5), percentile(delays, 0.99), delays.size());
    std::fflush(stdout);
    session.StopSession();
    server.stop();
}

}  // namespace

int main(int argc, char** argv) {
    int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    int level = argc > 2 ? std::atoi(argv[2]) : 8;
    runCase(16, 320, 240, seconds, level);
    runCase(4, 320, 240, seconds, level);
    // Streams of other sizes are decoded at their size and sampled into the 320 x 240 pictures.
    runCase(16, 352, 240, seconds, level);
    runCase(4, 704, 480, seconds, level);
    return 0;
}
