/*
 * Implements the DirectDraw-shaped device, surface and clipper objects over in-memory pixel stores
 * and window back buffers. Validity is tracked by global epoch counters. Each device remembers the
 * display-mode epoch it was made in, and each surface remembers the lost epoch it was last valid
 * in. Bumping a counter therefore invalidates every existing object without visiting any of them,
 * and Restore or a new device catches up. A blit to the primary surface resolves the clipper's
 * window to its back buffer at call time and moves device coordinates into buffer coordinates. It
 * then paints under the pixel stores' own locks. Test hooks at the end move the counters and
 * inject device-creation failures.
 */
#include "platform/surface/surface.h"

#include <QPainter>
#include <atomic>
#include <mutex>

#include "platform/window/gdi.h"
#include "platform/window/monitor.h"
#include "platform/window/pixel_store.h"
#include "platform/window/window.h"

namespace {

// Bumped by loseSurfaces and changeDisplayMode; a surface is lost while its recorded epoch differs
// from this.
std::atomic<int> lostEpoch{0};
// Bumped only by changeDisplayMode; devices and surfaces record it at creation and are stale once
// it moves on.
std::atomic<int> modeEpoch{0};
// Injected DirectDrawCreateEx failures still pending, taken one per call.
std::atomic<int> failingCreates{0};
std::atomic<int> created{0};

constexpr DWORD kMaxSide = 8192;

// RECT right and bottom are exclusive, so {0, 0, 2, 2} becomes a 2 x 2 QRect at the origin.
QRect toQRect(const RECT& r) { return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top); }

bool validRect(const RECT& r) { return r.right > r.left && r.bottom > r.top; }

}  // namespace

namespace nvr {

HRESULT DirectDrawClipper::SetHWnd(DWORD, HWND hwnd) {
    // A null window is accepted and detaches the clipper; any other handle must name a live
    // window, and a refused handle leaves the previous window in place.
    if (hwnd != 0 && !IsWindow(hwnd)) return DDERR_INVALIDPARAMS;
    hwnd_ = hwnd;
    return DD_OK;
}

HWND DirectDrawClipper::window() const { return hwnd_; }

// Fields above the mutex are set once by CreateSurface and never change afterwards; width, height
// and store stay zero and null for the primary surface.
struct DirectDrawSurface::State {
    bool primary = false;
    POINT origin{};  // device origin in screen coordinates
    int deviceMode = 0;
    int width = 0;
    int height = 0;
    std::shared_ptr<PixelStore> store;  // off-screen pixels

    std::mutex mutex;  // guards the fields below
    std::shared_ptr<DirectDrawClipper> clipper;
    int lost = 0;        // the lost epoch the surface was last valid in
    HDC dc = 0;          // made once, so that a frame allocates no DC
    bool dcOut = false;  // handed out by GetDC and not yet released

