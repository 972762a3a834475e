// The audio page end to end, offscreen against the stand-in recorder: the rows a recorder's
// channel count and API version give, the swap, and a choice saved into the recorder's file and
// shown again after the reload.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <string>

#include "forms/setup/demo/demo_recorder.h"
#include "platform/window/message_box.h"
#include "tools/pagehost/page_host.h"

namespace {

// The text xmllint gives for an XPath over file (empty when it finds nothing).
std::string xpath(const std::string& file, const std::string& expression) {
    const std::string command = "xmllint --xpath '" + expression + "' '" + file + "' 2>/dev/null";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::string out;
    if (!pipe) return out;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe.get())) out += buffer;
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

struct AudioRun {
    const char* product;  // "" keeps the stand-in's default model
    const char* apiVersion;
    int rows;
};

void PrintTo(const AudioRun& run, std::ostream* out) {
    *out << "product '" << run.product << "' API " << run.apiVersion;
}

class AudioPageTest : public testing::TestWithParam<AudioRun> {};

TEST_P(AudioPageTest, ShowsRowsSwapsSavesAndReloads) {
    const AudioRun run = GetParam();
    const char* base = getenv("SUITE_TEST_SCRATCH");
    const std::string root = std::string(base ? base : "/tmp") + "/audio-root-" +
                             std::string(run.product) + "-" + run.apiVersion;
    std::filesystem::remove_all(root);
    if (*run.product) {
        std::filesystem::create_directories(root + "/opt/qm/etc/kpl2");
        std::ofstream(root + "/opt/qm/etc/kpl2/product") << run.product << "\n";
    }
    std::string error;
    ASSERT_TRUE(configdesk::registerSetupServers(&error)) << error;
    setenv("NVR_ANSI_CODE_PAGE", "1252", 1);
    std::vector<std::string> messages;
    nvr::MessageBoxHook previous = nvr::setMessageBoxHook([&](const nvr::MessageBoxCall& call) {
        messages.push_back(call.text);
        return call.type == MB_YESNO ? IDNO : IDOK;
    });
    {
        configdesk::DemoRecorder recorder(root, run.apiVersion);
        ASSERT_TRUE(recorder.running());
        nvr::PageHost host(recorder.pageUrl());
        ASSERT_EQ(host.open("ConfigDeskProj1.configdesk", {}, 815, 604), S_OK);
        host.show();
        QWidget* form = host.control().widget();
        ASSERT_NE(form, nullptr);
        auto* tabs = form->findChild<QTabWidget*>("PAGECONTROL_Main");
        auto* group = form->findChild<QGroupBox*>("GROUPBOX_Audio");
        auto* save = form->findChild<QPushButton*>("BUTTON_Save");
        ASSERT_TRUE(tabs && group && save);
        std::array<QComboBox*, 5> lists{};
        for (int k = 0; k < 5; ++k) {
            lists[k] = form->findChild<QComboBox*>(QString("COMBOBOX_Audio%1").arg(k + 1));
            ASSERT_NE(lists[k], nullptr);
        }
        tabs->setCurrentIndex(tabs->indexOf(group->parentWidget()));
        ASSERT_TRUE(messages.empty()) << messages.front();

        for (int k = 0; k < 5; ++k) EXPECT_EQ(lists[k]->isVisibleTo(form), k < run.rows) << k;
        EXPECT_EQ(lists[0]->count(), 17) << "Disable and 16 cameras";
        if (run.rows == 1) {
            EXPECT_EQ(lists[0]->y(), 50) << "the onboard row moves to the top";
            EXPECT_EQ(group->height(), 100);
        } else {
            EXPECT_EQ(lists[0]->y(), 150);
        }

        // Onboard on camera 1, channel 2 (when there is one) on camera 3; then the onboard
        // channel takes camera 3 and channel 2 gets camera 1.
        lists[0]->setCurrentIndex(1);
        if (run.rows > 1) {
            lists[1]->setCurrentIndex(3);
            lists[0]->setCurrentIndex(3);
            EXPECT_EQ(lists[1]->currentIndex(), 1) << "swapped";
            lists[2]->setCurrentIndex(0);  // "Disable" never swaps
            EXPECT_EQ(lists[0]->currentIndex(), 3);
        } else {
            lists[0]->setCurrentIndex(3);
        }

        save->click();
        ASSERT_TRUE(messages.empty()) << messages.front();
        const std::string file = recorder.config().configPath();
        EXPECT_EQ(xpath(file, "string(//audio/device[@no=\"1\"]/@cam_no)"), "3");
        if (run.rows > 1) {
            EXPECT_EQ(xpath(file, "string(//audio/device[@no=\"2\"]/@cam_no)"), "1");
            EXPECT_EQ(xpath(file, "string(//audio/device[@no=\"3\"]/@cam_no)"), "disable");
        }
        // The reload after the save shows the stored choice.
        EXPECT_EQ(lists[0]->currentIndex(), 3);
        if (run.rows > 1) {
            EXPECT_EQ(lists[1]->currentIndex(), 1);
        }
        host.control().close();
    }
    nvr::setMessageBoxHook(previous);
    unsetenv("NVR_ANSI_CODE_PAGE");
}

INSTANTIATE_TEST_SUITE_P(Recorders, AudioPageTest,
                         testing::Values(AudioRun{"kw-3240", "1.31", 5}, AudioRun{"", "1.31", 1},
                                         AudioRun{"kw-3240", "1.30", 1}),
                         [](const testing::TestParamInfo<AudioRun>& info) {
                             return "Run" + std::to_string(info.index);
                         });

}  // namespace
