/*
 * Creates and activates the hosted control in the constructor and keeps its surface interface only
 * when both steps succeed, so every later call checks surface_ before forwarding to it.
 */
#include "forms/setup/tcdxsurface.h"

#include <QResizeEvent>
#include <algorithm>

namespace configdesk {

TCdxsurface::TCdxsurface(QWidget* parent) : QWidget(parent), TControl(this) {
    if (FAILED(control_.create("blitpane.dxsurface", nullptr))) return;
    // Activation gets at least a 1 x 1 rectangle, because the widget may still have zero size
    // while it is being constructed.
    if (FAILED(control_.activate(this, RECT{0, 0, std::max(1, width()), std::max(1, height())})))
        return;
    surface_ = control_.as<Idxsurface>();
}

TCdxsurface::~TCdxsurface() {
    surface_ = {};
    control_.close();
}

void TCdxsurface::Initialize(int width, int height) {
    if (surface_) surface_->Initialize(width, height);
}

bool TCdxsurface::DxDrawDC(HDC hdc) { return surface_ && SUCCEEDED(surface_->DxDrawDC(hdc)); }

void TCdxsurface::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    noteResize();
    if (surface_) control_.move(RECT{0, 0, event->size().width(), event->size().height()});
}

}  // namespace configdesk
