// reeldesk's published identities and its dispatch interface, for hosts (the page host, tests).
#pragma once

#include "platform/com/com.h"

inline constexpr CLSID CLSID_reeldesk = nvr::guid("{FE412AEC-71AC-48F9-8762-4A2E510C2FFA}");
inline constexpr GUID LIBID_reeldeskProj1 = nvr::guid("{3C0B1E55-86D2-4E0F-9B1A-5D6C7E8F9A01}");
inline constexpr IID DIID_IreeldeskEvents = nvr::guid("{B1C3E479-D7CA-4427-8D6F-2CFA4AFD7CD8}");

// DISPIDs: 1 Visible, 6 Caption, 7 Color, 16 DoubleBuffered, 17 IEMode, 20 Enabled.
struct Ireeldesk : IDispatch {
    NVR_COM_INTERFACE(IDispatch, "{5F321733-B285-4C7C-B9CC-2462367AA306}")
    virtual HRESULT get_Visible(VARIANT_BOOL* value) = 0;
    virtual HRESULT put_Visible(VARIANT_BOOL value) = 0;
    virtual HRESULT get_Caption(BSTR* value) = 0;
    virtual HRESULT put_Caption(BSTR value) = 0;
    virtual HRESULT get_Color(LONG* value) = 0;
    virtual HRESULT put_Color(LONG value) = 0;
    virtual HRESULT get_DoubleBuffered(VARIANT_BOOL* value) = 0;
    virtual HRESULT put_DoubleBuffered(VARIANT_BOOL value) = 0;
    virtual HRESULT IEMode(LONG mode) = 0;
    virtual HRESULT get_Enabled(VARIANT_BOOL* value) = 0;
    virtual HRESULT put_Enabled(VARIANT_BOOL value) = 0;
};
inline constexpr IID IID_Ireeldesk = Ireeldesk::iid;

// IreeldeskEvents DISPIDs: 1 OnActivate, 2 OnClick, 3 OnCreate, 5 OnDblClick, 6 OnDestroy,
// 7 OnDeactivate, 11 OnKeyPress(short* Key), 16 OnPaint.

// The form's automation hook for the page-host tool and the tests (not in the type library; asked
// for by IID): it clicks what a user clicks and reads what the form shows, on the GUI thread.
//   Click(name, argument): "date" (argument "yymmdd": select that day and click it), "hour"
//   ("H" or "H*" for the second occurrence of a repeated hour), "minute" ("M": drag the slider
//   there and let go), "split", "play", "pause", "stop", "slow", "fast", "last", "next",
//   "fullscreen", "zoom", "zoom100", "zoom200", "zoomwide", "zoomfit", "dblclick" ("pane"),
//   "cameras" ("1,2,3,4": the pane cameras, as the camera selection sets them), "selcam"
//   (opens the camera selection dialog, modally: the caller drives it from a timer), "snapshot"
//   (opens the snapshot viewer, the same way), "download" (opens the download dialog, the same
//   way).
//   Read(item): "state" (the status label's Tag), "word", "status", "time", "speed", "split",
//   "shown", "playingDate", "currentHour", "daylightSlot", "repeatedHour", "hours" (the hour list,
//   '|'-joined), "dates" (the recording dates, '|'-joined), "camera:N", "frames:N",
//   "frameTime:N", "lastFrameTime", "minuteMap:C", "zoom", "margins", "border", "rect:N", "single",
//   "started", "suspended", "host", "port", "calendar".
struct IreeldeskProbe : IUnknown {
    NVR_COM_INTERFACE(IUnknown, "{3C0B1E55-86D2-4E0F-9B1A-5D6C7E8F9A02}")
    virtual HRESULT Click(BSTR name, BSTR argument) = 0;
    virtual HRESULT Read(BSTR item, BSTR* value) = 0;
};
inline constexpr IID IID_IreeldeskProbe = IreeldeskProbe::iid;
