// The rest of a window-only control's OLE interface table, beyond the component model's own
// (control.h), as containers find it by QueryInterface: persistence (the control keeps no
// properties), control and window queries, the view object (drawing for the container into its
// device context) and the interfaces this platform's hosts never use, answered with their
// "not implemented" results. A control that needs them adds OleControlPersistImpl and
// OleControlViewImpl to its ComObject list and links nvr_com_ole (handles and MSG come from
// platform/window).
//
// Contract: GUI thread, as the container calls them. Derived provides
//     HWND window() const;                                // the control window, or 0
//     void drawForContainer(HDC hdc, const RECT& bounds); // the control's own draw handler
#pragma once

#include "platform/com/com.h"
#include "platform/window/window_types.h"

// Declares the OLE control and view interfaces with their IIDs, the few structs they pass, and two
// mixin templates that answer them for a control that lives in its own window.
// OleControlPersistImpl and OleControlViewImpl each derive from several interfaces and publish
// them through a ComInterfaces TypeList. Only two calls reach the control through the CRTP cast:
// GetWindow asks Derived::window() and Draw forwards to Derived::drawForContainer. Every other
// method returns a fixed answer, at most writing a constant into its out-parameter. The templates
// hold no fields, so calls may come in any order and always give the same results.
struct IStream;
struct IStorage;
struct IAdviseSink;
struct IEnumFORMATETC;
struct IEnumSTATDATA;
struct IDropTarget;
struct FORMATETC;
struct STGMEDIUM;
struct DVTARGETDEVICE;
struct QACONTAINER;
struct LOGPALETTE;

struct SIZEL {
    LONG cx;
    LONG cy;
};
// Defined in full rather than forward-declared because GetPages writes cElems and pElems directly.
struct CAUUID {
    ULONG cElems;
    GUID* pElems;
};
struct CONTROLINFO {
    ULONG cb;
    void* hAccel;
    USHORT cAccel;
    DWORD dwFlags;
};
struct QACONTROL {
    ULONG cbSize;
    DWORD dwMiscStatus;
    DWORD dwViewStatus;
    DWORD dwEventCookie;
    DWORD dwPropNotifyCookie;
    DWORD dwPointerActivationPolicy;
};

// Written as unsigned bit patterns and cast, since the set failure bit makes these negative
// HRESULTs. Every advise call in OleControlViewImpl returns OLE_E_ADVISENOTSUPPORTED, and Draw
// returns DV_E_FORMATETC for any aspect it does not draw.
inline constexpr HRESULT OLE_E_ADVISENOTSUPPORTED = static_cast<HRESULT>(0x80040003u);
inline constexpr HRESULT DV_E_FORMATETC = static_cast<HRESULT>(0x80040064u);
// DVASPECT_CONTENT is the only aspect Draw accepts; HITRESULT_HIT is the answer both hit tests
// give for every query.
inline constexpr DWORD DVASPECT_CONTENT = 1;
inline constexpr DWORD HITRESULT_HIT = 3;

