// The page host: the browser's part for one page. It opens a window with the browser's chrome
// (menu bar, tool bar, address bar, status bar) around a page area, creates the page's control by
// ProgID or CLSID through the registry, gives it a client site whose container moniker names the
// page address, sets the page's parameters by name through IDispatch, activates the control in
// the page area and offers the browser service (IWebBrowser2 through IServiceProvider): window
// handle, full screen, address/menu/status/tool bars, location and quit.
//
// Contract: construct, open and destroy on the Qt GUI thread (a QApplication must exist). The
// browser object may be called from any thread: getters read atomics, setters and Quit are
// carried out on the GUI thread (at once when called there, else queued) and never wait.
#pragma once

#include <QImage>
#include <QPointer>
#include <QWidget>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/com/com.h"
#include "platform/window/window.h"

class QLineEdit;
class QMenuBar;
class QStatusBar;
class QToolBar;

namespace nvr {

// regsvr32's job: loads the library and calls DllRegisterServer (or DllUnregisterServer).
// On failure, *error (when given) says what went wrong.
HRESULT registerServerLibrary(const std::string& path, bool unregister,
                              std::string* error = nullptr);

class PageHost;

// The browser service the page's controls reach through their site.
class WebBrowser : public ComObject<WebBrowser, DispatchWithoutTypeInfo<IWebBrowser2>> {
public:
    explicit WebBrowser(PageHost* host) : host_(host) {}

    // Scripts are not run: the browser object is called through its vtable only.
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override;

    HRESULT Quit() override;
    HRESULT get_HWND(SHANDLE_PTR* pHWND) override;
    HRESULT get_LocationURL(BSTR* url) override;
    HRESULT get_FullScreen(VARIANT_BOOL* value) override;
    HRESULT put_FullScreen(VARIANT_BOOL value) override;
    HRESULT get_AddressBar(VARIANT_BOOL* value) override;
    HRESULT put_AddressBar(VARIANT_BOOL value) override;
    HRESULT get_MenuBar(VARIANT_BOOL* value) override;
    HRESULT put_MenuBar(VARIANT_BOOL value) override;
    HRESULT get_StatusBar(VARIANT_BOOL* value) override;
    HRESULT put_StatusBar(VARIANT_BOOL value) override;
    HRESULT get_ToolBar(int* value) override;
    HRESULT put_ToolBar(int value) override;

    // The host goes away: later calls do nothing.
    void detach();

private:
    HRESULT getFlag(const std::atomic<bool>& flag, VARIANT_BOOL* value) const;
    HRESULT setFlag(std::atomic<bool>& flag, bool value);

    std::atomic<PageHost*> host_;
    friend class PageHost;
    std::atomic<bool> fullScreen_{false};
    std::atomic<bool> addressBar_{true};
    std::atomic<bool> menuBar_{true};
    std::atomic<bool> statusBar_{true};
    std::atomic<bool> toolBar_{true};
};

class PageHost {
public:
    explicit PageHost(std::string pageUrl);
    ~PageHost();
    PageHost(const PageHost&) = delete;
    PageHost& operator=(const PageHost&) = delete;

    // Creates the control, gives it the site, sets the parameters in order (a failed one is
    // reported through *failedParam and ends the opening), and activates it at (0, 0) with the
    // given size in the page area. The window is sized to fit; call show() to show it.
    HRESULT open(std::string_view progIdOrClsid,
                 const std::vector<std::pair<std::string, std::string>>& params, int width,
                 int height, std::string* failedParam = nullptr);
    void show();
    // The window with its chrome and the control, as the screen would show it.
    QImage grab();

    HostedControl& control() { return control_; }
    IWebBrowser2* browser() const { return browser_.get(); }
    IOleClientSite* site() const { return site_.get(); }
    HWND hwnd() const { return hwnd_; }
    QWidget* window() const;
    QWidget* page() const { return page_; }
    const std::string& pageUrl() const { return pageUrl_; }

    // Called (on the GUI thread) when the page asks the browser to quit or the window is closed;
    // the default quits the Qt event loop.
    void setQuitHandler(std::function<void()> handler) { quitHandler_ = std::move(handler); }
    bool quitRequested() const { return quitRequested_; }

private:
    friend class WebBrowser;
    void applyChrome();  // GUI thread: bars and full screen from the browser's flags
    void requestQuit();  // GUI thread

    std::string pageUrl_;
    HWND hwnd_ = 0;
    QPointer<QWidget> page_;
    QPointer<QMenuBar> menuBar_;
    QPointer<QToolBar> toolBar_;
    QPointer<QLineEdit> addressBar_;
    QPointer<QStatusBar> statusBar_;
    ComPtr<WebBrowser> browser_;
    ComPtr<ClientSite> site_;
    HostedControl control_;
    std::function<void()> quitHandler_;
    bool quitRequested_ = false;
};

}  // namespace nvr
