// TImageBtn: pointer sequences and the picture each state shows, Down, AutoSize and Stretch.
#include "forms/playback/image_btn.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "forms/playback/tests/widget_events.h"

using namespace nvr::forms;
using namespace nvr::forms::testing;

namespace {

// Each picture gets its own solid colour, so one sampled pixel tells which picture is on screen.
constexpr QRgb kNormal = 0x204060;
constexpr QRgb kOver = 0x30c030;
constexpr QRgb kDown = 0xc03030;
constexpr QRgb kBlank = 0x000000;  // a window nothing has painted yet

// The parent owns the button, which goes with the Fixture; every picture fills the button's full
// 20x10.
struct Fixture {
    QWidget parent;
    TImageBtn* btn = new TImageBtn(&parent);
    // Leaving out the Over or Down picture tests what a state without a picture shows.
    Fixture(bool withOver = true, bool withDown = true) {
        btn->SetBounds(5, 5, 20, 10);
        btn->SetNormalImage(solidPicture(20, 10, kNormal));
        if (withOver) btn->SetOverImage(solidPicture(20, 10, kOver));
        if (withDown) btn->SetDownImage(solidPicture(20, 10, kDown));
    }
};

struct Step {
    std::string name;
    std::function<void(TImageBtn*)> act;
    TImageBtn::PointerState state;
    QRgb colour;
};

// After each action both the pointer state and the colour at (3,3), inside every picture, are
// checked.
void runSteps(TImageBtn* btn, const std::vector<Step>& steps) {
    for (const Step& s : steps) {
        s.act(btn);
        EXPECT_EQ(btn->pointerState(), s.state) << s.name;
        EXPECT_EQ(shown(btn, 3, 3), s.colour)
            << s.name << " shows " << std::hex << shown(btn, 3, 3);
    }
}

// (4,4) lies inside the 20x10 button, so every move, press and release lands on it.
const auto move = [](TImageBtn* b) { sendMouse(b, QEvent::MouseMove, {4, 4}); };
const auto press = [](TImageBtn* b) {
    sendMouse(b, QEvent::MouseButtonPress, {4, 4}, Qt::LeftButton, Qt::LeftButton);
};
const auto release = [](TImageBtn* b) {
    sendMouse(b, QEvent::MouseButtonRelease, {4, 4}, Qt::LeftButton, Qt::NoButton);
};
const auto leave = [](TImageBtn* b) { sendLeave(b); };

// The state and the picture are separate: after a release over the button the state is psNormal,
// and psLeft still shows the normal picture.
TEST(ImageBtn, PointerSequenceShowsEachStatesPicture) {
    Fixture f;
    runSteps(f.btn, {
                        {"rest", [](TImageBtn*) {}, TImageBtn::psNormal, kNormal},
                        {"enter", move, TImageBtn::psOver, kOver},
                        {"move again", move, TImageBtn::psOver, kOver},
                        {"press", press, TImageBtn::psPressed, kDown},
                        {"move while pressed", move, TImageBtn::psPressed, kDown},
                        // Released over the button: normal until the pointer moves again.
                        {"release", release, TImageBtn::psNormal, kNormal},
                        {"move after release", move, TImageBtn::psOver, kOver},
                        {"leave", leave, TImageBtn::psLeft, kNormal},
                        {"enter after leave", move, TImageBtn::psOver, kOver},
                    });
}

// Down pins the down picture while the pointer states keep changing underneath; clearing it shows
// whatever state the pointer reached, here psOver.
TEST(ImageBtn, DownOverridesThePointerState) {
    Fixture f;
    const auto down = [](TImageBtn* b) { b->SetDown(true); };
    const auto up = [](TImageBtn* b) { b->SetDown(false); };
    runSteps(f.btn, {
                        {"down", down, TImageBtn::psNormal, kDown},
                        {"enter while down", move, TImageBtn::psOver, kDown},
                        {"release while down", release, TImageBtn::psNormal, kDown},
                        {"move while down", move, TImageBtn::psOver, kDown},
                        {"up shows the pointer's state", up, TImageBtn::psOver, kOver},
                        {"leave", leave, TImageBtn::psLeft, kNormal},
                    });
}

// A state without a picture leaves the previous pixels on screen rather than repainting, so
// entering and pressing still show the normal colour.
TEST(ImageBtn, EmptyPictureKeepsTheLastPixels) {
    Fixture f(/*withOver=*/false, /*withDown=*/false);
    runSteps(f.btn, {
                        {"rest", [](TImageBtn*) {}, TImageBtn::psNormal, kNormal},
                        {"enter without over picture", move, TImageBtn::psOver, kNormal},
                        {"press without down picture", press, TImageBtn::psPressed, kNormal},
                    });
    TImageBtn fresh(nullptr);
    fresh.resize(8, 8);
    EXPECT_EQ(shown(&fresh, 2, 2), kBlank);  // no picture at all: nothing painted
}

// OnMouseDown holds the built-in reaction itself, so replacing it drops the state change, and
// putting back the saved value restores it.
TEST(ImageBtn, FormCanReplaceAndRestoreTheBuiltInReactions) {
    Fixture f;
    int formDowns = 0;
    TMouseEvent builtIn = f.btn->OnMouseDown;
    f.btn->OnMouseDown = [&](TObject*, TMouseButton, TShiftState shift, int x, int y) {
        ++formDowns;
        // The held left button arrives as ssLeft in the shift state, with coordinates local to the
        // button.
        EXPECT_EQ(shift, unsigned(ssLeft));
        EXPECT_EQ(x, 4);
        EXPECT_EQ(y, 4);
    };
    press(f.btn);
    EXPECT_EQ(formDowns, 1);
    EXPECT_EQ(f.btn->pointerState(), TImageBtn::psNormal);  // built-in reaction replaced
    release(f.btn);
    f.btn->OnMouseDown = builtIn;
    press(f.btn);
    EXPECT_EQ(formDowns, 1);
    EXPECT_EQ(f.btn->pointerState(), TImageBtn::psPressed);
}

// The up and leave wrappers call the saved handlers, keeping the built-in state tracking, which is
// why the state ends as psLeft.
TEST(ImageBtn, ClickLeaveAndMoveEvents) {
    Fixture f;
    std::vector<std::string> log;
    f.btn->OnClick = [&](TObject*) { log.push_back("click"); };
    TMouseEvent up = f.btn->OnMouseUp;
    f.btn->OnMouseUp = [&, up](TObject* s, TMouseButton b, TShiftState sh, int x, int y) {
        log.push_back("up");
        up(s, b, sh, x, y);
    };
    TNotifyEvent leaveSlot = f.btn->OnMouseLeave;
    f.btn->OnMouseLeave = [&, leaveSlot](TObject* s) {
        log.push_back("leave");
        leaveSlot(s);
    };
    f.btn->OnMouseMove = [&](TObject*, TShiftState, int x, int y) {
        log.push_back("move " + std::to_string(x) + "," + std::to_string(y));
    };
    move(f.btn);
    press(f.btn);
    release(f.btn);
    // A release outside the button is no click; a drag off its left edge reports the 16-bit
    // position unsigned.
    press(f.btn);
    sendMouse(f.btn, QEvent::MouseMove, {-1, 4}, Qt::NoButton, Qt::LeftButton);
    sendMouse(f.btn, QEvent::MouseButtonRelease, {-1, 4}, Qt::LeftButton, Qt::NoButton);
    leave(f.btn);
    // The first press and release give click before up; the second press logs nothing, and its
    // release outside gives up but no click. -1 reads as 65535, 0x10000 minus 1.
    EXPECT_EQ(log,
              (std::vector<std::string>{"move 4,4", "click", "up", "move 65535,4", "up", "leave"}));
    EXPECT_EQ(f.btn->pointerState(), TImageBtn::psLeft);
}

// AutoSize wins over Stretch: setting AutoSize resizes the button to its picture and clears
// Stretch, and a later Stretch is cleared again on drawing.
TEST(ImageBtn, AutoSizeAndStretch) {
    QWidget parent;
    auto* btn = new TImageBtn(&parent);
    btn->SetBounds(0, 0, 40, 30);
    // Normal picture 8x6: left half one colour, right half another, to see scaling.
    QImage halves(8, 6, QImage::Format_RGB32);
    halves.fill(QColor(0x11, 0x22, 0x33));
    for (int y = 0; y < 6; ++y)
        for (int x = 4; x < 8; ++x) halves.setPixel(x, y, qRgb(0xee, 0xdd, 0xcc));
    TPicture picture;
    picture.Assign(halves);
    btn->SetNormalImage(picture);

    // Unscaled: the picture at the origin, the rest of the window untouched (black).
    EXPECT_EQ(shown(btn, 1, 1), 0x112233u);
    EXPECT_EQ(shown(btn, 5, 1), 0xeeddccu);
    EXPECT_EQ(shown(btn, 30, 20), kBlank);

    btn->SetStretch(true);  // stretched over 40x30: the right half starts at x 20
    // Scaling 8 columns to 40 is a factor of 5, so x 18 maps to source column 3 (left half) and x
    // 22 to column 4 (right half); y 25 maps to row 5 of 6.
    EXPECT_EQ(shown(btn, 18, 25), 0x112233u);
    EXPECT_EQ(shown(btn, 22, 25), 0xeeddccu);
    EXPECT_EQ(shown(btn, 39, 29), 0xeeddccu);

    btn->SetAutoSize(true);  // both set: the picture's size, Stretch cleared
    EXPECT_EQ(btn->Width(), 8);
    EXPECT_EQ(btn->Height(), 6);
    EXPECT_FALSE(btn->Stretch());
    // Back at 8x6 unscaled, x 5 falls in the right half of the picture again.
    EXPECT_EQ(shown(btn, 5, 1), 0xeeddccu);

    btn->SetNormalImage(solidPicture(12, 9, kNormal));  // AutoSize follows a new picture
    EXPECT_EQ(btn->Width(), 12);
    EXPECT_EQ(btn->Height(), 9);
    btn->SetStretch(true);  // Draw clears it again while AutoSize holds
    EXPECT_FALSE(btn->Stretch());
}

}  // namespace