    // True once a later loseSurfaces or changeDisplayMode has moved the global epoch past the
    // recorded one.
    bool isLost() const { return lost != lostEpoch.load(); }
};

DirectDrawSurface::DirectDrawSurface(std::unique_ptr<State> state) : state_(std::move(state)) {}

DirectDrawSurface::~DirectDrawSurface() {
    if (state_->dc) DeleteDC(state_->dc);
}

namespace {

// Where a primary-surface operation lands: the clipper window's back buffer and its position
// in device coordinates.
struct Target {
    std::shared_ptr<PixelStore> buffer;
    QRect window;  // in device coordinates
};

// Fails, and Blt then answers DDERR_NOCLIPPERATTACHED, when there is no clipper, the clipper has
// no window, or that window's rectangle or back buffer cannot be found.
bool primaryTarget(const std::shared_ptr<DirectDrawClipper>& clipper, POINT origin, Target* out) {
    if (!clipper) return false;
    const HWND hwnd = clipper->window();
    RECT screen;
    if (!hwnd || !GetWindowRect(hwnd, &screen)) return false;
    out->buffer = windowBackBuffer(hwnd);
    if (!out->buffer) return false;
    // Screen rectangle minus the device origin: a window at screen (1970, 60) on a device whose
    // monitor starts at (1920, 0) lies at (50, 60).
    out->window = QRect(screen.left - origin.x, screen.top - origin.y, screen.right - screen.left,
                        screen.bottom - screen.top);
    return true;
}

}  // namespace

HRESULT DirectDrawSurface::Blt(const RECT* dstRect, DirectDrawSurface* src, const RECT* srcRect,
                               DWORD flags, const DDBLTFX* fx) {
    State& dst = *state_;
    std::shared_ptr<DirectDrawClipper> clipper;
    {
        // The clipper is copied under the surface lock so a concurrent SetClipper cannot swap it
        // mid-read; the lock is dropped before any painting.
        std::lock_guard lock(dst.mutex);
        if (dst.isLost()) return DDERR_SURFACELOST;
        clipper = dst.clipper;
    }
    // Only the destination's shape is checked; parts outside the target are cut by the clip
    // rectangle below.
    if (dstRect && !validRect(*dstRect)) return DDERR_INVALIDPARAMS;

    // The pixels to draw into, and the transform from device to buffer coordinates.
    std::shared_ptr<PixelStore> target;
    QRect whole;
    QPoint shift;
    if (dst.primary) {
        Target t;
        if (!primaryTarget(clipper, dst.origin, &t)) return DDERR_NOCLIPPERATTACHED;
        target = t.buffer;
        whole = t.window;
        // With the window at device (50, 60), device point (50, 60) lands on buffer pixel (0, 0).
        shift = -t.window.topLeft();
    } else {
        target = dst.store;
        whole = QRect(0, 0, dst.width, dst.height);
    }
    const QRect area = dstRect ? toQRect(*dstRect) : whole;

    if (flags & DDBLT_COLORFILL) {
        if (!fx) return DDERR_INVALIDPARAMS;
        std::lock_guard lock(target->mutex());
        QPainter painter(&target->image());
        painter.translate(shift);
        painter.setClipRect(whole);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        // Alpha is forced opaque and the low 24 bits go in raw, so 0x00123456 shows as 0x123456.
        painter.fillRect(area, QColor::fromRgb(0xFF000000u | (fx->dwFillColor & 0x00FFFFFFu)));
        painter.end();
        target->changed();
        return DD_OK;
    }

    // The primary has no pixel store of its own, so it can never be a source.
    if (!src || src->state_->primary) return DDERR_INVALIDPARAMS;
    State& from = *src->state_;
    {
        std::lock_guard lock(from.mutex);
        // Either surface being lost fails the blit, so both must be restored.
        if (from.isLost()) return DDERR_SURFACELOST;
    }
    const QRect source = srcRect ? toQRect(*srcRect) : QRect(0, 0, from.width, from.height);
    // Unlike the destination, the source rectangle must be non-empty and lie wholly inside the
    // source surface.
    if (source.isEmpty() || !QRect(0, 0, from.width, from.height).contains(source))
        return DDERR_INVALIDPARAMS;

    // A blit within one store locks it once; two different stores are taken together by std::lock,
    // so two threads blitting in opposite directions cannot deadlock.
    std::unique_lock<std::recursive_mutex> targetLock(target->mutex(), std::defer_lock);
    std::unique_lock<std::recursive_mutex> sourceLock(from.store->mutex(), std::defer_lock);
    if (target == from.store)
        targetLock.lock();
    else
        std::lock(targetLock, sourceLock);
    // Different stores of one format (a frame onto the screen) are copied row by row.
    if (target != from.store &&
        target->copyFrom(area.translated(shift), whole.translated(shift), *from.store, source)) {
        target->changed();
        return DD_OK;
    }
    QPainter painter(&target->image());
    painter.translate(shift);
    painter.setClipRect(whole);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    if (target == from.store) {
        // A snapshot, so the painter never reads pixels it has already overwritten in the same
        // image.
        const QImage copy = from.store->image().copy();
        PixelStore::drawFrom(painter, area, copy, false, source);
    } else {
        PixelStore::drawFrom(painter, area, *from.store, source);
    }
    painter.end();
    target->changed();
    return DD_OK;
}

HRESULT DirectDrawSurface::GetDC(HDC* hdc) {
    if (!hdc) return DDERR_INVALIDPARAMS;
    *hdc = 0;
    std::lock_guard lock(state_->mutex);
    if (state_->primary) return DDERR_GENERIC;
    if (state_->isLost()) return DDERR_SURFACELOST;
    if (state_->dcOut) return DDERR_GENERIC;  // one DC at a time
    // Made on first use and kept for later calls, so repeated GetDC calls reuse one DC.
    if (!state_->dc) state_->dc = nvr::createStoreDC(state_->store);
    if (!state_->dc) return DDERR_GENERIC;
    state_->dcOut = true;
    *hdc = state_->dc;
    return DD_OK;
}

HRESULT DirectDrawSurface::ReleaseDC(HDC hdc) {
    std::lock_guard lock(state_->mutex);
    // Only the handle currently out is accepted, once per GetDC; a second release answers
    // DDERR_INVALIDPARAMS, and a lost surface can still release.
    if (hdc == 0 || hdc != state_->dc || !state_->dcOut) return DDERR_INVALIDPARAMS;
    state_->dcOut = false;
    return DD_OK;
}

HRESULT DirectDrawSurface::Restore() {
    std::lock_guard lock(state_->mutex);
    // A surface of a device made before the last mode change can never be restored; pixels are
    // left untouched when it can.
    if (state_->deviceMode != modeEpoch.load()) return DDERR_WRONGMODE;
    state_->lost = lostEpoch.load();
    return DD_OK;
}

HRESULT DirectDrawSurface::IsLost() {
    std::lock_guard lock(state_->mutex);
    return state_->isLost() ? DDERR_SURFACELOST : DD_OK;
}

HRESULT DirectDrawSurface::SetClipper(std::shared_ptr<DirectDrawClipper> clipper) {
    std::lock_guard lock(state_->mutex);
    state_->clipper = std::move(clipper);
    return DD_OK;
}

HRESULT DirectDrawSurface::GetSurfaceDesc(DDSURFACEDESC2* desc) {
    if (!desc) return DDERR_INVALIDPARAMS;
    *desc = DDSURFACEDESC2{};
    desc->dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PITCH;
    desc->dwWidth = static_cast<DWORD>(state_->width);
    desc->dwHeight = static_cast<DWORD>(state_->height);
    desc->lPitch = state_->primary ? 0 : state_->store->stride();
    desc->ddsCaps.dwCaps = state_->primary ? DDSCAPS_PRIMARYSURFACE : DDSCAPS_OFFSCREENPLAIN;
    return DD_OK;
}

HRESULT DirectDraw::SetCooperativeLevel(HWND hwnd, DWORD flags) {
    if (!(flags & DDSCL_NORMAL)) return DDERR_INVALIDPARAMS;
    if (hwnd != 0 && !IsWindow(hwnd)) return DDERR_INVALIDPARAMS;
    cooperativeWindow_ = hwnd;
    return DD_OK;
}

HRESULT DirectDraw::CreateSurface(const DDSURFACEDESC2* desc,
                                  std::shared_ptr<DirectDrawSurface>* out) {
    if (!out) return DDERR_INVALIDPARAMS;
    // Cleared first, so every failure leaves a null surface.
    out->reset();
    if (!desc || !(desc->dwFlags & DDSD_CAPS)) return DDERR_INVALIDPARAMS;
    if (modeEpoch_ != modeEpoch.load()) return DDERR_WRONGMODE;
    auto state = std::make_unique<DirectDrawSurface::State>();
    state->origin = origin_;
    state->deviceMode = modeEpoch_;
    state->lost = lostEpoch.load();
    // When both caps bits are set, the primary wins.
    if (desc->ddsCaps.dwCaps & DDSCAPS_PRIMARYSURFACE) {
        state->primary = true;
    } else if (desc->ddsCaps.dwCaps & DDSCAPS_OFFSCREENPLAIN) {
        if ((desc->dwFlags & (DDSD_WIDTH | DDSD_HEIGHT)) != (DDSD_WIDTH | DDSD_HEIGHT))
            return DDERR_INVALIDPARAMS;
        if (desc->dwWidth == 0 || desc->dwHeight == 0 || desc->dwWidth > kMaxSide ||
            desc->dwHeight > kMaxSide)
            return DDERR_INVALIDPARAMS;
        state->width = static_cast<int>(desc->dwWidth);
        state->height = static_cast<int>(desc->dwHeight);
        state->store = std::make_shared<PixelStore>(state->width, state->height,
                                                    QImage::Format_RGB32, state->width * 4, false);
    } else {
        return DDERR_INVALIDPARAMS;
    }
    out->reset(new DirectDrawSurface(std::move(state)));
    return DD_OK;
}

HRESULT DirectDraw::CreateClipper(DWORD, std::shared_ptr<DirectDrawClipper>* out) {
    if (!out) return DDERR_INVALIDPARAMS;
    *out = std::make_shared<DirectDrawClipper>();
    return DD_OK;
}

HRESULT DirectDraw::TestCooperativeLevel() {
    // modeEpoch_ never changes, so after a mode change this device answers DDERR_WRONGMODE for
    // good.
    return modeEpoch_ == modeEpoch.load() ? DD_OK : DDERR_WRONGMODE;
}

}  // namespace nvr