// Each interface names its base and IID through NVR_COM_INTERFACE, and its pure virtuals must stay
// in the order shown, because COM callers reach methods by vtable slot.
struct IPersist : IUnknown {
    NVR_COM_INTERFACE(IUnknown, "{0000010C-0000-0000-C000-000000000046}")
    virtual HRESULT GetClassID(CLSID* pClassID) = 0;
};
// IPersistStreamInit and IPersistStorage both carry IsDirty and GetClassID, so each of the two
// templates overrides its own copy.
struct IPersistStreamInit : IPersist {
    NVR_COM_INTERFACE(IPersist, "{7FD52380-4E07-101B-AE2D-08002B2EC713}")
    virtual HRESULT IsDirty() = 0;
    virtual HRESULT Load(IStream* stream) = 0;
    virtual HRESULT Save(IStream* stream, BOOL clearDirty) = 0;
    virtual HRESULT GetSizeMax(ULONGLONG* size) = 0;
    virtual HRESULT InitNew() = 0;
};
struct IPersistStorage : IPersist {
    NVR_COM_INTERFACE(IPersist, "{0000010A-0000-0000-C000-000000000046}")
    virtual HRESULT IsDirty() = 0;
    virtual HRESULT InitNew(IStorage* storage) = 0;
    virtual HRESULT Load(IStorage* storage) = 0;
    virtual HRESULT Save(IStorage* storage, BOOL sameAsLoad) = 0;
    virtual HRESULT SaveCompleted(IStorage* storage) = 0;
    virtual HRESULT HandsOffStorage() = 0;
};
struct IOleControl : IUnknown {
    NVR_COM_INTERFACE(IUnknown, "{B196B288-BAB4-101A-B69C-00AA00341D07}")
    virtual HRESULT GetControlInfo(CONTROLINFO* info) = 0;
    virtual HRESULT OnMnemonic(MSG* msg) = 0;
    virtual HRESULT OnAmbientPropertyChange(DISPID dispid) = 0;
    virtual HRESULT FreezeEvents(BOOL freeze) = 0;
};
struct IOleWindow : IUnknown {
    NVR_COM_INTERFACE(IUnknown, "{00000114-0000-0000-C000-000000000046}")
    virtual HRESULT GetWindow(HWND* hwnd) = 0;
    virtual HRESULT ContextSensitiveHelp(BOOL enterMode) = 0;
};
struct IOleInPlaceActiveObject : IOleWindow {
    NVR_COM_INTERFACE(IOleWindow, "{00000117-0000-0000-C000-000000000046}")
    virtual HRESULT TranslateAccelerator(MSG* msg) = 0;
    virtual HRESULT OnFrameWindowActivate(BOOL activate) = 0;
    virtual HRESULT OnDocWindowActivate(BOOL activate) = 0;
    virtual HRESULT ResizeBorder(LPCRECT border, IUnknown* frame, BOOL frameWindow) = 0;
    virtual HRESULT EnableModeless(BOOL enable) = 0;
};
struct IViewObject : IUnknown {
    NVR_COM_INTERFACE(IUnknown, "{0000010D-0000-0000-C000-000000000046}")
    virtual HRESULT Draw(DWORD aspect, LONG index, void* aspectInfo, DVTARGETDEVICE* target,
                         HDC targetDevice, HDC hdcDraw, LPCRECT bounds, LPCRECT metafileBounds,
                         BOOL (*keepGoing)(ULONG_PTR), ULONG_PTR keepGoingArg) = 0;
    virtual HRESULT GetColorSet(DWORD aspect, LONG index, void* aspectInfo, DVTARGETDEVICE* target,
                                HDC targetDevice, LOGPALETTE** colorSet) = 0;
    virtual HRESULT Freeze(DWORD aspect, LONG index, void* aspectInfo, DWORD* freeze) = 0;
    virtual HRESULT Unfreeze(DWORD freeze) = 0;
    virtual HRESULT SetAdvise(DWORD aspects, DWORD flags, IAdviseSink* sink) = 0;
    virtual HRESULT GetAdvise(DWORD* aspects, DWORD* flags, IAdviseSink** sink) = 0;
};
struct IViewObject2 : IViewObject {
    NVR_COM_INTERFACE(IViewObject, "{00000127-0000-0000-C000-000000000046}")
    virtual HRESULT GetExtent(DWORD aspect, LONG index, DVTARGETDEVICE* target, SIZEL* size) = 0;
};
struct IViewObjectEx : IViewObject2 {
    NVR_COM_INTERFACE(IViewObject2, "{3AF24292-0C96-11CE-A0CF-00AA00600AB8}")
    virtual HRESULT GetRect(DWORD aspect, RECT* rect) = 0;
    virtual HRESULT GetViewStatus(DWORD* status) = 0;
    virtual HRESULT QueryHitPoint(DWORD aspect, LPCRECT bounds, POINT location, LONG closeHint,
                                  DWORD* hitResult) = 0;
    virtual HRESULT QueryHitRect(DWORD aspect, LPCRECT bounds, LPCRECT location, LONG closeHint,
                                 DWORD* hitResult) = 0;
    virtual HRESULT GetNaturalExtent(DWORD aspect, LONG index, DVTARGETDEVICE* target,
                                     HDC targetDevice, void* extentInfo, SIZEL* size) = 0;
};
struct IOleInPlaceObjectWindowless : IUnknown {
    NVR_COM_INTERFACE(IUnknown, "{1C2056CC-5EF4-101B-8BC8-00AA003E3B29}")
    virtual HRESULT OnWindowMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) = 0;
    virtual HRESULT GetDropTarget(IDropTarget** target) = 0;
};
struct ISpecifyPropertyPages : IUnknown {
    NVR_COM_INTERFACE(IUnknown, "{B196B28B-BAB4-101A-B69C-00AA00341D07}")
    virtual HRESULT GetPages(CAUUID* pages) = 0;
};
struct IQuickActivate : IUnknown {
    NVR_COM_INTERFACE(IUnknown, "{CF51ED10-62FE-11CF-BF86-00A0C9034836}")
    virtual HRESULT QuickActivate(QACONTAINER* container, QACONTROL* control) = 0;
    virtual HRESULT SetContentExtent(SIZEL* size) = 0;
    virtual HRESULT GetContentExtent(SIZEL* size) = 0;
};
struct IDataObject : IUnknown {
    NVR_COM_INTERFACE(IUnknown, "{0000010E-0000-0000-C000-000000000046}")
    virtual HRESULT GetData(FORMATETC* format, STGMEDIUM* medium) = 0;
    virtual HRESULT GetDataHere(FORMATETC* format, STGMEDIUM* medium) = 0;
    virtual HRESULT QueryGetData(FORMATETC* format) = 0;
    virtual HRESULT GetCanonicalFormatEtc(FORMATETC* in, FORMATETC* out) = 0;
    virtual HRESULT SetData(FORMATETC* format, STGMEDIUM* medium, BOOL release) = 0;
    virtual HRESULT EnumFormatEtc(DWORD direction, IEnumFORMATETC** formats) = 0;
    virtual HRESULT DAdvise(FORMATETC* format, DWORD flags, IAdviseSink* sink, DWORD* cookie) = 0;
    virtual HRESULT DUnadvise(DWORD cookie) = 0;
    virtual HRESULT EnumDAdvise(IEnumSTATDATA** advises) = 0;
};

