// The setup form end to end, offscreen, in each of the eight languages (each in a locale whose
// code page offers it): registered like a
// browser's control, opened by ProgID in the page host on the stand-in recorder's setup page, it
// starts, loads, shows the record page with the live snapshot through the drawing surface
// control, saves the unchanged configuration and leaves the recorder's files as they were.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QCoreApplication>
#include <QImage>
#include <QPushButton>
#include <chrono>
#include <filesystem>
#include <map>
#include <thread>

#include "forms/setup/demo/demo_recorder.h"
#include "forms/setup/language_choice.h"
#include "forms/setup/translation_table.h"
#include "platform/registry/registry.h"
#include "platform/window/message_box.h"
#include "tools/pagehost/page_host.h"

namespace {

using Clock = std::chrono::steady_clock;

bool waitFor(const std::function<bool()>& done, int guardMs = 20000) {
    return configdesk::processEventsUntil(done, guardMs);
}

bool near(QColor seen, unsigned rgb) {
    return std::abs(seen.red() - int((rgb >> 16) & 0xFF)) < 24 &&
           std::abs(seen.green() - int((rgb >> 8) & 0xFF)) < 24 &&
           std::abs(seen.blue() - int(rgb & 0xFF)) < 24;
}

struct LanguageRun {
    int language;
    const char* locale;  // the user's locale, which decides the languages offered
};

void PrintTo(const LanguageRun& run, std::ostream* out) {
    *out << "language " << run.language << " in locale " << run.locale;
}

class ConfigdeskEndToEnd : public testing::TestWithParam<LanguageRun> {};

TEST_P(ConfigdeskEndToEnd, StartsLoadsShowsTheSnapshotAndSavesUnchanged) {
    const LanguageRun run = GetParam();
    const char* base = getenv("SUITE_TEST_SCRATCH");
    const std::string root =
        std::string(base ? base : "/tmp") + "/e2e-root-" + std::to_string(run.language);
    std::filesystem::remove_all(root);
    std::string error;
    ASSERT_TRUE(configdesk::registerSetupServers(&error)) << error;
    const char* savedLocale = getenv("LC_ALL");
    const std::string keepLocale = savedLocale ? savedLocale : "";
    unsetenv("NVR_ANSI_CODE_PAGE");
    setenv("LC_ALL", run.locale, 1);
    nvr::RegistryKey(nvr::Hive::CurrentUser, configdesk::kLanguageRegistryKey)
        .setString(configdesk::kLanguageValue, std::to_string(run.language));

    std::vector<std::string> messages;
    nvr::MessageBoxHook previous = nvr::setMessageBoxHook([&](const nvr::MessageBoxCall& call) {
        messages.push_back(call.text);
        return call.type == MB_YESNO ? IDNO : IDOK;
    });
    {
        configdesk::DemoRecorder recorder(root);
        ASSERT_TRUE(recorder.running());
        nvr::PageHost host(recorder.pageUrl());
        int quits = 0;
        host.setQuitHandler([&] { ++quits; });
        ASSERT_EQ(host.open("ConfigDeskProj1.configdesk", {}, 815, 604), S_OK);
        host.show();  // the start-up runs as the form is shown
        EXPECT_TRUE(messages.empty()) << messages.front();

        QWidget* form = host.control().widget();
        ASSERT_NE(form, nullptr);
        auto* save = form->findChild<QPushButton*>("BUTTON_Save");
        ASSERT_NE(save, nullptr);
        EXPECT_TRUE(save->isEnabled()) << "loaded";
        const configdesk::TranslationTable* table =
            configdesk::TranslationTable::compiled("configdesk");
        ASSERT_NE(table, nullptr);
        EXPECT_EQ(save->text().toStdString(), table->caption(run.language, "BUTTON_Save"));

        // The record page shows the live snapshot: ConnectTo's picture, then the refresh.
        ASSERT_TRUE(waitFor([&] { return recorder.snapshot().requestCount() >= 3; }));
        QWidget* pane = form->findChild<QWidget*>("DVRSnapshot1");
        ASSERT_NE(pane, nullptr);
        ASSERT_TRUE(waitFor([&] {
            QImage shot = host.grab();
            QPoint at = pane->mapTo(host.window(), QPoint(40, 30));
            return near(shot.pixelColor(at), standin::snapshotCornerColour(0));
        })) << "no snapshot on the record page";

        // Saving the unchanged configuration leaves the recorder's files as they were.
        const auto before = recorder.files();
        save->click();
        EXPECT_EQ(recorder.config().postedConfigs().size(), 1u);
        EXPECT_TRUE(messages.empty()) << messages.front();
        EXPECT_TRUE(save->isEnabled()) << "reloaded";
        const auto after = recorder.files();
        EXPECT_EQ(after.size(), before.size());
        for (const auto& [path, text] : before) {
            auto it = after.find(path);
            EXPECT_TRUE(it != after.end() && it->second == text) << path << " changed";
        }
        EXPECT_EQ(quits, 0);
        host.control().close();
    }
    nvr::setMessageBoxHook(previous);
    if (savedLocale)
        setenv("LC_ALL", keepLocale.c_str(), 1);
    else
        unsetenv("LC_ALL");
}

INSTANTIATE_TEST_SUITE_P(
    Languages, ConfigdeskEndToEnd,
    testing::Values(LanguageRun{1, "en_US.UTF-8"}, LanguageRun{2, "zh_TW.UTF-8"},
                    LanguageRun{3, "zh_CN.UTF-8"}, LanguageRun{4, "ja_JP.UTF-8"},
                    LanguageRun{5, "fr_FR.UTF-8"}, LanguageRun{6, "de_DE.UTF-8"},
                    LanguageRun{7, "pt_BR.UTF-8"}, LanguageRun{8, "es_ES.UTF-8"}),
    [](const testing::TestParamInfo<LanguageRun>& info) {
        return "Language" + std::to_string(info.param.language);
    });

}  // namespace
