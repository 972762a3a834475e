// Message dialogs of the form library: MessageDlg shows a text with an icon of its kind and the
// chosen buttons, and returns the modal result of the button pressed (mrYes, mrNo, mrYesToAll,
// mrNoToAll, ...), or mrCancel when it is closed without a choice.
//
// Contract: on the GUI thread without a hook the dialog is modal and posted calls keep being
// delivered while it is open. A test hook, when set, answers every dialog instead (any thread);
// without a hook a dialog asked for on another thread is not shown and gives mrNone.
#pragma once

#include <functional>
#include <string>

namespace nvr::forms {

enum class TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

enum TMsgDlgBtn : unsigned {
    mbYes = 0x1,
    mbNo = 0x2,
    mbOK = 0x4,
    mbCancel = 0x8,
    mbAbort = 0x10,
    mbRetry = 0x20,
    mbIgnore = 0x40,
    mbAll = 0x80,
    mbNoToAll = 0x100,
    mbYesToAll = 0x200,
};
using TMsgDlgButtons = unsigned;  // an or of TMsgDlgBtn

int MessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons);

struct MessageDlgCall {
    std::string text;
    TMsgDlgType type;
    TMsgDlgButtons buttons;
};
using MessageDlgHook = std::function<int(const MessageDlgCall&)>;
// Installs the hook (empty: none) and returns the previous one.
MessageDlgHook setMessageDlgHook(MessageDlgHook hook);

}  // namespace nvr::forms
