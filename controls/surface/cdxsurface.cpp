/*
 * Implements the surface control. Initialize drops any surfaces and enumerates display devices, so
 * that setupForDevice can create a DirectDraw object for the chosen device with a window-clipped
 * primary surface and an image-sized off-screen surface. DxDrawDC copies the host's device context
 * into the off-screen surface and blits it, stretched, onto the window's area of the primary.
 * Repaints do the same blit, trimmed to the desktop. When a draw finds the display mode changed,
 * the surfaces are released and rebuilt, with retries at later draws while rebuildPending_ is set,
 * and OnResolutionChange is raised once they exist again.
 */
#include "controls/surface/cdxsurface.h"

#include "platform/com/control_window.h"
#include "platform/com/out_param.h"
#include "platform/window/gdi.h"

// The monitor count is taken once, at construction, and steers which enumerated device
// setupForDevice accepts.
Cdxsurface::Cdxsurface() : monitorCount_(countMonitors()) {}

int Cdxsurface::countMonitors() {
    int count = 0;
    for (DWORD i = 0;; ++i) {
        DISPLAY_DEVICE device;
        if (!EnumDisplayDevices(nullptr, i, &device, 0)) break;
        if (device.StateFlags & DISPLAY_DEVICE_MIRRORING_DRIVER) continue;
        DEVMODE mode;
        if (!EnumDisplaySettingsEx(device.DeviceName, ENUM_CURRENT_SETTINGS, &mode, 0))
            EnumDisplaySettingsEx(device.DeviceName, ENUM_REGISTRY_SETTINGS, &mode, 0);
        // A device counts only if it is attached to the desktop and its mode position lies on a
        // monitor. The current mode is used when it can be read, and the registry mode otherwise.
        if ((device.StateFlags & DISPLAY_DEVICE_ATTACHED_TO_DESKTOP) &&
            MonitorFromPoint(mode.dmPosition, MONITOR_DEFAULTTONULL))
            ++count;
    }
    return count;
}

// ---- Idxsurface ----

HRESULT Cdxsurface::Initialize(INT width, INT height) {
    std::lock_guard lock(lock_);
    // The surfaces are dropped first because createDirectDraw returns early while directDraw_ is
    // set; clearing rebuildPending_ stops a rebuild for the old size.
    releaseDirectDraw();
    rebuildPending_ = false;
    imageWidth_ = width;
    imageHeight_ = height;
    DirectDrawEnumerateEx(&Cdxsurface::enumDeviceCallback, this,
                          DDENUM_ATTACHEDSECONDARYDEVICES | DDENUM_DETACHEDSECONDARYDEVICES);
    return S_OK;
}

HRESULT Cdxsurface::DxDrawDC(ULONG hdc) {
    std::lock_guard lock(lock_);
    // With no surfaces and no rebuild waiting, for example before Initialize or after the window
    // is destroyed, the picture is dropped.
    if (!directDraw_ && !rebuildPending_) return S_OK;
    checkDisplayMode();
    // checkDisplayMode may have released the surfaces and failed to rebuild them.
    if (!directDraw_) return S_OK;
    if (monitor_) GetMonitorInfo(monitor_, &monitorInfo_);
    // The handle is resolved through the window layer's table; an unknown one copies nothing.
    HDC surfaceDC = 0;
    // If GetDC fails, the copy is skipped but the blit below still shows the surface's previous
    // contents.
    if (offscreen_->GetDC(&surfaceDC) == DD_OK) {
        BitBlt(surfaceDC, 0, 0, imageWidth_, imageHeight_, static_cast<HDC>(hdc), 0, 0, SRCCOPY);
        offscreen_->ReleaseDC(surfaceDC);
    }
    blitToScreen(destinationRect(), RECT{0, 0, imageWidth_, imageHeight_});
    return S_OK;
}

HRESULT Cdxsurface::Clear(ULONG color) {
    std::lock_guard lock(lock_);
    if (directDraw_) clearSurfaces(color);
    return S_OK;
}

HRESULT Cdxsurface::SetFocus() {
    SetActiveWindow(hwnd_);
    return S_OK;
}

HRESULT Cdxsurface::SetScale(DOUBLE scale) {
    {
        std::lock_guard lock(lock_);
        scale_ = scale;
    }
    InvalidateRect(hwnd_, nullptr, TRUE);
    return S_OK;
}

HRESULT Cdxsurface::get_ImageWidth(LONG* pVal) {
    return nvr::answerLocked(pVal, lock_, [this] { return imageWidth_; });
}

HRESULT Cdxsurface::get_ImageHeight(LONG* pVal) {
    return nvr::answerLocked(pVal, lock_, [this] { return imageHeight_; });
}

// ---- surfaces ----

