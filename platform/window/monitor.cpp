/*
 * Answers display and monitor queries from a cached list of screen rectangles. refreshMonitors
 * reads Qt's screens on the GUI thread, primary first, into a mutex-guarded cache and, the first
 * time, connects Qt's screen signals so that later geometry changes, additions and removals refill
 * it. screens() hands out copies, filling the cache on demand when it can. The C-style functions
 * number monitors as 1 + list index, so monitor 1 is the primary, and pick one by containment,
 * overlap area or squared distance.
 */
#include "platform/window/monitor.h"

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>
#include <cstdio>
#include <mutex>
#include <vector>

#include "platform/window/window.h"

namespace nvr {
namespace {

struct MonitorCache {
    std::mutex mutex;
    std::vector<RECT> screens;  // index 0 is the primary screen
    bool filled = false;
    // Set once the screen signals are connected, so they are connected only once.
    bool connected = false;
};

MonitorCache& cache() {
    static MonitorCache c;
    return c;
}

RECT toRect(const QRect& r) {
    // QRect::right() is left + width - 1, so the exclusive right and bottom edges are built from
    // width and height.
    return RECT{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

std::vector<RECT> screens() {
    MonitorCache& c = cache();
    {
        std::lock_guard lock(c.mutex);
        // A copy is returned so callers use the list outside the lock.
        if (c.filled) return c.screens;
    }
    // refreshMonitors does nothing off the GUI thread or without a QGuiApplication, so the cache
    // can still be empty here.
    refreshMonitors();
    std::lock_guard lock(c.mutex);
    if (c.filled) return c.screens;
    // This fallback is not cached, so a later call on the GUI thread still reads the real screens.
    return {RECT{0, 0, 1024, 768}};
}

}  // namespace

void refreshMonitors() {
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!app || !isGuiThread()) return;
    std::vector<RECT> list;
    if (QScreen* primary = QGuiApplication::primaryScreen())
        list.push_back(toRect(primary->geometry()));
    for (QScreen* s : QGuiApplication::screens())
        if (s != QGuiApplication::primaryScreen()) list.push_back(toRect(s->geometry()));
    // Keeps the list non-empty even if Qt reports no screens, so front() and monitor 1 stay valid.
    if (list.empty()) list.push_back(RECT{0, 0, 1024, 768});
    MonitorCache& c = cache();
    bool connect = false;
    {
        std::lock_guard lock(c.mutex);
        c.screens = std::move(list);
        c.filled = true;
        connect = !c.connected;
        c.connected = true;
    }
    if (connect) {
        // Each screen's geometry change re-reads the whole list, not just that screen.
        auto watch = [](QScreen* s) {
            QObject::connect(s, &QScreen::geometryChanged, [] { refreshMonitors(); });
        };
        for (QScreen* s : QGuiApplication::screens()) watch(s);
        QObject::connect(app, &QGuiApplication::screenAdded, [watch](QScreen* s) {
            watch(s);
            refreshMonitors();
        });
        QObject::connect(app, &QGuiApplication::screenRemoved, [] { refreshMonitors(); });
    }
}

int monitorCount() { return static_cast<int>(screens().size()); }

RECT desktopRect() {
    const auto list = screens();
    // Starts from the primary and widens to every screen: 1920 x 1080 at (0, 0) and 1280 x 1024 at
    // (1920, 0) give {0, 0, 3200, 1080}.
    RECT r = list.front();
    for (const RECT& s : list) {
        r.left = std::min(r.left, s.left);
        r.top = std::min(r.top, s.top);
        r.right = std::max(r.right, s.right);
        r.bottom = std::max(r.bottom, s.bottom);
    }
    return r;
}

}  // namespace nvr

using namespace nvr;

namespace {
bool contains(const RECT& r, POINT p) {
    // Half-open: a point on right or bottom lies outside.
    return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}
long overlap(const RECT& a, const RECT& b) {
    // Intersection area; {0,0,100,100} and {50,50,150,150} give 50 * 50 = 2500, and touching edges
    // give 0.
    const long w = std::min(a.right, b.right) - std::max(a.left, b.left);
    const long h = std::min(a.bottom, b.bottom) - std::max(a.top, b.top);
    return (w > 0 && h > 0) ? w * h : 0;
}
long distance(const RECT& r, POINT p) {
    // Squared distance to the nearest pixel inside; because right is exclusive, {0,0,100,100} and
    // (100, -5) give dx 1, dy 5, result 26.
    const long dx = p.x < r.left ? r.left - p.x : p.x >= r.right ? p.x - r.right + 1 : 0;
    const long dy = p.y < r.top ? r.top - p.y : p.y >= r.bottom ? p.y - r.bottom + 1 : 0;
    return dx * dx + dy * dy;
}
}  // namespace

BOOL EnumDisplayDevices(const char* device, DWORD index, DISPLAY_DEVICE* out, DWORD) {
    const auto list = screens();
    // Only adapters are enumerated; a non-null device name, asking for that adapter's monitors,
    // yields nothing.
    if (device != nullptr || !out || index >= list.size()) return FALSE;
    *out = DISPLAY_DEVICE{};
    std::snprintf(out->DeviceName, sizeof out->DeviceName, "\\\\.\\DISPLAY%u", index + 1);
    std::snprintf(out->DeviceString, sizeof out->DeviceString, "Display %u", index + 1);
    out->StateFlags = DISPLAY_DEVICE_ATTACHED_TO_DESKTOP |
                      (index == 0 ? DWORD{DISPLAY_DEVICE_PRIMARY_DEVICE} : DWORD{0});
    return TRUE;
}

BOOL EnumDisplaySettingsEx(const char* deviceName, DWORD mode, DEVMODE* out, DWORD) {
    if (!deviceName || !out) return FALSE;
    if (mode != ENUM_CURRENT_SETTINGS && mode != ENUM_REGISTRY_SETTINGS) return FALSE;
    unsigned number = 0;
    // Accepts only names produced by EnumDisplayDevices; DISPLAY0 and numbers past the screen
    // count fail, and both modes report the current geometry.
    if (std::sscanf(deviceName, "\\\\.\\DISPLAY%u", &number) != 1 || number == 0) return FALSE;
    const auto list = screens();
    if (number > list.size()) return FALSE;
    const RECT& r = list[number - 1];
    out->dmPosition = POINT{r.left, r.top};
    out->dmBitsPerPel = 32;
    out->dmPelsWidth = static_cast<DWORD>(r.right - r.left);
    out->dmPelsHeight = static_cast<DWORD>(r.bottom - r.top);
    return TRUE;
}

HMONITOR MonitorFromPoint(POINT pt, DWORD flags) {
    const auto list = screens();
    std::size_t nearest = 0;
    for (std::size_t i = 0; i < list.size(); ++i) {
        // The first screen holding the point wins; nearest is tracked for when none does, ties
        // keeping the lower index.
        if (contains(list[i], pt)) return static_cast<HMONITOR>(i + 1);
        if (distance(list[i], pt) < distance(list[nearest], pt)) nearest = i;
    }
    if (flags == MONITOR_DEFAULTTOPRIMARY) return 1;
    if (flags == MONITOR_DEFAULTTONEAREST) return static_cast<HMONITOR>(nearest + 1);
    return 0;
}

HMONITOR MonitorFromRect(const RECT* rect, DWORD flags) {
    if (!rect) return 0;
    const auto list = screens();
    std::size_t best = 0;
    // A screen must overlap by more than zero to win; ties keep the lower index, and no overlap
    // falls back to the top-left corner.
    long bestArea = 0;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const long area = overlap(list[i], *rect);
        if (area > bestArea) {
            bestArea = area;
            best = i;
        }
    }
    if (bestArea > 0) return static_cast<HMONITOR>(best + 1);
    return MonitorFromPoint(POINT{rect->left, rect->top}, flags);
}

HMONITOR MonitorFromWindow(HWND hwnd, DWORD flags) {
    RECT r;
    // An unknown window maps to the primary unless MONITOR_DEFAULTTONULL was asked for.
    if (!GetWindowRect(hwnd, &r)) return flags == MONITOR_DEFAULTTONULL ? 0 : 1;
    // A zero-width or zero-height rectangle overlaps nothing, so its corner goes straight to the
    // point test.
    if (r.right == r.left || r.bottom == r.top)
        return MonitorFromPoint(POINT{r.left, r.top}, flags);
    return MonitorFromRect(&r, flags);
}

BOOL GetMonitorInfo(HMONITOR monitor, MONITORINFO* info) {
    const auto list = screens();
    if (!info || monitor == 0 || monitor > list.size()) return FALSE;
    info->rcMonitor = list[monitor - 1];
    // The work area is the whole screen rectangle.
    info->rcWork = list[monitor - 1];
    info->dwFlags = monitor == 1 ? DWORD{MONITORINFOF_PRIMARY} : DWORD{0};
    return TRUE;
}
