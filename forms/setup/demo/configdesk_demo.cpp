// configdesk-demo: the remote setup form at work, headless. It starts a stand-in recorder on
// 127.0.0.1, registers the form and the controls it holds into a private registry, opens the
// form in the page host on the recorder's setup page (the form starts up and loads), waits for
// the record page's live snapshot, saves the configuration unchanged and checks the recorder's
// files, then saves a picture of each page the form has (entered as a click on its tab enters
// it), named page-<index>-<name>.png and listed on stdout.
//   configdesk-demo [--out DIR] [--language 1..8] [--seconds S]
#include <stdlib.h>

#include <QApplication>
#include <QImage>
#include <QPushButton>
#include <QTabWidget>
#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <thread>

#include "forms/setup/configdesk_form.h"
#include "forms/setup/demo/demo_recorder.h"
#include "forms/setup/language_choice.h"
#include "platform/base/offscreen.h"
#include "platform/registry/registry.h"
#include "platform/window/message_box.h"
#include "tools/pagehost/page_host.h"

namespace {

// The pages pictured, by page control index, as their pictures are named.
constexpr const char* kPageNames[7] = {"record-setup", "user",    "dido", "alarm-notice",
                                       "system",       "network", "audio"};

// Enters each page that has its class and a visible tab and saves a picture of the form
// showing it; false when a picture could not be written.
bool picturePages(nvr::PageHost& host, configdesk::TConfigDesk& desk, const std::string& out) {
    for (int index = 0; index < 7; ++index) {
        if (!desk.page(index) || !desk.PAGECONTROL_Main->isTabVisible(index)) continue;
        desk.PAGECONTROL_Main->setCurrentIndex(index);
        if (desk.CurrentPage != index) {
            std::fprintf(stderr, "configdesk-demo: page %d could not be entered\n", index);
            return false;
        }
        const std::string picture =
            out + "/page-" + std::to_string(index) + "-" + kPageNames[index] + ".png";
        if (!host.grab().save(QString::fromStdString(picture))) {
            std::fprintf(stderr, "configdesk-demo: cannot write %s\n", picture.c_str());
            return false;
        }
        std::printf("page %d \"%s\": %s\n", index,
                    desk.PAGECONTROL_Main->tabText(index).toStdString().c_str(), picture.c_str());
    }
    desk.PAGECONTROL_Main->setCurrentIndex(0);
    return true;
}

// Names each file the save changed, with the text around its first difference, before and after.
void reportChanges(const std::map<std::string, std::string>& before,
                   const std::map<std::string, std::string>& after) {
    for (const auto& [path, text] : after) {
        const auto old = before.find(path);
        if (old != before.end() && old->second == text) continue;
        const std::string was = old == before.end() ? std::string() : old->second;
        std::size_t at = 0;
        while (at < was.size() && at < text.size() && was[at] == text[at]) ++at;
        const std::size_t from = at > 40 ? at - 40 : 0;
        std::printf("  changed: %s\n    was: %.100s\n    now: %.100s\n", path.c_str(),
                    was.substr(std::min(from, was.size())).c_str(), text.substr(from).c_str());
    }
}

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
    if (language < 0 || language > configdesk::kLanguageCount || seconds < 0) return usage();
    nvr::defaultToOffscreen();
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
    // Inputs and outputs in use, so the inputs and outputs page shows its rows and matrices, and
    // cameras named as a site names them, several longer than the users page's 10 characters.
    standin::ConfigServiceOptions seed;
    seed.seedInputsOutputs = 8;
    seed.cameraNames = {"Front Door",    "Dock & Ramp", "Warehouse 1",  "Parking East",
                        "Parking West",  "Loading Bay", "Reception",    "Back Office",
                        "Server Room",   "Yard Gate",   "Warehouse 12", "Canteen",
                        "Side Entrance", "Roof Access", "Workshop",     "Stairwell North"};
    configdesk::DemoRecorder recorder(root, seed);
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
    auto* desk = dynamic_cast<configdesk::TConfigDesk*>(host.control().widget());
    QPushButton* save = desk ? desk->BUTTON_Save : nullptr;
    if (!save || !save->isEnabled()) {
        std::fprintf(stderr, "configdesk-demo: the form did not load its configuration\n");
        return 1;
    }
    std::printf("setup form opened at %s, loaded in %.0f ms\n", recorder.pageUrl().c_str(),
                startUpMs);
    configdesk::processEventsUntil([] { return false; }, static_cast<int>(seconds * 1000));
    std::printf("record page showed %d snapshot requests\n", recorder.snapshot().requestCount());

    // The unchanged save comes before the pages are entered: entering a page stores it, and
    // a stored page writes its values as its filters and rules leave them.
    const auto before = recorder.files();
    save->click();
    const auto after = recorder.files();
    const bool unchanged = after == before;
    std::printf("saved the unchanged configuration (%zu upload%s): recorder files %s\n",
                recorder.config().postedConfigs().size(),
                recorder.config().postedConfigs().size() == 1 ? "" : "s",
                unchanged ? "unchanged" : "CHANGED");
    reportChanges(before, after);

    // The reload restarted the snapshot: a fresh picture before the record page is pictured.
    const int requests = recorder.snapshot().requestCount();
    configdesk::processEventsUntil(
        [&] { return recorder.snapshot().requestCount() > requests + 1; }, 5000);
    std::printf("pictures of the setup form's pages in %s:\n", out.c_str());
    if (!picturePages(host, *desk, out)) return 1;
    host.control().close();
    return unchanged && messages == 0 ? 0 : 1;
}
