// Timed tool: the live wall (control, session and drawing) against the stand-in recorder in one
// process, N channels at 25 fps in the 4 x 4 layout of a 640 x 480 window. Prints per case:
// pictures decoded and panes drawn per second per channel (lowest, mean), CPU of the whole
// process (user + system over wall time, in cores; the stand-in's serving included), and the
// delay from a record's last bytes arriving to its pane being drawn (p50, p99).
//
// usage: livewall_bench [seconds per case, default 10]
#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "controls/live/bench/bench_measures.h"
#include "controls/live/cremote_monitor.h"
#include "platform/base/offscreen.h"
#include "platform/com/host.h"
#include "platform/window/event_pump.h"
#include "tools/recorder/live/live_api.h"
#include "tools/recorder/standin_recorder.h"

using Clock = std::chrono::steady_clock;

namespace {

using livebench::cpuSeconds;
using livebench::percentile;

// Arrivals not yet drawn, per channel; a draw settles every picture that arrived before it.
struct Delays {
    std::mutex mutex;
    std::vector<std::deque<Clock::time_point>> pending =
        std::vector<std::deque<Clock::time_point>>(16);
    std::vector<int> decoded = std::vector<int>(16);
    std::vector<int> drawn = std::vector<int>(16);
    std::vector<double> ms;
    bool counting = false;

    std::vector<bool> seen = std::vector<bool>(16);

    void arrived(int channel, Clock::time_point at) {
        std::lock_guard lock(mutex);
        if (channel < 0 || channel >= 16) return;
        seen[channel] = true;
        if (!counting) return;
        pending[channel].push_back(at);
        ++decoded[channel];
    }
    void drew(int channel) {
        const auto now = Clock::now();
        std::lock_guard lock(mutex);
        if (!counting || channel < 0 || channel >= 16) return;
        bool any = false;
        while (!pending[channel].empty() && pending[channel].front() <= now) {
            ms.push_back(
                std::chrono::duration<double, std::milli>(now - pending[channel].front()).count());
            pending[channel].pop_front();
            any = true;
        }
        if (any) ++drawn[channel];
    }
};

void runCase(int channels, int width, int height, int seconds) {
    standin::LiveOptions options;
    options.width = width;
    options.height = height;
    auto live = std::make_shared<standin::LiveService>(options);
    standin::StandinRecorder recorder;
    live->install(recorder);
    const int port = recorder.start(0);

    QWidget page;
    page.resize(640, 480);
    page.show();
    nvr::ComPtr<livewall::CRemoteMonitor> wall;
    livewall::CRemoteMonitor::create(wall);
    nvr::ComPtr<nvr::ClientSite> site;
    nvr::ClientSite::create(site, "http://127.0.0.1:" + std::to_string(port) + "/live.html",
                            nullptr);
    Delays delays;
    wall->session().setPictureObserver(
        [&](int channel, Clock::time_point at) { delays.arrived(channel, at); });
    wall->setDrawObserver([&](int channel) { delays.drew(channel); });
    const RECT rect{0, 0, 640, 480};
    wall->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, site.get(), 0, &page, &rect);
    wall->ChangeScreenMode(7);
    for (int ch = 0; ch < channels; ++ch) wall->SetMonitorCH(ch, 1);
    wall->Play();

    // Hello, dataflow and every channel open (the channels open one after the other).
    const auto started = Clock::now();
    nvr::pumpEventsUntil(
        [&] {
            std::lock_guard lock(delays.mutex);
            return std::count(delays.seen.begin(), delays.seen.begin() + channels, true) ==
                   channels;
        },
        120000);
    const double openSeconds = std::chrono::duration<double>(Clock::now() - started).count();
    {
        std::lock_guard lock(delays.mutex);
        delays.counting = true;
    }
    const double cpu0 = cpuSeconds();
    const auto t0 = Clock::now();
    // A real event loop, as a browser runs it: a polling loop would spin and count as CPU.
    QEventLoop loop;
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    loop.exec();
    const double wallSeconds = std::chrono::duration<double>(Clock::now() - t0).count();
    const double cores = (cpuSeconds() - cpu0) / wallSeconds;
    {
        std::lock_guard lock(delays.mutex);
        delays.counting = false;
    }
    wall->Stop();
    wall->Close(OLECLOSE_NOSAVE);
    wall.reset();
    recorder.stop();

    double decodedMin = 1e9, decodedSum = 0, drawnMin = 1e9, drawnSum = 0;
    for (int ch = 0; ch < channels; ++ch) {
        const double d = delays.decoded[ch] / wallSeconds, w = delays.drawn[ch] / wallSeconds;
        decodedMin = std::min(decodedMin, d);
        drawnMin = std::min(drawnMin, w);
        decodedSum += d;
        drawnSum += w;
    }
    std::printf(
        "%2d channels %dx%d: decoded/s per channel min %.1f mean %.1f; drawn/s per channel min "
        "%.1f mean %.1f; CPU %.2f cores; record to pane drawn p50 %.1f ms p99 %.1f ms (%zu "
        "pictures); all channels playing %.1f s after Play\n",
        channels, width, height, decodedMin, decodedSum / channels, drawnMin, drawnSum / channels,
        cores, percentile(delays.ms, 0.5), percentile(delays.ms, 0.99), delays.ms.size(),
        openSeconds);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    nvr::defaultToOffscreen();
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    runCase(16, 352, 240, seconds);
    runCase(4, 704, 480, seconds);
    return 0;
}
