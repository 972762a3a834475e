// Message boxes. On the GUI thread MessageBox shows a modal QMessageBox and returns the button
// the user chose. A test hook, when set, answers every message box instead (on any thread);
// without a hook, a message box asked for on another thread is not shown and returns 0.
// The buttons read "OK", "Cancel", "Yes" and "No" unless the caller gives their captions (a
// form showing its texts in another language gives that language's captions).
#pragma once

#include <functional>
#include <string>

#include "platform/window/window_types.h"

enum : UINT {
    MB_OK = 0x0,
    MB_OKCANCEL = 0x1,
    MB_YESNOCANCEL = 0x3,
    MB_YESNO = 0x4,
    MB_ICONERROR = 0x10,
    MB_ICONQUESTION = 0x20,
    MB_ICONWARNING = 0x30,
    MB_ICONINFORMATION = 0x40,
};
enum : int { IDOK = 1, IDCANCEL = 2, IDYES = 6, IDNO = 7 };

namespace nvr {
// The captions of a message box's buttons; an empty caption keeps the English one.
struct MessageBoxButtons {
    std::string ok, cancel, yes, no;
};
struct MessageBoxCall {
    HWND owner;
    std::string text;
    std::string caption;
    UINT type;
    MessageBoxButtons buttons;  // as given by the caller (empty: the English captions)
};
using MessageBoxHook = std::function<int(const MessageBoxCall&)>;
// Installs the hook (empty: none) and returns the previous one.
MessageBoxHook setMessageBoxHook(MessageBoxHook hook);
}  // namespace nvr

int MessageBox(HWND owner, const char* text, const char* caption, UINT type);
int MessageBox(HWND owner, const char* text, const char* caption, UINT type,
               const nvr::MessageBoxButtons& buttons);
