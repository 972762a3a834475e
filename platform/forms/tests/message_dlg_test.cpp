// Message dialogs: the hook answers instead of the user; shown on the GUI thread, the button
// pressed becomes the modal result, Yes to all and No to all included.
#include "platform/forms/message_dlg.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <thread>

#include "platform/forms/form.h"
#include "platform/forms/tests/modal_answer.h"

using namespace nvr::forms;

namespace {

// The hook answers every call, on the GUI thread and on a worker alike, and records each one so
// its text, type and buttons can be checked afterwards.
TEST(MessageDlg, HookAnswersAndSeesTheCall) {
    std::vector<MessageDlgCall> calls;
    auto previous = setMessageDlgHook([&](const MessageDlgCall& call) {
        calls.push_back(call);
        return mrYesToAll;
    });
    EXPECT_EQ(MessageDlg("Overwrite 051203.kv3?", TMsgDlgType::mtConfirmation,
                         mbYes | mbNo | mbYesToAll | mbNoToAll),
              mrYesToAll);
    // Starts at -1 so that a worker that never assigned the result cannot pass as mrYesToAll.
    int fromWorker = -1;
    std::thread worker([&] { fromWorker = MessageDlg("x", TMsgDlgType::mtError, mbOK); });
    worker.join();
    EXPECT_EQ(fromWorker, mrYesToAll);
    // Restored before the assertions, so that a failing ASSERT below does not leave this hook in
    // place for the tests that follow.
    setMessageDlgHook(previous);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].text, "Overwrite 051203.kv3?");
    EXPECT_EQ(calls[0].type, TMsgDlgType::mtConfirmation);
    EXPECT_EQ(calls[0].buttons, unsigned(mbYes | mbNo | mbYesToAll | mbNoToAll));
}

// Runs with no hook installed, because the previous test restored the one it replaced; off the GUI
// thread, the call then returns mrNone.
TEST(MessageDlg, WithoutHookOffTheGuiThreadNothingIsShown) {
    int result = -1;
    std::thread worker([&] { result = MessageDlg("x", TMsgDlgType::mtWarning, mbOK); });
    worker.join();
    EXPECT_EQ(result, mrNone);
}

TEST(MessageDlg, ThePressedButtonIsTheResult) {
    struct Case {
        QMessageBox::StandardButton press;
        int result;
    };
    const Case cases[] = {
        {QMessageBox::Yes, mrYes},           {QMessageBox::No, mrNo},
        {QMessageBox::YesToAll, mrYesToAll}, {QMessageBox::NoToAll, mrNoToAll},
        {QMessageBox::Cancel, mrCancel},
    };
    // A fresh ModalAnswer for each case: it answers only once, so one instance could not serve two
    // dialogs.
    for (const Case& c : cases) {
        nvr::forms::testing::ModalAnswer<QMessageBox> press([&](QMessageBox* box) {
            // A button missing from the box leads to reject(), so the case ends with a mismatch
            // instead of hanging.
            if (QAbstractButton* b = box->button(c.press))
                b->click();
            else
                box->reject();
        });
        const int result = MessageDlg("Overwrite?", TMsgDlgType::mtConfirmation,
                                      mbYes | mbNo | mbYesToAll | mbNoToAll | mbCancel);
        // answered() shows that the result came from the box; the hang guard rejects without
        // setting it.
        EXPECT_TRUE(press.answered());
        EXPECT_EQ(result, c.result) << c.press;
    }
}

TEST(MessageDlg, PostedCallsArriveWhileTheDialogIsOpen) {
    TForm form;
    bool delivered = false;
    // The timer fires inside the loop that MessageDlg runs, and the worker is joined there, so the
    // post is made while the dialog is open. The ready condition below then holds the answer until
    // the posted call has run.
    QTimer::singleShot(0,
                       [&] { std::thread([&] { form.post([&] { delivered = true; }); }).join(); });
    // The dialog is answered only once the posted call has arrived while it was open.
    nvr::forms::testing::ModalAnswer<QMessageBox> ok(
        [](QMessageBox* box) { box->button(QMessageBox::Ok)->click(); }, [&] { return delivered; });
    EXPECT_EQ(MessageDlg("Saved.", TMsgDlgType::mtInformation, mbOK), mrOk);
    EXPECT_TRUE(delivered);
}

}  // namespace
