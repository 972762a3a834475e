/*
 * Turns the Qt events reaching a TActiveForm into its form-library event slots, then always passes
 * the event on to TForm, whose result is returned, so the form's own handling still runs.
 */
#include "platform/forms/active_form.h"

#include <QEvent>
#include <QKeyEvent>

namespace nvr::forms {

bool TActiveForm::event(QEvent* event) {
    switch (event->type()) {
        case QEvent::MouseButtonRelease:
            fire(OnClick, this);
            break;
        case QEvent::MouseButtonDblClick:
            fire(OnDblClick, this);
            break;
        case QEvent::Paint:
            fire(OnPaint, this);
            break;
        case QEvent::WindowActivate:
            fire(OnActivate, this);
            break;
        case QEvent::WindowDeactivate:
            fire(OnDeactivate, this);
            break;
        case QEvent::KeyPress: {
            const QString text = static_cast<QKeyEvent*>(event)->text();
            if (!text.isEmpty() && OnKeyPress) {
                // Only the first UTF-16 code unit of the key's text is passed, narrowed to short;
                // keys with no text, such as arrows or Shift, raise no OnKeyPress.
                short key = static_cast<short>(text.at(0).unicode());
                OnKeyPress(this, key);
            }
            break;
        }
        default:
            break;
    }
    return TForm::event(event);
}

}  // namespace nvr::forms
