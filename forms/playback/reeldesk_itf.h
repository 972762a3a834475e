// reeldesk's published identities and its dispatch interface, for hosts (the page host, tests).
#pragma once

#include "platform/com/com.h"

inline constexpr CLSID CLSID_reeldesk = nvr::guid("{FE412AEC-71AC-48F9-8762-4A2E510C2FFA}");
inline constexpr GUID LIBID_reeldeskProj1 = nvr::guid("{3C0B1E55-86D2-4E0F-9B1A-5D6C7E8F9A01}");
inline constexpr IID DIID_IreeldeskEvents = nvr::guid("{B1C3E479-D7CA-4427-8D6F-2CFA4AFD7CD8}");

// DISPIDs: 1 Visible, 2 AutoScroll, 3 AutoSize, 4 AxBorderStyle, 5 BorderWidth, 6 Caption,
// 7 Color, 8 Font, 9 KeyPreview, 10 PixelsPerInch, 11 PrintScale, 12 Scaled, 13 Active (read-only),
// 14 DropTarget, 15 HelpFile, 16 DoubleBuffered, 17 IEMode, 18 AlignDisabled (read-only),
// 19 VisibleDockClientCount (read-only), 20 Enabled.
struct Ireeldesk : IDispatch {
    NVR_COM_INTERFACE(IDispatch, "{5F321733-B285-4C7C-B9CC-2462367AA306}")
    virtual HRESULT get_Visible(VARIANT_BOOL* value) = 0;
    virtual HRESULT put_Visible(VARIANT_BOOL value) = 0;
    virtual HRESULT get_AutoScroll(VARIANT_BOOL* value) = 0;
    virtual HRESULT put_AutoScroll(VARIANT_BOOL value) = 0;
    virtual HRESULT get_AutoSize(VARIANT_BOOL* value) = 0;
    virtual HRESULT put_AutoSize(VARIANT_BOOL value) = 0;
    virtual HRESULT get_AxBorderStyle(LONG* value) = 0;  // 0 none .. 3 raised
    virtual HRESULT put_AxBorderStyle(LONG value) = 0;
    virtual HRESULT get_BorderWidth(LONG* value) = 0;
    virtual HRESULT put_BorderWidth(LONG value) = 0;
    virtual HRESULT get_Caption(BSTR* value) = 0;
    virtual HRESULT put_Caption(BSTR value) = 0;
    virtual HRESULT get_Color(LONG* value) = 0;  // 0x00BBGGRR
    virtual HRESULT put_Color(LONG value) = 0;
    // The form's font as its text ("Family,points,..."): the font object is not carried.
    virtual HRESULT get_Font(BSTR* value) = 0;
    virtual HRESULT put_Font(BSTR value) = 0;
    virtual HRESULT get_KeyPreview(VARIANT_BOOL* value) = 0;
    virtual HRESULT put_KeyPreview(VARIANT_BOOL value) = 0;
    virtual HRESULT get_PixelsPerInch(LONG* value) = 0;
    virtual HRESULT put_PixelsPerInch(LONG value) = 0;
    virtual HRESULT get_PrintScale(LONG* value) = 0;  // 0 none, 1 proportional, 2 print to fit
    virtual HRESULT put_PrintScale(LONG value) = 0;
    virtual HRESULT get_Scaled(VARIANT_BOOL* value) = 0;
    virtual HRESULT put_Scaled(VARIANT_BOOL value) = 0;
    virtual HRESULT get_Active(VARIANT_BOOL* value) = 0;
    virtual HRESULT get_DropTarget(VARIANT_BOOL* value) = 0;
    virtual HRESULT put_DropTarget(VARIANT_BOOL value) = 0;
    virtual HRESULT get_HelpFile(BSTR* value) = 0;
    virtual HRESULT put_HelpFile(BSTR value) = 0;
    virtual HRESULT get_DoubleBuffered(VARIANT_BOOL* value) = 0;
    virtual HRESULT put_DoubleBuffered(VARIANT_BOOL value) = 0;
    virtual HRESULT IEMode(LONG mode) = 0;
    virtual HRESULT get_AlignDisabled(VARIANT_BOOL* value) = 0;
    virtual HRESULT get_VisibleDockClientCount(LONG* value) = 0;
    virtual HRESULT get_Enabled(VARIANT_BOOL* value) = 0;
    virtual HRESULT put_Enabled(VARIANT_BOOL value) = 0;
};
inline constexpr IID IID_Ireeldesk = Ireeldesk::iid;

// IreeldeskEvents DISPIDs. The form raises OnClick, OnCreate, OnDblClick, OnDeactivate and OnPaint;
// OnActivate, OnDestroy and OnKeyPress(short* Key) are declared and never raised.
enum : DISPID {
    DISPID_reeldesk_OnActivate = 1,
    DISPID_reeldesk_OnClick = 2,
    DISPID_reeldesk_OnCreate = 3,
    DISPID_reeldesk_OnDblClick = 5,
    DISPID_reeldesk_OnDestroy = 6,
    DISPID_reeldesk_OnDeactivate = 7,
    DISPID_reeldesk_OnKeyPress = 11,
    DISPID_reeldesk_OnPaint = 16,
};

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
