// configdesk-demo: the remote setup form at work, headless. It starts a stand-in recorder on
// 127.0.0.1, registers the form and the controls it holds into a private registry, opens the
// form in the page host on the recorder's setup page (the form starts up and loads), waits for
// the record page's live snapshot, saves a picture of the page, then saves the configuration
// unchanged and checks the recorder's files.
//   configdesk-demo [--out DIR] [--language 1..8] [--seconds S]
#include <stdlib.h>

#include <QApplication>
#include <QImage>
#include <QPushButton>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <thread>

#include "forms/setup/demo/demo_recorder.h"
#include "forms/setup/language_choice.h"
#include "platform/registry/registry.h"
#include "platform/window/message_box.h"
#include "tools/pagehost/page_host.h"

namespace {

int usage() {
    std::fprintf(stderr, "usage: configdesk-demo [--out DIR] [--language 1..8] [--seconds S]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string out = "configdesk-demo";
    int language = 0;
    double seconds = 3;
    for (int i = 1; i < argc; ++i) {
        const bool hasValue = i + 1 < argc;
        if (!std::strcmp(argv[i], "--out") && hasValue)
            out = argv[++i];
        else if (!std::strcmp(argv[i], "--language") && hasValue)
            language = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--seconds") && hasValue)
            seconds = std::strtod(argv[++i], nullptr);
        else
            return usage();
    }
    if (language < 0 || language > 8 || seconds < 0) return usage();
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    std::filesystem::create_directories(out);
    out = std::filesystem::absolute(out).string();
    setenv("NVR_REGISTRY_DIR", (out + "/registry").c_str(), 1);
    // The language list needs a code page that offers the language asked for.
    static const char* const kCodePages[9] = {"",     "1252", "950",  "936", "932",
                                              "1252", "1252", "1252", "1252"};
    if (language) setenv("NVR_ANSI_CODE_PAGE", kCodePages[language], 1);

    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    std::string error;
    if (!configdesk::registerSetupServers(&error)) {
        std::fprintf(stderr, "configdesk-demo: %s\n", error.c_str());
        return 1;
    }
    if (language)
        nvr::RegistryKey(nvr::Hive::CurrentUser, configdesk::kLanguageRegistryKey)
            .setString(configdesk::kLanguageValue, std::to_string(language));

    const std::string root = out + "/recorder-root";
    configdesk::DemoRecorder recorder(root);
    if (!recorder.running()) {
        std::fprintf(stderr, "configdesk-demo: the stand-in recorder did not start\n");
        return 1;
    }
    std::printf("stand-in recorder on http://127.0.0.1:%d (files under %s)\n", recorder.port(),
                root.c_str());
    // Headless, nobody answers a message box: print it and answer No, so the form stays.
    int messages = 0;
    nvr::setMessageBoxHook([&](const nvr::MessageBoxCall& call) {
        ++messages;
        std::printf("message box \"%s\": %s\n", call.caption.c_str(), call.text.c_str());
        return call.type == MB_YESNO ? IDNO : IDOK;
    });

    nvr::PageHost host(recorder.pageUrl());
    host.setQuitHandler([] {});
    if (FAILED(host.open("ConfigDeskProj1.configdesk", {}, 815, 604))) {
        std::fprintf(stderr, "configdesk-demo: cannot open the setup form: %s\n",
                     nvr::lastLoadError().c_str());
        return 1;
    }
    const auto start = std::chrono::steady_clock::now();
    host.show();
    const double startUpMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    QWidget* form = host.control().widget();
    auto* save = form ? form->findChild<QPushButton*>("BUTTON_Save") : nullptr;
    if (!save || !save->isEnabled()) {
        std::fprintf(stderr, "configdesk-demo: the form did not load its configuration\n");
        return 1;
    }
    std::printf("setup form opened at %s, loaded in %.0f ms\n", recorder.pageUrl().c_str(),
                startUpMs);
    configdesk::processEventsUntil([] { return false; }, static_cast<int>(seconds * 1000));
    std::printf("record page showed %d snapshot requests\n", recorder.snapshot().requestCount());
    const std::string picture = out + "/configdesk.png";
    if (!host.grab().save(QString::fromStdString(picture))) {
        std::fprintf(stderr, "configdesk-demo: cannot write %s\n", picture.c_str());
        return 1;
    }
    std::printf("picture of the setup form saved to %s\n", picture.c_str());

    const auto before = recorder.files();
    save->click();
    const bool unchanged = recorder.files() == before;
    std::printf("saved the unchanged configuration (%zu upload%s): recorder files %s\n",
                recorder.config().postedConfigs().size(),
                recorder.config().postedConfigs().size() == 1 ? "" : "s",
                unchanged ? "unchanged" : "CHANGED");
    host.control().close();
    return unchanged && messages == 0 ? 0 : 1;
}
