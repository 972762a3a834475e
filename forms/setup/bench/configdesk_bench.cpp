// The setup form against the stand-in recorder on loopback, in the page host, offscreen:
// show -> loaded (the start-up: language, version check, load; the popup gone) and a save with
// its reload. Each is one whole run of the form's code per repetition, median of 20.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QApplication>
#include <QPushButton>
#include <clocale>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "forms/setup/demo/demo_recorder.h"
#include "platform/window/message_box.h"
#include "tools/pagehost/page_host.h"

namespace {

struct Bench {
    std::unique_ptr<configdesk::DemoRecorder> recorder;
    std::unique_ptr<nvr::PageHost> host;
    QWidget* form = nullptr;
    QPushButton* save = nullptr;
};

Bench& bench() {
    static Bench b;
    return b;
}

size_t productQueries() {
    size_t count = 0;
    for (const std::string& line : bench().recorder->server().requestLog())
        if (line.find("/rmapi/info/productinfo.php") != std::string::npos) ++count;
    return count;
}

void BM_ShowToLoaded(benchmark::State& state) {
    Bench& b = bench();
    for (auto _ : state) {
        const size_t before = productQueries();
        b.form->hide();
        b.form->show();  // a show asked for by the container runs the whole start-up
        if (!b.save->isEnabled() || productQueries() == before)
            state.SkipWithError("no start-up ran");
    }
}

void BM_SaveWithReload(benchmark::State& state) {
    Bench& b = bench();
    for (auto _ : state) {
        b.save->click();  // Save, then the nested reload, before click() returns
        if (!b.save->isEnabled()) state.SkipWithError("not reloaded");
    }
}

BENCHMARK(BM_ShowToLoaded)
    ->Iterations(1)
    ->Repetitions(20)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveWithReload)
    ->Iterations(1)
    ->Repetitions(20)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const std::string dir = std::filesystem::temp_directory_path().string() + "/configdesk-bench-" +
                            std::to_string(getpid());
    std::filesystem::create_directories(dir);
    setenv("NVR_REGISTRY_DIR", (dir + "/registry").c_str(), 1);
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    nvr::setMessageBoxHook([](const nvr::MessageBoxCall& call) {
        std::fprintf(stderr, "message box: %s\n", call.text.c_str());
        return call.type == MB_YESNO ? IDNO : IDOK;
    });
    std::string error;
    if (!configdesk::registerSetupServers(&error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    Bench& b = bench();
    b.recorder = std::make_unique<configdesk::DemoRecorder>(dir + "/recorder-root");
    b.host = std::make_unique<nvr::PageHost>(b.recorder->pageUrl());
    b.host->setQuitHandler([] {});
    if (FAILED(b.host->open("ConfigDeskProj1.configdesk", {}, 815, 604))) return 1;
    b.host->show();
    b.form = b.host->control().widget();
    b.save = b.form ? b.form->findChild<QPushButton*>("BUTTON_Save") : nullptr;
    if (!b.save) return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    b.host.reset();
    b.recorder.reset();
    std::filesystem::remove_all(dir);
    return 0;
}
