/*
 * Sets up the device, a windowed cooperative level, the screen's primary surface, one pane-sized
 * off-screen surface and a clipper, then draws each pane by painting it off-screen through a
 * callback and stretching it onto the primary. create must have succeeded before drawPane does
 * anything, since drawPane checks ready(). release drops the surfaces and clipper before the
 * device that made them.
 */
#include "controls/live/live_display.h"

namespace livewall {

LiveDisplay::Setup LiveDisplay::create(HWND window) {
    // A second call keeps the objects already made and reports ready.
    if (device_) return Setup::ready;
    if (FAILED(DirectDrawCreateEx(nullptr, &device_)) || !device_) {
        device_.reset();
        return Setup::noDevice;
    }
    // DDSCL_NORMAL: a windowed display that shares the screen rather than taking it over.
    bool ok = SUCCEEDED(device_->SetCooperativeLevel(window, DDSCL_NORMAL));
    if (ok) {
        DDSURFACEDESC2 primary;
        primary.dwFlags = DDSD_CAPS;
        primary.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
        ok = SUCCEEDED(device_->CreateSurface(&primary, &primary_)) && primary_;
    }
    if (ok) {
        DDSURFACEDESC2 offscreen;
        offscreen.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
        offscreen.dwWidth = kPaneWidth;
        offscreen.dwHeight = kPaneHeight;
        offscreen.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN;
        ok = SUCCEEDED(device_->CreateSurface(&offscreen, &offscreen_)) && offscreen_;
    }
    // Any failure after the device exists releases every object, the device included, so ready()
    // turns false.
    if (!ok) {
        release();
        return Setup::failed;
    }
    // The clipper is optional: without it the display is still ready, only the primary is not
    // limited to the control window.
    if (SUCCEEDED(device_->CreateClipper(0, &clipper_)) && clipper_) {
        clipper_->SetHWnd(0, window);
        primary_->SetClipper(clipper_);
    }
    DDBLTFX fill;
    fill.dwFillColor = kFirstFill;
    // A null destination fills the whole primary, as far as the clipper allows, once at set-up.
    primary_->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fill);
    return Setup::ready;
}

void LiveDisplay::release() {
    offscreen_.reset();
    primary_.reset();
    clipper_.reset();
    device_.reset();
}

bool LiveDisplay::paintOffscreen(const std::function<void(HDC)>& paint) {
    HDC dc = 0;
    HRESULT hr = offscreen_->GetDC(&dc);
    // A lost surface is restored and GetDC tried once more; a second failure skips this pane.
    if (hr == DDERR_SURFACELOST && SUCCEEDED(offscreen_->Restore())) hr = offscreen_->GetDC(&dc);
    if (FAILED(hr)) return false;
    paint(dc);
    offscreen_->ReleaseDC(dc);
    return true;
}

bool LiveDisplay::stretchToPrimary(const PanePlacement& placement) {
    RECT destination = placement.destination;
    RECT source = placement.source;
    HRESULT hr = primary_->Blt(&destination, offscreen_.get(), &source, DDBLT_WAIT, nullptr);
    if (hr == DDERR_SURFACELOST) {
        // Either surface may have been lost, so both are restored before the blit is retried once.
        if (FAILED(offscreen_->Restore()) || FAILED(primary_->Restore())) return false;
        hr = primary_->Blt(&destination, offscreen_.get(), &source, DDBLT_WAIT, nullptr);
    }
    return SUCCEEDED(hr);
}

void LiveDisplay::drawPane(const std::function<void(HDC)>& paint, const PanePlacement& placement) {
    if (!ready() || !placement.visible) return;
    if (!paintOffscreen(paint)) return;
    // A destination of no size (a pane one pixel wide) shows only its border lines.
    const RECT& d = placement.destination;
    if (d.right > d.left && d.bottom > d.top && !stretchToPrimary(placement)) return;
    // The borders fill the one-pixel lines placePane left outside the destination rectangle.
    DDBLTFX fill;
    fill.dwFillColor = kBorderFill;
    for (const RECT& line : placement.borders) {
        RECT r = line;
        primary_->Blt(&r, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fill);
    }
}

}  // namespace livewall
