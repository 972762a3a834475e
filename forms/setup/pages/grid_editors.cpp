/*
 * Hosts COM grid editor controls inside Qt widgets. GridEditorHost creates and activates a control
 * by class ID, reads and writes its text through one dispatch property, and keeps the control
 * sized to the widget. TCmotionsetup and TCrecordmodesetup pass their calls on to the editor
 * interface whenever one is available. GridLabel fires OnClick for a left click released inside
 * it.
 */
#include "forms/setup/pages/grid_editors.h"

#include <QMouseEvent>
#include <QResizeEvent>
#include <algorithm>

#include "platform/com/dispatch.h"
#include "platform/com/variant.h"

namespace configdesk {

namespace {

constexpr DISPID kTextProperty = 2;  // xflags, weekhours

}  // namespace

GridEditorHost::GridEditorHost(QWidget* parent, const char* clsid, int width, int height)
    : QWidget(parent), TControl(this) {
    SetBounds(0, 0, width, height);
    // When creation fails, the constructor stops. When activation fails, the control is closed
    // again, so no half-started control is kept.
    if (FAILED(control_.create(clsid, nullptr))) return;
    if (FAILED(control_.activate(this, RECT{0, 0, width, height}))) control_.close();
}

GridEditorHost::~GridEditorHost() { control_.close(); }

std::string GridEditorHost::textProperty() const {
    // Without a dispatch interface, or when the get fails, the text reads as empty.
    if (!dispatch()) return {};
    nvr::Variant value;
    if (FAILED(nvr::invoke(dispatch(), kTextProperty, DISPATCH_PROPERTYGET, {}, &value))) return {};
    return value.toUtf8();
}

void GridEditorHost::setTextProperty(const std::string& text) {
    if (!dispatch()) return;
    nvr::invoke(dispatch(), kTextProperty, DISPATCH_PROPERTYPUT, {nvr::Variant(text)});
    // Repaints the editor's window after the put so that the new text shows.
    repaintEditor();
}

void GridEditorHost::repaintEditor() {
    if (QWidget* window = control_.widget()) window->update();
}

void GridEditorHost::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    noteResize();
    // Keeps the control filling the widget at its new size, and moves it only when an editor
    // exists.
    if (hasEditor()) control_.move(RECT{0, 0, event->size().width(), event->size().height()});
}

TCmotionsetup::TCmotionsetup(QWidget* parent)
    : GridEditorHost(parent, "{E863835F-6285-444A-B951-5CB8EAB2B468}", 320, 240) {}

void TCmotionsetup::SetMode(int flag) {
    // The call is dropped when the editor interface is unavailable; the same holds for the other
    // forwarding methods.
    if (auto e = editor<Imotionsetup>()) e->SetMode(flag);
}

void TCmotionsetup::SetAllFlag(int flag) {
    if (auto e = editor<Imotionsetup>()) e->SetAllFlag(flag);
}

void TCmotionsetup::SetPicture(long hdc) {
    if (auto e = editor<Imotionsetup>()) e->SetPicture(static_cast<LONG>(hdc));
}

TCrecordmodesetup::TCrecordmodesetup(QWidget* parent)
    : GridEditorHost(parent, "{CE9BA35B-C886-4FAC-AE78-5445F7B1EE7E}", 408, 86) {}

void TCrecordmodesetup::SetMode(int mode) {
    if (auto e = editor<Irecordmodesetup>()) e->SetMode(mode);
}

void GridLabel::mouseReleaseEvent(QMouseEvent* event) {
    TLabel::mouseReleaseEvent(event);
    // Fires only for a left button released inside the label, so a press dragged off the label
    // does not count as a click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        nvr::forms::fire(OnClick, this);
}

}  // namespace configdesk
