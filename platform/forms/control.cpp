#include "platform/forms/control.h"

#include <QEvent>
#include <QPointer>
#include <QWidget>

namespace nvr::forms {

// Follows the parent's resizes for a client-aligned control.
class TControl::ParentWatch : public QObject {
public:
    ParentWatch(QWidget* parent, TControl* control) : QObject(parent), control_(control) {
        parent->installEventFilter(this);
    }
    void detach() { control_ = nullptr; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (control_ && watched == parent() && event->type() == QEvent::Resize)
            control_->fillParent();
        return false;
    }

private:
    TControl* control_;
};

TControl::TControl(QWidget* self) : self_(self) {}

TControl::~TControl() {
    // The parent may be tearing down its children, the watch among them, at the same time.
    if (auto* watch = static_cast<ParentWatch*>(watch_.data())) {
        watch->detach();
        watch->deleteLater();
    }
}

void TControl::SetBounds(int left, int top, int width, int height) {
    self_->setGeometry(left, top, width < 0 ? 0 : width, height < 0 ? 0 : height);
}
int TControl::Left() const { return self_->x(); }
int TControl::Top() const { return self_->y(); }
int TControl::Width() const { return self_->width(); }
int TControl::Height() const { return self_->height(); }
void TControl::SetWidth(int width) { SetBounds(Left(), Top(), width, Height()); }
void TControl::SetHeight(int height) { SetBounds(Left(), Top(), Width(), height); }

void TControl::SetAlign(TAlign align) {
    align_ = align;
    if (align_ == TAlign::alClient && self_->parentWidget()) {
        if (!watch_) watch_ = new ParentWatch(self_->parentWidget(), this);
        fillParent();
    }
}

void TControl::fillParent() {
    if (align_ != TAlign::alClient || !self_->parentWidget()) return;
    self_->setGeometry(self_->parentWidget()->contentsRect());
}

}  // namespace nvr::forms
