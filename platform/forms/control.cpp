/*
 * Implements the shared control geometry and a per-parent alignment layout. Each parent with
 * aligned children gets one AlignLayout, a QObject child found again by scanning the parent's
 * children, which watches the parent's resizes and re-places its aligned controls. SetBounds
 * changes geometry, noteResize reports each distinct size and runs the control's own children's
 * layout, so a resize cascades down the widget tree.
 */
#include "platform/forms/control.h"

#include <QEvent>
#include <QPointer>
#include <QWidget>
#include <algorithm>
#include <vector>

namespace nvr::forms {

// Lays out the aligned controls of one parent and follows the parent's resizes.
class TControl::AlignLayout : public QObject {
public:
    // The event filter is what makes parent resizes re-run the layout; as the parent's QObject
    // child it is deleted with the parent.
    explicit AlignLayout(QWidget* parent) : QObject(parent), parent_(parent) {
        parent->installEventFilter(this);
    }

    // The layout of the parent's aligned children, or null when it has none.
    static AlignLayout* find(QWidget* parent) {
        for (QObject* child : parent->children())
            if (auto* layout = dynamic_cast<AlignLayout*>(child)) return layout;
        return nullptr;
    }
    static AlignLayout* of(QWidget* parent) {
        AlignLayout* layout = find(parent);
        return layout ? layout : new AlignLayout(parent);
    }

    // A control already listed keeps its place, so each group is ordered by first alignment.
    void add(TControl* control) {
        if (std::find(controls_.begin(), controls_.end(), control) == controls_.end())
            controls_.push_back(control);
    }
    void remove(TControl* control) {
        controls_.erase(std::remove(controls_.begin(), controls_.end(), control), controls_.end());
    }

    void run() {
        // A resize handler may change a sibling's size while the layout runs: run again then.
        if (busy_) {
            again_ = true;
            return;
        }
        busy_ = true;
        int rounds = 0;
        // At most eight passes in all: rounds counts finished passes, so handlers that keep
        // resizing each other cannot loop forever.
        do {
            again_ = false;
            layoutOnce();
        } while (again_ && ++rounds < 8);
        busy_ = false;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == parent_ && event->type() == QEvent::Resize) run();
        return false;
    }

private:
    // Each group shrinks the area left for the next: in a 200x100 parent with a top control 20
    // high, a left one 50 wide and a client one, they get (0,0,200,20), (0,20,50,80) and
    // (50,20,150,80). A top or bottom control keeps only its height, a left or right one only its
    // width.
    void layoutOnce() {
        QRect area = parent_->contentsRect();
        const auto place = [](TControl* c, int x, int y, int w, int h) {
            // Sizes go negative when aligned controls overflow the area, so they are clamped to 0;
            // noteResize makes resized() fire even while hidden.
            c->self_->setGeometry(x, y, std::max(0, w), std::max(0, h));
            c->noteResize();
        };
        const std::vector<TControl*> controls = controls_;  // handlers may change the list
        for (TControl* c : controls) {
            if (c->align_ != TAlign::alTop) continue;
            place(c, area.left(), area.top(), area.width(), c->Height());
            area.setTop(area.top() + c->Height());
        }
        for (TControl* c : controls) {
            if (c->align_ != TAlign::alBottom) continue;
            // QRect's bottom() is the last row inside, so bottom() + 1 - height is the top of a
            // control flush with the bottom edge.
            place(c, area.left(), area.bottom() + 1 - c->Height(), area.width(), c->Height());
            area.setBottom(area.bottom() - c->Height());
        }
        for (TControl* c : controls) {
            if (c->align_ != TAlign::alLeft) continue;
            place(c, area.left(), area.top(), c->Width(), area.height());
            area.setLeft(area.left() + c->Width());
        }
        for (TControl* c : controls) {
            if (c->align_ != TAlign::alRight) continue;
            place(c, area.right() + 1 - c->Width(), area.top(), c->Width(), area.height());
            area.setRight(area.right() - c->Width());
        }
        for (TControl* c : controls) {
            if (c->align_ == TAlign::alClient)
                place(c, area.left(), area.top(), area.width(), area.height());
        }
    }

    QWidget* parent_;
    std::vector<TControl*> controls_;
    bool busy_ = false;
    bool again_ = false;
};

TControl::TControl(QWidget* self) : self_(self), notified_(self->size()) {}

void TControl::noteResize() {
    // An unchanged size reports nothing, so resized() fires once per distinct size.
    if (self_->size() == notified_) return;
    notified_ = self_->size();
    resized();
    // A parent resized in code lays out its aligned children at once (Qt would wait for a show).
    if (AlignLayout* children = AlignLayout::find(self_)) children->run();
}

TControl::~TControl() {
    // The parent may be tearing down its children, the layout among them, at the same time.
    if (auto* layout = static_cast<AlignLayout*>(layout_.data())) layout->remove(this);
}

void TControl::SetBounds(int left, int top, int width, int height) {
    width = std::max(0, width);
    height = std::max(0, height);
    // Only a change of size is offered to canResize, which may also amend width and height through
    // its references; a pure move is never vetoed.
    if ((width != Width() || height != Height()) && !canResize(width, height)) return;
    self_->setGeometry(left, top, width, height);
    noteResize();
    // The parent's layout runs again and may override the bounds just set on the sides the
    // alignment governs.
    if (align_ != TAlign::alNone)
        if (auto* layout = static_cast<AlignLayout*>(layout_.data())) layout->run();
}
int TControl::Left() const { return self_->x(); }
int TControl::Top() const { return self_->y(); }
int TControl::Width() const { return self_->width(); }
int TControl::Height() const { return self_->height(); }
void TControl::SetWidth(int width) { SetBounds(Left(), Top(), width, Height()); }
void TControl::SetHeight(int height) { SetBounds(Left(), Top(), Width(), height); }

void TControl::SetAlign(TAlign align) {
    align_ = align;
    QWidget* parent = self_->parentWidget();
    if (!parent) return;
    auto* layout = static_cast<AlignLayout*>(layout_.data());
    if (!layout) {
        layout = AlignLayout::of(parent);
        layout_ = layout;
    }
    if (align_ == TAlign::alNone) {
        layout->remove(this);
    } else {
        layout->add(this);
    }
    layout->run();
}

}  // namespace nvr::forms
