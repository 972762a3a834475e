// The shift state and button of a Qt mouse event, as the form library's mouse events report
// them. Any thread (pure functions).
#pragma once

#include "platform/forms/events.h"

class QMouseEvent;

namespace nvr::forms {

TShiftState shiftStateOf(const QMouseEvent& event);
TMouseButton mouseButtonOf(const QMouseEvent& event);

}  // namespace nvr::forms
