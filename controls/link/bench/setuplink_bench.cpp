// Configuration transfers against the stand-in recorder's configuration service on 127.0.0.1:
// - Load / Save: one whole Load (product information and config=all) or Save (the multipart
//   upload, the recorder storing its files) through the control, created from its library.
// - LoadExchange / SaveExchange: the same requests made with the request class alone, the body
//   accepted unread, the upload prebuilt: the HTTP exchange without the control's own work.
// Each runs 20 times; the medians give the share of a transfer spent outside the exchange.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QApplication>
#include <clocale>
#include <filesystem>
#include <memory>

#include "controls/link/http_request.h"
#include "controls/link/tests/link_fixture.h"
#include "platform/base/offscreen.h"
#include "tools/recorder/config_service.h"

namespace {

struct Recorder {
    Recorder() {
        root = std::filesystem::temp_directory_path() /
               ("setuplink-bench-" + std::to_string(getpid()));
        std::filesystem::create_directories(root / "registry");
        setenv("NVR_ROOT", root.c_str(), 1);
        setenv("NVR_REGISTRY_DIR", (root / "registry").c_str(), 1);
        service = std::make_unique<standin::ConfigService>(server);
        server.start();
    }
    ~Recorder() {
        server.stop();
        service.reset();
        std::filesystem::remove_all(root);
    }
    std::filesystem::path root;
    standin::StandinRecorder server;
    std::unique_ptr<standin::ConfigService> service;
};

Recorder& recorder() {
    static Recorder r;
    return r;
}

void accept(CHttpRequest*, void*, int32_t, const char*, size_t, bool* handled) { *handled = true; }

HttpRequestParams params(const std::string& path) {
    HttpRequestParams p;
    p.host = "127.0.0.1";
    p.port = recorder().server.port();
    p.path = path;
    return p;
}

void Load(benchmark::State& state) {
    linktest::Link link;
    link.connect(recorder().server.port());
    for (auto _ : state) {
        link->Load();
        if (link.takeEvents().size() != 1) state.SkipWithError("no load event");
    }
}

void LoadExchange(benchmark::State& state) {
    CHttpRequest request;
    request.SetCallback(&accept, nullptr);
    for (auto _ : state) {
        if (!request.Get(params("/rmapi/info/productinfo.php")) ||
            !request.Get(params("/rmapi/config/get-config.php?config=all")))
            state.SkipWithError("request failed");
    }
}

void Save(benchmark::State& state) {
    linktest::Link link;
    link.connect(recorder().server.port());
    link->Load();
    link.takeEvents();
    for (auto _ : state) {
        link->Save();
        const auto events = link.takeEvents();
        if (events.size() != 1 || events[0].second != TransferSaveDone)
            state.SkipWithError("save failed");
    }
}

void keep(CHttpRequest*, void* context, int32_t, const char* body, size_t length, bool* handled) {
    if (body && length) static_cast<std::string*>(context)->assign(body, length - 1);
    *handled = true;
}

// The same upload as the control's, built outside the timing from a fresh config=all, so that
// the recorder takes and stores it as it does the control's.
void SaveExchange(benchmark::State& state) {
    CHttpRequest request;
    const std::string boundary = "--------0029419A4AB2";
    for (auto _ : state) {
        state.PauseTiming();
        std::string document;
        request.SetCallback(&keep, &document);
        request.Get(params("/rmapi/config/get-config.php?config=all"));
        HttpRequestParams p = params("/rmapi/config/set-config.php?config=all");
        p.body = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"all\"\r\n\r\n" +
                 document + "\r\n--" + boundary + "--\r\n";
        p.headers = "\nContent-Type: multipart/form-data; boundary=" + boundary +
                    "\nContent-Length: " + std::to_string(p.body.size()) + "\n";
        request.SetCallback(&accept, nullptr);
        state.ResumeTiming();
        if (!request.Post(std::move(p))) state.SkipWithError("post failed");
    }
}

BENCHMARK(Load)->Iterations(1)->Repetitions(20)->ReportAggregatesOnly(true)->Unit(
    benchmark::kMillisecond);
BENCHMARK(LoadExchange)
    ->Iterations(1)
    ->Repetitions(20)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(Save)->Iterations(1)->Repetitions(20)->ReportAggregatesOnly(true)->Unit(
    benchmark::kMillisecond);
BENCHMARK(SaveExchange)
    ->Iterations(1)
    ->Repetitions(20)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    nvr::defaultToOffscreen();
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    recorder();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