namespace nvr {

// The persistence, control and window half of the table (before IOleObject).
template <class Derived, const CLSID& Clsid>
class OleControlPersistImpl : public IPersistStreamInit, public IOleControl {
public:
    using ComInterfaces = TypeList<IPersistStreamInit, IOleControl>;

    // A null out-parameter gives E_POINTER; otherwise the Clsid template argument is written.
    HRESULT GetClassID(CLSID* clsid) override {
        if (!clsid) return E_POINTER;
        *clsid = Clsid;
        return S_OK;
    }
    // S_FALSE means not dirty, and Load and Save succeed without touching the stream, since the
    // control keeps no properties.
    HRESULT IsDirty() override { return S_FALSE; }
    HRESULT Load(IStream*) override { return S_OK; }
    HRESULT Save(IStream*, BOOL) override { return S_OK; }
    // Reports 0 bytes, matching Save, which writes nothing.
    HRESULT GetSizeMax(ULONGLONG* size) override {
        if (!size) return E_POINTER;
        *size = 0;
        return S_OK;
    }
    HRESULT InitNew() override { return S_OK; }

    // No accelerator table is reported, and mnemonics are declined as well.
    HRESULT GetControlInfo(CONTROLINFO*) override { return E_NOTIMPL; }
    HRESULT OnMnemonic(MSG*) override { return E_NOTIMPL; }
    // Ambient property changes and event freezing are accepted with S_OK and have no effect, as
    // there is no state for them to change.
    HRESULT OnAmbientPropertyChange(DISPID) override { return S_OK; }
    HRESULT FreezeEvents(BOOL) override { return S_OK; }
};

// The in-place, view and remaining half of the table (after IOleObject).
template <class Derived, const CLSID& Clsid>
class OleControlViewImpl : public IOleInPlaceActiveObject,
                           public IViewObjectEx,
                           public IOleInPlaceObjectWindowless,
                           public IPersistStorage,
                           public ISpecifyPropertyPages,
                           public IQuickActivate,
                           public IDataObject {
public:
    using ComInterfaces =
        TypeList<IOleInPlaceActiveObject, IViewObjectEx, IOleInPlaceObjectWindowless,
                 IPersistStorage, ISpecifyPropertyPages, IQuickActivate, IDataObject>;

    // The handle is written even when window() gives 0. For example, before the window exists the
    // caller gets *hwnd == 0 together with E_FAIL.
    HRESULT GetWindow(HWND* hwnd) override {
        if (!hwnd) return E_POINTER;
        *hwnd = static_cast<Derived*>(this)->window();
        return *hwnd ? S_OK : E_FAIL;
    }
    HRESULT ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
    // S_FALSE tells the container the message was not consumed, so it goes on processing the
    // message itself.
    HRESULT TranslateAccelerator(MSG*) override { return S_FALSE; }
    // Frame and document activation, border resizing and modeless changes are accepted with no
    // effect; the control has no frame tools to show or hide.
    HRESULT OnFrameWindowActivate(BOOL) override { return S_OK; }
    HRESULT OnDocWindowActivate(BOOL) override { return S_OK; }
    HRESULT ResizeBorder(LPCRECT, IUnknown*, BOOL) override { return S_OK; }
    HRESULT EnableModeless(BOOL) override { return S_OK; }

    // The container asks the control to draw into its device context.
    HRESULT Draw(DWORD aspect, LONG, void*, DVTARGETDEVICE*, HDC, HDC hdcDraw, LPCRECT bounds,
                 LPCRECT, BOOL (*)(ULONG_PTR), ULONG_PTR) override {
        // The aspect is checked before bounds. Aspect 1 (content) passes, and any other value
        // returns DV_E_FORMATETC even when bounds is null. The target device, metafile bounds and
        // keepGoing callback are ignored, so a draw always runs to its end in one call.
        if (aspect != DVASPECT_CONTENT) return DV_E_FORMATETC;
        if (!bounds) return E_INVALIDARG;
        // The static_cast requires Derived to inherit this class. The bounds rectangle is passed
        // on by reference in the container's coordinates.
        static_cast<Derived*>(this)->drawForContainer(hdcDraw, *bounds);
        return S_OK;
    }
    // Palette, freezing and unfreezing are not supported.
    HRESULT GetColorSet(DWORD, LONG, void*, DVTARGETDEVICE*, HDC, LOGPALETTE**) override {
        return E_NOTIMPL;
    }
    HRESULT Freeze(DWORD, LONG, void*, DWORD*) override { return E_NOTIMPL; }
    HRESULT Unfreeze(DWORD) override { return E_NOTIMPL; }
    // No advise sink is stored, so the container gets no view-change notifications from this
    // object.
    HRESULT SetAdvise(DWORD, DWORD, IAdviseSink*) override { return OLE_E_ADVISENOTSUPPORTED; }
    HRESULT GetAdvise(DWORD*, DWORD*, IAdviseSink**) override { return OLE_E_ADVISENOTSUPPORTED; }
    // Extents and rectangles are not reported through the view object.
    HRESULT GetExtent(DWORD, LONG, DVTARGETDEVICE*, SIZEL*) override { return E_NOTIMPL; }
    HRESULT GetRect(DWORD, RECT*) override { return E_NOTIMPL; }
    // A null out-parameter gives E_POINTER; otherwise 0 is written, claiming none of the view
    // status bits.
    HRESULT GetViewStatus(DWORD* status) override {
        if (!status) return E_POINTER;
        *status = 0;
        return S_OK;
    }
    // Reports a hit for every point, ignoring bounds, location and closeHint; a point outside
    // bounds also gets HITRESULT_HIT.
    HRESULT QueryHitPoint(DWORD, LPCRECT, POINT, LONG, DWORD* hit) override {
        if (!hit) return E_POINTER;
        *hit = HITRESULT_HIT;
        return S_OK;
    }
    // Like QueryHitPoint, every rectangle counts as a hit.
    HRESULT QueryHitRect(DWORD, LPCRECT, LPCRECT, LONG, DWORD* hit) override {
        if (!hit) return E_POINTER;
        *hit = HITRESULT_HIT;
        return S_OK;
    }
    HRESULT GetNaturalExtent(DWORD, LONG, DVTARGETDEVICE*, HDC, void*, SIZEL*) override {
        return E_NOTIMPL;
    }

    // A window-only control: window messages reach its window, not this interface.
    HRESULT OnWindowMessage(UINT, WPARAM, LPARAM, LRESULT*) override { return S_FALSE; }
    // No drop target is offered through this interface.
    HRESULT GetDropTarget(IDropTarget**) override { return E_NOTIMPL; }

    // The same answer as OleControlPersistImpl::GetClassID, so a control using both templates
    // reports one class through either persistence interface.
    HRESULT GetClassID(CLSID* clsid) override {
        if (!clsid) return E_POINTER;
        *clsid = Clsid;
        return S_OK;
    }
    // Storage persistence mirrors stream persistence: the object is never dirty, and every call
    // succeeds without reading or writing the storage.
    HRESULT IsDirty() override { return S_FALSE; }
    HRESULT InitNew(IStorage*) override { return S_OK; }
    HRESULT Load(IStorage*) override { return S_OK; }
    HRESULT Save(IStorage*, BOOL) override { return S_OK; }
    HRESULT SaveCompleted(IStorage*) override { return S_OK; }
    HRESULT HandsOffStorage() override { return S_OK; }

    // Returns an empty page list. Because pElems is null, there is no array for the caller to
    // free.
    HRESULT GetPages(CAUUID* pages) override {
        if (!pages) return E_POINTER;
        pages->cElems = 0;
        pages->pElems = nullptr;
        return S_OK;
    }

    // Quick activation and content extents are not supported.
    HRESULT QuickActivate(QACONTAINER*, QACONTROL*) override { return E_NOTIMPL; }
    HRESULT SetContentExtent(SIZEL*) override { return E_NOTIMPL; }
    HRESULT GetContentExtent(SIZEL*) override { return E_NOTIMPL; }

    // Data transfer is not supported in either direction.
    HRESULT GetData(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
    HRESULT GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
    HRESULT QueryGetData(FORMATETC*) override { return E_NOTIMPL; }
    HRESULT GetCanonicalFormatEtc(FORMATETC*, FORMATETC*) override { return E_NOTIMPL; }
    HRESULT SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
    HRESULT EnumFormatEtc(DWORD, IEnumFORMATETC**) override { return E_NOTIMPL; }
    // Data advise calls get OLE_E_ADVISENOTSUPPORTED rather than E_NOTIMPL, the same code the view
    // advise calls use.
    HRESULT DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override {
        return OLE_E_ADVISENOTSUPPORTED;
    }
    HRESULT DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
    HRESULT EnumDAdvise(IEnumSTATDATA**) override { return OLE_E_ADVISENOTSUPPORTED; }
};

}  // namespace nvr
