/*
 * Keeps an image of the widget's window. Each paint first lets the subclass draw into screen() and
 * then copies that image onto the widget. Qt's mouse and resize events are raised as the
 * TObject-style events.
 */
#include "forms/playback/picture_panel.h"

#include <QMouseEvent>
#include <QPainter>

#include "forms/playback/picture.h"
#include "platform/forms/mouse_state.h"

namespace nvr::forms {

PicturePanel::PicturePanel(QWidget* parent) : QWidget(parent), TControl(this) {
    // The widget paints every pixel it owns itself; no panel background is drawn under it.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

QImage& PicturePanel::screen() {
    // Resized on every call, so drawInto() and the paint both see the widget's current size.
    resizeScreen(screen_, width(), height());
    return screen_;
}

void PicturePanel::paintEvent(QPaintEvent*) {
    // Drawing happens before the image is fetched for painting, so the paint shows this drawing.
    drawInto();
    // A window nothing was drawn into yet shows black, never stale memory.
    const QImage& shownPicture = screen();
    QPainter painter(this);
    if (!shownPicture.isNull()) painter.drawImage(QPoint(0, 0), shownPicture);
}

void PicturePanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    noteResize();
}

void PicturePanel::resized() { fire(OnResize, this); }

void PicturePanel::mouseMoveEvent(QMouseEvent* event) {
    // Qt's floating-point position is rounded to whole pixels.
    const QPoint pos = event->position().toPoint();
    fire(OnMouseMove, this, shiftStateOf(*event), pos.x(), pos.y());
}

void PicturePanel::mousePressEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    fire(OnMouseDown, this, mouseButtonOf(*event), shiftStateOf(*event), pos.x(), pos.y());
}

void PicturePanel::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    // A click needs a left-button release still inside the widget; OnClick fires before OnMouseUp.
    if (event->button() == Qt::LeftButton && rect().contains(pos)) fire(OnClick, this);
    fire(OnMouseUp, this, mouseButtonOf(*event), shiftStateOf(*event), pos.x(), pos.y());
}

}  // namespace nvr::forms
