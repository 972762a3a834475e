// Figures of the form's pacing: 16 tapedeck5 panes (created by CLSID through the registry, as the
// form creates them) playing 16 cameras of the stand-in recorder at 25 fps, 352 x 240, held and
// released by PanePacer on the multimedia timer, as the form wires them. Reported per run:
//   fps_per_pane_min / _mean  frames shown per pane per second;
//   spread_p50 / p99 / max     after each tick, max - min of the frame times on show across the
//                              16 panes (ms; one frame period is 40);
//   cpu_cores                  user + system CPU of the whole process (the in-process recorder
//                              serving 400 records/s included) over the wall time;
//   rss_mb / peak_rss_mb       resident memory at the end and its peak;
//   tick_ms_mean               time inside a tick (the 16 panes' Test, which shows their frames).
// Run: reeldesk_bench [--benchmark_filter=...]; the argument is the playing time in seconds.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <vector>

#include "controls/playback/player5.h"
#include "forms/playback/mm_pacing.h"
#include "forms/playback/pane_pacer.h"
#include "forms/playback/tests/reeldesk_fixture.h"
#include "platform/base/offscreen.h"
#include "platform/com/host.h"
#include "platform/timer/mm_timer.h"

using namespace reeldesk;

namespace {

constexpr int kPanes = 16;

double rssMb(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0) return std::atof(line.c_str() + std::strlen(field)) / 1024.0;
    return 0;
}

double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + u.ru_stime.tv_sec +
           u.ru_stime.tv_usec / 1e6;
}

// The frame on show per pane, and after every tick the spread of those across the panes.
struct Measure {
    std::array<std::atomic<std::int32_t>, kPanes> next{};
    std::array<std::atomic<std::int32_t>, kPanes> onShow{};
    std::array<std::atomic<int>, kPanes> shown{};
    std::mutex lock;
    std::vector<int> spreads;
    std::atomic<bool> recording{false};
    std::atomic<long> tickMs{0};  // time spent inside ticks (the panes' Test included)

    void afterTick() {
        if (!recording) return;
        // A pane whose cache ran dry reports no next frame (0) for a moment: not a time on show.
        std::int32_t lo = 0, hi = 0;
        bool any = false;
        for (int i = 0; i < kPanes; ++i) {
            const std::int32_t t = onShow[i];
            if (t == 0) continue;
            if (!any) lo = hi = t, any = true;
            if (static_cast<std::int32_t>(static_cast<std::uint32_t>(t) -
                                          static_cast<std::uint32_t>(lo)) < 0)
                lo = t;
            if (static_cast<std::int32_t>(static_cast<std::uint32_t>(t) -
                                          static_cast<std::uint32_t>(hi)) > 0)
                hi = t;
        }
        std::lock_guard g(lock);
        spreads.push_back(
            static_cast<int>(static_cast<std::uint32_t>(hi) - static_cast<std::uint32_t>(lo)));
    }
};

// The form's timer, with a look at the panes after every tick.
class MeasuringTimer : public PacingTimer {
public:
    explicit MeasuringTimer(Measure& m) : measure_(m) {}
    unsigned set(unsigned delayMs, unsigned resolutionMs, PanePacer& pacer) override {
        pacer_ = &pacer;
        return timeSetEvent(delayMs, resolutionMs, &proc, reinterpret_cast<DWORD_PTR>(this),
                            TIME_ONESHOT);
    }
    void kill(unsigned id) override { timeKillEvent(id); }
    void restartPeriod(unsigned) override {}

private:
    static void proc(UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
        auto* self = reinterpret_cast<MeasuringTimer*>(user);
        const DWORD t0 = timeGetTime();
        if (PanePacer* p = self->pacer_.load()) p->tick();
        if (self->measure_.recording) self->measure_.tickMs += timeGetTime() - t0;
        self->measure_.afterTick();
    }
    Measure& measure_;
    std::atomic<PanePacer*> pacer_{nullptr};
};

