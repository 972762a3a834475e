// Timed tool: the live wall (control, session and drawing) against the stand-in recorder in one
// process, N channels at 25 fps in the 4 x 4 layout of a 640 x 480 window. Prints per case:
// pictures decoded and panes drawn per second per channel (lowest, mean), CPU of the whole
// process (user + system over wall time, in cores; the stand-in's serving included), and the
// delay from a record's last bytes arriving to its pane being drawn (p50, p99).
//
// The overload case has the recorder send 16 channels (352 x 240 by default) at a multiple of
// their pace (12 times 25 fps by default), its cameras stamping that pace: it prints how far
// the pictures shown are behind the recorder (sampled every 100 ms per channel: p50, p99,
// highest), how long a channel asked for during the overload takes to show its first picture,
// and the time from the stop asked for to the session thread ended. The stand-in serves in
// this process, so a busy machine can leave it sending late: beside that lag it prints how
// late the stand-in's sending is (its own lateness, which no recorder on another machine
// would bring), the shown lag beyond it, how long ago the shown picture was sent, the bytes waiting
// in the stream's sockets (a session that reads too slowly holds the stand-in back through them)
// and how long a drawn record took from read to decoded (the decoding queues and the decode).
//
// The lag rule's figures: records handled per second per channel and the share of them passed
// over; "off" as the third argument runs the overload case with the rule off (every record
// decoded and drawn), whose pictures a second in all are the wall's capacity on the cores the
// process may use (taskset -c 0, 0-1, 0-3: the decoding threads are as many as those cores).
//
// usage: livewall_bench [seconds per case, default 10] [pace of the overload case, default 12]
//        [on|off] [WIDTHxHEIGHT of the overload case's cameras, default 352x240] [overload]
//        ("overload" as the fifth argument runs the overload case alone)
#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "controls/live/bench/bench_measures.h"
#include "controls/live/cremote_monitor.h"
#include "controls/live/session/live_links.h"
#include "controls/live/session/record_assembler.h"
#include "controls/live/session/tests/shown_lag.h"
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

// The stand-in recorder and the control in a 640 x 480 page, in the 4 x 4 layout.
struct Wall {
    explicit Wall(const standin::LiveOptions& options)
        : live(std::make_shared<standin::LiveService>(options)) {
        live->install(recorder);
        port = recorder.start(0);
        page.resize(640, 480);
        page.show();
        livewall::CRemoteMonitor::create(control);
        nvr::ClientSite::create(site, "http://127.0.0.1:" + std::to_string(port) + "/live.html",
                                nullptr);
    }
    void activate() {
        const RECT rect{0, 0, 640, 480};
        control->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, site.get(), 0, &page, &rect);
        control->ChangeScreenMode(7);
    }
    ~Wall() {
        control->Close(OLECLOSE_NOSAVE);
        control.reset();
        recorder.stop();
    }

    std::shared_ptr<standin::LiveService> live;
    standin::StandinRecorder recorder;
    int port = 0;
    QWidget page;
    nvr::ComPtr<livewall::CRemoteMonitor> control;
    nvr::ComPtr<nvr::ClientSite> site;
};

// Pumps the page's events until `done` holds (or two minutes pass); the seconds it took.
double pumpUntil(const std::function<bool()>& done) {
    const auto started = Clock::now();
    nvr::pumpEventsUntil(done, 120000);
    return std::chrono::duration<double>(Clock::now() - started).count();
}

// Runs the page's event loop for `seconds`, as a browser runs it (a polling loop would spin and
// count as CPU); returns the wall time and the process's CPU in cores over it.
std::pair<double, double> runFor(int seconds) {
    const double cpu0 = cpuSeconds();
    const auto t0 = Clock::now();
    QEventLoop loop;
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    loop.exec();
    const double wallSeconds = std::chrono::duration<double>(Clock::now() - t0).count();
    return {wallSeconds, (cpuSeconds() - cpu0) / wallSeconds};
}

// Bytes waiting in the loopback sockets of the recorder's port: in the recorder's send queues
// and in the client's receive queues.
long socketQueuedBytes(int port) {
    std::FILE* f = std::fopen("/proc/self/net/tcp", "r");
    if (!f) return 0;
    char line[512];
    long total = 0;
    if (!std::fgets(line, sizeof line, f)) line[0] = '\0';  // the header
    while (std::fgets(line, sizeof line, f)) {
        unsigned localPort = 0, remotePort = 0;
        unsigned long tx = 0, rx = 0;
        if (std::sscanf(line, "%*d: %*x:%x %*x:%x %*x %lx:%lx", &localPort, &remotePort, &tx,
                        &rx) != 4)
            continue;
        if (int(localPort) == port) total += long(tx);
        if (int(remotePort) == port) total += long(rx);
    }
    std::fclose(f);
    return total;
}

bool allSeen(Delays& delays, int channels) {
    std::lock_guard lock(delays.mutex);
    return std::count(delays.seen.begin(), delays.seen.begin() + channels, true) == channels;
}

