// What one pane shows (status texts, colours, frames, label) and where it lands on the screen
// (rectangles, the one-pixel border lines, cropping at the desktop's edges).
#include "controls/live/pane_drawing.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace livewall {
namespace {

namespace live = nvr::live;

// A 320 x 240 32-bit memory DC and its pixels (0x00RRGGBB, top-down).
class PaneBitmap {
public:
    PaneBitmap() {
        BITMAPINFO info{};
        info.bmiHeader.biWidth = kPaneWidth;
        info.bmiHeader.biHeight = -kPaneHeight;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        dc_ = CreateCompatibleDC(0);
        bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &bits_, nullptr, 0);
        old_ = SelectObject(dc_, bitmap_);
    }
    ~PaneBitmap() {
        SelectObject(dc_, old_);
        DeleteDC(dc_);
        DeleteObject(bitmap_);
    }
    HDC dc() const { return dc_; }
    uint32_t at(int x, int y) const {
        return static_cast<const uint32_t*>(bits_)[y * kPaneWidth + x] & 0xFFFFFF;
    }
    int count(uint32_t colour) const {
        int n = 0;
        for (int y = 0; y < kPaneHeight; ++y)
            for (int x = 0; x < kPaneWidth; ++x) n += at(x, y) == colour;
        return n;
    }
    void fill(uint32_t colour) {
        for (int i = 0; i < kPaneWidth * kPaneHeight; ++i)
            static_cast<uint32_t*>(bits_)[i] = colour;
    }

private:
    HDC dc_ = 0;
    HBITMAP bitmap_ = 0;
    HGDIOBJ old_ = 0;
    void* bits_ = nullptr;
};

live::ChannelView view(int state, int camera, bool available, bool monitor) {
    live::ChannelView v;
    v.state = state;
    v.cameraStatus = camera;
    v.available = available;
    v.monitorRequested = monitor;
    return v;
}

TEST(PaneDrawing, StatusTextOfEveryChannelState) {
    struct Case {
        live::ChannelView channel;
        const char* text;  // nullptr: the picture
        COLORREF colour;
    };
    const Case cases[] = {
        {view(0, 0, true, true), "Start...", kStatusGrey},
        {view(0, 0, true, false), "STOP", kStatusGrey},
        {view(0, 0, false, false), "DISABLE", kStatusGrey},
        {view(0, 3, false, true), "Start...", kStatusGrey},
        {view(1, 0, true, true), "Connecting...", kStatusGrey},
        {view(4, 1, true, false), "Closing...", kStatusGrey},
        {view(2, 0, true, true), "Waiting ...", kStatusGrey},
        {view(2, 1, true, true), "NO SIGNAL", kProblemRed},
        {view(3, 1, true, true), "NO SIGNAL", kProblemRed},
        {view(3, 2, true, true), "FAILED", kProblemRed},
        {view(2, 5, true, true), "UNKNOWN", kProblemRed},
        {view(3, 7, true, true), "UNKNOWN", kProblemRed},
        {view(3, 0, true, true), nullptr, 0},
    };
    for (const Case& c : cases) {
        const auto status = paneStatus(c.channel);
        SCOPED_TRACE("state " + std::to_string(c.channel.state) + " camera " +
                     std::to_string(c.channel.cameraStatus));
        if (!c.text) {
            EXPECT_FALSE(status.has_value());
            continue;
        }
        ASSERT_TRUE(status.has_value());
        EXPECT_STREQ(status->text, c.text);
        EXPECT_EQ(status->colour, c.colour);
    }
}

TEST(PaneDrawing, StatusTextIsCentredAndTooWideTextIsNotDrawn) {
    PaneBitmap pane;
    pane.fill(0x123456);
    DrawStatusText(pane.dc(), "STOP", kStatusGrey);
    EXPECT_EQ(pane.count(0x123456), 0);  // all black first
    const int grey = pane.count(0x737173);
    EXPECT_GT(grey, 50);
    EXPECT_EQ(pane.at(5, 5), 0u);
    // Red problem texts come out red on the 32-bit pixels (0x00RRGGBB).
    DrawStatusText(pane.dc(), "NO SIGNAL", kProblemRed);
    EXPECT_GT(pane.count(0xFF0000), 50);
    EXPECT_EQ(pane.count(0x0000FF), 0);

    pane.fill(0x123456);
    DrawStatusText(pane.dc(), "A STATUS TEXT FAR TOO WIDE FOR THE PANE", kStatusGrey);
    EXPECT_EQ(pane.count(0), kPaneWidth * kPaneHeight);  // black, no text
}

