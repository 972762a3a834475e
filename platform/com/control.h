// The pieces of an ActiveX control that hosts use, and the mixins a control class lists to get
// them: class information (IProvideClassInfo2), client site, in-place activation into a parent
// widget (IOleObject / IOleInPlaceObject), and the host-side interfaces a control calls back
// (IOleClientSite with the page's moniker, IServiceProvider, IWebBrowser2).
//
// Differences from OLE, on purpose: in-place activation passes the parent as a QWidget* (the
// window system here is Qt; platform/window maps HWNDs to widgets) and a control hands back its
// widget with IOleInPlaceObject::GetWidget; only the members the system calls are present.
//
// Contract: activation and the control's window run on the host's GUI thread (the apartment);
// the client site may be read from any thread (OleControlImpl::clientSite), and the host answers
// the moniker and IWebBrowser2 queries thread-safely.
#pragma once

#include <QPointer>
#include <QWidget>
#include <mutex>
#include <tuple>
#include <utility>

#include "platform/com/connection_point.h"
#include "platform/com/dispatch.h"

struct IBindCtx;

void* CoTaskMemAlloc(size_t size);
void CoTaskMemFree(void* p);

struct IMoniker : IUnknown {
    NVR_COM_INTERFACE(IUnknown, "{0000000F-0000-0000-C000-000000000046}")
    // *displayName is allocated with CoTaskMemAlloc; the caller frees it with CoTaskMemFree.
    virtual HRESULT GetDisplayName(IBindCtx* pbc, IMoniker* pmkToLeft, LPOLESTR* displayName) = 0;
};

inline constexpr DWORD OLEGETMONIKER_ONLYIFTHERE = 1;
inline constexpr DWORD OLEGETMONIKER_FORCEASSIGN = 2;
inline constexpr DWORD OLEGETMONIKER_TEMPFORUSER = 4;
inline constexpr DWORD OLEWHICHMK_CONTAINER = 1;
inline constexpr DWORD OLEWHICHMK_OBJREL = 2;
inline constexpr DWORD OLEWHICHMK_OBJFULL = 3;

struct IOleClientSite : IUnknown {
    NVR_COM_INTERFACE(IUnknown, "{00000118-0000-0000-C000-000000000046}")
    // The container's moniker (OLEWHICHMK_CONTAINER) names the hosting page: its display name is
    // the page address "http://host:port/...".
    virtual HRESULT GetMoniker(DWORD dwAssign, DWORD dwWhichMoniker, IMoniker** ppmk) = 0;
};

struct IServiceProvider : IUnknown {
    NVR_COM_INTERFACE(IUnknown, "{6D5140C1-7436-11CE-8034-00AA006009FA}")
    virtual HRESULT QueryService(REFGUID guidService, REFIID riid, void** ppv) = 0;
};

// The browser, as the system's controls and forms use it. Window handle ids are platform/window's
// 32-bit HWNDs (0 when the host has none).
struct IWebBrowser2 : IDispatch {
    NVR_COM_INTERFACE(IDispatch, "{D30C1661-CDAF-11D0-8A3E-00C04FC9E26E}")
    virtual HRESULT Quit() = 0;
    virtual HRESULT get_HWND(SHANDLE_PTR* pHWND) = 0;
    virtual HRESULT get_LocationURL(BSTR* url) = 0;
    virtual HRESULT get_FullScreen(VARIANT_BOOL* value) = 0;
    virtual HRESULT put_FullScreen(VARIANT_BOOL value) = 0;
    virtual HRESULT get_AddressBar(VARIANT_BOOL* value) = 0;
    virtual HRESULT put_AddressBar(VARIANT_BOOL value) = 0;
    virtual HRESULT get_MenuBar(VARIANT_BOOL* value) = 0;
    virtual HRESULT put_MenuBar(VARIANT_BOOL value) = 0;
    virtual HRESULT get_StatusBar(VARIANT_BOOL* value) = 0;
    virtual HRESULT put_StatusBar(VARIANT_BOOL value) = 0;
    virtual HRESULT get_ToolBar(int* value) = 0;
    virtual HRESULT put_ToolBar(int value) = 0;
};
inline constexpr IID IID_IWebBrowser2 = IWebBrowser2::iid;
inline constexpr IID IID_IWebBrowserApp = nvr::guid("{0002DF05-0000-0000-C000-000000000046}");
inline constexpr GUID SID_SWebBrowserApp = IID_IWebBrowserApp;

