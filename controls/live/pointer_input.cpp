/*
 * Maps the wall's pointer calls onto Qt. The cursor position and shape come straight from QCursor
 * and the window's widget. The one-shot leave notice is a LeaveWatcher event filter, kept as a
 * named direct child of the widget; each trackMouseLeave call arms it, and it posts WM_MOUSELEAVE
 * to the window on the next Leave.
 */
#include "controls/live/pointer_input.h"

#include <QCursor>
#include <QEvent>
#include <QObject>
#include <QWidget>

#include "platform/window/window.h"

namespace livewall {

namespace {

constexpr const char* kLeaveWatcherName = "livewall-mouse-leave";

// Posts WM_MOUSELEAVE on the first Leave event after it was armed, then disarms.
class LeaveWatcher : public QObject {
public:
    // The watcher is parented to the widget, so it is deleted with it; its object name lets
    // trackMouseLeave find it again instead of installing a second filter.
    LeaveWatcher(QWidget* widget, HWND hwnd) : QObject(widget), hwnd_(hwnd) {
        setObjectName(kLeaveWatcherName);
        widget->installEventFilter(this);
    }
    void arm() { armed_ = true; }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Leave && armed_) {
            armed_ = false;
            PostMessage(hwnd_, WM_MOUSELEAVE, 0, 0);
        }
        // Returning false lets the Leave event still reach the widget itself.
        return false;
    }

private:
    HWND hwnd_;
    bool armed_ = false;
};

}  // namespace

POINT cursorPosition() {
    const QPoint p = QCursor::pos();
    return POINT{p.x(), p.y()};
}

void setWindowCursor(HWND hwnd, CursorShape shape) {
    if (QWidget* widget = nvr::windowWidget(hwnd))
        widget->setCursor(shape == CursorShape::sizeAll ? Qt::SizeAllCursor : Qt::ArrowCursor);
}

void trackMouseLeave(HWND hwnd) {
    QWidget* widget = nvr::windowWidget(hwnd);
    if (!widget) return;
    // There is one watcher per widget: later calls only rearm the existing one.
    QObject* found = widget->findChild<QObject*>(kLeaveWatcherName, Qt::FindDirectChildrenOnly);
    auto* watcher = found ? static_cast<LeaveWatcher*>(found) : new LeaveWatcher(widget, hwnd);
    watcher->arm();
}

}  // namespace livewall
