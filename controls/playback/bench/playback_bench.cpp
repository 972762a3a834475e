// Playback figures against the stand-in recorder on 127.0.0.1:
// - PacedPanes: 16 panes at 320 x 240, 25 fps each, paced by a host timer as the playback form
//   paces them: frames shown per second per pane, lateness of shown frames against the schedule
//   (99th percentile and worst), CPU use of the whole process in cores, resident memory when the
//   panes start and at the end (PacedPanes/600: ten minutes, to see that it stays flat).
// - FreeRunning: one record stream fetching and decoding as fast as it can (what its fetch
//   thread does): records per second.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <QApplication>
#include <algorithm>
#include <clocale>
#include <fstream>
#include <memory>

#include "controls/playback/record_stream.h"
#include "controls/playback/record_transfer.h"
#include "controls/playback/tests/host_pacer.h"
#include "controls/playback/tests/pane_harness.h"
#include "controls/playback/tests/standin_fixture.h"

namespace tapedeck5 {
namespace {

using namespace std::chrono_literals;

double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double residentMb(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0)
            return std::stod(line.substr(std::string(field).size())) / 1024.0;
    }
    return 0;
}

void PacedPanes(benchmark::State& state) {
    constexpr int kPanes = 16;
    const auto seconds = std::chrono::seconds(state.range(0));
    // Long enough recordings for the longest run: no pane reaches its end.
    const int fileSeconds = std::max(120, static_cast<int>(state.range(0)) / 2 + 30);
    testing::StandinRecorder recorder(kPanes, 2, fileSeconds);
    for (auto _ : state) {
        std::vector<std::unique_ptr<testing::Pane>> panes;
        std::vector<PlaybackEngine*> engines;
        for (int i = 0; i < kPanes; ++i) {
            panes.push_back(std::make_unique<testing::Pane>());
            panes.back()->events.keepFrameLogs = false;
            engines.push_back(&panes.back()->engine);
        }
        testing::HostPacer pacer(engines);
        for (int i = 0; i < kPanes; ++i) {
            panes[i]->events.onReport = [&pacer, i](int count, int time, LONG* cont) {
                pacer.report(static_cast<std::size_t>(i), count, time, cont);
            };
            panes[i]->engine.OpenStream(recorder.seekUrl(i));
        }
        for (int i = 0; i < kPanes; ++i) {
            if (!testing::pumpUntil([&] { return panes[i]->events.hasStatus("Cache Ready"); },
                                    30s)) {
                state.SkipWithError("a pane did not fill its cache");
                return;
            }
            std::lock_guard hold(panes[i]->events.lock);
            LONG ignored = 1;
            pacer.report(static_cast<std::size_t>(i), 0, panes[i]->events.firstTimes.at(0),
                         &ignored);
        }
        double rss0 = residentMb("VmRSS:");
        double cpu0 = cpuSeconds();
        auto t0 = std::chrono::steady_clock::now();
        pacer.start();
        testing::pumpFor(std::chrono::duration_cast<std::chrono::milliseconds>(seconds));
        pacer.stop();
        double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        double cpu = cpuSeconds() - cpu0;
        int shown = 0, slowest = INT32_MAX;
        for (int i = 0; i < kPanes; ++i) {
            shown += pacer.shown(i);
            slowest = std::min(slowest, pacer.shown(i));
        }
        // Lateness: when a frame was shown against when the host's schedule made it due.
        state.counters["fps_per_pane"] = shown / wall / kPanes;
        state.counters["slowest_pane_fps"] = slowest / wall;
        state.counters["late_p99_ms"] = pacer.lateness(0.99);
        state.counters["late_max_ms"] = pacer.lateness(1.0);
        state.counters["late_p50_ms"] = pacer.lateness(0.5);
        state.counters["cpu_cores"] = cpu / wall;
        state.counters["rss_start_mb"] = rss0;
        state.counters["rss_mb"] = residentMb("VmRSS:");
        state.counters["rss_peak_mb"] = residentMb("VmHWM:");
        panes.clear();
    }
}
BENCHMARK(PacedPanes)->Arg(20)->Arg(600)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

class FetchHost : public RecordStreamHost {
public:
    ConnectionSettings account() const override { return {}; }
    const std::atomic<bool>& stopping() const override { return stop; }
    RequestWatchdog& watchdog() override { return requestWatchdog; }
    HWND window() const override { return 0; }
    int state() const override { return kPlaying; }
    std::string daylight() const override { return "out"; }
    void raiseStatus(int, const char*, int) override {}
    RequestWatchdog requestWatchdog;
    std::atomic<bool> stop{false};
};

void FreeRunning(benchmark::State& state) {
    testing::StandinRecorder recorder(1, 2, 600);
    FetchHost host;
    CHttpRecordStream stream(host);
    stream.OpenRecordStream(recorder.seekUrl(0));
    std::int64_t records = 0;
    for (auto _ : state) {
        if (stream.FetchNextRecord() < 0) {
            state.SkipWithError("fetch failed");
            break;
        }
        std::int32_t current, next;
        stream.showNextFrame(current, next);
        ++records;
    }
    state.counters["records_per_s"] =
        benchmark::Counter(static_cast<double>(records), benchmark::Counter::kIsRate);
}
BENCHMARK(FreeRunning)->MinTime(5.0)->UseRealTime();

}  // namespace
}  // namespace tapedeck5

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
