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
