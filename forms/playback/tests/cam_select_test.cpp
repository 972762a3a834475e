// The camera selection's rules as tables: ticking and clearing boxes in the 1 / 4 / 16 pane
// layouts (the 4-pane rotation and the boxes it clears), Select All up to the recorder's last
// camera, Confirm with a camera in two panes, a day without recordings, and the minute maps of
// the hour chosen on the day the clock goes back.
#include "forms/playback/cam_select.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "forms/playback/tests/scripted_source.h"

using namespace reeldesk;
using namespace reeldesk::testing;

namespace {

// Fills panes 0, 1, … with the listed cameras and every later pane with kNoCamera, so panes({}) is
// all empty. More than kPaneCount cameras would write past the array.
PaneCameras panes(std::initializer_list<int> cameras) {
    PaneCameras p;
    p.fill(kNoCamera);
    int i = 0;
    for (int c : cameras) p[i++] = c;
    return p;
}

CameraFlags allAvailable() {
    CameraFlags f;
    f.fill(true);
    return f;
}

// Walks the boxes from camera 1 up to kPaneCount, so each expected list in the tables is ascending
// whatever order the clicks came in.
std::vector<int> ticked(const CameraSelection& s) {
    std::vector<int> out;
    for (int c = 1; c <= kPaneCount; ++c)
        if (s.checked(c)) out.push_back(c);
    return out;
}

// Each case builds a selection from `start`, ticks the boxes of the shown cameras, applies the
// clicks in order, then checks the panes, the ticked boxes and the rotation. In the fifth case,
// with {1,2,3,4} full, 5 takes pane 0 and the rotation becomes 1. Clearing 3 frees pane 2. Then 6
// fills that free pane, and the rotation stays at 1.
TEST(CameraSelection, ClicksPerLayout) {
    struct Case {
        const char* what;
        int split;
        PaneCameras start;
        std::vector<int> clicks;
        PaneCameras panes;
        std::vector<int> ticked;
        int rotation;
    } cases[] = {
        {"4 panes full: 5 replaces 1, 6 replaces 2",
         4,
         panes({1, 2, 3, 4}),
         {5, 6},
         panes({5, 6, 3, 4}),
         {3, 4, 5, 6},
         2},
        {"4 panes: the rotation wraps from the fourth pane to the first",
         4,
         panes({1, 2, 3, 4}),
         {5, 6, 7, 8, 9},
         panes({9, 6, 7, 8}),
         {6, 7, 8, 9},
         1},
        {"4 panes with room: the first empty pane",
         4,
         panes({1, kNoCamera, 3}),
         {7},
         panes({1, 7, 3}),
         {1, 3, 7},
         0},
        {"4 panes: clearing frees the pane, the next tick fills it",
         4,
         panes({1, 2, 3, 4}),
         {2, 9},
         panes({1, 9, 3, 4}),
         {1, 3, 4, 9},
         0},
        {"4 panes: a cleared box in the rotation frees its pane",
         4,
         panes({1, 2, 3, 4}),
         {5, 3, 6},
         panes({5, 2, 6, 4}),
         {2, 4, 5, 6},
         1},
        {"1 pane: ticking another clears the previous", 1, panes({3}), {7}, panes({7}), {7}, 0},
        {"1 pane: twice over", 1, panes({3}), {7, 2}, panes({2}), {2}, 0},
        {"1 pane: clearing empties the pane", 1, panes({3}), {3}, panes({}), {}, 0},
        {"16 panes: a new camera takes the first empty pane",
         16,
         panes({1, 2}),
         {9},
         panes({1, 2, 9}),
         {1, 2, 9},
         0},
        {"16 panes: clearing frees the camera's pane only",
         16,
         panes({1, 2, 3}),
         {2, 5},
         panes({1, 5, 3}),
         {1, 3, 5},
         0},
        {"16 panes: a box cleared and ticked again takes the first empty pane",
         16,
         panes({1, 2, kNoCamera, 4}),
         {4, 4},
         panes({1, 2, 4}),
         {1, 2, 4},
         0},
    };
    for (const Case& c : cases) {
        CameraSelection s(c.split, c.start, allAvailable());
        // Ticks the boxes of the cameras the panes already show, so a later click on one of them
        // clears its box, as the fourth case does with camera 2.
        s.checkSelectedCameras();
        for (int cam : c.clicks) s.click(cam);
        EXPECT_EQ(s.paneCameras(), c.panes) << c.what;
        EXPECT_EQ(ticked(s), c.ticked) << c.what;
        // The rotation is the pane the next tick replaces when all four panes are taken. It stays
        // 0 when a tick went into a free pane, or in the 1 and 16 pane layouts.
        EXPECT_EQ(s.rotation(), c.rotation) << c.what;
    }
}

TEST(CameraSelection, TickingFromThePanesRunsNoRuleAndSkipsUnavailableCameras) {
    CameraFlags available = allAvailable();
    // Camera flags are indexed by camera number - 1.
    available[1] = false;  // camera 2
    // Panes beyond the split count do not tick their cameras.
    CameraSelection s(4, panes({1, 2, 3, 4, 5}), available);
    s.checkSelectedCameras();
    EXPECT_EQ(ticked(s), (std::vector<int>{1, 3, 4}));
    EXPECT_EQ(s.paneCameras(), panes({1, 2, 3, 4, 5}));
    // Ticking from the panes leaves the rotation alone and keeps camera 2 in pane 1, though its
    // box stays clear.
    EXPECT_EQ(s.rotation(), 0);
    // Four panes hold cameras: ticking 9 rotates into pane 0; camera 2's box stays cleared.
    s.click(9);
    // Pane 1 still counts as taken by camera 2, so 9 replaces pane 0 and 10 replaces pane 1.
    // Camera 5 in pane 4 lies outside the 4-pane split and is kept.
    s.click(10);
    EXPECT_EQ(s.paneCameras(), panes({9, 10, 3, 4, 5}));
    EXPECT_EQ(ticked(s), (std::vector<int>{3, 4, 9, 10}));
}

// In the 16-pane layout, ticking a camera that a pane already shows only ticks its box: no second
// pane gets it.
TEST(CameraSelection, SixteenPanesTickingACameraAPaneShowsChangesNothing) {
    CameraFlags available = allAvailable();
    available[3] = false;  // camera 4: shown, but its box is not ticked from the panes
    CameraSelection s(16, panes({1, 4, kNoCamera, 2}), available);
    s.checkSelectedCameras();
    EXPECT_FALSE(s.checked(4));
    s.click(4);
    EXPECT_TRUE(s.checked(4));
    EXPECT_EQ(s.paneCameras(), panes({1, 4, kNoCamera, 2}));
}

TEST(CameraSelection, DisabledBoxesIgnoreClicks) {
    CameraSelection s(16, panes({1}), allAvailable());
    s.checkSelectedCameras();
    // After disabling, the box reads as cleared, and clicks on it or on the out-of-range numbers 0
    // and 17 change neither boxes nor panes.
    s.disable(1);
    s.click(1);
    s.click(0);
    s.click(17);
    EXPECT_FALSE(s.checked(1));
    EXPECT_FALSE(s.enabled(1));
    EXPECT_EQ(s.paneCameras(), panes({1}));
}

// cameraCount is the index of the last camera, so Select All covers cameras 1 to cameraCount + 1,
// capped at 16. With 7, cameras 1 to 8 are selected: camera 3 keeps pane 0 and the rest fill the
// next panes in order. With 0, only camera 1 is selected. Disabled cameras are skipped.
TEST(CameraSelection, SelectAllUpToTheLastCamera) {
    struct Case {
        int cameraCount;  // the index of the recorder's last camera
        std::vector<int> disabled;
        PaneCameras start, panes;
    } cases[] = {
        {7, {}, panes({3}), panes({3, 1, 2, 4, 5, 6, 7, 8})},
        {7, {2, 6}, panes({}), panes({1, 3, 4, 5, 7, 8})},
        {15, {}, panes({}), panes({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16})},
        {40, {}, panes({16}), panes({16, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15})},
        {0, {}, panes({}), panes({1})},
    };
    for (const Case& c : cases) {
        CameraSelection s(16, c.start, allAvailable());
        s.checkSelectedCameras();
        for (int d : c.disabled) s.disable(d);
        s.selectAll(c.cameraCount);
        EXPECT_EQ(s.paneCameras(), c.panes) << c.cameraCount;
        // Checks every camera past the last one stays clear. The min with 17 makes the loop empty
        // when the last camera is 15 or higher.
        for (int cam = std::min(c.cameraCount + 2, 17); cam <= kPaneCount; ++cam)
            EXPECT_FALSE(s.checked(cam)) << cam;
    }
}

// Confirm keeps only the first pane showing each camera and empties the later ones. Empty panes
// keep their places, so {none, 3, none, 3} becomes {none, 3}.
TEST(CameraSelection, ConfirmKeepsTheFirstPaneOfACamera) {
    struct Case {
        PaneCameras start, confirmed;
    } cases[] = {
        {panes({1, 7, 3, 4, 5, 7}), panes({1, 7, 3, 4, 5})},
        {panes({2, 2, 2, kNoCamera, 2}), panes({2})},
        {panes({kNoCamera, 3, kNoCamera, 3}), panes({kNoCamera, 3})},
        {panes({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 1}),
         panes({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15})},
    };
    for (const Case& c : cases) {
        CameraSelection s(16, c.start, allAvailable());
        s.confirm();
        EXPECT_EQ(s.paneCameras(), c.confirmed);
    }
}

TEST(CameraSelection, ADayWithoutRecordingsDisablesEveryBox) {
    CameraSelection s(4, panes({1, 2}), allAvailable());
    s.checkSelectedCameras();
    // With every box disabled, no click ticks anything and Select All leaves the panes as they
    // were.
    s.disableAll();
    for (int c = 1; c <= kPaneCount; ++c) {
        s.click(c);
        EXPECT_FALSE(s.checked(c));
        EXPECT_FALSE(s.enabled(c));
    }
    s.selectAll(15);
    EXPECT_EQ(s.paneCameras(), panes({1, 2}));
}

TEST(CameraSelection, MinuteMapsOfTheChosenHourOnTheDaylightDay) {
    ScriptedSource src = clockChangeRecorder();
    RecordingTree tree = RecordingTree::build(src, "261025");
    // The scripted recorder's day 2026-10-25 repeats hour 1, and the cases below rely on that.
    const int repeated = HourTable::forDate(tree, 2026, 10, 25).repeatedHour;
    ASSERT_EQ(repeated, 1);
    struct Case {
        int hour;
        // starred picks the second run of the repeated hour.
        bool starred;
        std::string camera1, camera2;
    } cases[] = {
        {0, false, mapOf({5}), ""},
        {1, false, mapOf({10}), mapOf({})},
        {1, true, mapOf({20}), mapOf({30})},  // the second 01:00
        {2, false, mapOf({59}), ""},          // after the repeated hour
        {5, false, "", ""},
    };
    for (const Case& c : cases) {
        // The maps are indexed by camera number - 1.
        MinuteMaps maps = minuteMapsForHour(src, tree, "261025", c.hour, c.starred, repeated);
        EXPECT_EQ(maps[0], c.camera1) << c.hour << c.starred;
        EXPECT_EQ(maps[1], c.camera2) << c.hour << c.starred;
        EXPECT_EQ(maps[2], "") << "camera 3 has no recordings";
    }
    // Another day: no repeated hour, the plain tag.
    RecordingTree other = RecordingTree::build(src, "261024");
    // -1 passes "no repeated hour" for a day without a clock change.
    MinuteMaps maps = minuteMapsForHour(src, other, "261024", 23, false, -1);
    EXPECT_EQ(maps[0], mapOf({0, 1}));
}

}  // namespace
