// Cdxsurface: the drawing surface control. It copies a picture that its host drew into a device
// context into an off-screen surface of a fixed image size and blits it, stretched, onto the
// screen area of its window; it raises events for key, mouse and activation messages.
//
// Threads: the window, its messages, repaints and their events run on the GUI thread.
// Initialize, DxDrawDC and Clear run on whatever thread calls them (the playback stream control
// calls them from its fetch and timer threads too). One re-entrant lock guards the surfaces, the
// image size and the monitor information; while it is held nothing waits for another thread:
// presenting copies into the window's back buffer under a short lock and posts a repaint.
#pragma once

#include <QWidget>
#include <memory>
#include <mutex>
#include <optional>

#include "controls/surface/dxsurface_typelib.h"
#include "platform/com/ole_interfaces.h"
#include "platform/surface/surface.h"
#include "platform/window/monitor.h"
#include "platform/window/window.h"

class Cdxsurface
    : public nvr::ComObject<
          Cdxsurface, nvr::ProvideClassInfo2Impl<&blitpane::dxsurfaceCoClass>,
          nvr::DispatchImpl<Idxsurface, &blitpane::idxsurfaceInfo>,
          nvr::OleControlPersistImpl<Cdxsurface, CLSID_dxsurface>, nvr::OleControlImpl<Cdxsurface>,
          nvr::OleControlViewImpl<Cdxsurface, CLSID_dxsurface>, nvr::ObjectSafetyImpl<>,
          nvr::ConnectionPointContainerImpl<DIID__IdxsurfaceEvents>> {
public:
    Cdxsurface();

    HRESULT Initialize(INT width, INT height) override;
    HRESULT DxDrawDC(ULONG hdc) override;
    HRESULT Clear(ULONG color) override;
    HRESULT SetFocus() override;
    HRESULT SetScale(DOUBLE scale) override;
    HRESULT get_ImageWidth(LONG* pVal) override;
    HRESULT get_ImageHeight(LONG* pVal) override;

    // The control window (OleControlImpl's hook), a child of the host's widget.
    QWidget* createControlWindow(QWidget* parent);
    void FinalRelease();

    HWND window() const { return hwnd_; }
    // The container's request to draw (IViewObject::Draw): the same draw handler as WM_PAINT.
    void drawForContainer(HDC hdc, const RECT& bounds) { onDraw(hdc, bounds); }

private:
    LRESULT windowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    void onDraw(HDC hdc, const RECT& bounds);

    static int countMonitors();
    static BOOL enumDeviceCallback(const nvr::DisplayDeviceId* id, const char* description,
                                   const char* name, void* context, HMONITOR monitor);
    void setupForDevice(const nvr::DisplayDeviceId* id, HMONITOR monitor);
    void createDirectDraw(const nvr::DisplayDeviceId* id);
    void releaseDirectDraw();
    void checkDisplayMode();
    void rebuild();
    void clearSurfaces(DWORD color);
    RECT destinationRect() const;
    void blitToScreen(const RECT& dst, const RECT& src);

    std::recursive_mutex lock_;  // guards everything below except hwnd_
    LONG imageWidth_ = 0;
    LONG imageHeight_ = 0;
    const int monitorCount_;
    HMONITOR monitor_ = 0;
    MONITORINFO monitorInfo_{};
    std::optional<nvr::DisplayDeviceId> device_;
    std::shared_ptr<nvr::DirectDraw> directDraw_;
    std::shared_ptr<nvr::DirectDrawSurface> offscreen_;
    std::shared_ptr<nvr::DirectDrawSurface> primary_;
    double scale_ = 1.0;
    // A display-mode rebuild failed: the next DxDrawDC (or repaint) tries again.
    bool rebuildPending_ = false;
    std::atomic<HWND> hwnd_{0};
};