TEST(PaneDrawing, FramesAndLabel) {
    struct Case {
        PaneLook look;
        live::ChannelView channel;
        bool red, yellow, label;
    };
    PaneLook selected;
    selected.channel = 4;
    selected.selected = true;
    PaneLook target;
    target.channel = 4;
    target.dragTarget = true;
    PaneLook plain;
    plain.channel = 4;
    const Case cases[] = {
        {selected, view(3, 0, true, true), true, false, false},
        {target, view(3, 0, true, true), false, true, false},
        {plain, view(3, 0, true, true), false, false, false},
        {plain, view(0, 0, true, false), false, false, true},
        {plain, view(3, 1, true, true), false, false, true},
    };
    for (const Case& c : cases) {
        PaneBitmap pane;
        int copies = 0;
        paintPane(pane.dc(), c.look, c.channel, [&](HDC hdc) {
            ++copies;
            const RECT all{0, 0, kPaneWidth, kPaneHeight};
            HBRUSH blue = CreateSolidBrush(0x800000);  // 0x00BBGGRR: dark blue
            FillRect(hdc, &all, blue);
            DeleteObject(blue);
        });
        const bool picture = !paneStatus(c.channel).has_value();
        EXPECT_EQ(copies, picture ? 1 : 0);
        if (picture) {
            EXPECT_EQ(pane.at(160, 120), 0x000080u);
        }
        EXPECT_EQ(pane.at(2, 120) == 0xFF0000, c.red);
        EXPECT_EQ(pane.at(1, 120) == 0xFFFF00, c.yellow);
        // The label "CH: 5" sits at (10, 10) in white.
        int white = 0;
        for (int y = 10; y < 30; ++y)
            for (int x = 10; x < 60; ++x) white += pane.at(x, y) == 0xFFFFFF;
        EXPECT_EQ(white > 0, c.label);
    }
}

// A channel that waits with a picture shown before (for its next key picture) holds that
// picture with its waiting words over it; before its first picture, and with a camera problem,
// the words stand on black as before.
TEST(PaneDrawing, WaitingChannelHoldsItsPictureWithItsWords) {
    struct Case {
        live::ChannelView channel;
        bool picture;
        int colour;  // of the words on the 32-bit pixels
    };
    live::ChannelView held = view(2, 0, true, true);
    held.hasPicture = true;
    live::ChannelView heldNoSignal = view(2, 1, true, true);
    heldNoSignal.hasPicture = true;
    const Case cases[] = {
        {held, true, 0x737173},
        {view(2, 0, true, true), false, 0x737173},
        {heldNoSignal, false, 0xFF0000},
    };
    for (const Case& c : cases) {
        PaneBitmap pane;
        PaneLook look;
        look.channel = 2;
        int copies = 0;
        paintPane(pane.dc(), look, c.channel, [&](HDC hdc) {
            ++copies;
            const RECT all{0, 0, kPaneWidth, kPaneHeight};
            HBRUSH blue = CreateSolidBrush(0x800000);
            FillRect(hdc, &all, blue);
            DeleteObject(blue);
        });
        SCOPED_TRACE(c.picture ? "held picture" : "black");
        EXPECT_EQ(copies, c.picture ? 1 : 0);
        EXPECT_GT(pane.count(c.colour), 50);
        // Around the words: the picture, or black.
        EXPECT_EQ(pane.at(160, 200), c.picture ? 0x000080u : 0u);
        EXPECT_EQ(pane.at(300, 20), c.picture ? 0x000080u : 0u);
    }
}

