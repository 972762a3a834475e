// The pane layouts, the zoom margins, the pane-camera operations and the speed steps as tables.
#include "forms/playback/pane_layout.h"

#include <gtest/gtest.h>

using namespace reeldesk;

namespace {

// With 16 panes the grid is 4 x 4 inside a 1-pixel border with 1-pixel gaps, and the remainder
// pixels go to the last columns and rows: 646 wide leaves 646 - 5 = 641 = 4 * 160 + 1, so only
// column 4 gets 161.
TEST(PaneLayout, SixteenPanes) {
    struct Case {
        int width, height;
        int colWidths[4], rowHeights[4];
    } cases[] = {
        {645, 489, {160, 160, 160, 160}, {121, 121, 121, 121}},
        {646, 490, {160, 160, 160, 161}, {121, 121, 121, 122}},
        {648, 492, {160, 161, 161, 161}, {121, 122, 122, 122}},
    };
    for (const auto& c : cases) {
        PaneRects r = layoutPlayers(16, false, 0, c.width, c.height);
        // Starts at 1 for the outer border, as left does.
        int top = 1;
        for (int row = 0; row < 4; ++row) {
            int left = 1;
            for (int col = 0; col < 4; ++col) {
                const PaneRect& p = r[row * 4 + col];
                EXPECT_EQ(p, (PaneRect{left, top, c.colWidths[col], c.rowHeights[row], true}))
                    << c.width << "x" << c.height << " pane " << row * 4 + col + 1;
                // The extra 1 is the gap before the next column.
                left += c.colWidths[col] + 1;
            }
            top += c.rowHeights[row] + 1;
        }
    }
}

// Two columns and rows leave width - 3 for the panes: 643 gives 640, so 320 each, and pane 2
// starts at 1 + 320 + 1 = 322.
TEST(PaneLayout, FourPanes) {
    struct Case {
        int width, height;
        PaneRect p1, p2, p3, p4;
    } cases[] = {
        {643,
         483,
         {1, 1, 320, 240, true},
         {322, 1, 320, 240, true},
         {1, 242, 320, 240, true},
         {322, 242, 320, 240, true}},
        // odd width - 3 and odd height - 3: panes 2 and 4 wider, 3 and 4 higher
        {644,
         484,
         {1, 1, 320, 240, true},
         {322, 1, 321, 240, true},
         {1, 242, 320, 241, true},
         {322, 242, 321, 241, true}},
    };
    for (const auto& c : cases) {
        PaneRects r = layoutPlayers(4, false, 0, c.width, c.height);
        EXPECT_EQ(r[0], c.p1);
        EXPECT_EQ(r[1], c.p2);
        EXPECT_EQ(r[2], c.p3);
        EXPECT_EQ(r[3], c.p4);
        // Panes past the fourth are hidden.
        for (int i = 4; i < kPaneCount; ++i) EXPECT_FALSE(r[i].visible) << i;
    }
}

// A single pane, or the enlarged one, takes the whole area inside the 1-pixel border (600 - 2 =
// 598), and every other pane is hidden.
TEST(PaneLayout, OnePaneAndEnlargedPaneFillTheArea) {
    for (auto [split, single, enlarged] : {std::tuple{1, false, 0}, {4, true, 2}, {16, true, 15}}) {
        PaneRects r = layoutPlayers(split, single, enlarged, 600, 400);
        for (int i = 0; i < kPaneCount; ++i) {
            if (i == enlarged)
                EXPECT_EQ(r[i], (PaneRect{1, 1, 598, 398, true}));
            else
                EXPECT_FALSE(r[i].visible) << split << " " << i;
        }
    }
}

// The first margin is top and bottom, the second left and right, as the cases trace: (600 - 240) /
// 2 = 180 and (800 - 352) / 2 = 224; double zoom halves 600 - 480 and 800 - 704; wide fills 1600 x
// 600 as 1066.7 x 600, leaving 266 each side.
TEST(PaneLayout, ZoomMargins) {
    struct Case {
        int mode, pw, ph, w, h;
        ZoomMargins m;
    } cases[] = {
        {kZoom100, 800, 600, 352, 240, {180, 224}},
        {kZoom100, 800, 600, 640, 240, {60, 80}},  // 640 x 240 counts as 640 x 480
        {kZoom100, 800, 600, 0, 0, {180, 240}},    // before the first frame: 320 x 240
        {kZoom100, 300, 200, 352, 240, {0, 0}},    // smaller than the picture
        {kZoom200, 800, 600, 352, 240, {60, 48}},
        {kZoom200, 800, 600, 0, 0, {60, 80}},
        {kZoom200, 600, 400, 352, 240, {-40, -52}},  // larger than the area: negative
        {kZoomWide, 1600, 600, 352, 240, {0, 266}},
        {kZoomWide, 1600, 900, 352, 240, {0, 0}},  // exactly 16:9: top and bottom
        {kZoomWide, 800, 600, 352, 240, {75, 0}},
        {kZoomFit, 800, 600, 352, 240, {0, 0}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(zoomMargins(c.mode, c.pw, c.ph, c.w, c.h), c.m)
            << "mode " << c.mode << " " << c.pw << "x" << c.ph;
    // For 600 the allowed margin ends between 250 and 251.
    EXPECT_TRUE(marginAllowed(250, 600));
    EXPECT_FALSE(marginAllowed(251, 600));
}

TEST(PaneCameras, SplitButtonOperations) {
    PaneCameras cams;
    cams.fill(kNoCamera);
    cams[0] = 3, cams[1] = 5, cams[2] = 3, cams[3] = 1;
    // Camera 3 stays only on pane 2, the later one.
    clearDuplicateCameras(cams);  // the earlier pane gives camera 3 up
    EXPECT_EQ(cams[0], kNoCamera);
    EXPECT_EQ(cams[2], 3);
    // Counts panes with a camera among the first n: panes 1 to 3 here, while pane 0 alone is
    // empty.
    EXPECT_EQ(countShownPanes(cams, 4), 3);
    EXPECT_EQ(countShownPanes(cams, 1), 0);
    // Sorts ascending with empty panes last.
    sortPaneCameras(cams, 4);
    EXPECT_EQ((std::array<int, 4>{cams[0], cams[1], cams[2], cams[3]}),
              (std::array<int, 4>{1, 3, 5, kNoCamera}));
    CameraFlags rec{};
    PaneCameras none;
    none.fill(kNoCamera);
    // With no camera recorded pane 0 stays empty; flag 6 gives camera 7.
    pickFirstRecordedCamera(none, rec);
    EXPECT_EQ(none[0], kNoCamera);
    rec[6] = true;
    pickFirstRecordedCamera(none, rec);
    EXPECT_EQ(none[0], 7);
}

TEST(SpeedSteps, SlowAndFastTable) {
    // The speeds are float values widened to double, so the exact comparisons match the steps as
    // stored.
    const double tenth = static_cast<double>(0.1f), fifth = static_cast<double>(0.2f);
    struct Case {
        double speed, slower, faster;
        const char* fastLabel;
    } cases[] = {
        {tenth, tenth, fifth, "0.2x"}, {fifth, tenth, 0.5, "0.5x"}, {0.5, fifth, 1.0, "1.0x"},
        {1.0, 0.5, 1.5, "1.5x"},       {1.5, 1.0, 2.0, "2.0x"},     {2.0, 1.5, 4.0, "4.0x"},
        {4.0, 2.0, 8.0, ">>>"},        {8.0, 4.0, 8.0, ">>>"},      {3.0, 3.0, 3.0, "3.0x"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(slowerSpeed(c.speed), c.slower) << c.speed;
        EXPECT_EQ(fasterSpeed(c.speed), c.faster) << c.speed;
        // With the fast flag, 8.0 shows as ">>>".
        EXPECT_EQ(speedLabel(fasterSpeed(c.speed), true), c.fastLabel) << c.speed;
    }
    // Slow never shows the fast mark; ten slow steps from 8.0 stop at 0.1.
    EXPECT_EQ(speedLabel(8.0, false), "8.0x");
    double s = 8.0;
    // Seven steps reach 0.1, and the last three stay there.
    for (int i = 0; i < 10; ++i) s = slowerSpeed(s);
    EXPECT_EQ(s, tenth);
    EXPECT_EQ(speedLabel(s, false), "0.1x");
}

}  // namespace