inline constexpr DWORD GUIDKIND_DEFAULT_SOURCE_DISP_IID = 1;

struct IProvideClassInfo : IUnknown {
    NVR_COM_INTERFACE(IUnknown, "{B196B283-BAB4-101A-B69C-00AA00341D07}")
    virtual HRESULT GetClassInfo(ITypeInfo** ppTI) = 0;  // the coclass
};
struct IProvideClassInfo2 : IProvideClassInfo {
    NVR_COM_INTERFACE(IProvideClassInfo, "{A6BC3AC0-DBAA-11CE-9DE3-00AA004BB851}")
    virtual HRESULT GetGUID(DWORD dwGuidKind, GUID* pGUID) = 0;  // the default source DIID
};

inline constexpr LONG OLEIVERB_PRIMARY = 0;
inline constexpr LONG OLEIVERB_SHOW = -1;
inline constexpr LONG OLEIVERB_HIDE = -3;
inline constexpr LONG OLEIVERB_UIACTIVATE = -4;
inline constexpr LONG OLEIVERB_INPLACEACTIVATE = -5;
inline constexpr DWORD OLECLOSE_SAVEIFDIRTY = 0;
inline constexpr DWORD OLECLOSE_NOSAVE = 1;

struct IOleObject : IUnknown {
    NVR_COM_INTERFACE(IUnknown, "{00000112-0000-0000-C000-000000000046}")
    virtual HRESULT SetClientSite(IOleClientSite* pClientSite) = 0;
    virtual HRESULT GetClientSite(IOleClientSite** ppClientSite) = 0;
    // OLEIVERB_INPLACEACTIVATE/SHOW/PRIMARY/UIACTIVATE create the control's window as a child of
    // parent at *pos (parent coordinates) and show it; OLEIVERB_HIDE hides it.
    virtual HRESULT DoVerb(LONG iVerb, void* lpmsg, IOleClientSite* pActiveSite, LONG lindex,
                           QWidget* parent, LPCRECT pos) = 0;
    virtual HRESULT Close(DWORD dwSaveOption) = 0;  // destroys the control's window
};

struct IOleInPlaceObject : IUnknown {
    NVR_COM_INTERFACE(IUnknown, "{00000113-0000-0000-C000-000000000046}")
    virtual HRESULT GetWidget(QWidget** widget) = 0;  // IOleWindow::GetWindow's job
    virtual HRESULT InPlaceDeactivate() = 0;
    virtual HRESULT SetObjectRects(LPCRECT lprcPosRect, LPCRECT lprcClipRect) = 0;
};

namespace nvr {

// IProvideClassInfo2 from the coclass TypeInfo returned by CoClass().
template <const TypeInfo& (*CoClass)()>
class ProvideClassInfo2Impl : public IProvideClassInfo2 {
public:
    using ComInterfaces = TypeList<IProvideClassInfo2>;
    HRESULT GetClassInfo(ITypeInfo** info) override {
        if (!info) return E_POINTER;
        *info = &CoClass();
        return S_OK;
    }
    HRESULT GetGUID(DWORD kind, GUID* guid) override {
        if (!guid) return E_POINTER;
        *guid = GUID_NULL;
        if (kind != GUIDKIND_DEFAULT_SOURCE_DISP_IID) return E_INVALIDARG;
        const TypeInfo* source = CoClass().defaultInterface(true);
        if (!source) return E_FAIL;
        *guid = source->guid;
        return S_OK;
    }
};

// IOleObject + IOleInPlaceObject for a window-only control. Derived provides
//     QWidget* createControlWindow(QWidget* parent);   // a new child widget of parent
// and may provide `void controlWindowDestroyed()` (run before the widget is deleted, always while
// Derived is whole). The base keeps the client site, places and shows the widget, moves it on
// SetObjectRects and deletes it on Close, InPlaceDeactivate or the final Release.
template <class Derived>
class OleControlImpl : public IOleObject, public IOleInPlaceObject {
public:
    using ComInterfaces = TypeList<IOleObject, IOleInPlaceObject>;

