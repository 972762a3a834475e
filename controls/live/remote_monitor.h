// livewall's published identities and interfaces: what hosts (the page host, tests) include to
// call the live-view control. The server implements them in cremote_monitor.cpp.
#pragma once

#include "platform/com/com.h"

inline constexpr CLSID CLSID_RemoteMonitor = nvr::guid("{65AFD891-BF4B-4E12-BF98-63A3A840EF1C}");
inline constexpr GUID LIBID_livewall = nvr::guid("{BB62B538-578A-4CE5-AF0B-3B4907ED4328}");
inline constexpr IID DIID__IRemoteMonitorEvents =
    nvr::guid("{A172DDC5-C869-4452-93D6-930844881692}");

// Dual interface. DISPIDs: -515 HWND, 1 Stop, 2 Play, 3 GrabBuffer, 4 ChangeScreenMode,
// 5 SetPosCH, 6 PosCH, 7 SetMonitorCH, 8 DragMode, 9 host, 10 FatherFullscreen,
// 11 SetTotalchannels, 12 NetworkSetup, 13 VideoQuality, 14 NetworkBandwidth.
struct IRemoteMonitor : IDispatch {
    NVR_COM_INTERFACE(IDispatch, "{AA5C78EC-3495-4FCE-AE2B-554D2640B7F9}")
    virtual HRESULT get_HWND(LONG* pHWND) = 0;
    virtual HRESULT Stop() = 0;
    virtual HRESULT Play() = 0;
    virtual HRESULT GrabBuffer() = 0;
    virtual HRESULT ChangeScreenMode(LONG mode) = 0;
    virtual HRESULT SetPosCH(LONG Pos, LONG ch) = 0;
    virtual HRESULT get_PosCH(LONG Pos, LONG* pVal) = 0;
    virtual HRESULT SetMonitorCH(LONG ch, LONG active) = 0;
    virtual HRESULT DragMode(LONG mode) = 0;
    virtual HRESULT get_host(BSTR* pVal) = 0;
    virtual HRESULT put_host(BSTR newVal) = 0;
    virtual HRESULT FatherFullscreen(LONG full) = 0;
    virtual HRESULT SetTotalchannels(LONG channels) = 0;
    virtual HRESULT NetworkSetup() = 0;
    virtual HRESULT get_VideoQuality(LONG* pVal) = 0;
    virtual HRESULT put_VideoQuality(LONG newVal) = 0;
    virtual HRESULT get_NetworkBandwidth(LONG* pVal) = 0;
    virtual HRESULT put_NetworkBandwidth(LONG newVal) = 0;
};
inline constexpr IID IID_IRemoteMonitor = IRemoteMonitor::iid;

// _IRemoteMonitorEvents DISPIDs and the codes they carry.
namespace livewall {
inline constexpr DISPID DISPID_OnError = 1;            // (errorCode, ch)
inline constexpr DISPID DISPID_OnStatusInfo = 2;       // (Statuscode, Param)
inline constexpr DISPID DISPID_OnSelectChannel = 3;    // (ch)
inline constexpr DISPID DISPID_OnDeselectChannel = 4;  // (ch)
inline constexpr DISPID DISPID_OnExclusive = 5;        // (ch, mode)

inline constexpr int kStatusSnapshotNoSelection = 0x1001;
inline constexpr int kStatusSnapshotNotPlaying = 0x1002;
inline constexpr int kStatusSnapshotNotWritten = 0x2001;
inline constexpr int kStatusHelloRetry = 0x2003;
inline constexpr int kStatusDataflowRetry = 0x2004;
inline constexpr int kStatusStopped = 0x3001;
inline constexpr int kStatusStarted = 0x3002;
inline constexpr int kStatusHelloDone = 0x3003;
inline constexpr int kStatusOpeningDataflow = 0x3004;
inline constexpr int kStatusDataflowOpen = 0x3005;

inline constexpr int kErrorHelloGivenUp = 0x8000;
inline constexpr int kErrorDataflowGivenUp = 0x8001;
inline constexpr int kErrorDataflowEnded = 0x8003;
inline constexpr int kErrorClientTooOld = 0x8004;
inline constexpr int kErrorChannelFailed = 0x8005;
inline constexpr int kErrorRefused200 = 0x8006;
inline constexpr int kErrorRefused100 = 0x8007;
inline constexpr int kErrorDisplay = 0x9001;
}  // namespace livewall