HRESULT DirectDrawEnumerateEx(LPDDENUMCALLBACKEX callback, void* context, DWORD flags) {
    if (!callback) return DDERR_INVALIDPARAMS;
    // The default driver comes first with no id and monitor 0; if the callback stops there, the
    // call still succeeds.
    if (callback(nullptr, "Primary Display Driver", "display", context, 0) != DDENUMRET_OK)
        return DD_OK;
    // DDENUM_DETACHEDSECONDARYDEVICES adds nothing on its own.
    if (!(flags & DDENUM_ATTACHEDSECONDARYDEVICES)) return DD_OK;
    const int count = nvr::monitorCount();
    for (int i = 0; i < count; ++i) {
        const nvr::DisplayDeviceId id{i};
        DISPLAY_DEVICE device;
        EnumDisplayDevices(nullptr, static_cast<DWORD>(i), &device, 0);
        // Monitor handles are the index plus one, matching DisplayDeviceId::screen.
        if (callback(&id, device.DeviceString, device.DeviceName, context,
                     static_cast<HMONITOR>(i + 1)) != DDENUMRET_OK)
            break;
    }
    return DD_OK;
}

HRESULT DirectDrawCreateEx(const nvr::DisplayDeviceId* id, std::shared_ptr<nvr::DirectDraw>* out) {
    if (!out) return DDERR_INVALIDPARAMS;
    out->reset();
    int pending = failingCreates.load();
    // A failed exchange reloads pending and retries; a successful one leaves the pre-decrement
    // count in pending. With failCreates(2), calls one and two see 2 and 1 and fail, and call
    // three sees 0.
    while (pending > 0 && !failingCreates.compare_exchange_weak(pending, pending - 1)) {
    }
    // An injected failure is used up before the id is checked.
    if (pending > 0) return DDERR_NODIRECTDRAWHW;
    POINT origin{0, 0};
    if (id) {
        MONITORINFO info;
        if (!GetMonitorInfo(static_cast<HMONITOR>(id->screen + 1), &info))
            return DDERR_INVALIDPARAMS;
        origin = POINT{info.rcMonitor.left, info.rcMonitor.top};
    }
    *out = std::make_shared<nvr::DirectDraw>(origin, modeEpoch.load());
    ++created;
    return DD_OK;
}

namespace nvr::surface_testing {

void loseSurfaces() { ++lostEpoch; }

void changeDisplayMode() {
    ++modeEpoch;
    // A mode change also loses every existing surface.
    ++lostEpoch;
}

// Overwrites any failures still pending rather than adding to them.
void failCreates(int count) { failingCreates = count; }

int devicesCreated() { return created; }

}  // namespace nvr::surface_testing
