// TImagePlus: painting through DibBits (bottom-up, blue low), reassignment rebuilding the slot,
// AutoSize and Stretch; TMousebar's published mouse events.
#include "forms/playback/image_plus.h"

#include <gtest/gtest.h>

#include "forms/playback/mousebar.h"
#include "forms/playback/tests/widget_events.h"

using namespace nvr::forms;
using namespace nvr::forms::testing;

namespace {

TEST(ImagePlus, HostPaintsThroughDibBits) {
    QWidget parent;
    auto* bar = new TImagePlus(&parent);
    bar->SetAutoSize(true);
    bar->SetNormalImage(solidPicture(16, 4, 0x000000));
    ASSERT_EQ(bar->Width(), 16);
    ASSERT_EQ(bar->Height(), 4);
    uint32_t* bits = bar->DibBits();
    ASSERT_NE(bits, nullptr);
    // Row 0 of the words is the bottom row of the picture; blue is the low byte.
    for (int x = 0; x < 16; ++x) bits[x] = 0x000000ff;           // bottom row blue
    for (int x = 0; x < 16; ++x) bits[3 * 16 + x] = 0x00ff0000;  // top row red
    bits[1 * 16 + 5] = 0x0000ff00;                               // row 2 from the top, x 5
    bar->Invalidate();
    EXPECT_EQ(shown(bar, 0, 3), 0x0000ffu);
    EXPECT_EQ(shown(bar, 15, 0), 0xff0000u);
    EXPECT_EQ(shown(bar, 5, 2), 0x00ff00u);
    EXPECT_EQ(shown(bar, 6, 2), 0x000000u);

    // Reassigning the picture rebuilds the slot: the painted pixels are gone.
    bar->SetNormalImage(solidPicture(16, 4, 0x808080));
    EXPECT_EQ(shown(bar, 0, 3), 0x808080u);
    EXPECT_EQ(bar->DibBits()[0], 0x00808080u);
}

TEST(ImagePlus, StretchAutoSizeAndNoGraphic) {
    QWidget parent;
    auto* plus = new TImagePlus(&parent);
    plus->SetBounds(0, 0, 30, 10);
    QImage two(2, 1, QImage::Format_RGB32);
    two.setPixel(0, 0, qRgb(10, 20, 30));
    two.setPixel(1, 0, qRgb(200, 100, 50));
    TPicture picture;
    picture.Assign(two);
    plus->SetNormalImage(picture);
    EXPECT_EQ(shown(plus, 1, 0), 0xc86432u);  // unscaled
    EXPECT_EQ(shown(plus, 20, 5), 0x000000u);
    plus->SetStretch(true);
    EXPECT_EQ(shown(plus, 10, 5), 0x0a141eu);
    EXPECT_EQ(shown(plus, 20, 5), 0xc86432u);
    plus->SetAutoSize(true);
    EXPECT_EQ(plus->Width(), 2);
    EXPECT_EQ(plus->Height(), 1);
    EXPECT_FALSE(plus->Stretch());

    TImagePlus empty(nullptr);  // no graphic: no pixels, nothing painted, no crash
    empty.resize(5, 5);
    EXPECT_EQ(empty.DibBits(), nullptr);
    EXPECT_EQ(shown(&empty, 2, 2), 0x000000u);
}

TEST(Mousebar, PublishesMouseEventsAndKeepsTheChangeRule) {
    QWidget parent;
    auto* bar = new TMousebar(&parent);
    bar->SetBounds(0, 0, 200, 20);
    bar->SetMax(59);
    std::vector<std::string> log;
    bar->OnMouseDown = [&](TObject*, TMouseButton, TShiftState, int x, int) {
        log.push_back("down " + std::to_string(x));
    };
    bar->OnMouseMove = [&](TObject*, TShiftState shift, int x, int) {
        log.push_back("move " + std::to_string(x) + (shift & ssLeft ? " left" : ""));
    };
    bar->OnMouseUp = [&](TObject*, TMouseButton, TShiftState, int x, int) {
        log.push_back("up " + std::to_string(x));
    };
    int changes = 0;
    bar->OnChange = [&](TObject*) { ++changes; };
    sendMouse(bar, QEvent::MouseButtonPress, {50, 10}, Qt::LeftButton, Qt::LeftButton);
    sendMouse(bar, QEvent::MouseMove, {60, 10}, Qt::NoButton, Qt::LeftButton);
    sendMouse(bar, QEvent::MouseButtonRelease, {60, 10}, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(log, (std::vector<std::string>{"down 50", "move 60 left", "up 60"}));
    bar->SetPosition(bar->Position());
    const int before = changes;
    bar->SetPosition(bar->Position());  // no real change: no event
    EXPECT_EQ(changes, before);
}

}  // namespace