TEST(PaneDrawing, ChannelBeyondTheTotalIsBlack) {
    PaneBitmap pane;
    pane.fill(0x123456);
    PaneLook look;
    look.channel = 9;
    look.beyondTotal = true;
    look.selected = true;
    paintPane(pane.dc(), look, view(0, 0, true, false), [](HDC) { FAIL(); });
    EXPECT_EQ(pane.count(0), kPaneWidth * kPaneHeight);
}

TEST(PanePlacement, PanesAndTheirBorderLines) {
    const RECT window{100, 50, 740, 530};  // 640 x 480 on the screen
    const RECT desktop{0, 0, 1920, 1080};
    struct Case {
        int mode, position;
        bool exclusive;
        RECT destination;
        size_t borders;
    };
    const Case cases[] = {
        // The top-left pane touches the window's top and left edges: both lines and one more
        // pixel in.
        {1, 0, false, {101, 51, 419, 289}, 4},  {1, 1, false, {420, 51, 739, 289}, 3},
        {1, 3, false, {420, 290, 739, 529}, 2}, {7, 5, false, {260, 170, 419, 289}, 2},
        {1, 0, true, {101, 51, 739, 529}, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode) + " position " + std::to_string(c.position));
        const PanePlacement p =
            placePane(window, layoutRects(c.mode)[c.position], c.exclusive, desktop);
        ASSERT_TRUE(p.visible);
        EXPECT_EQ(p.destination.left, c.destination.left);
        EXPECT_EQ(p.destination.top, c.destination.top);
        EXPECT_EQ(p.destination.right, c.destination.right);
        EXPECT_EQ(p.destination.bottom, c.destination.bottom);
        EXPECT_EQ(p.borders.size(), c.borders);
        EXPECT_EQ(p.source.right, kPaneWidth);
        EXPECT_EQ(p.source.bottom, kPaneHeight);
    }
    // The right line of pane 0 and the bottom line of pane 0 in layout 1.
    const PanePlacement p = placePane(window, layoutRects(1)[0], false, desktop);
    const RECT right = p.borders[2], bottom = p.borders[3];
    EXPECT_EQ(right.left, 419);
    EXPECT_EQ(right.right, 420);
    EXPECT_EQ(bottom.top, 289);
    EXPECT_EQ(bottom.bottom, 290);
}

TEST(PanePlacement, PaneBeyondTheDesktopIsCroppedInProportion) {
    const RECT desktop{0, 0, 800, 600};
    // 640 x 480 window whose right half lies beyond the desktop's right edge.
    const RECT window{480, 0, 1120, 480};
    const PanePlacement right = placePane(window, layoutRects(1)[1], false, desktop);
    EXPECT_FALSE(right.visible);  // wholly off the desktop
    const PanePlacement left = placePane(window, layoutRects(1)[0], false, desktop);
    ASSERT_TRUE(left.visible);
    // x0 = 480, x1 = 800: the pane is 320 wide, all inside; nothing cropped.
    EXPECT_EQ(left.source.right, 320);
    const PanePlacement whole = placePane(window, layoutRects(0)[0], false, desktop);
    ASSERT_TRUE(whole.visible);
    // 640 wide, 320 of them beyond x = 800: half the source is cut.
    EXPECT_EQ(whole.source.right, 160);
    EXPECT_EQ(whole.destination.right, 799);
    // Above and left of the screen's origin.
    const RECT above{-320, -120, 320, 360};
    const PanePlacement cut = placePane(above, layoutRects(0)[0], false, desktop);
    ASSERT_TRUE(cut.visible);
    EXPECT_EQ(cut.source.left, 160);
    EXPECT_EQ(cut.source.top, 60);
    EXPECT_EQ(cut.destination.left, 0);
    EXPECT_EQ(cut.destination.top, 0);
}

TEST(PanePlacement, EmptyRectangleDrawsNothing) {
    const RECT window{0, 0, 640, 480};
    const RECT desktop{0, 0, 1920, 1080};
    EXPECT_FALSE(placePane(window, layoutRects(1)[5], false, desktop).visible);
    EXPECT_FALSE(placePane(RECT{0, 0, 0, 0}, layoutRects(1)[0], false, desktop).visible);
}

}  // namespace
}  // namespace livewall
