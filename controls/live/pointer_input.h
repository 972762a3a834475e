// The pointer calls the live wall makes beyond the window layer's mouse messages: the cursor's
// screen position, the window's cursor shape and a one-shot WM_MOUSELEAVE notice when the pointer
// leaves the window. Confining the cursor to the window while the left button is down needs no
// call: Qt's implicit grab during a press sends every pointer event to the pressed window.
//
// Contract: GUI thread.
#pragma once

#include "platform/window/window_types.h"

inline constexpr UINT WM_MOUSELEAVE = 0x02A3;

namespace livewall {

enum class CursorShape { arrow, sizeAll };

// The cursor's position in screen coordinates.
POINT cursorPosition();
// The cursor shown over the window (its class cursor and current cursor at once).
void setWindowCursor(HWND hwnd, CursorShape shape);
// Posts WM_MOUSELEAVE to the window once, when the pointer next leaves it.
void trackMouseLeave(HWND hwnd);

}  // namespace livewall