// The GUI thread waits in its event loop, as the browser's would (no polling of its own).
void runEventLoop(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

struct Pane : PacedPane {
    void Test() override { player->Test(); }
    nvr::HostedControl control;
    nvr::ComPtr<Iplayer> player;
    nvr::ComPtr<nvr::EventSink> sink;
};

void PacedSixteenPanes(benchmark::State& state) {
    const int seconds = static_cast<int>(state.range(0));
    if (!testing::registerServers()) {
        state.SkipWithError("servers not registered");
        return;
    }
    testing::Recorder recorder(testing::playingArchive(kPanes, 352, 240, 1 + seconds / 60 + 1),
                               kPanes);
    Measure measure;
    MmPacingClock clock;
    MeasuringTimer timer(measure);
    QWidget host;
    host.resize(1416, 976);
    std::atomic<bool> resume{false};
    PacerHooks hooks;
    hooks.postResume = [&] { resume = true; };
    PanePacer pacer(clock, timer, hooks, systemTimerPeriod());
    pacer.setSplitCount(kPanes);
    pacer.setShownPanes(kPanes);
    pacer.setPlaybackState(PLAYBACKSTATE_PLAY);
    std::vector<std::unique_ptr<Pane>> panes;
    for (int i = 0; i < kPanes; ++i) {
        auto p = std::make_unique<Pane>();
        p->control.create(nvr::guidToString(CLSID_Cplayer5), nullptr);
        p->player = p->control.as<Iplayer>();
        p->control.activate(
            &host, RECT{(i % 4) * 354, (i / 4) * 244, (i % 4) * 354 + 352, (i / 4) * 244 + 240});
        nvr::EventSink::create(p->sink, DIID__IplayerEvents);
        p->sink->on(2, [&, i](int32_t status, BSTR, int32_t) {
            if (status == 0) pacer.markChannelReady(i);
        });
        p->sink->on(4, [&, i](int32_t count, int32_t time, int32_t, LONG* cont) {
            if (count > 0) {
                ++measure.shown[i];
                measure.onShow[i] = measure.next[i].load();
            } else {
                measure.onShow[i] = time;
            }
            measure.next[i] = time;
            long answer = 1;
            pacer.readyToPlay(i, count, time, &answer);
            if (cont) *cont = static_cast<LONG>(answer);
        });
        p->control.advise(p->sink.get(), DIID__IplayerEvents);
        pacer.setPane(i, p.get());
        panes.push_back(std::move(p));
    }
    host.show();
    const double rss0 = rssMb("VmRSS:");
    nvr::Bstr ip("127.0.0.1"), port(std::to_string(recorder.port())), empty(""), tag("out");
    for (int i = 0; i < kPanes; ++i)
        panes[i]->player->OpenEx(ip.get(), port.get(), empty.get(), empty.get(), i, 2026, 12, 13,
                                 14, 0, 0, tag.get());
    QElapsedTimer wait;
    wait.start();
    while (!resume && wait.elapsed() < 60000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    if (!resume) {
        state.SkipWithError("the panes did not become ready");
        return;
    }
    pacer.resume();
    // A second to settle, then the measured run.
    QElapsedTimer run;
    run.start();
    runEventLoop(1000);
    std::array<int, kPanes> start{};
    for (int i = 0; i < kPanes; ++i) start[i] = measure.shown[i];
    measure.recording = true;
    const double cpu0 = cpuSeconds();
    for (auto _ : state) {
        run.restart();
        runEventLoop(seconds * 1000);
    }
    const double wall = run.elapsed() / 1000.0;
    const double cpu = cpuSeconds() - cpu0;
    measure.recording = false;
    pacer.suspend();
    double minFps = 1e9, sumFps = 0;
    for (int i = 0; i < kPanes; ++i) {
        const double fps = (measure.shown[i] - start[i]) / wall;
        minFps = std::min(minFps, fps);
        sumFps += fps;
    }
    std::vector<int> spreads;
    {
        std::lock_guard g(measure.lock);
        spreads = measure.spreads;
    }
    std::sort(spreads.begin(), spreads.end());
    auto pct = [&](double p) {
        return spreads.empty() ? -1.0
                               : spreads[std::min(spreads.size() - 1,
                                                  static_cast<std::size_t>(p * spreads.size()))];
    };
    state.counters["fps_per_pane_min"] = minFps;
    state.counters["fps_per_pane_mean"] = sumFps / kPanes;
    state.counters["spread_p50_ms"] = pct(0.5);
    state.counters["spread_p99_ms"] = pct(0.99);
    state.counters["spread_max_ms"] = spreads.empty() ? -1 : spreads.back();
    state.counters["ticks"] = static_cast<double>(spreads.size());
    state.counters["cpu_cores"] = cpu / wall;
    state.counters["tick_ms_mean"] =
        spreads.empty() ? -1.0 : static_cast<double>(measure.tickMs) / spreads.size();
    state.counters["rss_start_mb"] = rss0;
    state.counters["rss_mb"] = rssMb("VmRSS:");
    state.counters["peak_rss_mb"] = rssMb("VmHWM:");
    for (auto& p : panes) p->player->Stop();
    for (auto& p : panes) p->control.close();
}
BENCHMARK(PacedSixteenPanes)->Arg(30)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    // A registry of the run's own unless one is given, so the servers registered here stay here.
    if (!std::getenv("NVR_REGISTRY_DIR")) {
        char dir[] = "/tmp/reeldesk-bench-XXXXXX";
        if (mkdtemp(dir)) setenv("NVR_REGISTRY_DIR", dir, 1);
    }
    if (!std::getenv("DISPLAY")) nvr::defaultToOffscreen();
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
