// The grid editors' published interfaces, for their hosts (the setup form's record page, tests):
// identities of the zone_editor server, its two classes and their dual interfaces.
//
// Imotionsetup edits the 40 x 30 motion grid over a 320 x 240 picture; its text property xflags
// is the grid as 300 upper-case hexadecimal digits (30 rows of 5 bytes, bit 7 the leftmost cell).
// Irecordmodesetup edits the week schedule; its text property weekhours is 168 marks 'O', '*'
// or 'X', day by day from Sunday, hour by hour from 00. Neither event interface has members.
#pragma once

#include "platform/com/com.h"

using OLE_COLOR = DWORD;

inline constexpr GUID LIBID_zone_editor = nvr::guid("{B62C16B8-3DF9-42C9-AA4B-673A323BA281}");
inline constexpr CLSID CLSID_motionsetup = nvr::guid("{E863835F-6285-444A-B951-5CB8EAB2B468}");
inline constexpr IID DIID__ImotionsetupEvents = nvr::guid("{42B05EF3-58E3-4BFB-8744-967B2F5FC3C4}");
inline constexpr CLSID CLSID_recordmodesetup = nvr::guid("{CE9BA35B-C886-4FAC-AE78-5445F7B1EE7E}");
inline constexpr IID DIID__IrecordmodesetupEvents =
    nvr::guid("{F066CCB5-E3C5-4AE4-888F-8CCF152FA21A}");

// DISPIDs: -501 BackColor, -502 BackStyle, -515 HWND, 1 SetMode, 2 xflags, 3 SetCord,
// 4 SetAllFlag, 5 SetPicture. Every member answers S_OK; the getters refuse a null pointer with
// E_POINTER.
struct Imotionsetup : IDispatch {
    NVR_COM_INTERFACE(IDispatch, "{51DFD369-BF12-4946-8C3A-21DD5F16690E}")
    // Stock properties: stored and returned, they do not change the drawing.
    virtual HRESULT put_BackColor(OLE_COLOR clr) = 0;
    virtual HRESULT get_BackColor(OLE_COLOR* pclr) = 0;
    virtual HRESULT put_BackStyle(LONG style) = 0;
    virtual HRESULT get_BackStyle(LONG* pstyle) = 0;
    // The control window's handle (0 before activation).
    virtual HRESULT get_HWND(LONG* pHWND) = 0;
    // What a drag writes into the cells: non-zero sets them, 0 clears them.
    virtual HRESULT SetMode(LONG mode) = 0;
    virtual HRESULT get_xflags(BSTR* pVal) = 0;
    virtual HRESULT put_xflags(BSTR newVal) = 0;
    // The origin subtracted from pointer positions (the next repaint sets it again).
    virtual HRESULT SetCord(LONG left, LONG top) = 0;
    // Sets (non-zero) or clears (0) every cell and repaints.
    virtual HRESULT SetAllFlag(LONG Flag) = 0;
    // Copies 320 x 240 pixels at (0, 0) of the device context hdc into the picture and repaints;
    // an unknown handle leaves the picture as it was.
    virtual HRESULT SetPicture(LONG hdc) = 0;
};
inline constexpr IID IID_Imotionsetup = Imotionsetup::iid;

// DISPIDs: 1 SetMode, 2 weekhours. Both answer S_OK (the getter E_POINTER for a null pointer).
struct Irecordmodesetup : IDispatch {
    NVR_COM_INTERFACE(IDispatch, "{E4E6997C-A6CC-4C48-8119-4DE761D84E8C}")
    // The mark a drag writes: 0 'O', 1 '*', 2 'X'; any other value is ignored.
    virtual HRESULT SetMode(LONG mode) = 0;
    virtual HRESULT get_weekhours(BSTR* pVal) = 0;
    virtual HRESULT put_weekhours(BSTR newVal) = 0;
};
inline constexpr IID IID_Irecordmodesetup = Irecordmodesetup::iid;
