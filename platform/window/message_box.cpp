/*
 * Answers the MessageBox calls. A hook installed through setMessageBoxHook takes every call when
 * set; otherwise, on the GUI thread, a modal QMessageBox is built, its icon and button set chosen
 * from the type flags, the buttons given captions are relabelled, and the clicked button is mapped
 * back to an ID value.
 */
#include "platform/window/message_box.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <mutex>
#include <utility>

#include "platform/window/window.h"

namespace nvr {
namespace {
std::mutex hookMutex;
MessageBoxHook& hook() {
    static MessageBoxHook h;
    return h;
}
}  // namespace

MessageBoxHook setMessageBoxHook(MessageBoxHook h) {
    std::lock_guard lock(hookMutex);
    MessageBoxHook previous = std::move(hook());
    hook() = std::move(h);
    return previous;
}
}  // namespace nvr

int MessageBox(HWND owner, const char* text, const char* caption, UINT type) {
    return MessageBox(owner, text, caption, type, nvr::MessageBoxButtons{});
}

int MessageBox(HWND owner, const char* text, const char* caption, UINT type,
               const nvr::MessageBoxButtons& buttons) {
    // A null text becomes empty and a null caption becomes "Error", both for the hook and for the
    // box.
    nvr::MessageBoxCall call{owner, text ? text : "", caption ? caption : "Error", type, buttons};
    nvr::MessageBoxHook h;
    {
        std::lock_guard lock(nvr::hookMutex);
        // The hook is copied under the lock and called after it is released, so a hook may itself
        // call setMessageBoxHook or MessageBox without blocking on the non-recursive hookMutex.
        h = nvr::hook();
    }
    if (h) return h(call);
    // With no hook, off the GUI thread nothing is shown and 0, which matches no ID value, is
    // returned.
    if (!nvr::isGuiThread()) return 0;

    QMessageBox box(nvr::windowWidget(owner));
    box.setText(QString::fromStdString(call.text));
    box.setWindowTitle(QString::fromStdString(call.caption));
    // The icon lives in bits 4 to 7 and the button set in bits 0 to 3: MB_YESNO | MB_ICONQUESTION
    // = 0x24 gives a Question icon with Yes and No.
    switch (type & 0xF0) {
        case MB_ICONERROR:
            box.setIcon(QMessageBox::Critical);
            break;
        case MB_ICONQUESTION:
            box.setIcon(QMessageBox::Question);
            break;
        case MB_ICONWARNING:
            box.setIcon(QMessageBox::Warning);
            break;
        case MB_ICONINFORMATION:
            box.setIcon(QMessageBox::Information);
            break;
        default:
            break;
    }
    switch (type & 0x0F) {
        case MB_OKCANCEL:
            box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
            break;
        case MB_YESNOCANCEL:
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
            break;
        case MB_YESNO:
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
            break;
        // MB_OK and any unlisted set, such as 0x2, show OK alone.
        default:
            box.setStandardButtons(QMessageBox::Ok);
            break;
    }
    const std::pair<QMessageBox::StandardButton, const std::string*> captions[] = {
        {QMessageBox::Ok, &buttons.ok},
        {QMessageBox::Cancel, &buttons.cancel},
        {QMessageBox::Yes, &buttons.yes},
        {QMessageBox::No, &buttons.no}};
    // Only buttons in the chosen set exist, so box.button returns null for the others and they are
    // skipped; an empty caption keeps the default text.
    for (const auto& [which, text] : captions)
        if (QAbstractButton* button = box.button(which); button && !text->empty())
            button->setText(QString::fromStdString(*text));
    switch (box.exec()) {
        case QMessageBox::Ok:
            return IDOK;
        case QMessageBox::Yes:
            return IDYES;
        case QMessageBox::No:
            return IDNO;
        // Cancel and any other result report IDCANCEL.
        default:
            return IDCANCEL;
    }
}
