// Surfaces for presenting pictures in a window: a DirectDraw-shaped device object, off-screen
// surfaces of memory pixels, the primary surface (the screen) with a clipper bound to a window,
// stretch blits and colour fills, and lost surfaces that must be restored.
//
// Contract:
// - Objects are reference counted (shared_ptr) and may be used from any thread; each surface
//   guards its pixels with its own lock. No call waits for the GUI thread.
// - The primary surface draws only through its clipper's window: a blit or fill is clipped to
//   that window's screen rectangle and lands in the window's back buffer (platform/window), and
//   the window is asked to repaint without waiting. Destination rectangles on the primary are in
//   the device's coordinates: screen coordinates for the default device, relative to the
//   monitor's top-left corner for a monitor's device. Without a clipper window nothing is drawn.
// - Pixels are 32 bits, 0x00RRGGBB; a colour fill writes its raw value.
// - Blt stretches the source rectangle onto the destination rectangle (nearest pixel); a null
//   rectangle means the whole surface (the whole clipper window for the primary).
// - After a display-mode change every device answers TestCooperativeLevel with DDERR_WRONGMODE
//   and every surface is lost: blits, fills and GetDC answer DDERR_SURFACELOST until Restore
//   succeeds (Restore answers DDERR_WRONGMODE for surfaces of a device made before the change).
//   Test hooks (nvr::surface_testing) lose surfaces, change the mode and make creation fail.
#pragma once

#include <atomic>
#include <memory>

#include "platform/base/hresult.h"
#include "platform/window/window_types.h"

inline constexpr HRESULT DD_OK = 0;
inline constexpr HRESULT DDERR_GENERIC = E_FAIL;
inline constexpr HRESULT DDERR_INVALIDPARAMS = E_INVALIDARG;
inline constexpr HRESULT DDERR_INVALIDOBJECT = static_cast<HRESULT>(0x88760082u);
inline constexpr HRESULT DDERR_NOCLIPPERATTACHED = static_cast<HRESULT>(0x88760231u);
inline constexpr HRESULT DDERR_SURFACELOST = static_cast<HRESULT>(0x887601C2u);
inline constexpr HRESULT DDERR_WRONGMODE = static_cast<HRESULT>(0x8876024Bu);
inline constexpr HRESULT DDERR_NODIRECTDRAWHW = static_cast<HRESULT>(0x88760233u);

enum : DWORD { DDSCL_NORMAL = 0x00000008 };
enum : DWORD { DDSD_CAPS = 0x1, DDSD_HEIGHT = 0x2, DDSD_WIDTH = 0x4, DDSD_PITCH = 0x8 };
enum : DWORD { DDSCAPS_OFFSCREENPLAIN = 0x40, DDSCAPS_PRIMARYSURFACE = 0x200 };
enum : DWORD { DDBLT_COLORFILL = 0x00000400, DDBLT_WAIT = 0x01000000 };
enum : DWORD { DDENUM_ATTACHEDSECONDARYDEVICES = 0x1, DDENUM_DETACHEDSECONDARYDEVICES = 0x2 };
enum : BOOL { DDENUMRET_CANCEL = 0, DDENUMRET_OK = 1 };

struct DDSCAPS2 {
    DWORD dwCaps = 0;
};

struct DDSURFACEDESC2 {
    DWORD dwSize = sizeof(DDSURFACEDESC2);
    DWORD dwFlags = 0;
    DWORD dwHeight = 0;
    DWORD dwWidth = 0;
    LONG lPitch = 0;
    DDSCAPS2 ddsCaps{};
};

struct DDBLTFX {
    DWORD dwSize = sizeof(DDBLTFX);
    DWORD dwFillColor = 0;
};

namespace nvr {

// Names one display device (a monitor's screen); stands in for the device's GUID.
struct DisplayDeviceId {
    int screen = 0;  // 0-based index of the monitor (HMONITOR - 1)
    bool operator==(const DisplayDeviceId&) const = default;
};

class PixelStore;

class DirectDrawClipper {
public:
    HRESULT SetHWnd(DWORD flags, HWND hwnd);
    HWND window() const;

private:
    std::atomic<HWND> hwnd_{0};
};

class DirectDraw;

class DirectDrawSurface {
public:
    ~DirectDrawSurface();
    HRESULT Blt(const RECT* dstRect, DirectDrawSurface* src, const RECT* srcRect, DWORD flags,
                const DDBLTFX* fx);
    // A DC over the off-screen surface's pixels; the primary surface has none.
    HRESULT GetDC(HDC* hdc);
    HRESULT ReleaseDC(HDC hdc);
    HRESULT Restore();
    HRESULT IsLost();
    HRESULT SetClipper(std::shared_ptr<DirectDrawClipper> clipper);
    HRESULT GetSurfaceDesc(DDSURFACEDESC2* desc);

private:
    friend class DirectDraw;
    struct State;
    explicit DirectDrawSurface(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

class DirectDraw {
public:
    HRESULT SetCooperativeLevel(HWND hwnd, DWORD flags);
    HRESULT CreateSurface(const DDSURFACEDESC2* desc, std::shared_ptr<DirectDrawSurface>* out);
    HRESULT CreateClipper(DWORD flags, std::shared_ptr<DirectDrawClipper>* out);
    HRESULT TestCooperativeLevel();

    // Made by DirectDrawCreateEx only.
    DirectDraw(POINT origin, int modeEpoch) : origin_(origin), modeEpoch_(modeEpoch) {}

private:
    const POINT origin_;  // top-left of the device in screen coordinates
    const int modeEpoch_;
    std::atomic<HWND> cooperativeWindow_{0};
};

}  // namespace nvr

// One call per device: the default display driver first (no id, no monitor), then one device
// per monitor when DDENUM_ATTACHEDSECONDARYDEVICES is given. The callback answers DDENUMRET_OK
// to go on.
using LPDDENUMCALLBACKEX = BOOL (*)(const nvr::DisplayDeviceId* id, const char* description,
                                    const char* name, void* context, HMONITOR monitor);
HRESULT DirectDrawEnumerateEx(LPDDENUMCALLBACKEX callback, void* context, DWORD flags);
// The device for id, or the default display device for a null id.
HRESULT DirectDrawCreateEx(const nvr::DisplayDeviceId* id, std::shared_ptr<nvr::DirectDraw>* out);

namespace nvr::surface_testing {
// Every existing surface is lost until restored.
void loseSurfaces();
// A display-mode change: devices report DDERR_WRONGMODE and surfaces are lost.
void changeDisplayMode();
// The next count calls of DirectDrawCreateEx fail with DDERR_NODIRECTDRAWHW.
void failCreates(int count);
// Devices made so far (successful DirectDrawCreateEx calls).
int devicesCreated();
}  // namespace nvr::surface_testing
