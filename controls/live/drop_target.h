// OLE drag and drop onto a window, as the live wall receives it: the IDropTarget interface and
// RegisterDragDrop / RevokeDragDrop, carried out with Qt's drag-and-drop events on the window's
// widget. Points are screen coordinates; the data object is not offered (the wall reads nothing
// of the dropped data), so it is null.
//
// Contract: GUI thread. The registration holds no reference: it ends with the window, so the
// target must outlive the window or revoke first (a control's window goes before the control,
// and a reference held here would keep a control alive that only its window's end releases).
#pragma once

#include "platform/com/com.h"
#include "platform/window/window_types.h"

struct IDataObject;

struct POINTL {
    LONG x;
    LONG y;
};

enum : DWORD {
    DROPEFFECT_NONE = 0,
    DROPEFFECT_COPY = 1,
    DROPEFFECT_MOVE = 2,
    DROPEFFECT_LINK = 4,
};

inline constexpr HRESULT DRAGDROP_E_NOTREGISTERED = static_cast<HRESULT>(0x80040100u);
inline constexpr HRESULT DRAGDROP_E_ALREADYREGISTERED = static_cast<HRESULT>(0x80040101u);
inline constexpr HRESULT DRAGDROP_E_INVALIDHWND = static_cast<HRESULT>(0x80040102u);

struct IDropTarget : IUnknown {
    NVR_COM_INTERFACE(IUnknown, "{00000122-0000-0000-C000-000000000046}")
    virtual HRESULT DragEnter(IDataObject* data, DWORD keys, POINTL pt, DWORD* effect) = 0;
    virtual HRESULT DragOver(DWORD keys, POINTL pt, DWORD* effect) = 0;
    virtual HRESULT DragLeave() = 0;
    virtual HRESULT Drop(IDataObject* data, DWORD keys, POINTL pt, DWORD* effect) = 0;
};
inline constexpr IID IID_IDropTarget = IDropTarget::iid;

// A drag over the window calls the target; a second registration of one window answers
// DRAGDROP_E_ALREADYREGISTERED.
HRESULT RegisterDragDrop(HWND hwnd, IDropTarget* target);
HRESULT RevokeDragDrop(HWND hwnd);
