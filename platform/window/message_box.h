// Message boxes. On the GUI thread MessageBox shows a modal QMessageBox and returns the button
// the user chose. A test hook, when set, answers every message box instead (on any thread);
// without a hook, a message box asked for on another thread is not shown and returns 0.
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

int MessageBox(HWND owner, const char* text, const char* caption, UINT type);

namespace nvr {
struct MessageBoxCall {
    HWND owner;
    std::string text;
    std::string caption;
    UINT type;
};
using MessageBoxHook = std::function<int(const MessageBoxCall&)>;
// Installs the hook (empty: none) and returns the previous one.
MessageBoxHook setMessageBoxHook(MessageBoxHook hook);
}  // namespace nvr
