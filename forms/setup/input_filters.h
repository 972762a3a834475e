// The character filters of the setup form's edit boxes, as one table: each filter names the
// characters it keeps; a box bound to a filter loses every other character as soon as the user
// types or pastes into it, and the caret goes to the end when something was removed. A text set
// by program (a stored value the page shows) is left as it is, so it is written back unchanged
// unless the user edits the box. The expiry-day box also keeps a user's value within 1 to 365.
//
// Contract: the pure functions may be called from any thread; bindFilter and the bound boxes are
// for the GUI thread.
#pragma once

#include <string>
#include <string_view>

class QLineEdit;
class QPlainTextEdit;

namespace configdesk {

enum class InputFilter {
    OnCheckTypeA,   // camera name: letters, digits, underscore, space
    OnCheckTypeB,   // passwords: letters, digits and _!#$%&()*+-./?^@~
    OnCheckTypeC,   // mail and FTP accounts: letters, digits, _-./+@
    OnCheckTypeD,   // user, PC and group names: letters and digits
    OnCheckTypeE,   // dial numbers and SMS recipients: digits and '+'; EDIT_day: digits, 1..365
    OnCheckTypeF,   // the mail subject: letters, digits, space, _-./+@
    OnCheckTypeIP,  // host names: letters, digits, '-', '.'
    EDIT_PortChange,
};

struct FilterOutcome {
    std::string text;
    bool removed = false;  // a character was removed (the caret goes to the end)
};

// Whether filter keeps the byte c in the box called boxName (OnCheckTypeE treats "EDIT_day"
// apart). Bytes of 0x80 and above are never kept.
bool FilterAllows(InputFilter filter, std::string_view boxName, unsigned char c);

// The text the box holds after the filter ran over text (and, for EDIT_day, the 1..365 range).
FilterOutcome ApplyFilter(InputFilter filter, std::string_view boxName, std::string_view text);

// The longest text each box takes.
int FilterMaxLength(std::string_view boxName);

// Binds filter to the user's edits of the box (typing, pasting, cutting; not setText or
// setPlainText); the box's object name is its component name. The text is only reassigned when
// the filter changed it, so an untouched text keeps its caret.
void bindFilter(QLineEdit* box, InputFilter filter);
void bindFilter(QPlainTextEdit* memo, InputFilter filter);

}  // namespace configdesk
