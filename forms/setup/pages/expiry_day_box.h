// The expiry-day box of the users page and the user dialog: the edit box EDIT_day (at most 3
// characters, initial text "1") whose typed text keeps digits only and a value of 1 to 365 (an
// emptied box reads "1", 400 reads "365", 0 reads "1"), and its spin button UPDOWN_day (1 to
// 365, no wrapping) beside it. The two show one value: a step of the button writes its position
// into the box, and the box's text sets the button's position, which is the value stored.
//
// Contract: GUI thread; the widgets belong to the parent given.
#pragma once

class QLineEdit;
class QSpinBox;
class QWidget;

namespace configdesk {

struct ExpiryDayBox {
    QLineEdit* EDIT_day = nullptr;
    QSpinBox* UPDOWN_day = nullptr;  // only its arrows show; its position is the day count
};

// Places EDIT_day at (x, y) of parent with the spin button at its right.
ExpiryDayBox MakeExpiryDayBox(QWidget* parent, int x, int y);

// Shows a stored day count in both (held to 1..365, as the button's limits hold it).
void SetExpiryDay(const ExpiryDayBox& box, int day);
// Shows or hides the box and its button together.
void ShowExpiryDay(const ExpiryDayBox& box, bool shown);

}  // namespace configdesk