BOOL Cdxsurface::enumDeviceCallback(const nvr::DisplayDeviceId* id, const char*, const char*,
                                    void* context, HMONITOR monitor) {
    static_cast<Cdxsurface*>(context)->setupForDevice(id, monitor);
    return DDENUMRET_OK;  // every device is offered; the first one set up wins
}

void Cdxsurface::setupForDevice(const nvr::DisplayDeviceId* id, HMONITOR monitor) {
    const HMONITOR windowMonitor = MonitorFromWindow(hwnd_, MONITOR_DEFAULTTONULL);
    // With one counted monitor, devices that report a monitor are passed over, so only a device
    // reported without one is set up. Otherwise, a device on the window's monitor records its id
    // and monitor. With several monitors any other device is passed over; with none counted, such
    // a device is set up with no monitor recorded.
    if (monitorCount_ == 1 && monitor) return;
    if (monitor == windowMonitor) {
        device_ = id ? std::optional(*id) : std::nullopt;
        monitor_ = monitor;
    } else if (monitorCount_ > 1) {
        return;
    } else {
        monitor_ = 0;
    }
    monitorInfo_ = MONITORINFO{};
    if (monitor) GetMonitorInfo(monitor, &monitorInfo_);
    createDirectDraw(id);
}

// Each failure returns with nothing stored, leaving directDraw_ null, and the local shared
// pointers release whatever was made.
void Cdxsurface::createDirectDraw(const nvr::DisplayDeviceId* id) {
    if (directDraw_) return;
    std::shared_ptr<nvr::DirectDraw> dd;
    if (DirectDrawCreateEx(id, &dd) != DD_OK) return;
    const HWND hwnd = hwnd_;
    if (dd->SetCooperativeLevel(hwnd, DDSCL_NORMAL) != DD_OK) return;
    DDSURFACEDESC2 desc;
    desc.dwFlags = DDSD_CAPS;
    desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
    std::shared_ptr<nvr::DirectDrawSurface> primary;
    if (dd->CreateSurface(&desc, &primary) != DD_OK) return;
    desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
    desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN;
    desc.dwWidth = static_cast<DWORD>(imageWidth_);
    desc.dwHeight = static_cast<DWORD>(imageHeight_);
    std::shared_ptr<nvr::DirectDrawSurface> offscreen;
    // A non-positive image size fails here, for example after Initialize(0, 240). No surfaces then
    // exist, so DxDrawDC drops pictures and repaints fill gray.
    if (imageWidth_ <= 0 || imageHeight_ <= 0 || dd->CreateSurface(&desc, &offscreen) != DD_OK)
        return;
    std::shared_ptr<nvr::DirectDrawClipper> clipper;
    if (dd->CreateClipper(0, &clipper) != DD_OK || clipper->SetHWnd(0, hwnd) != DD_OK ||
        primary->SetClipper(clipper) != DD_OK)
        return;
    // All three exist together or not at all.
    directDraw_ = std::move(dd);
    primary_ = std::move(primary);
    offscreen_ = std::move(offscreen);
    // The new surfaces start filled with 0, and a repaint is requested to show them.
    clearSurfaces(0);
    InvalidateRect(hwnd, nullptr, TRUE);
}

void Cdxsurface::releaseDirectDraw() {
    // The surfaces are released before the DirectDraw object that made them.
    offscreen_.reset();
    primary_.reset();
    directDraw_.reset();
}

void Cdxsurface::clearSurfaces(DWORD color) {
    DDBLTFX fx;
    fx.dwFillColor = color;
    // Callers check directDraw_ first, and both surfaces are set whenever it is.
    offscreen_->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx);
    primary_->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx);
}

void Cdxsurface::checkDisplayMode() {
    if (!directDraw_) {
        if (rebuildPending_) rebuild();
        return;
    }
    // Only DDERR_WRONGMODE leads to a rebuild; a lost surface is left to the Restore in
    // blitToScreen.
    if (directDraw_->TestCooperativeLevel() != DDERR_WRONGMODE) return;
    releaseDirectDraw();
    rebuildPending_ = true;
    rebuild();
}

void Cdxsurface::rebuild() {
    // The device id recorded by setupForDevice is reused for the rebuild.
    createDirectDraw(device_ ? &*device_ : nullptr);
    if (!directDraw_) return;  // still pending: tried again at the next draw
    rebuildPending_ = false;
    fireEvent(DISPID_OnResolutionChange);
    // Clear takes lock_ again, which works because lock_ is recursive, and fills both new surfaces
    // with 0.
    Clear(0);
}

RECT Cdxsurface::destinationRect() const {
    RECT w{};
    GetWindowRect(hwnd_, &w);
    const RECT& m = monitorInfo_.rcMonitor;
    // Window coordinates are made relative to the monitor, with right and bottom one past the
    // edge. For example, a window at (100,50)-(420,290) on a monitor at (0,0) gives
    // (100,50)-(421,291).
    return RECT{w.left - m.left, w.top - m.top, w.right - m.left + 1, w.bottom - m.top + 1};
}

