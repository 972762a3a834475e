// The camera selection dialog offscreen: boxes clicked as a user clicks them follow the rules
// (the 4-pane rotation clears the replaced box), panels and Select All per camera count and
// layout, a day without recordings, the bars painted from the minute maps, an hour chosen (the
// starred one too) reloading the bars, and Confirm / Exit ending the modal run.
#include "forms/playback/selcam_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

using namespace reeldesk;

namespace {

// Each map is 60 characters, one per minute, stored from minute 59 down to minute 0. For example,
// mapOf({0}) sets only the last character and mapOf({59}) only the first. A minute listed twice
// sets the same character again.
std::string mapOf(std::initializer_list<int> minutes) {
    std::string map(60, '0');
    for (int m : minutes) map[59 - m] = '1';
    return map;
}

// The date is fixed and hour 1 is chosen. Listed cameras fill the panes in order and the other
// panes stay kNoCamera. Indices 0 to cameraCount are marked as having recordings. The hour list
// holds a starred second 01:00. Camera k's map records minute k - 1, so camera 2 shows minute 1.
SelCamSetup setupOf(int split, int cameraCount, std::initializer_list<int> cameras) {
    SelCamSetup s;
    s.splitCount = split;
    s.date = "261025";
    s.cameraCount = cameraCount;
    s.hour = 1;
    s.panes.fill(kNoCamera);
    int i = 0;
    for (int c : cameras) s.panes[i++] = c;
    s.hasRecordings.fill(false);
    for (int c = 0; c <= cameraCount && c < kPaneCount; ++c) s.hasRecordings[c] = true;
    s.hours = {
        {"00:00", 0, false}, {"01:00", 1, false}, {std::string("01:00 ") + kStarMark, 1, true}};
    for (int c = 0; c < kPaneCount; ++c) s.maps[c] = mapOf({c});
    return s;
}

// The colour of the bar's top row at minute m (the picture is stored bottom-up).
std::uint32_t topRowAt(TFORM_SelCam& d, int camera, int minute) {
    // The picture is stored bottom-up, so buffer row h - 1 is the top row. Each minute starts at
    // column minute * (w / 60); with w = 120, minute 5 is column 10. The mask drops the top byte
    // so only the colour is compared.
    auto* bar = d.IMAGE_Track[camera - 1];
    const int w = bar->Picture().Width(), h = bar->Picture().Height();
    return bar->DibBits()[(h - 1) * w + minute * (w / 60)] & 0xFFFFFF;
}

// These are the two bar colours the tests compare against topRowAt, with the top byte already
// masked off.
constexpr std::uint32_t kRecorded = 0xFF0000, kEmpty = 0x000050;

// Four panes and seven cameras, and camera 7 has no recordings. Clicks replace panes in rotation:
// camera 5 takes pane 1 and camera 6 takes pane 2, while cameras 3 and 4 stay.
TEST(SelCamDialog, BoxesClickedFollowTheRules) {
    SelCamSetup s = setupOf(4, 7, {1, 2, 3, 4});
    s.hasRecordings[6] = false;  // camera 7
    TFORM_SelCam d(nullptr, std::move(s), nullptr);
    for (int c = 1; c <= 4; ++c) EXPECT_TRUE(d.CHECKBOX_cam[c - 1]->Checked()) << c;
    d.CHECKBOX_cam[4]->click();  // camera 5 replaces camera 1
    d.CHECKBOX_cam[5]->click();  // camera 6 replaces camera 2
    EXPECT_FALSE(d.CHECKBOX_cam[0]->Checked());
    EXPECT_FALSE(d.CHECKBOX_cam[1]->Checked());
    EXPECT_TRUE(d.CHECKBOX_cam[4]->Checked());
    PaneCameras want;
    want.fill(kNoCamera);
    want[0] = 5, want[1] = 6, want[2] = 3, want[3] = 4;
    EXPECT_EQ(d.paneCameras(), want);
    // Camera 7 has no recordings: its box is disabled, a click on it changes nothing.
    EXPECT_FALSE(d.CHECKBOX_cam[6]->isEnabled());
    d.CHECKBOX_cam[6]->click();
    EXPECT_EQ(d.paneCameras(), want);
    // Camera 7's map from setupOf records minute 6, yet its bar stays empty because the camera has
    // no recordings. Camera 6 shows its minute 5.
    EXPECT_EQ(topRowAt(d, 7, 6), kEmpty);
    EXPECT_EQ(topRowAt(d, 6, 5), kRecorded);
}

// In these cases the panels shown match one panel per four cameras, rounded up: 7 gives 2, 3 gives
// 1, 15 gives 4 and 12 gives 3. Select All shows only with the 16-pane split.
TEST(SelCamDialog, PanelsAndSelectAllPerCameraCount) {
    struct Case {
        int split, cameraCount;
        bool panels[4];
        bool selectAll;
    } cases[] = {
        {16, 7, {true, true, false, false}, true},
        {4, 3, {true, false, false, false}, false},
        {16, 15, {true, true, true, true}, true},
        {1, 12, {true, true, true, false}, false},
    };
    for (const Case& c : cases) {
        TFORM_SelCam d(nullptr, setupOf(c.split, c.cameraCount, {1}), nullptr);
        for (int p = 0; p < 4; ++p)
            EXPECT_EQ(!d.PANEL_caminfo[p]->isHidden(), c.panels[p]) << c.cameraCount << " " << p;
        EXPECT_EQ(!d.BUTTON_selall->isHidden(), c.selectAll) << c.split;
    }
    // setupOf marks indices 0 to 7 as recorded, so Select All checks eight boxes. Pane 1 keeps
    // camera 3, pane 8 gets camera 8 and pane 9 stays empty.
    TFORM_SelCam d(nullptr, setupOf(16, 7, {3}), nullptr);
    d.BUTTON_selall->click();
    for (int c = 1; c <= kPaneCount; ++c) EXPECT_EQ(d.CHECKBOX_cam[c - 1]->Checked(), c <= 8) << c;
    EXPECT_EQ(d.paneCameras()[0], 3);
    EXPECT_EQ(d.paneCameras()[7], 8);
    EXPECT_EQ(d.paneCameras()[8], kNoCamera);
}

// A single "No Data" hour of -1 disables and unchecks every box, even those of panes given cameras
// 1 and 2. Each bar stays empty at the minute its map records.
TEST(SelCamDialog, ADayWithoutRecordings) {
    SelCamSetup s = setupOf(4, 15, {1, 2});
    s.hours = {{"No Data", -1, false}};
    TFORM_SelCam d(nullptr, std::move(s), nullptr);
    for (int c = 1; c <= kPaneCount; ++c) {
        EXPECT_FALSE(d.CHECKBOX_cam[c - 1]->isEnabled()) << c;
        EXPECT_FALSE(d.CHECKBOX_cam[c - 1]->Checked()) << c;
        EXPECT_EQ(topRowAt(d, c, c - 1), kEmpty) << c;
    }
}

TEST(SelCamDialog, ChoosingAnHourReloadsTheBars) {
    std::vector<std::pair<int, bool>> asked;
    // The loader logs each call. It returns maps that record minute 30 for the starred hour and
    // minute 20 + hour otherwise, so each reload is visible in the bars.
    auto loader = [&](int hour, bool starred) {
        asked.emplace_back(hour, starred);
        MinuteMaps maps;
        for (int c = 0; c < kPaneCount; ++c) maps[c] = mapOf({starred ? 30 : 20 + hour});
        return maps;
    };
    TFORM_SelCam d(nullptr, setupOf(16, 3, {1}), loader);
    EXPECT_EQ(topRowAt(d, 2, 1), kRecorded) << "the form's maps at first";
    EXPECT_EQ(topRowAt(d, 2, 30), kEmpty);
    EXPECT_EQ(topRowAt(d, 5, 4), kEmpty) << "no recordings";
    d.TREEVIEW_Union->SetSelected(d.TREEVIEW_Union->topLevelItem(2));  // the second 01:00
    // Exactly one call is logged, so building the dialog does not call the loader; only choosing
    // an hour does.
    ASSERT_EQ(asked, (std::vector<std::pair<int, bool>>{{1, true}}));
    EXPECT_EQ(d.hour(), 1);
    EXPECT_TRUE(d.starred());
    EXPECT_EQ(topRowAt(d, 2, 30), kRecorded);
    EXPECT_EQ(topRowAt(d, 2, 1), kEmpty);
    d.TREEVIEW_Union->SetSelected(d.TREEVIEW_Union->topLevelItem(0));
    EXPECT_EQ(d.hour(), 0);
    EXPECT_FALSE(d.starred());
    EXPECT_EQ(topRowAt(d, 1, 20), kRecorded);
}

TEST(SelCamDialog, ConfirmAndExitEndTheModalRun) {
    for (bool confirm : {true, false}) {
        TFORM_SelCam d(nullptr, setupOf(16, 15, {1, 2, 3, 4, 2}), nullptr);
        // The zero-delay timer fires inside ShowModal's loop and clicks Confirm (ImageBtn1) or
        // Exit (ImageBtn2), ending the run.
        QTimer::singleShot(0, &d, [&] { (confirm ? d.ImageBtn1 : d.ImageBtn2)->click(); });
        EXPECT_EQ(d.ShowModal(), confirm ? nvr::forms::mrOk : nvr::forms::mrCancel);
        // Camera 2 sits in panes 2 and 5. Confirm clears the later pane 5, and Exit leaves the
        // panes as they were given.
        EXPECT_EQ(d.paneCameras()[4], confirm ? kNoCamera : 2) << "the later pane gives way";
        EXPECT_EQ(d.paneCameras()[1], 2);
    }
}

}  // namespace
