// TMousebar: a track bar that also raises OnMouseDown, OnMouseMove and OnMouseUp (a plain track
// bar keeps them hidden), and OnEnter when it gains the keyboard focus; the track bar's own
// handling and OnChange rule stay as they are.
//
// Contract: GUI thread only; a QWidget owned by its Qt parent.
#pragma once

#include "platform/forms/std_controls.h"

namespace nvr::forms {

class TMousebar : public TTrackBar {
public:
    explicit TMousebar(QWidget* parent);
    TMouseEvent OnMouseDown;
    TMouseMoveEvent OnMouseMove;
    TMouseEvent OnMouseUp;
    TNotifyEvent OnEnter;

protected:
    void focusInEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
};

}  // namespace nvr::forms