void Cdxsurface::blitToScreen(const RECT& dst, const RECT& src) {
    // Only a lost surface gets a retry: both surfaces are restored and the blit is tried once
    // more. Any other result, success or error, ends here.
    if (primary_->Blt(&dst, offscreen_.get(), &src, DDBLT_WAIT, nullptr) != DDERR_SURFACELOST)
        return;
    if (offscreen_->Restore() != DD_OK || primary_->Restore() != DD_OK) return;
    primary_->Blt(&dst, offscreen_.get(), &src, DDBLT_WAIT, nullptr);
}

// ---- the window ----

QWidget* Cdxsurface::createControlWindow(QWidget* parent) {
    return nvr::windowWidget(nvr::makeControlWindow(parent, this, &Cdxsurface::windowProc));
}

LRESULT Cdxsurface::windowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_MOVE:
        case WM_SIZE:
        case WM_ERASEBKGND:
            return 0;
        case WM_KEYDOWN:
            fireEvent(DISPID_OnSurfaceKeyDown);
            return 0;
        case WM_KEYUP:
            fireEvent(DISPID_OnSurfaceKeyUp);
            return 0;
        case WM_LBUTTONDOWN:
            fireEvent(DISPID_OnLMouseDown);  // no mouse capture is taken
            return 0;
        case WM_LBUTTONUP:
            fireEvent(DISPID_OnLMouseUp);
            return 0;
        case WM_CAPTURECHANGED:
            fireEvent(DISPID_OnSurfaceCaptureChange);
            return 0;
        case WM_ACTIVATE:
            // Deactivation (wParam 0), and being hidden because another window was zoomed, are
            // also reported as capture changes.
            if (wParam == 0) fireEvent(DISPID_OnSurfaceCaptureChange);
            return 0;
        case WM_SHOWWINDOW:
            if (lParam == SW_OTHERZOOM) fireEvent(DISPID_OnSurfaceCaptureChange);
            return 0;
        case WM_LBUTTONDBLCLK:
            fireEvent(DISPID_OnSurfaceDblClick, LONG{0});
            return 0;
        case WM_RBUTTONDBLCLK:
            fireEvent(DISPID_OnSurfaceDblClick, LONG{1});
            return 0;
        case WM_DESTROY: {
            // The surfaces are dropped under the lock and hwnd_ is cleared, so later DxDrawDC
            // calls from other threads find no surfaces and no rebuild pending.
            std::lock_guard lock(lock_);
            directDraw_.reset();
            offscreen_.reset();
            primary_.reset();
            rebuildPending_ = false;
            hwnd_ = 0;
            return 0;
        }
        default:
            return nvr::controlWindowDefault(
                hwnd_, hwnd, msg, wParam, lParam,
                [this](HDC dc, const RECT& bounds) { onDraw(dc, bounds); });
    }
}

void Cdxsurface::onDraw(HDC hdc, const RECT& bounds) {
    std::lock_guard lock(lock_);
    checkDisplayMode();
    if (!directDraw_) {
        FillRect(hdc, &bounds, static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH)));
        return;
    }
    RECT dst = destinationRect();
    RECT src{0, 0, imageWidth_, imageHeight_};
    // The factors are source pixels per destination pixel. For example, a 320-wide image in a
    // 641-wide destination gives x of about 0.5, so a destination left of -100 moves the source
    // left edge in by 49, truncated from 49.9.
    const double x = static_cast<double>(src.right - src.left) / (dst.right - dst.left);
    const double y = static_cast<double>(src.bottom - src.top) / (dst.bottom - dst.top);
    // Trim to the desktop; the source follows in proportion (corrections truncate toward 0).
    RECT desktop{};
    GetWindowRect(GetDesktopWindow(), &desktop);
    if (dst.left < 0) {
        src.left -= static_cast<LONG>(dst.left * x);
        dst.left = 0;
    }
    if (dst.top < 0) {
        src.top -= static_cast<LONG>(dst.top * y);
        dst.top = 0;
    }
    if (dst.bottom > desktop.bottom) {
        src.bottom -= static_cast<LONG>((dst.bottom - desktop.bottom) * y);
        dst.bottom = desktop.bottom;
    }
    if (dst.right > desktop.right) {
        src.right -= static_cast<LONG>((dst.right - desktop.right) * x);
        dst.right = desktop.right;
    }
    blitToScreen(dst, src);
}

void Cdxsurface::FinalRelease() {
    destroyControlWindow();  // WM_DESTROY releases the surfaces while the object is whole
    // The lock is taken only after the window is gone; these resets cover a control whose window
    // was never created.
    std::lock_guard lock(lock_);
    offscreen_.reset();
    primary_.reset();
    directDraw_.reset();
}
