// The host side of controls: a client site that gives a control its page address and the browser
// service, and HostedControl, which creates a control by ProgID or CLSID through the registry,
// sets its properties by name, activates it in place in a parent widget and connects event sinks
// -- what a form does with its child controls and what the page host does with the page's
// control.
//
// Contract: GUI thread (the apartment), except that ClientSite and its moniker may be queried from
// any thread (their state is immutable after construction).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/com/control.h"
#include "platform/com/create.h"

namespace nvr {

// A client site for one page: its container moniker's display name is pageUrl, and its service
// provider answers SID_SWebBrowserApp with browser (when given).
class ClientSite : public ComObject<ClientSite, IOleClientSite, IServiceProvider> {
public:
    ClientSite(std::string pageUrl, ComPtr<IWebBrowser2> browser)
        : pageUrl_(std::move(pageUrl)), browser_(std::move(browser)) {}

    HRESULT GetMoniker(DWORD assign, DWORD which, IMoniker** moniker) override;
    HRESULT QueryService(REFGUID service, REFIID riid, void** ppv) override;

    const std::string& pageUrl() const { return pageUrl_; }

private:
    std::string pageUrl_;
    ComPtr<IWebBrowser2> browser_;
};

class HostedControl {
public:
    HostedControl() = default;
    ~HostedControl() { close(); }
    HostedControl(const HostedControl&) = delete;
    HostedControl& operator=(const HostedControl&) = delete;

    // Creates the control and gives it the site first (MiscStatus SETCLIENTSITEFIRST).
    HRESULT create(std::string_view progIdOrClsid, IOleClientSite* site);
    // Sets a property by name through IDispatch: a property put converts the text to the declared
    // type; a one-parameter method of that name is called instead when no property has it.
    HRESULT setProperty(std::string_view name, std::string_view value);
    // Creates and shows the control's window as a child of parent at rect (parent coordinates).
    HRESULT activate(QWidget* parent, const RECT& rect);
    HRESULT move(const RECT& rect);
    // Connects sink to the control's connection point for eventIid (GUID_NULL: the default source
    // interface from IProvideClassInfo2). Connections are dropped by close().
    HRESULT advise(IUnknown* sink, const IID& eventIid = GUID_NULL);
    // Unadvises every sink, closes the window, clears the site and releases the control.
    void close();

    IUnknown* unknown() const { return unknown_.get(); }
    IDispatch* dispatch() const { return dispatch_.get(); }
    QWidget* widget() const;
    template <class I>
    ComPtr<I> as() const {
        return unknown_.template as<I>();
    }

private:
    ComPtr<IUnknown> unknown_;
    ComPtr<IDispatch> dispatch_;
    std::vector<std::pair<IID, DWORD>> connections_;
};

// The default source interface of a control (IProvideClassInfo2::GetGUID).
HRESULT defaultSourceIid(IUnknown* control, IID* iid);

}  // namespace nvr
