/*
 * Provides task-memory allocation on the C heap, plus two helpers that read the hosting page's
 * address and the browser service from a control's client site.
 */
#include "platform/com/control.h"

#include <cstdlib>

// A zero size is bumped to one, so even an empty request returns a block that CoTaskMemFree can
// take.
void* CoTaskMemAlloc(size_t size) { return std::malloc(size ? size : 1); }
void CoTaskMemFree(void* p) { std::free(p); }

namespace nvr {

std::string pageAddress(IOleClientSite* site) {
    if (!site) return {};
    ComPtr<IMoniker> moniker;
    if (FAILED(site->GetMoniker(OLEGETMONIKER_TEMPFORUSER, OLEWHICHMK_CONTAINER, moniker.out())) ||
        !moniker)
        return {};
    LPOLESTR name = nullptr;
    if (FAILED(moniker->GetDisplayName(nullptr, nullptr, &name)) || !name) return {};
    std::string text = bstrToUtf8(name);
    // IMoniker's contract allocates the display name with CoTaskMemAlloc, so it is freed once
    // converted.
    CoTaskMemFree(name);
    return text;
}

ComPtr<IWebBrowser2> webBrowser(IOleClientSite* site) {
    ComPtr<IWebBrowser2> browser;
    if (!site) return browser;
    ComPtr<IServiceProvider> provider;
    if (FAILED(site->QueryInterface(IServiceProvider::iid, provider.outVoid())) || !provider)
        return browser;
    provider->QueryService(SID_SWebBrowserApp, IWebBrowser2::iid, browser.outVoid());
    return browser;
}

}  // namespace nvr
