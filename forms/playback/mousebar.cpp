/*
 * Each override lets the track bar handle the event first, then raises the published event with
 * the position in widget coordinates.
 */
#include "forms/playback/mousebar.h"

#include <QMouseEvent>

#include "platform/forms/mouse_state.h"

namespace nvr::forms {

// Mouse tracking lets moves arrive with no button held, so OnMouseMove fires on hover too.
TMousebar::TMousebar(QWidget* parent) : TTrackBar(parent) { setMouseTracking(true); }

void TMousebar::mousePressEvent(QMouseEvent* event) {
    TTrackBar::mousePressEvent(event);
    const QPoint pos = event->position().toPoint();
    fire(OnMouseDown, this, mouseButtonOf(*event), shiftStateOf(*event), pos.x(), pos.y());
}

void TMousebar::mouseMoveEvent(QMouseEvent* event) {
    TTrackBar::mouseMoveEvent(event);
    const QPoint pos = event->position().toPoint();
    fire(OnMouseMove, this, shiftStateOf(*event), pos.x(), pos.y());
}

void TMousebar::mouseReleaseEvent(QMouseEvent* event) {
    TTrackBar::mouseReleaseEvent(event);
    const QPoint pos = event->position().toPoint();
    fire(OnMouseUp, this, mouseButtonOf(*event), shiftStateOf(*event), pos.x(), pos.y());
}

void TMousebar::focusInEvent(QFocusEvent* event) {
    TTrackBar::focusInEvent(event);
    // OnEnter follows every focus gain, whether by mouse, keyboard or code.
    fire(OnEnter, this);
}

}  // namespace nvr::forms
