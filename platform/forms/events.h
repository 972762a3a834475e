// Event slots of the form kit. An event is a plain data field holding a handler (empty: not
// assigned), as in the form library the forms are written against: a form may read a control's
// handler, replace it with its own and put the old one back at run time, and a component may
// bind its own reaction into an inherited slot that a form then overrides.
//
// Contract: slots are read, written and raised on the GUI thread only; fire() calls the handler
// only when one is assigned and ignores the call otherwise.
#pragma once

#include <functional>
#include <utility>

namespace nvr::forms {

class TObject {
public:
    virtual ~TObject() = default;
};

enum TShiftFlag : unsigned {
    ssShift = 0x1,
    ssAlt = 0x2,
    ssCtrl = 0x4,
    ssLeft = 0x8,
    ssRight = 0x10,
    ssMiddle = 0x20,
};
using TShiftState = unsigned;  // an or of TShiftFlag
enum class TMouseButton { mbLeft, mbRight, mbMiddle };

using TNotifyEvent = std::function<void(TObject* sender)>;
using TMouseEvent =
    std::function<void(TObject* sender, TMouseButton button, TShiftState shift, int x, int y)>;
using TMouseMoveEvent = std::function<void(TObject* sender, TShiftState shift, int x, int y)>;
// The key's character code, which the handler may change.
using TKeyPressEvent = std::function<void(TObject* sender, short& key)>;

// Calls the slot's handler when one is assigned.
template <class Slot, class... Args>
void fire(const Slot& slot, Args&&... args) {
    if (slot) slot(std::forward<Args>(args)...);
}

}  // namespace nvr::forms
