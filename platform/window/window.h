// Windows and their messages. A window made on the Qt GUI thread is a QWidget; a window made on
// any other thread is a message-only window served by that thread's own queue (thread_queue.h).
// Every window is known by a 32-bit HWND from the process-wide handle table.
//
// Contract:
// - createWindow, DestroyWindow, SetTimer, KillTimer, MoveWindow, ShowWindow, SetParent,
//   SetActiveWindow and SetFocus must be called on the thread that owns the window (creates it);
//   elsewhere they fail and change nothing. An unknown HWND makes every call fail.
// - PostMessage may be called from any thread. Messages to a GUI window are handled on the GUI
//   thread in the order they were posted, whichever threads posted them; messages to a worker
//   window are queued for its thread. hwnd 0 posts a thread message to the calling thread.
// - SendMessage calls the window procedure at once when the caller owns the window; it never
//   waits for another thread: for a window of another thread it returns 0 without a call.
// - InvalidateRect and GetWindowRect may be called from any thread. A window's screen rectangle
//   is cached on the GUI thread whenever the window or an ancestor moves or is resized, and read
//   afresh when the owning thread asks for it.
// - A window's rectangle is its client rectangle (there is no non-client area): MoveWindow and
//   SetWindowPos place it exactly, for a top-level window too, whatever frame the platform adds.
// - Each GUI window keeps a back buffer: the picture that the screen shows in its area. WM_PAINT
//   (after InvalidateRect, showing and resizing) and GetDC draw into it, surfaces blit into it
//   from any thread, and the widget shows it. WM_PAINT's wParam is the paint DC, as BeginPaint
//   also returns it.
// - SetTimer delivers WM_TIMER(id) to the window procedure on the owning thread; an interval of
//   0 never fires; setting an existing id again restarts it with the new interval.
// - DefWindowProc destroys the window on WM_CLOSE and does nothing else.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/window/window_types.h"

class QWidget;

using WNDPROC = std::function<LRESULT(HWND, UINT, WPARAM, LPARAM)>;

// Pseudo-parent for a message-only window on the calling thread, also on the GUI thread.
constexpr HWND HWND_MESSAGE = 0xFFFFFFFD;
constexpr HWND HWND_TOPMOST = 0xFFFFFFFF;
constexpr HWND HWND_NOTOPMOST = 0xFFFFFFFE;
constexpr HWND HWND_TOP = 0;

enum : UINT { SWP_NOSIZE = 0x1, SWP_NOMOVE = 0x2, SWP_NOZORDER = 0x4, SWP_SHOWWINDOW = 0x40 };

namespace nvr {

struct WindowParams {
    HWND parent = 0;  // 0: top-level; HWND_MESSAGE: message-only on the calling thread
    QWidget* parentWidget = nullptr;  // instead of parent: a host's widget (GUI thread only)
    RECT rect{};      // in the parent's client coordinates, or the screen's for top-level
    DWORD style = 0;  // WS_VISIBLE shows the window after WM_CREATE
    std::string title;
    WNDPROC proc;  // empty: DefWindowProc
};

// Creates the window, sends WM_CREATE (a result of -1 destroys it and gives 0) and shows it
// when WS_VISIBLE is set. Returns 0 on failure (unknown parent, parent of another thread).
HWND createWindow(const WindowParams& params);

// The widget of a GUI window, for hosts that lay it out; GUI thread only, null otherwise.
QWidget* windowWidget(HWND hwnd);
// The HWND of a widget made by createWindow, or 0.
HWND windowFromWidget(const QWidget* widget);
// True on the Qt GUI thread (false when there is no Qt application).
bool isGuiThread();

// A modal loop for a full-screen view, on the GUI thread: serves events until `onInput` returns
// false. It is called with the virtual-key code of each key press, and with 0 for a mouse button
// press or the application losing the focus; those events go no further. The application's quit
// ends the loop too, and stays in force for the loops outside it.
void runModalInputLoop(const std::function<bool(UINT vk)>& onInput);

class PixelStore;
// The back buffer of a GUI window, for surfaces that present into it from any thread; null for
// unknown, destroyed and worker windows. Drawing into it and calling changed() under its lock
// asks the GUI thread to show it again.
std::shared_ptr<PixelStore> windowBackBuffer(HWND hwnd);

}  // namespace nvr

struct PAINTSTRUCT {
    HDC hdc = 0;
    BOOL fErase = FALSE;
    RECT rcPaint{};
};

BOOL DestroyWindow(HWND hwnd);
BOOL IsWindow(HWND hwnd);
BOOL PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT DefWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
DWORD GetWindowThreadProcessId(HWND hwnd, DWORD* processId);

BOOL GetWindowRect(HWND hwnd, RECT* rect);
BOOL GetClientRect(HWND hwnd, RECT* rect);
BOOL ClientToScreen(HWND hwnd, POINT* pt);
BOOL ScreenToClient(HWND hwnd, POINT* pt);
BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint);
BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);
BOOL ShowWindow(HWND hwnd, int command);
BOOL IsWindowVisible(HWND hwnd);
HWND SetParent(HWND child, HWND newParent);
HWND GetParent(HWND hwnd);
HWND GetDesktopWindow();
HWND SetActiveWindow(HWND hwnd);
HWND SetFocus(HWND hwnd);

// The window's style (GWL_STYLE only; another index fails: 0, nothing changed). Owning thread
// only for SetWindowLong, which returns the previous style. On a top-level GUI window the frame
// styles become the platform's window hints: WS_CAPTION a title bar, WS_SYSMENU the window menu
// and close button, WS_MINIMIZEBOX and WS_MAXIMIZEBOX those buttons, WS_THICKFRAME a sizing
// border (without it the window keeps the size it has). As on Windows, a style change neither
// hides nor shows the window: nothing inside it sees a show or hide event. Other bits,
// and every bit of a child window, are kept for GetWindowLong only. The window manager decides
// how (and whether) a frame shows these hints; the offscreen platform draws no frame.
LONG GetWindowLong(HWND hwnd, int index);
LONG SetWindowLong(HWND hwnd, int index, LONG newLong);

BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase);
BOOL UpdateWindow(HWND hwnd);
HDC BeginPaint(HWND hwnd, PAINTSTRUCT* paint);
BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* paint);
// A device context over the window's back buffer; drawing through it asks for a repaint.
HDC GetDC(HWND hwnd);
int ReleaseDC(HWND hwnd, HDC hdc);

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs, void* timerProc);
BOOL KillTimer(HWND hwnd, UINT_PTR id);
