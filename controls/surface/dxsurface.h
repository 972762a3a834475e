// The drawing surface control's published interfaces, for its hosts (the playback stream control,
// the setup form's snapshot component, tests): identities, the dual interface Idxsurface and the
// DISPIDs of its event interface _IdxsurfaceEvents.
#pragma once

#include "platform/com/com.h"

inline constexpr CLSID CLSID_dxsurface = nvr::guid("{D46A7808-0621-458E-9F44-EE4677A9A816}");
inline constexpr GUID LIBID_blitpane = nvr::guid("{13C273F1-F0EE-459A-B205-A152649DB688}");
inline constexpr IID DIID__IdxsurfaceEvents = nvr::guid("{3A276A07-146C-40B8-8835-FF2BF2C3A0B5}");

// DISPIDs: 1 Initialize, 2 DxDrawDC, 3 Clear, 4 SetFocus, 5 SetScale, 6 ImageWidth,
// 7 ImageHeight. Every member answers S_OK; the getters refuse a null pointer with E_POINTER.
struct Idxsurface : IDispatch {
    NVR_COM_INTERFACE(IDispatch, "{AD2E2E65-E91A-4826-B1C2-6A4DDBFD23D9}")
    // (Re)creates the surfaces for the monitor that shows the control, of width x height.
    virtual HRESULT Initialize(INT width, INT height) = 0;
    // Copies width x height pixels at (0, 0) of the device context hdc (a 32-bit handle of the
    // window layer's table) and shows them stretched over the control window.
    virtual HRESULT DxDrawDC(ULONG hdc) = 0;
    // Fills the picture and the control's screen area with a raw 0x00RRGGBB pixel value.
    virtual HRESULT Clear(ULONG color) = 0;
    virtual HRESULT SetFocus() = 0;
    virtual HRESULT SetScale(DOUBLE scale) = 0;
    virtual HRESULT get_ImageWidth(LONG* pVal) = 0;
    virtual HRESULT get_ImageHeight(LONG* pVal) = 0;
};
inline constexpr IID IID_Idxsurface = Idxsurface::iid;

namespace blitpane {
// Idxsurface DISPIDs, for hosts that call the members through IDispatch.
enum : DISPID {
    DISPID_Initialize = 1,
    DISPID_DxDrawDC = 2,
    DISPID_Clear = 3,
    DISPID_SetFocus = 4,
    DISPID_SetScale = 5,
    DISPID_ImageWidth = 6,
    DISPID_ImageHeight = 7,
};

// The image size the hosts give Initialize when they attach the control: one recorder picture.
inline constexpr INT kInitialImageWidth = 320;
inline constexpr INT kInitialImageHeight = 240;
}  // namespace blitpane

// _IdxsurfaceEvents DISPIDs.
enum : DISPID {
    DISPID_OnResolutionChange = 1,
    DISPID_OnSurfaceKeyDown = 2,
    DISPID_OnSurfaceKeyUp = 3,
    DISPID_OnLMouseDown = 4,
    DISPID_OnLMouseUp = 5,
    DISPID_OnSurfaceCaptureChange = 6,
    DISPID_OnSurfaceDblClick = 7,  // I4 RL: 0 left, 1 right
};
