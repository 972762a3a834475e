// Display adapters and monitors, one monitor per Qt screen. HMONITOR values are 1 + the index of
// the screen in Qt's list (they are not table handles). Geometry is cached on the GUI thread
// (refreshed when a window is created and when Qt reports a screen change), so these calls are
// safe from any thread; without a GUI application there is one monitor of 1024 x 768.
#pragma once

#include "platform/window/window_types.h"

enum : DWORD {
    DISPLAY_DEVICE_ATTACHED_TO_DESKTOP = 0x1,
    DISPLAY_DEVICE_PRIMARY_DEVICE = 0x4,
    DISPLAY_DEVICE_MIRRORING_DRIVER = 0x8,
};
enum : DWORD { ENUM_CURRENT_SETTINGS = 0xFFFFFFFF, ENUM_REGISTRY_SETTINGS = 0xFFFFFFFE };
enum : DWORD {
    MONITOR_DEFAULTTONULL = 0,
    MONITOR_DEFAULTTOPRIMARY = 1,
    MONITOR_DEFAULTTONEAREST = 2
};
enum : DWORD { MONITORINFOF_PRIMARY = 1 };

struct DISPLAY_DEVICE {
    DWORD cb = sizeof(DISPLAY_DEVICE);
    char DeviceName[32] = {};
    char DeviceString[128] = {};
    DWORD StateFlags = 0;
};

struct DEVMODE {
    POINT dmPosition{};
    DWORD dmBitsPerPel = 0;
    DWORD dmPelsWidth = 0;
    DWORD dmPelsHeight = 0;
};

struct MONITORINFO {
    DWORD cbSize = sizeof(MONITORINFO);
    RECT rcMonitor{};
    RECT rcWork{};
    DWORD dwFlags = 0;
};

// Adapter i (0-based) of the display; FALSE past the last one. Each screen is one adapter
// attached to the desktop, named "\\.\DISPLAYn".
BOOL EnumDisplayDevices(const char* device, DWORD index, DISPLAY_DEVICE* out, DWORD flags);
BOOL EnumDisplaySettingsEx(const char* deviceName, DWORD mode, DEVMODE* out, DWORD flags);
HMONITOR MonitorFromPoint(POINT pt, DWORD flags);
HMONITOR MonitorFromRect(const RECT* rect, DWORD flags);
HMONITOR MonitorFromWindow(HWND hwnd, DWORD flags);
BOOL GetMonitorInfo(HMONITOR monitor, MONITORINFO* info);

namespace nvr {
// Number of monitors and the union of their rectangles (the desktop window's rectangle).
int monitorCount();
RECT desktopRect();
// Re-reads Qt's screens; GUI thread only (a no-op elsewhere).
void refreshMonitors();
}  // namespace nvr
