// The setup form's published interfaces, for its hosts (the page host, tests): identities, the
// dispatch interface IConfigDesk (the form's properties) and the DISPIDs of IConfigDeskEvents.
#pragma once

#include "platform/com/com.h"

inline constexpr CLSID CLSID_configdesk = nvr::guid("{06CEC38E-F662-4434-AB7D-F126E8ABB5FD}");
inline constexpr GUID LIBID_ConfigDeskProj1 = nvr::guid("{D93C9ABB-718D-4EB6-9465-C09372BDA5CB}");
inline constexpr IID DIID_IConfigDeskEvents = nvr::guid("{16918BBD-F9B5-4D7D-BE64-E30D9F778C02}");

enum TxActiveFormBorderStyle : LONG { afbNone = 0, afbSingle = 1, afbSunken = 2, afbRaised = 3 };
enum TxPrintScale : LONG { poNone = 0, poProportional = 1, poPrintToFit = 2 };

// DISPIDs: 1 Visible, 2 AutoScroll, 3 AutoSize, 4 AxBorderStyle, 5 BorderWidth, -518 Caption,
// -501 Color, -512 Font, 6 KeyPreview, 7 PixelsPerInch, 8 PrintScale, 9 Scaled, 10 Active
// (read-only), 11 DropTarget, 12 HelpFile, 13 DoubleBuffered, 14 AlignDisabled (read-only),
// 15 VisibleDockClientCount (read-only), -514 Enabled. No methods of its own.
struct IConfigDesk : IDispatch {
    NVR_COM_INTERFACE(IDispatch, "{756466B4-845A-463B-A4FE-DDA7874967A8}")
    virtual HRESULT get_Visible(VARIANT_BOOL* value) = 0;
    virtual HRESULT put_Visible(VARIANT_BOOL value) = 0;
    virtual HRESULT get_AutoScroll(VARIANT_BOOL* value) = 0;
    virtual HRESULT put_AutoScroll(VARIANT_BOOL value) = 0;
    virtual HRESULT get_AutoSize(VARIANT_BOOL* value) = 0;
    virtual HRESULT put_AutoSize(VARIANT_BOOL value) = 0;
    virtual HRESULT get_AxBorderStyle(LONG* value) = 0;
    virtual HRESULT put_AxBorderStyle(LONG value) = 0;
    virtual HRESULT get_BorderWidth(LONG* value) = 0;
    virtual HRESULT put_BorderWidth(LONG value) = 0;
    virtual HRESULT get_Caption(BSTR* value) = 0;
    virtual HRESULT put_Caption(BSTR value) = 0;
    virtual HRESULT get_Color(LONG* value) = 0;  // 0x00BBGGRR
    virtual HRESULT put_Color(LONG value) = 0;
    // The font object is not carried: both answer E_NOTIMPL.
    virtual HRESULT get_Font(IDispatch** value) = 0;
    virtual HRESULT put_Font(IDispatch* value) = 0;
    virtual HRESULT get_KeyPreview(VARIANT_BOOL* value) = 0;
    virtual HRESULT put_KeyPreview(VARIANT_BOOL value) = 0;
    virtual HRESULT get_PixelsPerInch(LONG* value) = 0;
    virtual HRESULT put_PixelsPerInch(LONG value) = 0;
    virtual HRESULT get_PrintScale(LONG* value) = 0;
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
    virtual HRESULT get_AlignDisabled(VARIANT_BOOL* value) = 0;
    virtual HRESULT get_VisibleDockClientCount(LONG* value) = 0;
    virtual HRESULT get_Enabled(VARIANT_BOOL* value) = 0;
    virtual HRESULT put_Enabled(VARIANT_BOOL value) = 0;
};
inline constexpr IID IID_IConfigDesk = IConfigDesk::iid;

// IConfigDeskEvents DISPIDs. OnKeyPress passes the key code by reference (VT_I2); OnRefresh
// returns an HRESULT. OnCreate, OnDestroy and OnRefresh are declared and never raised.
enum : DISPID {
    DISPID_ConfigDesk_OnActivate = 1,
    DISPID_ConfigDesk_OnClick = 2,
    DISPID_ConfigDesk_OnCreate = 3,
    DISPID_ConfigDesk_OnRefresh = 4,
    DISPID_ConfigDesk_OnDblClick = 5,
    DISPID_ConfigDesk_OnDestroy = 6,
    DISPID_ConfigDesk_OnDeactivate = 7,
    DISPID_ConfigDesk_OnKeyPress = 11,
    DISPID_ConfigDesk_OnPaint = 16,
};
