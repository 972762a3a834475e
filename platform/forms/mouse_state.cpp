/*
 * Translates a Qt mouse event into the form library's shift-state bits and its button value; both
 * functions read only the event.
 */
#include "platform/forms/mouse_state.h"

#include <QMouseEvent>

namespace nvr::forms {

TShiftState shiftStateOf(const QMouseEvent& event) {
    TShiftState shift = 0;
    const Qt::MouseButtons buttons = event.buttons();
    if (buttons & Qt::LeftButton) shift |= ssLeft;
    if (buttons & Qt::MiddleButton) shift |= ssMiddle;
    if (buttons & Qt::RightButton) shift |= ssRight;
    if (event.modifiers() & Qt::ControlModifier) shift |= ssCtrl;
    if (event.modifiers() & Qt::ShiftModifier) shift |= ssShift;
    return shift;
}

TMouseButton mouseButtonOf(const QMouseEvent& event) {
    switch (event.button()) {
        case Qt::RightButton:
            return TMouseButton::mbRight;
        case Qt::MiddleButton:
            return TMouseButton::mbMiddle;
        // Any other button, including none as in a move event, is reported as the left button.
        default:
            return TMouseButton::mbLeft;
    }
}

}  // namespace nvr::forms
