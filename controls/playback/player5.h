// tapedeck5's published identities and interfaces: what hosts (the remote playback form, the page
// host, tests) include to call the playback stream control. The server implements them in
// player5.cpp.
#pragma once

#include "platform/com/com.h"

inline constexpr CLSID CLSID_Cplayer5 = nvr::guid("{57116BA0-58AA-4D6E-88F0-E19418BD568B}");
inline constexpr GUID LIBID_tapedeck5 = nvr::guid("{FDD9A14D-ED0F-4EA6-A0B0-8904F230F6D8}");
inline constexpr IID DIID__IplayerEvents = nvr::guid("{9690679A-3025-462A-9DD9-14C0F0F839F1}");

// Dual interface. DISPIDs: 1 Test, 2 Play, 3 Stop, 4 Pause, 5 OpenStream, 6 PlaySpeed,
// 7 Fullscreen, 8 SnapShot, 9 PlayFilename, 10 Open, 11 Delaytime, 12 Clear, 13 OpenEx.
struct Iplayer : IDispatch {
    NVR_COM_INTERFACE(IDispatch, "{8CB08DA8-BB2D-4CFE-991A-DA9977463A8E}")
    virtual HRESULT Test() = 0;
    virtual HRESULT Play() = 0;
    virtual HRESULT Stop() = 0;
    virtual HRESULT Pause() = 0;
    virtual HRESULT OpenStream(BSTR url) = 0;
    virtual HRESULT get_PlaySpeed(DOUBLE* pVal) = 0;
    virtual HRESULT put_PlaySpeed(DOUBLE newVal) = 0;
    virtual HRESULT Fullscreen(LONG full) = 0;
    virtual HRESULT SnapShot(ULONG hdc, ULONG* width, ULONG* height) = 0;
    virtual HRESULT get_PlayFilename(BSTR* pVal) = 0;
    virtual HRESULT Open(BSTR IP, BSTR PORT, BSTR Username, BSTR Password, LONG Camera, LONG Year,
                         LONG Month, LONG Day, LONG Hour, LONG Minute, LONG Second) = 0;
    virtual HRESULT get_Delaytime(LONG* pVal) = 0;
    virtual HRESULT put_Delaytime(LONG newVal) = 0;
    virtual HRESULT Clear(LONG red, LONG green, LONG blue) = 0;
    virtual HRESULT OpenEx(BSTR IP, BSTR PORT, BSTR Username, BSTR Password, LONG Camera, LONG Year,
                           LONG Month, LONG Day, LONG Hour, LONG Minute, LONG Second,
                           BSTR Daylight) = 0;
};
inline constexpr IID IID_Iplayer = Iplayer::iid;

// _IplayerEvents: OnPlayTimeInfo(yy, mm, dd, hh, min, ss, ms), OnStatus(status, BSTR message,
// value), OnCacheStatus(films, buffers), OnReadyToPlay(Count, time, delayms, continueplay by
// reference), OnScreenModeChanged(mode) (never raised), OnCancelFullScreen(), OnLButtonDbClick().
enum : DISPID {
    DISPID_OnPlayTimeInfo = 1,
    DISPID_OnStatus = 2,
    DISPID_OnCacheStatus = 3,
    DISPID_OnReadyToPlay = 4,
    DISPID_OnScreenModeChanged = 5,
    DISPID_OnCancelFullScreen = 6,
    DISPID_OnLButtonDbClick = 7,
};