// Lowest and mean of per-channel counts over the time.
std::pair<double, double> perSecond(const std::vector<int>& counts, int channels, double seconds) {
    double lowest = 1e9, sum = 0;
    for (int ch = 0; ch < channels; ++ch) {
        lowest = std::min(lowest, counts[ch] / seconds);
        sum += counts[ch] / seconds;
    }
    return {lowest, sum / channels};
}

void runCase(int channels, int width, int height, int seconds) {
    standin::LiveOptions options;
    options.width = width;
    options.height = height;
    Wall wall(options);
    Delays delays;
    wall.control->session().setPictureObserver(
        [&](int channel, Clock::time_point at) { delays.arrived(channel, at); });
    wall.control->setDrawObserver([&](int channel) { delays.drew(channel); });
    wall.activate();
    for (int ch = 0; ch < channels; ++ch) wall.control->SetMonitorCH(ch, 1);
    wall.control->Play();

    // Hello, dataflow and every channel open (the channels open one after the other).
    const double openSeconds = pumpUntil([&] { return allSeen(delays, channels); });
    {
        std::lock_guard lock(delays.mutex);
        delays.counting = true;
    }
    const auto [wallSeconds, cores] = runFor(seconds);
    {
        std::lock_guard lock(delays.mutex);
        delays.counting = false;
    }
    wall.control->Stop();

    const auto [decodedMin, decodedMean] = perSecond(delays.decoded, channels, wallSeconds);
    const auto [drawnMin, drawnMean] = perSecond(delays.drawn, channels, wallSeconds);
    std::printf(
        "%2d channels %dx%d: decoded/s per channel min %.1f mean %.1f; drawn/s per channel min "
        "%.1f mean %.1f; CPU %.2f cores; record to pane drawn p50 %.1f ms p99 %.1f ms (%zu "
        "pictures); all channels playing %.1f s after Play\n",
        channels, width, height, decodedMin, decodedMean, drawnMin, drawnMean, cores,
        percentile(delays.ms, 0.5), percentile(delays.ms, 0.99), delays.ms.size(), openSeconds);
    std::fflush(stdout);
}

