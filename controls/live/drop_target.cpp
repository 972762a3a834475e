/*
 * Carries an IDropTarget's calls over Qt's drag events. RegisterDragDrop hangs a DropFilter, a
 * named child object, on the window's widget and switches on drops. The filter turns each drag
 * event on that widget into DragEnter, DragOver, DragLeave or Drop, giving screen points, MK_ key
 * flags and DROPEFFECT bits. The child's object name is how a registration is found, so a second
 * registration is refused and RevokeDragDrop can find and delete it; as a child, the filter also
 * goes when the widget does.
 */
#include "controls/live/drop_target.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QEvent>
#include <QObject>
#include <QWidget>

#include "platform/window/window.h"

namespace {

// Marks a widget's registration; Register and Revoke look only for a direct child with this object
// name.
constexpr const char* kFilterName = "livewall-drop-target";

// Maps the actions the drag source offers onto effect bits; copy and move offered together give
// DROPEFFECT_COPY | DROPEFFECT_MOVE, which is 3.
DWORD effectOf(Qt::DropActions actions) {
    DWORD effect = DROPEFFECT_NONE;
    if (actions & Qt::CopyAction) effect |= DROPEFFECT_COPY;
    if (actions & Qt::MoveAction) effect |= DROPEFFECT_MOVE;
    if (actions & Qt::LinkAction) effect |= DROPEFFECT_LINK;
    return effect;
}

// Left, right and middle buttons and the Shift and Control modifiers become MK_ flags; other
// modifiers add nothing.
DWORD keysOf(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers) {
    DWORD keys = 0;
    if (buttons & Qt::LeftButton) keys |= MK_LBUTTON;
    if (buttons & Qt::RightButton) keys |= MK_RBUTTON;
    if (buttons & Qt::MiddleButton) keys |= MK_MBUTTON;
    if (modifiers & Qt::ShiftModifier) keys |= MK_SHIFT;
    if (modifiers & Qt::ControlModifier) keys |= MK_CONTROL;
    return keys;
}

// Lives as a child of the window's widget; turns its drag events into the target's calls.
class DropFilter : public QObject {
public:
    DropFilter(QWidget* widget, IDropTarget* target) : QObject(widget), target_(target) {
        setObjectName(kFilterName);
        widget->installEventFilter(this);
    }

protected:
    // Returns true for the four drag events so the widget does not handle them itself; every other
    // event passes on untouched.
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget) return false;
        switch (event->type()) {
            case QEvent::DragEnter: {
                auto* e = static_cast<QDragEnterEvent*>(event);
                DWORD effect = effectOf(e->possibleActions());
                // The drag is accepted only when the target's DragEnter succeeds; Qt sends no move
                // or drop events to a widget that ignored the enter.
                if (SUCCEEDED(target_->DragEnter(nullptr, keysOf(e->buttons(), e->modifiers()),
                                                 screenPoint(widget, e), &effect)))
                    e->acceptProposedAction();
                return true;
            }
            case QEvent::DragMove: {
                auto* e = static_cast<QDragMoveEvent*>(event);
                DWORD effect = effectOf(e->possibleActions());
                target_->DragOver(keysOf(e->buttons(), e->modifiers()), screenPoint(widget, e),
                                  &effect);
                // Moves are accepted whatever the target answers.
                e->acceptProposedAction();
                return true;
            }
            case QEvent::DragLeave:
                target_->DragLeave();
                return true;
            case QEvent::Drop: {
                auto* e = static_cast<QDropEvent*>(event);
                DWORD effect = effectOf(e->possibleActions());
                target_->Drop(nullptr, keysOf(e->buttons(), e->modifiers()), screenPoint(widget, e),
                              &effect);
                // The drop is accepted whatever the target answers.
                e->acceptProposedAction();
                return true;
            }
            default:
                return false;
        }
    }

private:
    // The event's position is local to the widget; the target is handed screen coordinates.
    static POINTL screenPoint(QWidget* widget, QDropEvent* e) {
        const QPoint p = widget->mapToGlobal(e->position().toPoint());
        return POINTL{p.x(), p.y()};
    }

    IDropTarget* target_;
};

}  // namespace

HRESULT RegisterDragDrop(HWND hwnd, IDropTarget* target) {
    if (!target) return E_INVALIDARG;
    QWidget* widget = nvr::windowWidget(hwnd);
    if (!widget) return DRAGDROP_E_INVALIDHWND;
    if (widget->findChild<QObject*>(kFilterName, Qt::FindDirectChildrenOnly))
        return DRAGDROP_E_ALREADYREGISTERED;
    new DropFilter(widget, target);
    widget->setAcceptDrops(true);
    return S_OK;
}

HRESULT RevokeDragDrop(HWND hwnd) {
    QWidget* widget = nvr::windowWidget(hwnd);
    if (!widget) return DRAGDROP_E_INVALIDHWND;
    QObject* filter = widget->findChild<QObject*>(kFilterName, Qt::FindDirectChildrenOnly);
    if (!filter) return DRAGDROP_E_NOTREGISTERED;
    // Drops are switched off before the filter is deleted, so the widget stops taking drags once
    // the registration is gone.
    widget->setAcceptDrops(false);
    delete filter;
    return S_OK;
}
