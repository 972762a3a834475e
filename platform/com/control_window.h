// The window of a window-only control: a visible child window of the container's widget whose
// messages go to the control's window procedure. A control's createControlWindow hook (see
// OleControlImpl in control.h) makes it here and hands the container its widget:
//
//     QWidget* Cx::createControlWindow(QWidget* parent) {
//         return nvr::windowWidget(nvr::makeControlWindow(parent, this, &Cx::windowProc));
//     }
//
// Contract: GUI thread (the container's). makeControlWindow returns the window, or 0 when it could
// not be made (no parent, or WM_CREATE refused it). The window procedure runs on the GUI thread;
// the control outlives its window (OleControlImpl deletes the widget before the control goes). Link
// nvr_com_window.
#pragma once

#include <utility>

#include "platform/window/gdi.h"
#include "platform/window/window.h"

namespace nvr {

template <class Control>
HWND makeControlWindow(QWidget* parent, Control* control,
                       LRESULT (Control::*proc)(HWND, UINT, WPARAM, LPARAM),
                       const RECT& rect = RECT{}) {
    WindowParams params;
    params.parentWidget = parent;
    params.rect = rect;
    params.style = WS_CHILD | WS_VISIBLE;
    params.proc = [control, proc](HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
        return (control->*proc)(hwnd, msg, wParam, lParam);
    };
    return createWindow(params);
}

// WM_PAINT of a control window: draw(hdc, clientRect) between BeginPaint and EndPaint.
template <class Draw>
LRESULT paintControlWindow(HWND hwnd, Draw&& draw) {
    RECT bounds{};
    GetClientRect(hwnd, &bounds);
    PAINTSTRUCT paint;
    const HDC dc = BeginPaint(hwnd, &paint);
    draw(dc, bounds);
    EndPaint(hwnd, &paint);
    return 0;
}

// The messages a control window answers alike for every control: WM_CREATE keeps the window in
// `window` (an HWND or atomic HWND field of the control), WM_DESTROY clears it, WM_PAINT draws
// with draw(hdc, clientRect) and any other message goes to DefWindowProc. A control's window
// procedure handles its own messages first and hands the rest here.
template <class Window, class Draw>
LRESULT controlWindowDefault(Window& window, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam,
                             Draw&& draw) {
    switch (msg) {
        case WM_CREATE:
            window = hwnd;
            return 0;
        case WM_DESTROY:
            window = 0;
            return 0;
        case WM_PAINT:
            return paintControlWindow(hwnd, std::forward<Draw>(draw));
        default:
            return DefWindowProc(hwnd, msg, wParam, lParam);
    }
}

// The control framework's default face of a control with nothing of its own to show: a frame
// and the framework's name centred in it.
inline void drawDefaultControlFace(HDC hdc, const RECT& bounds) {
    Rectangle(hdc, bounds.left, bounds.top, bounds.right, bounds.bottom);
    static constexpr char kText[] = "ATL 7.0";
    SIZE size{};
    GetTextExtentPoint32(hdc, kText, sizeof kText - 1, &size);
    TextOut(hdc, (bounds.left + bounds.right - size.cx) / 2,
            (bounds.top + bounds.bottom - size.cy) / 2, kText, sizeof kText - 1);
}

}  // namespace nvr
