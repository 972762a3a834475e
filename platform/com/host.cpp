/*
 * Implements the host side of controls. ClientSite gives a control its container moniker (a URL
 * moniker over the page address) and the browser service. HostedControl drives a created control
 * through IOleObject, IOleInPlaceObject and connection points. The expected order is create, which
 * sets the site, then setProperty, advise and activate, then close. close unadvises the recorded
 * sinks before closing the control and clearing its site.
 */
#include "platform/com/host.h"

#include <cstring>

namespace nvr {

namespace {

// The container's moniker: a URL whose display name is the page address.
class UrlMoniker : public ComObject<UrlMoniker, IMoniker> {
public:
    explicit UrlMoniker(std::string url) : url_(std::move(url)) {}
    HRESULT GetDisplayName(IBindCtx*, IMoniker*, LPOLESTR* displayName) override {
        if (!displayName) return E_POINTER;
        std::u16string w = utf8ToUtf16(url_);
        // The display name is allocated with CoTaskMemAlloc, as COM requires for strings the
        // caller frees. The copy includes the terminator.
        auto* text = static_cast<LPOLESTR>(CoTaskMemAlloc((w.size() + 1) * sizeof(OLECHAR)));
        if (!text) return E_OUTOFMEMORY;
        std::memcpy(text, w.c_str(), (w.size() + 1) * sizeof(OLECHAR));
        *displayName = text;
        return S_OK;
    }

private:
    std::string url_;
};

}  // namespace

HRESULT ClientSite::GetMoniker(DWORD, DWORD which, IMoniker** moniker) {
    if (!moniker) return E_POINTER;
    *moniker = nullptr;
    // Only the container moniker is offered, and only when a page URL was given. Otherwise the
    // control gets E_FAIL and no page address.
    if (which != OLEWHICHMK_CONTAINER || pageUrl_.empty()) return E_FAIL;
    ComPtr<UrlMoniker> m;
    HRESULT hr = UrlMoniker::create(m, pageUrl_);
    if (FAILED(hr)) return hr;
    return m->QueryInterface(IMoniker::iid, reinterpret_cast<void**>(moniker));
}

HRESULT ClientSite::QueryService(REFGUID service, REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // SID_SWebBrowserApp is the only service answered. The browser itself decides whether it
    // supports riid.
    if (service != SID_SWebBrowserApp || !browser_) return E_NOINTERFACE;
    return browser_->QueryInterface(riid, ppv);
}

HRESULT defaultSourceIid(IUnknown* control, IID* iid) {
    if (!control || !iid) return E_POINTER;
    ComPtr<IProvideClassInfo2> info;
    HRESULT hr = control->QueryInterface(IProvideClassInfo2::iid, info.outVoid());
    if (FAILED(hr)) return hr;
    return info->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, iid);
}

HRESULT HostedControl::create(std::string_view progIdOrClsid, IOleClientSite* site) {
    // Calling create again closes the previous control first, dropping its connections.
    close();
    HRESULT hr = createInstance(progIdOrClsid, IUnknown::iid, unknown_.outVoid());
    if (FAILED(hr)) return hr;
    // The result is ignored on purpose. A control without IDispatch leaves dispatch_ null, and
    // setProperty then returns E_NOINTERFACE.
    unknown_->QueryInterface(IDispatch::iid, dispatch_.outVoid());
    if (site) {
        // The site is set straight after creation, before any property or activation, so the
        // control can use it from the start.
        if (auto ole = unknown_.as<IOleObject>()) ole->SetClientSite(site);
    }
    return S_OK;
}

HRESULT HostedControl::setProperty(std::string_view name, std::string_view value) {
    if (!dispatch_) return E_NOINTERFACE;
    DISPID id;
    HRESULT hr = getDispId(dispatch_.get(), name, &id);
    if (FAILED(hr)) return hr;
    hr = invoke(dispatch_.get(), id, DISPATCH_PROPERTYPUT, {Variant(value)});
    if (hr == DISP_E_MEMBERNOTFOUND)
        hr = invoke(dispatch_.get(), id, DISPATCH_METHOD, {Variant(value)});
    return hr;
}

HRESULT HostedControl::activate(QWidget* parent, const RECT& rect) {
    auto ole = as<IOleObject>();
    if (!ole) return E_NOINTERFACE;
    ComPtr<IOleClientSite> site;
    ole->GetClientSite(site.out());
    return ole->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, site.get(), 0, parent, &rect);
}

HRESULT HostedControl::move(const RECT& rect) {
    auto inplace = as<IOleInPlaceObject>();
    if (!inplace) return E_NOINTERFACE;
    // The same rectangle serves as position and clip, so the whole control is visible.
    return inplace->SetObjectRects(&rect, &rect);
}

HRESULT HostedControl::advise(IUnknown* sink, const IID& eventIid) {
    if (!unknown_) return E_POINTER;
    IID iid = eventIid;
    if (iid == GUID_NULL) {
        HRESULT hr = defaultSourceIid(unknown_.get(), &iid);
        if (FAILED(hr)) return hr;
    }
    DWORD cookie = 0;
    HRESULT hr = nvr::advise(unknown_.get(), sink, iid, &cookie);
    // Only successful connections are recorded, so close() unadvises exactly those.
    if (SUCCEEDED(hr)) connections_.emplace_back(iid, cookie);
    return hr;
}

QWidget* HostedControl::widget() const {
    auto inplace = as<IOleInPlaceObject>();
    QWidget* w = nullptr;
    // Stays null when the control lacks IOleInPlaceObject.
    if (inplace) inplace->GetWidget(&w);
    return w;
}

void HostedControl::close() {
    if (!unknown_) return;
    // Sinks are disconnected before Close so no event reaches them during teardown. Clearing the
    // site afterwards releases the control's hold on it.
    for (auto& [iid, cookie] : connections_) nvr::unadvise(unknown_.get(), iid, cookie);
    connections_.clear();
    if (auto ole = as<IOleObject>()) {
        ole->Close(OLECLOSE_NOSAVE);
        ole->SetClientSite(nullptr);
    }
    dispatch_.reset();
    unknown_.reset();
}

}  // namespace nvr
