/*
 * Connects each Qt widget's own signals and event handlers to the form kit's event slots through
 * fire, so forms handle plain slots rather than Qt signals. The panel turns a left-button release
 * inside its rectangle into OnClick, asks OnCanResize through canResize, passes size changes to
 * noteResize and raises OnResize in resized. The tree view remembers in notified_ the node it last
 * reported, so OnChange is raised once for each real selection change, whether it comes from the
 * user, SetSelected or Clear.
 */
#include "platform/forms/std_controls.h"

#include <QMouseEvent>
#include <QResizeEvent>

namespace nvr::forms {

TPanel::TPanel(QWidget* parent) : QWidget(parent), TControl(this) {}

bool TPanel::canResize(int& newWidth, int& newHeight) {
    // Starts true, so a missing handler, or one that leaves the flag alone, accepts the size; the
    // handler may also change newWidth or newHeight through the references.
    bool resize = true;
    fire(OnCanResize, this, newWidth, newHeight, resize);
    return resize;
}

void TPanel::mouseReleaseEvent(QMouseEvent* event) {
    // A release outside the panel, after dragging off it, raises no click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        fire(OnClick, this);
    QWidget::mouseReleaseEvent(event);
}

void TPanel::resizeEvent(QResizeEvent* event) {
    // The base handler runs first, so the new geometry is already in place when noteResize is
    // called.
    QWidget::resizeEvent(event);
    noteResize();
}

void TPanel::resized() { fire(OnResize, this); }

TLabel::TLabel(QWidget* parent) : QLabel(parent), TControl(this) {}

TSpeedButton::TSpeedButton(QWidget* parent) : QToolButton(parent), TControl(this) {
    setAutoRaise(true);
    connect(this, &QToolButton::clicked, this, [this] { fire(OnClick, this); });
}

TCheckBox::TCheckBox(QWidget* parent) : QCheckBox(parent), TControl(this) {
    // toggled comes for a user's click and for a change made in code, never for a same value.
    connect(this, &QCheckBox::toggled, this, [this](bool) { fire(OnClick, this); });
}

TTrackBar::TTrackBar(QWidget* parent) : QSlider(Qt::Horizontal, parent), TControl(this) {
    // QSlider keeps a value within its range and emits valueChanged only when the value differs,
    // which gives the clamping and real-change rules for OnChange.
    setRange(0, 10);
    connect(this, &QSlider::valueChanged, this, [this](int) { fire(OnChange, this); });
}

TTreeView::TTreeView(QWidget* parent) : QTreeWidget(parent), TControl(this) {
    setHeaderHidden(true);
    connect(this, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* current, QTreeWidgetItem*) { selectionMoved(current); });
}

void TTreeView::SetSelected(QTreeWidgetItem* node) {
    setCurrentItem(node);
    // Reports the item that is current after the call, not the node argument; when
    // currentItemChanged has already reported it, notified_ matches and nothing more is raised.
    selectionMoved(currentItem());
}

void TTreeView::Clear() {
    clear();
    // A model reset does not always report the lost current item; report it here once.
    selectionMoved(nullptr);
}

void TTreeView::selectionMoved(QTreeWidgetItem* current) {
    // Both the signal and SetSelected or Clear can report one move; for example, selecting day
    // twice leaves notified_ equal to day, so the second call returns here.
    if (current == notified_) return;
    notified_ = current;
    fire(OnChange, this);
}

}  // namespace nvr::forms
