// Win32-shaped message queues for worker threads (no Qt): a live session's thread owns
// message-only windows and waits for their messages and its own thread messages here.
//
// Contract:
// - A thread's queue is created by its first GetMessage, PeekMessage or window creation, and
//   goes away when the thread ends; PostThreadMessage to a thread without a queue fails.
// - PostThreadMessage and PostMessage (to a window owned by a worker thread) may be called from
//   any thread; messages from all posters are kept in the order they were posted.
// - GetMessage and PeekMessage work on the calling thread's own queue only. A message-number
//   filter (min..max, both 0 = all) or a window filter takes the first matching message and
//   leaves the others queued in their order. WM_QUIT always matches. GetMessage returns 0 for
//   WM_QUIT, -1 when called on the Qt GUI thread (its windows live on Qt's event loop), and
//   waits otherwise. WM_TIMER messages of SetTimer are made when the queue holds no other
//   matching message, as low-priority messages are.
// - DispatchMessage calls the window's procedure when the window belongs to the calling thread.
#pragma once

#include "platform/window/window_types.h"

enum : UINT { PM_NOREMOVE = 0, PM_REMOVE = 1 };

// Our own 32-bit thread ids, handed out in order of first use (never 0).
DWORD GetCurrentThreadId();
BOOL PostThreadMessage(DWORD threadId, UINT msg, WPARAM wParam, LPARAM lParam);
BOOL GetMessage(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax);
BOOL PeekMessage(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeFlags);
BOOL TranslateMessage(const MSG* msg);
LRESULT DispatchMessage(const MSG* msg);
// Makes the calling thread's GetMessage return 0 once no other matching message is queued.
void PostQuitMessage(int exitCode);
// Time of the message clock in milliseconds (the MSG time field).
DWORD GetTickCount();
