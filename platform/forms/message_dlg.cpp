/*
 * Shows a message dialog through a QMessageBox, or hands the request to an installed hook instead.
 * The hook lives in a function-local slot guarded by a mutex; MessageDlg copies it under the lock
 * and calls it outside. Without a hook the box is built only on the GUI thread. Its buttons come
 * from the requested bits through a fixed table, and each button carries its modal result as a
 * property that is read back after the box closes.
 */
#include "platform/forms/message_dlg.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>
#include <mutex>

#include "platform/forms/form.h"

namespace nvr::forms {
namespace {

std::mutex hookMutex;
// A function-local static, built on first use, so the slot exists whenever it is first swapped or
// read.
MessageDlgHook& hookSlot() {
    static MessageDlgHook hook;
    return hook;
}

struct ButtonMap {
    TMsgDlgBtn button;
    QMessageBox::StandardButton qt;
    int result;
};
// Each row ties a requested bit to a Qt button kind and the modal result returned for it; rows are
// added to the box in this order.
constexpr ButtonMap kButtons[] = {
    {mbYes, QMessageBox::Yes, mrYes},
    {mbNo, QMessageBox::No, mrNo},
    {mbOK, QMessageBox::Ok, mrOk},
    {mbCancel, QMessageBox::Cancel, mrCancel},
    {mbAbort, QMessageBox::Abort, mrAbort},
    {mbRetry, QMessageBox::Retry, mrRetry},
    {mbIgnore, QMessageBox::Ignore, mrIgnore},
    {mbAll, QMessageBox::YesToAll, mrAll},
    {mbNoToAll, QMessageBox::NoToAll, mrNoToAll},
    {mbYesToAll, QMessageBox::YesToAll, mrYesToAll},
};

QMessageBox::Icon iconOf(TMsgDlgType type) {
    switch (type) {
        case TMsgDlgType::mtWarning:
            return QMessageBox::Warning;
        case TMsgDlgType::mtError:
            return QMessageBox::Critical;
        case TMsgDlgType::mtInformation:
            return QMessageBox::Information;
        case TMsgDlgType::mtConfirmation:
            return QMessageBox::Question;
        case TMsgDlgType::mtCustom:
            break;
    }
    // mtCustom, and any value the switch does not name, get no icon.
    return QMessageBox::NoIcon;
}

}  // namespace

MessageDlgHook setMessageDlgHook(MessageDlgHook hook) {
    std::lock_guard lock(hookMutex);
    // The swap leaves the previous hook in the parameter, which is then returned.
    std::swap(hookSlot(), hook);
    return hook;
}

int MessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons) {
    MessageDlgHook hook;
    {
        std::lock_guard lock(hookMutex);
        hook = hookSlot();
    }
    // The hook runs with no lock held: it may itself ask for a dialog or change the hook.
    if (hook) return hook({text, type, buttons});
    if (!qApp || QThread::currentThread() != qApp->thread()) return mrNone;

    QMessageBox box(iconOf(type), QApplication::applicationName(), QString::fromStdString(text));
    for (const ButtonMap& b : kButtons) {
        if (!(buttons & b.button)) continue;
        // "All" and "Yes to all" share Qt's button kind; "All" gets its own text.
        if (b.button == mbAll) {
            box.addButton(QObject::tr("&All"), QMessageBox::AcceptRole)
                ->setProperty("mr", b.result);
        } else {
            box.addButton(b.qt)->setProperty("mr", b.result);
        }
    }
    // When no known bit is set (buttons 0), an OK button giving mrOk is added so the dialog can
    // still be answered.
    if (box.buttons().isEmpty()) box.addButton(QMessageBox::Ok)->setProperty("mr", int(mrOk));
    box.exec();
    QAbstractButton* clicked = box.clickedButton();
    // No clicked button means the box was closed without a choice.
    if (!clicked) return mrCancel;
    return clicked->property("mr").toInt();
}

}  // namespace nvr::forms
