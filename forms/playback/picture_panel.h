// The panel both picture widgets derive from: it keeps the widget's own picture of its window
// (what its last drawing left there; a paint shows it after drawInto() has run), raises OnResize
// and the mouse events, and OnClick for a left release inside it, before the mouse-up.
//
// Contract: GUI thread only; a QWidget owned by its Qt parent.
#pragma once

#include <QImage>
#include <QWidget>

#include "platform/forms/control.h"
#include "platform/forms/events.h"

namespace nvr::forms {

class PicturePanel : public QWidget, public TControl, public TObject {
public:
    explicit PicturePanel(QWidget* parent);

    TNotifyEvent OnClick;
    TNotifyEvent OnResize;
    TNotifyEvent OnMouseLeave;
    TMouseEvent OnMouseDown;
    TMouseEvent OnMouseUp;
    TMouseMoveEvent OnMouseMove;

protected:
    // Draws into screen() (sized to the widget) what the window should show now.
    virtual void drawInto() = 0;
    QImage& screen();

    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void resized() override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QImage screen_;
};

}  // namespace nvr::forms
