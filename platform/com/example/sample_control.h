// The example control's interfaces: what a control's folder publishes for its hosts (its dual
// interface, its event DIID and its identities). Hosts include this header and call the control
// through the vtable or through IDispatch; the server implements it in sample_control.cpp.
#pragma once

#include "platform/com/com.h"

inline constexpr CLSID CLSID_sample = nvr::guid("{6B0F5A2C-3C1D-4E8B-9A57-1D2C3B4A5F60}");
inline constexpr GUID LIBID_nvrsample = nvr::guid("{6B0F5A2C-3C1D-4E8B-9A57-1D2C3B4A5F61}");
inline constexpr IID DIID__IsampleEvents = nvr::guid("{6B0F5A2C-3C1D-4E8B-9A57-1D2C3B4A5F63}");

// Dual interface. DISPIDs: 1 Add, 2 Caption, 3 Value, 4 Raise, 5 PageAddress, 6 BrowserMode,
// 7 Query, 8 Scale.
struct Isample : IDispatch {
    NVR_COM_INTERFACE(IDispatch, "{6B0F5A2C-3C1D-4E8B-9A57-1D2C3B4A5F62}")
    virtual HRESULT Add(LONG a, LONG b, LONG* sum) = 0;
    virtual HRESULT get_Caption(BSTR* pVal) = 0;
    virtual HRESULT put_Caption(BSTR newVal) = 0;
    virtual HRESULT get_Value(LONG* pVal) = 0;
    virtual HRESULT put_Value(LONG newVal) = 0;  // also the window's fill colour 0xRRGGBB
    // Raises OnValue(1..count) then OnText(Caption); returns the raise's result.
    virtual HRESULT Raise(LONG count) = 0;
    virtual HRESULT get_PageAddress(BSTR* pVal) = 0;  // from the client site's moniker
    // Through the browser service: full != 0 -> FullScreen on; else FullScreen, AddressBar,
    // MenuBar, StatusBar and ToolBar off (livewall's FatherFullscreen). S_FALSE without a browser.
    virtual HRESULT BrowserMode(LONG full) = 0;
    // Raises OnQuery(&answer) with answer = seed and returns what the sinks left in it.
    virtual HRESULT Query(LONG seed, LONG* answer) = 0;
    virtual HRESULT get_Scale(DOUBLE* pVal) = 0;
    virtual HRESULT put_Scale(DOUBLE newVal) = 0;
};
inline constexpr IID IID_Isample = Isample::iid;

// _IsampleEvents DISPIDs: 1 OnValue(I4), 2 OnText(BSTR), 3 OnQuery(I4* by reference),
// 4 OnClick() on a left button press in the window.
