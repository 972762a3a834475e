// Small helpers of the widget tests: solid pictures and pointer events sent straight to a widget
// (offscreen there is no real pointer to move).
#pragma once

#include <QCoreApplication>
#include <QImage>
#include <QMouseEvent>
#include <QWidget>

#include "forms/playback/picture.h"

namespace nvr::forms::testing {

inline TPicture solidPicture(int width, int height, QRgb colour) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    TPicture picture;
    picture.Assign(image);
    return picture;
}

inline void sendMouse(QWidget* widget, QEvent::Type type, QPoint pos,
                      Qt::MouseButton button = Qt::NoButton, Qt::MouseButtons buttons = {}) {
    QMouseEvent event(type, pos, widget->mapToGlobal(pos), button, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &event);
}

inline void sendLeave(QWidget* widget) {
    QEvent event(QEvent::Leave);
    QCoreApplication::sendEvent(widget, &event);
}

// The colour the widget shows at a pixel (rendered as a paint would).
inline QRgb shown(QWidget* widget, int x, int y) {
    return widget->grab().toImage().pixel(x, y) & 0xffffff;
}

}  // namespace nvr::forms::testing
