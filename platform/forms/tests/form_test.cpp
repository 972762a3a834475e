// The form: caption and Tag, fixed geometry and client alignment, posting from other threads,
// modal runs that keep delivering posted messages, and the re-entrant lock.
#include "platform/forms/form.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimer>
#include <atomic>
#include <thread>
#include <vector>

#include "platform/forms/critical_section.h"
#include "platform/forms/std_controls.h"

using namespace nvr::forms;

namespace {

constexpr UINT kWmUser = 0x0400;

TEST(Form, TagAndCaptionAreSeparateFields) {
    TForm form;
    auto* panel = new TPanel(&form);
    form.SetCaption("Playback");
    form.Tag = 7;
    panel->Caption = "12";
    panel->Tag = 3;
    EXPECT_EQ(form.Caption(), "Playback");
    EXPECT_EQ(form.Tag, 7);
    EXPECT_EQ(panel->Caption, "12");
    EXPECT_EQ(panel->Tag, 3);
    EXPECT_TRUE(panel->objectName().isEmpty());
}

TEST(Form, FixedGeometryAndClientAlignment) {
    TForm form;
    form.SetBounds(0, 0, 400, 300);
    auto* fixed = new TPanel(&form);
    fixed->SetBounds(17, 23, 61, 29);
    auto* client = new TPanel(&form);
    client->SetAlign(TAlign::alClient);
    form.show();

    struct Size {
        int w, h;
    };
    for (Size s : {Size{400, 300}, Size{640, 480}, Size{120, 90}}) {
        form.SetBounds(0, 0, s.w, s.h);
        QCoreApplication::processEvents();
        // A fixed control keeps its pixels whatever the form does.
        EXPECT_EQ(fixed->geometry(), QRect(17, 23, 61, 29));
        EXPECT_EQ(client->geometry(), QRect(0, 0, s.w, s.h)) << s.w << "x" << s.h;
    }
    delete client;  // the alignment watch must not outlive its control
    form.SetBounds(0, 0, 200, 200);
    QCoreApplication::processEvents();
}

TEST(Form, MarginPanelsAroundAClientPanel) {
    // The playback form's zoom layout: four margins, the pane area in the middle; a margin's
    // resize gives its opposite the same size, and a margin larger than half the area less 50
    // is refused.
    TPanel player(nullptr);
    player.SetBounds(0, 0, 400, 300);
    auto* top = new TPanel(&player);
    auto* left = new TPanel(&player);
    auto* bottom = new TPanel(&player);
    auto* right = new TPanel(&player);
    auto* border = new TPanel(&player);
    top->SetHeight(0);
    bottom->SetHeight(0);
    left->SetWidth(0);
    right->SetWidth(0);
    top->SetAlign(TAlign::alTop);
    left->SetAlign(TAlign::alLeft);
    bottom->SetAlign(TAlign::alBottom);
    right->SetAlign(TAlign::alRight);
    border->SetAlign(TAlign::alClient);
    top->OnResize = [&](TObject*) { bottom->SetHeight(top->Height()); };
    left->OnResize = [&](TObject*) { right->SetWidth(left->Width()); };
    const auto heightVeto = [&](TObject*, int&, int& newHeight, bool& resize) {
        if (newHeight > player.Height() / 2 - 50) resize = false;
    };
    const auto widthVeto = [&](TObject*, int& newWidth, int&, bool& resize) {
        if (newWidth > player.Width() / 2 - 50) resize = false;
    };
    top->OnCanResize = heightVeto;
    bottom->OnCanResize = heightVeto;
    left->OnCanResize = widthVeto;
    right->OnCanResize = widthVeto;

    struct Step {
        int topHeight;  // asked of the top margin
        int leftWidth;  // asked of the left margin
        QRect border;   // where the pane area ends up
    };
    const Step steps[] = {
        {0, 0, QRect(0, 0, 400, 300)},
        {60, 0, QRect(0, 60, 400, 180)},
        {60, 40, QRect(40, 60, 320, 180)},
        {120, 40, QRect(40, 60, 320, 180)},     // 120 > 300 / 2 - 50: refused
        {100, 150, QRect(150, 100, 100, 100)},  // exactly half less 50: allowed
        {0, 0, QRect(0, 0, 400, 300)},
    };
    int index = 0;
    for (const Step& s : steps) {
        top->SetHeight(s.topHeight);
        left->SetWidth(s.leftWidth);
        EXPECT_EQ(border->geometry(), s.border) << "step " << index;
        EXPECT_EQ(bottom->Height(), top->Height()) << "step " << index;
        EXPECT_EQ(right->Width(), left->Width()) << "step " << index;
        ++index;
    }
    // The parent's resize lays the margins out again.
    top->SetHeight(30);
    player.SetBounds(0, 0, 200, 100);
    EXPECT_EQ(border->geometry(), QRect(0, 30, 200, 40));
    EXPECT_EQ(bottom->geometry(), QRect(0, 70, 200, 30));
}

TEST(Form, PostedCallsArriveOnTheGuiThreadInOrder) {
    TForm form;
    std::vector<WPARAM> got;
    std::atomic<bool> wrongThread{false};
    const auto gui = std::this_thread::get_id();
    form.OnMessage = [&](UINT msg, WPARAM wParam, LPARAM) {
        if (std::this_thread::get_id() != gui) wrongThread = true;
        if (msg == kWmUser + 1) got.push_back(wParam);
    };
    std::thread worker([&] {
        for (WPARAM i = 0; i < 100; ++i) form.PostMessage(kWmUser + 1, i, 0);
    });
    worker.join();
    QDeadlineTimer guard(20000);
    while (got.size() < 100 && !guard.hasExpired()) QCoreApplication::processEvents();
    ASSERT_EQ(got.size(), 100u);
    for (WPARAM i = 0; i < 100; ++i) EXPECT_EQ(got[i], i);
    EXPECT_FALSE(wrongThread);
}

TEST(Form, PostToADestroyedFormIsDropped) {
    int runs = 0;
    {
        TForm form;
        form.post([&] { ++runs; });
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(runs, 0);
}

TEST(Form, ModalRunDeliversPostedMessagesAndReturnsItsResult) {
    struct Case {
        int result;
    };
    for (Case c : {Case{mrOk}, Case{mrCancel}}) {
        TForm dialog;
        dialog.OnMessage = [&](UINT msg, WPARAM wParam, LPARAM) {
            if (msg == kWmUser + 2) dialog.SetModalResult(static_cast<int>(wParam));
        };
        // The message comes from a worker while the modal loop runs; the guard only ends a hang.
        std::thread worker;
        QTimer::singleShot(0, [&] {
            worker = std::thread([&] { dialog.PostMessage(kWmUser + 2, c.result, 0); });
        });
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [&] { dialog.SetModalResult(mrAbort); });
        guard.start(20000);
        EXPECT_EQ(dialog.ShowModal(), c.result);
        worker.join();
        EXPECT_FALSE(dialog.isVisible());
    }
}

TEST(Form, ClosingAModalFormGivesCancel) {
    TForm dialog;
    QTimer::singleShot(0, [&] { dialog.close(); });
    EXPECT_EQ(dialog.ShowModal(), mrCancel);
}

TEST(CriticalSection, ReentrantForItsHolderExclusiveForOthers) {
    TCriticalSection lock;
    lock.Enter();
    lock.Enter();  // the holder enters again without deadlock
    std::atomic<bool> otherGot{false};
    std::thread other([&] {
        otherGot = lock.TryEnter();
        if (otherGot) lock.Leave();
    });
    other.join();
    EXPECT_FALSE(otherGot);
    lock.Leave();
    std::thread stillHeld([&] {
        otherGot = lock.TryEnter();
        if (otherGot) lock.Leave();
    });
    stillHeld.join();
    EXPECT_FALSE(otherGot);  // entered twice, left once
    lock.Leave();
    std::thread free([&] {
        otherGot = lock.TryEnter();
        if (otherGot) lock.Leave();
    });
    free.join();
    EXPECT_TRUE(otherGot);
}

}  // namespace
