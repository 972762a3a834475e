// The audio page end to end, offscreen against the stand-in recorder: the rows a recorder's
// channel count and API version give, the swap, and a choice saved into the recorder's file and
// shown again after the reload.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QGroupBox>
#include <QPushButton>
#include <array>
#include <ostream>

#include "forms/setup/pages/tests/page_session.h"

namespace {

using configdesk::testing_support::PageSession;
using configdesk::testing_support::xpath;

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
    PageSession session(std::string("audio-") + run.product + "-" + run.apiVersion, run.apiVersion,
                        run.product);
    QWidget* form = session.form();
    ASSERT_NE(form, nullptr) << session.error;
    auto* group = form->findChild<QGroupBox*>("GROUPBOX_Audio");
    auto* save = form->findChild<QPushButton*>("BUTTON_Save");
    ASSERT_TRUE(group && save);
    std::array<QComboBox*, 5> lists{};
    for (int k = 0; k < 5; ++k) {
        lists[k] = form->findChild<QComboBox*>(QString("COMBOBOX_Audio%1").arg(k + 1));
        ASSERT_NE(lists[k], nullptr);
    }
    session.showPageOf(group);
    ASSERT_TRUE(session.messages.empty()) << session.messages.front();

    for (int k = 0; k < 5; ++k) EXPECT_EQ(lists[k]->isVisibleTo(form), k < run.rows) << k;
    EXPECT_EQ(lists[0]->count(), 17) << "Disable and 16 cameras";
    if (run.rows == 1) {
        EXPECT_EQ(lists[0]->y(), 50) << "the onboard row moves to the top";
        EXPECT_EQ(group->height(), 100);
    } else {
        EXPECT_EQ(lists[0]->y(), 150);
    }

    // Onboard on camera 1, channel 2 (when there is one) on camera 3; then the onboard channel
    // takes camera 3 and channel 2 gets camera 1.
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
    ASSERT_TRUE(session.messages.empty()) << session.messages.front();
    const std::string file = session.recorder().config().configPath();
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
}

INSTANTIATE_TEST_SUITE_P(Recorders, AudioPageTest,
                         testing::Values(AudioRun{"kw-3240", "1.31", 5}, AudioRun{"", "1.31", 1},
                                         AudioRun{"kw-3240", "1.30", 1}),
                         [](const testing::TestParamInfo<AudioRun>& info) {
                             // e.g. kw_3240_api1_31; the stand-in's default model is default_model
                             std::string name =
                                 *info.param.product ? info.param.product : "default_model";
                             name = name + "_api" + info.param.apiVersion;
                             for (char& c : name) {
                                 if (c == '-' || c == '.') c = '_';
                             }
                             return name;
                         });

}  // namespace