    HRESULT SetClientSite(IOleClientSite* site) override {
        ComPtr<IOleClientSite> old;  // released outside the lock
        std::lock_guard g(siteMutex_);
        old = std::exchange(site_, ComPtr<IOleClientSite>(site));
        return S_OK;
    }
    HRESULT GetClientSite(IOleClientSite** site) override { return clientSite().copyTo(site); }
    HRESULT DoVerb(LONG verb, void*, IOleClientSite* activeSite, LONG, QWidget* parent,
                   LPCRECT pos) override {
        switch (verb) {
            case OLEIVERB_PRIMARY:
            case OLEIVERB_SHOW:
            case OLEIVERB_UIACTIVATE:
            case OLEIVERB_INPLACEACTIVATE: {
                if (!clientSite() && activeSite) SetClientSite(activeSite);
                if (!widget_) {
                    if (!parent) return E_INVALIDARG;
                    widget_ = static_cast<Derived*>(this)->createControlWindow(parent);
                    if (!widget_) return E_FAIL;
                }
                if (pos) place(*pos);
                widget_->show();
                return S_OK;
            }
            case OLEIVERB_HIDE:
                if (widget_) widget_->hide();
                return S_OK;
            default:
                return E_NOTIMPL;
        }
    }
    HRESULT Close(DWORD) override { return InPlaceDeactivate(); }

    HRESULT GetWidget(QWidget** widget) override {
        if (!widget) return E_POINTER;
        *widget = widget_.data();
        return widget_ ? S_OK : E_FAIL;
    }
    HRESULT InPlaceDeactivate() override {
        destroyControlWindow();
        return S_OK;
    }
    HRESULT SetObjectRects(LPCRECT pos, LPCRECT) override {
        if (!pos) return E_POINTER;
        if (widget_) place(*pos);
        return S_OK;
    }

    // The site the host gave; callable from any thread.
    ComPtr<IOleClientSite> clientSite() const {
        std::lock_guard g(siteMutex_);
        return site_;
    }
    QWidget* controlWidget() const { return widget_.data(); }

    // Runs Derived's controlWindowDestroyed() and deletes the widget. ComObject calls it after
    // FinalRelease, while Derived is still whole, so every control's window goes before its
    // members, whether or not its own FinalRelease remembers to call it.
    void destroyControlWindow() {
        if (!widget_) return;
        if constexpr (requires(Derived d) { d.controlWindowDestroyed(); })
            static_cast<Derived*>(this)->controlWindowDestroyed();
        delete widget_.data();
        widget_.clear();
    }

protected:
    OleControlImpl() = default;
    // Derived is already gone here: its hook must not run. Only an object never released through
    // ComObject (none in practice) can still have a widget at this point.
    ~OleControlImpl() { delete widget_.data(); }

private:
    void place(const RECT& r) {
        widget_->setGeometry(r.left, r.top, r.right - r.left, r.bottom - r.top);
    }

    mutable std::mutex siteMutex_;
    ComPtr<IOleClientSite> site_;
    QPointer<QWidget> widget_;
};

// ---- what a control asks of its site ----

// The hosting page's address: GetMoniker(OLEGETMONIKER_TEMPFORUSER, OLEWHICHMK_CONTAINER) and its
// display name; "" when the site or moniker is missing.
std::string pageAddress(IOleClientSite* site);
// The browser service: the site's IServiceProvider, QueryService(SID_SWebBrowserApp,
// IID_IWebBrowser2); empty when the host offers none.
ComPtr<IWebBrowser2> webBrowser(IOleClientSite* site);

}  // namespace nvr
