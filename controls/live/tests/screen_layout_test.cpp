// The ten layouts' rectangles, the hit test (with its edges included and the window's size plus
// one) and the mode tables that keep each layout's arrangement.
#include "controls/live/screen_layout.h"

#include <gtest/gtest.h>

namespace livewall {
namespace {

// (left, top, right, bottom), as the layouts are written down.
PaneRect ltrb(double l, double t, double r, double b) { return PaneRect{t, l, r, b}; }

// Each edge may differ by up to 1e-7, so a written value such as 0.6666667 still matches a
// computed two thirds. The trace names the mode and position of a failing case.
void expectRect(const PaneRect& got, const PaneRect& want, int mode, int position) {
    SCOPED_TRACE("mode " + std::to_string(mode) + " position " + std::to_string(position));
    EXPECT_NEAR(got.left, want.left, 1e-7);
    EXPECT_NEAR(got.top, want.top, 1e-7);
    EXPECT_NEAR(got.right, want.right, 1e-7);
    EXPECT_NEAR(got.bottom, want.bottom, 1e-7);
}

// Every mode's unused positions, those at or past its pane count, must equal a value-initialised
// PaneRect, and every used one must differ from it.
TEST(ScreenLayout, PaneCountsOfEveryMode) {
    // Modes 6 and 8 both hold 13 panes with different arrangements; modes 0 and 9 each have one
    // pane over the whole window.
    const int counts[] = {1, 4, 6, 8, 9, 10, 13, 16, 13, 1};
    for (int mode = 0; mode < kModes; ++mode) {
        EXPECT_EQ(paneCount(mode), counts[mode]) << mode;
        const PaneRects rects = layoutRects(mode);
        for (int p = 0; p < kPositions; ++p) {
            const bool empty = rects[p] == PaneRect{};
            EXPECT_EQ(empty, p >= counts[mode]) << "mode " << mode << " position " << p;
        }
    }
    // Modes outside the table report zero panes instead of failing.
    EXPECT_EQ(paneCount(-1), 0);
    EXPECT_EQ(paneCount(10), 0);
}

TEST(ScreenLayout, RectanglesOfTheLayouts) {
    struct Case {
        int mode, position;
        PaneRect rect;
    };
    // Mode 2's small panes step by 0.33334 and mode 4's by about 0.33333334, so their far edges
    // reach slightly past 1. Mode 8 lists its centre pane first and the ring of small panes after
    // it.
    const Case cases[] = {
        {0, 0, ltrb(0, 0, 1, 1)},
        {1, 0, ltrb(0, 0, 0.5, 0.5)},
        {1, 1, ltrb(0.5, 0, 1, 0.5)},
        {1, 3, ltrb(0.5, 0.5, 1, 1)},
        {2, 0, ltrb(0, 0, 0.6666667, 0.6666667)},
        {2, 1, ltrb(0.66668, 0, 1.00002, 0.33334)},
        {2, 2, ltrb(0.66668, 0.33334, 1.00002, 0.66668)},
        {2, 3, ltrb(0, 0.66668, 0.33334, 1.00002)},
        {2, 5, ltrb(0.66668, 0.66668, 1.00002, 1.00002)},
        {3, 0, ltrb(0, 0, 0.75, 0.75)},
        {3, 3, ltrb(0.75, 0.5, 1, 0.75)},
        {3, 4, ltrb(0, 0.75, 0.25, 1)},
        {3, 7, ltrb(0.75, 0.75, 1, 1)},
        {4, 0, ltrb(0, 0, 0.33333334, 0.33333334)},
        {4, 4, ltrb(0.33333334, 0.333333334, 0.66666668, 0.666666674)},
        {4, 8, ltrb(0.66666668, 0.666666668, 1.00000002, 1.000000008)},
        {5, 1, ltrb(0.5, 0, 1, 0.5)},
        {5, 2, ltrb(0, 0.5, 0.25, 0.75)},
        {5, 9, ltrb(0.75, 0.75, 1, 1)},
        {6, 0, ltrb(0, 0, 0.5, 0.5)},
        {6, 2, ltrb(0.75, 0, 1, 0.25)},
        {6, 3, ltrb(0.5, 0.25, 0.75, 0.5)},
        {6, 5, ltrb(0, 0.5, 0.25, 0.75)},
        {6, 12, ltrb(0.75, 0.75, 1, 1)},
        {7, 0, ltrb(0, 0, 0.25, 0.25)},
        {7, 6, ltrb(0.5, 0.25, 0.75, 0.5)},
        {7, 15, ltrb(0.75, 0.75, 1, 1)},
        {8, 0, ltrb(0.25, 0.25, 0.75, 0.75)},
        {8, 1, ltrb(0, 0, 0.25, 0.25)},
        {8, 5, ltrb(0, 0.25, 0.25, 0.5)},
        {8, 6, ltrb(0.75, 0.25, 1, 0.5)},
        {8, 7, ltrb(0, 0.5, 0.25, 0.75)},
        {8, 8, ltrb(0.75, 0.5, 1, 0.75)},
        {8, 9, ltrb(0, 0.75, 0.25, 1)},
        {8, 12, ltrb(0.75, 0.75, 1, 1)},
        {9, 0, ltrb(0, 0, 1, 1)},
    };
    for (const Case& c : cases)
        expectRect(layoutRects(c.mode)[c.position], c.rect, c.mode, c.position);
}

// The hit test scales each rectangle by the size plus one and truncates. Example: width 640 gives
// 641 x 0.5 = 320.5, which becomes 320, so x = 320 falls in both panes and the earlier position 0
// wins. Edges are inclusive, so x = 641 is still inside and 642 gives -1.
TEST(ScreenLayout, HitTestTable) {
    struct Case {
        int mode, width, height, x, y, position;
    };
    const Case cases[] = {
        // A control 641 pixels wide is tested as 642: x = 321 is still position 0.
        {1, 641, 480, 321, 10, 0},   {1, 641, 480, 322, 10, 1},
        {1, 640, 480, 320, 10, 0},  // 641 x 0.5 = 320.5, truncated to 320: the edge is shared
        {1, 640, 480, 321, 10, 1},   {1, 640, 480, 10, 241, 2},
        {1, 640, 480, 400, 400, 3},  {1, 640, 480, 641, 10, 1},  // the right edge itself is inside
        {1, 640, 480, 642, 10, -1},                              // beyond it: no position
        {1, 640, 480, -1, 10, -1},   {0, 320, 240, 160, 120, 0},
        {7, 640, 480, 639, 479, 15}, {7, 640, 480, 161, 121, 5},
        {8, 640, 480, 320, 240, 0},  // the centre pane comes first
        {8, 640, 480, 10, 130, 5},   {2, 600, 600, 599, 599, 5},
        {4, 600, 600, 300, 300, 4},  {6, 640, 480, 100, 100, 0},
        {3, 640, 480, 600, 300, 3},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(
            hitTestPosition(layoutRects(c.mode), paneCount(c.mode), c.x, c.y, c.width, c.height),
            c.position)
            << "mode " << c.mode << " " << c.width << "x" << c.height << " at " << c.x << ","
            << c.y;
    }
}

// Each mode keeps its own position-to-channel table, and it starts with channel n at position n.
TEST(ScreenLayout, ModesKeepTheirOwnArrangement) {
    ScreenLayout layout;
    // A new layout starts in mode 1.
    EXPECT_EQ(layout.mode(), 1);
    layout.switchMode(1);
    layout.swapPositions(0, 3);
    EXPECT_EQ(layout.channelAt(0), 3);
    layout.switchMode(7);
    EXPECT_EQ(layout.channelAt(0), 0);  // mode 7 has its own table
    layout.swapPositions(1, 2);
    layout.switchMode(1);
    EXPECT_EQ(layout.channelAt(0), 3);
    EXPECT_EQ(layout.channelAt(3), 0);
    layout.switchMode(7);
    EXPECT_EQ(layout.channelAt(1), 2);
}

// `placeChannel(2, 9)` puts channel 9 at position 2 and moves the channel that stood there, 2, to
// channel 9's old position 9.
TEST(ScreenLayout, PlacingAChannelSwapsWithItsOldPosition) {
    ScreenLayout layout;
    layout.placeChannel(2, 9);
    EXPECT_EQ(layout.channelAt(2), 9);
    EXPECT_EQ(layout.channelAt(9), 2);
    EXPECT_EQ(layout.positionOf(9), 2);
    // An index outside the positions leaves the table unchanged.
    layout.swapPositions(2, 99);  // nothing beyond the 16 positions
    EXPECT_EQ(layout.channelAt(2), 9);
}

// Exclusive mode shows one position over the whole window, while `channelAt` still returns the
// saved mode's arrangement.
TEST(ScreenLayout, ExclusiveModeComesBackToTheSavedMode) {
    ScreenLayout layout;
    layout.switchMode(7);
    layout.swapPositions(4, 5);
    layout.enterExclusive();
    EXPECT_EQ(layout.mode(), kExclusiveMode);
    EXPECT_EQ(layout.savedMode(), 7);
    EXPECT_EQ(layout.hitTest(600, 400, 640, 480), 0);  // one position over the whole window
    EXPECT_EQ(layout.channelAt(4), 5);
    layout.leaveExclusive();
    EXPECT_EQ(layout.mode(), 7);
    // Leaving exclusive mode resets the saved mode to 0.
    EXPECT_EQ(layout.savedMode(), 0);
    EXPECT_EQ(layout.channelAt(4), 5);
    // Example: in mode 7, x = 600 of 641 lies past 0.75 x 641 = 480 and y = 400 of 481 lies past
    // 360, so the point hits the last cell, 15.
    EXPECT_EQ(layout.hitTest(600, 400, 640, 480), 15);
}

}  // namespace
}  // namespace livewall