void runOverload(int pace, int seconds, bool ruleOn, int width, int height) {
    constexpr int kChannels = 16;
    standin::LiveOptions options;
    options.width = width;
    options.height = height;
    options.pace = pace;
    Wall wall(options);
    for (int ch = 0; ch < kChannels; ++ch) wall.live->clip(ch);  // made before the clock starts
    Delays delays;
    nvr::live::testing::ShownLag lag;
    wall.control->session().setLinkFactory(lag.linkFactory());
    if (!ruleOn) wall.control->session().setLagLimit(std::chrono::milliseconds(0));
    std::mutex decodedMutex;
    std::vector<double> readToDecodedMs;
    bool timingDecodes = false;
    wall.control->session().setPictureObserver([&](int channel, Clock::time_point at) {
        lag.decoded(channel);
        delays.arrived(channel, at);
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - at).count();
        std::lock_guard lock(decodedMutex);
        if (timingDecodes) readToDecodedMs.push_back(ms);
    });
    wall.control->setDrawObserver([&](int channel) {
        lag.drawn(channel);
        delays.drew(channel);
    });
    wall.activate();
    // The last channel is asked for once the others have fallen behind.
    for (int ch = 0; ch < kChannels - 1; ++ch) wall.control->SetMonitorCH(ch, 1);
    wall.control->Play();
    const double openSeconds = pumpUntil([&] { return allSeen(delays, kChannels - 1); });
    runFor(3);
    wall.control->SetMonitorCH(kChannels - 1, 1);
    const double lateSeconds = pumpUntil([&] { return allSeen(delays, kChannels); });

    {
        std::lock_guard lock(delays.mutex);
        delays.counting = true;
    }
    const auto counted = wall.control->session().recordCounts();
    {
        std::lock_guard lock(decodedMutex);
        timingDecodes = true;
    }
    // The stand-in builds each channel's records in order, one a tick, and writes them at once:
    // channel 0's records built so far tell how late its sending is. Each sampling's shown lags
    // less that lateness are the lag the stand-in did not bring (a channel played again leaves
    // a few ticks unsent, which reads as a little more lateness).
    const double tickMs = 1000.0 / (25.0 * pace);
    std::vector<double> standinLateMs, beyondStandinMs, socketKB;
    std::size_t lagsSeen = 0;
    // How long ago each channel's shown picture was sent: the stand-in's records sent so far,
    // sampled with the lags, tell when the shown one went out (between two samplings, taken as
    // evenly spread). Unlike the lag beyond the stand-in's lateness now, this does not count a
    // burst in which the stand-in catches up as the session's.
    std::vector<std::vector<std::pair<double, int>>> sentAt(kChannels);
    std::vector<double> behindSendingMs;
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        lag.sample(kChannels);
        const double sampledMs =
            std::chrono::duration<double, std::milli>(Clock::now().time_since_epoch()).count();
        for (int ch = 0; ch < kChannels; ++ch) {
            auto& history = sentAt[std::size_t(ch)];
            history.emplace_back(sampledMs, wall.live->framesSent(ch));
            const std::int64_t due = lag.shownDue(ch);
            const std::int64_t first = lag.firstDue(ch);
            if (due == 0 || first == 0) continue;
            const double shown = std::round(double(due - first) / (tickMs * 1000.0));
            for (std::size_t i = 1; i < history.size(); ++i) {
                const auto [fromMs, fromSent] = history[i - 1];
                const auto [toMs, toSent] = history[i];
                if (toSent <= shown) continue;
                const double share = std::max(0.0, shown + 1 - fromSent) / (toSent - fromSent);
                behindSendingMs.push_back(sampledMs - (fromMs + share * (toMs - fromMs)));
                break;
            }
        }
        socketKB.push_back(socketQueuedBytes(wall.port) / 1024.0);
        const std::int64_t first = lag.firstDue(0);
        const int sent = wall.live->framesSent(0);
        if (first == 0 || sent == 0) return;
        const double nowMs =
            std::chrono::duration<double, std::milli>(Clock::now().time_since_epoch()).count();
        const double late = nowMs - (double(first) / 1000.0 + (sent - 1) * tickMs);
        standinLateMs.push_back(late);
        const std::vector<double> lags = lag.samples();
        {
            std::lock_guard lock(decodedMutex);
            timingDecodes = false;
        }
        for (; lagsSeen < lags.size(); ++lagsSeen) beyondStandinMs.push_back(lags[lagsSeen] - late);
    });
    sampler.start(100);
    const auto [wallSeconds, cores] = runFor(seconds);
    sampler.stop();
    {
        std::lock_guard lock(delays.mutex);
        delays.counting = false;
    }
    const auto counts = wall.control->session().recordCounts();
    const auto handled = counts.handled - counted.handled;
    const double passedOver =
        handled > 0 ? double(counts.passedOver - counted.passedOver) / double(handled) : 0.0;
    const auto asked = Clock::now();
    wall.control->Stop();
    const double stopMs = std::chrono::duration<double, std::milli>(Clock::now() - asked).count();

    const auto [decodedMin, decodedMean] = perSecond(delays.decoded, kChannels, wallSeconds);
    const auto [drawnMin, drawnMean] = perSecond(delays.drawn, kChannels, wallSeconds);
    const std::vector<double> lags = lag.samples();
    {
        std::lock_guard lock(decodedMutex);
        timingDecodes = false;
    }
    std::printf(
        "%2d channels %dx%d sent at %dx pace, lag rule %s: records handled/s per channel %.1f, "
        "%.1f %% passed over; pictures/s in all %.0f, per channel min %.1f mean %.1f; "
        "drawn/s per channel min %.1f mean %.1f; CPU %.2f cores; shown picture behind the "
        "recorder p50 %.0f ms p99 %.0f ms max %.0f ms (%zu samples); all but one playing %.1f s "
        "after Play, the last %.2f s after asked; stop asked to thread ended %.0f ms\n"
        "  the stand-in's sending late p50 %.0f ms p99 %.0f ms; shown picture behind it p50 %.0f "
        "ms p99 %.0f ms, behind its sending p50 %.0f ms p99 %.0f ms; stream's sockets p50 %.0f "
        "KB p99 %.0f KB; record read to decoded p50 %.0f ms p99 %.0f ms\n",
        kChannels, width, height, pace, ruleOn ? "on" : "off",
        double(handled) / wallSeconds / kChannels, 100.0 * passedOver, decodedMean * kChannels,
        decodedMin, decodedMean, drawnMin, drawnMean, cores, percentile(lags, 0.5),
        percentile(lags, 0.99), percentile(lags, 1.0), lags.size(), openSeconds, lateSeconds,
        stopMs, percentile(standinLateMs, 0.5), percentile(standinLateMs, 0.99),
        percentile(beyondStandinMs, 0.5), percentile(beyondStandinMs, 0.99),
        percentile(behindSendingMs, 0.5), percentile(behindSendingMs, 0.99),
        percentile(socketKB, 0.5), percentile(socketKB, 0.99), percentile(readToDecodedMs, 0.5),
        percentile(readToDecodedMs, 0.99));
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    nvr::defaultToOffscreen();
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    const int pace = argc > 2 ? std::max(1, std::atoi(argv[2])) : 12;
    int width = 352;
    int height = 240;
    if (argc > 4 && std::sscanf(argv[4], "%dx%d", &width, &height) != 2) {
        std::fprintf(stderr, "livewall_bench: size as WIDTHxHEIGHT, not %s\n", argv[4]);
        return 2;
    }
    const bool overloadOnly = argc > 5 && std::string(argv[5]) == "overload";
    if (!overloadOnly) {
        runCase(16, 352, 240, seconds);
        runCase(4, 704, 480, seconds);
    }
    runOverload(pace, seconds, !(argc > 3 && std::string(argv[3]) == "off"), width, height);
    return 0;
}
