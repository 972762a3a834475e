// The window half that both grid editors share: the cells being edited, the drag over them and
// the control window's messages. A press starts a drag, a move with the left button down repaints
// the rectangle from the drag's start over the cells as they were before it, a release ends it;
// the control takes no mouse capture. WM_PAINT runs the editor's draw handler over the client
// area.
//
// Derived (the editor) provides
//     void pressed(Point16 at);                  // what a press paints (and whether it repaints)
//     void paintRect(Point16 a, Point16 b);      // gives the rectangle's cells the editor's mode
//     void onDraw(HDC hdc, const RECT& bounds);  // the draw handler
//     bool eraseBackground(HWND hwnd, HDC hdc);  // WM_ERASEBKGND; false: the default erase
// Contract: GUI thread only, as the control's window and members run there; no lock.
#pragma once

#include <QWidget>
#include <string_view>

#include "controls/zones/rect_drag.h"
#include "platform/com/com.h"
#include "platform/com/control_window.h"

namespace zones {

// The UTF-16 units of a text property's new value, as the editors read it (null: empty). Each
// unit is one character: nothing is narrowed, so no unit can pass for another.
inline std::u16string_view bstrUnits(BSTR text) {
    return std::u16string_view(reinterpret_cast<const char16_t*>(text), SysStringLen(text));
}

template <class Derived, class Cells>
class GridEditorWindow {
public:
    // The control window (OleControlImpl's hook), a child of the host's widget.
    QWidget* createControlWindow(QWidget* parent) {
        return nvr::windowWidget(
            nvr::makeControlWindow(parent, this, &GridEditorWindow::windowProc));
    }
    void controlWindowDestroyed() { hwnd_ = 0; }
    HWND window() const { return hwnd_; }
    // The container's request to draw (IViewObject::Draw): the same draw handler as WM_PAINT.
    void drawForContainer(HDC hdc, const RECT& bounds) { derived().onDraw(hdc, bounds); }

protected:
    // Repaint without erasing the background.
    void invalidate() {
        if (hwnd_) InvalidateRect(hwnd_, nullptr, FALSE);
    }

    Cells cells_;
    RectDrag<Cells> drag_;
    HWND hwnd_ = 0;

private:
    Derived& derived() { return static_cast<Derived&>(*this); }

    LRESULT windowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
        switch (msg) {
            case WM_LBUTTONDOWN: {
                const Point16 at = pointFromLParam(lParam);
                drag_.press(cells_, at);
                derived().pressed(at);
                return 0;
            }
            case WM_MOUSEMOVE:
                if (drag_.move(cells_, wParam, pointFromLParam(lParam))) {
                    derived().paintRect(drag_.start(), drag_.end());
                    invalidate();
                }
                return 0;
            case WM_LBUTTONUP:
                if (drag_.release(cells_, pointFromLParam(lParam))) invalidate();
                return 0;
            case WM_ERASEBKGND:
                if (derived().eraseBackground(hwnd, static_cast<HDC>(wParam))) return 1;
                return DefWindowProc(hwnd, msg, wParam, lParam);
            default:
                return nvr::controlWindowDefault(
                    hwnd_, hwnd, msg, wParam, lParam,
                    [this](HDC dc, const RECT& bounds) { derived().onDraw(dc, bounds); });
        }
    }
};

}  // namespace zones
