/*
 * Implements the page host: a native window with Qt chrome widgets around a page area, a hosted
 * control placed inside that area, and a WebBrowser object that the control reaches through its
 * client site. The constructor builds the window, chrome, browser object and site; open() then
 * creates the control, sets its parameters and activates it, and show() applies the browser flags
 * and shows the window. WebBrowser getters read atomic flags directly, while its setters and Quit
 * hand work to PageHost through onGuiThread. The host pointer inside WebBrowser is the one state
 * the two share, and it is cleared by the host's destructor. registerServerLibrary is separate: it
 * loads a library and calls its registration entry point.
 */
#include "tools/pagehost/page_host.h"

#include <dlfcn.h>

#include <QApplication>
#include <QLineEdit>
#include <QMenuBar>
#include <QStatusBar>
#include <QToolBar>
#include <QVBoxLayout>
#include <cstdio>

namespace nvr {

namespace {

// Always prints eight zero-padded hex digits, so 16 bytes hold "0x", the digits and the
// terminator.
std::string hex(HRESULT hr) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08X", static_cast<unsigned>(hr));
    return buf;
}

// Runs fn on the GUI thread: at once when called there, else queued; never waits.
template <class F>
void onGuiThread(F fn) {
    // Without an application there is no GUI thread to run on, so fn is dropped without running.
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;
    // AutoConnection runs fn directly when the caller is on the application's thread and queues it
    // otherwise, which is why callers never block.
    QMetaObject::invokeMethod(app, std::move(fn), Qt::AutoConnection);
}

}  // namespace

HRESULT registerServerLibrary(const std::string& path, bool unregister, std::string* error) {
    const char* entry = unregister ? "DllUnregisterServer" : "DllRegisterServer";
    // RTLD_NOW resolves every symbol at load time, so a library with unresolved symbols fails here
    // rather than partway through its entry point.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        if (error) {
            const char* e = dlerror();
            *error = "cannot load " + path + ": " + (e ? e : "unknown error");
        }
        // Three outcomes: CO_E_DLLNOTFOUND when loading fails, CO_E_ERRORINDLL when the entry
        // point is absent, otherwise whatever the entry point itself returns.
        return CO_E_DLLNOTFOUND;
    }
    // The library stays loaded: a server's code may still be referenced (type tables, objects).
    auto fn = reinterpret_cast<HRESULT (*)()>(dlsym(handle, entry));
    if (!fn) {
        if (error) *error = path + " has no entry point " + entry;
        return CO_E_ERRORINDLL;
    }
    HRESULT hr = fn();
    if (FAILED(hr) && error) *error = std::string(entry) + " in " + path + " failed: " + hex(hr);
    return hr;
}

// ---- WebBrowser ----

HRESULT WebBrowser::Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) {
    // Only the vtable methods below are served; any call made by DISPID is refused.
    return E_NOTIMPL;
}

// Lambdas already queued by setters or Quit read host_ when they run, so once it is null they do
// nothing.
void WebBrowser::detach() { host_ = nullptr; }

HRESULT WebBrowser::Quit() {
    // The ComPtr captured here keeps this object alive until the queued lambda runs, even when the
    // caller drops its last reference in the meantime.
    onGuiThread([self = ComPtr<WebBrowser>(this)] {
        if (PageHost* h = self->host_.load()) h->requestQuit();
    });
    return S_OK;
}

HRESULT WebBrowser::get_HWND(SHANDLE_PTR* pHWND) {
    if (!pHWND) return E_POINTER;
    PageHost* h = host_.load();
    *pHWND = h ? static_cast<SHANDLE_PTR>(h->hwnd()) : 0;
    return h ? S_OK : E_FAIL;
}

HRESULT WebBrowser::get_LocationURL(BSTR* url) {
    if (!url) return E_POINTER;
    PageHost* h = host_.load();
    *url = bstrFromUtf8(h ? h->pageUrl() : std::string());
    return S_OK;
}

HRESULT WebBrowser::getFlag(const std::atomic<bool>& flag, VARIANT_BOOL* value) const {
    if (!value) return E_POINTER;
    *value = flag ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

HRESULT WebBrowser::setFlag(std::atomic<bool>& flag, bool value) {
    // The flag is stored before anything is queued, so a getter on any thread sees the new value
    // at once, even while the widgets still show the old state.
    flag = value;
    onGuiThread([self = ComPtr<WebBrowser>(this)] {
        if (PageHost* h = self->host_.load()) h->applyChrome();
    });
    return S_OK;
}

HRESULT WebBrowser::get_FullScreen(VARIANT_BOOL* v) { return getFlag(fullScreen_, v); }
// Any nonzero value counts as true, which covers VARIANT_TRUE (-1) as well as 1.
HRESULT WebBrowser::put_FullScreen(VARIANT_BOOL v) { return setFlag(fullScreen_, v != 0); }
HRESULT WebBrowser::get_AddressBar(VARIANT_BOOL* v) { return getFlag(addressBar_, v); }
HRESULT WebBrowser::put_AddressBar(VARIANT_BOOL v) { return setFlag(addressBar_, v != 0); }
HRESULT WebBrowser::get_MenuBar(VARIANT_BOOL* v) { return getFlag(menuBar_, v); }
HRESULT WebBrowser::put_MenuBar(VARIANT_BOOL v) { return setFlag(menuBar_, v != 0); }
HRESULT WebBrowser::get_StatusBar(VARIANT_BOOL* v) { return getFlag(statusBar_, v); }
HRESULT WebBrowser::put_StatusBar(VARIANT_BOOL v) { return setFlag(statusBar_, v != 0); }
HRESULT WebBrowser::get_ToolBar(int* v) {
    if (!v) return E_POINTER;
    *v = toolBar_ ? 1 : 0;
    return S_OK;
}
HRESULT WebBrowser::put_ToolBar(int v) { return setFlag(toolBar_, v != 0); }

// ---- PageHost ----

PageHost::PageHost(std::string pageUrl) : pageUrl_(std::move(pageUrl)) {
    WindowParams params;
    // Only a starting size; open() later resizes the window to fit the control and the chrome.
    params.rect = RECT{0, 0, 640, 480};
    params.title = "pagehost - " + pageUrl_;
    params.proc = [this](HWND h, UINT msg, WPARAM wp, LPARAM lp) -> LRESULT {
        // Returning 0 skips default processing, so the window is not destroyed here; the quit
        // handler decides what happens next.
        if (msg == WM_CLOSE) {  // the browser's close box quits, as the page's Quit does
            requestQuit();
            return 0;
        }
        return DefWindowProc(h, msg, wp, lp);
    };
    hwnd_ = createWindow(params);
    QWidget* window = windowWidget(hwnd_);
    // Without a widget there is no chrome and page_ stays null, which makes open() fail with
    // E_FAIL.
    if (window) {
        // The chrome fills the window with a background of its own over the window's back buffer.
        auto* outer = new QVBoxLayout(window);
        outer->setContentsMargins(0, 0, 0, 0);
        auto* top = new QWidget(window);
        // Without its own filled background, this widget would let the native window's back buffer
        // show through.
        top->setAutoFillBackground(true);
        outer->addWidget(top);
        auto* layout = new QVBoxLayout(top);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        menuBar_ = new QMenuBar(top);
        QMenu* file = menuBar_->addMenu("&File");
        file->addAction("&Close", [this] { requestQuit(); });
        toolBar_ = new QToolBar(top);
        toolBar_->addAction("Refresh");
        toolBar_->addAction("Stop");
        addressBar_ = new QLineEdit(QString::fromStdString(pageUrl_), top);
        addressBar_->setReadOnly(true);
        page_ = new QWidget(top);
        page_->setAutoFillBackground(true);
        statusBar_ = new QStatusBar(top);
        statusBar_->showMessage("Done");
        // setMenuBar keeps the menu bar above every widget that the layout holds.
        layout->setMenuBar(menuBar_);
        layout->addWidget(toolBar_);
        layout->addWidget(addressBar_);
        // Stretch 1 gives every spare pixel to the page area, so the bars keep their natural
        // heights.
        layout->addWidget(page_, 1);
        layout->addWidget(statusBar_);
    }
    // The browser holds a raw pointer to this host; the destructor detaches it before anything is
    // torn down.
    WebBrowser::create(browser_, this);
    ClientSite::create(site_, pageUrl_, ComPtr<IWebBrowser2>(browser_.get()));
    // Installed after construction, so the WM_CLOSE lambda and the Close menu action reach the
    // default unless setQuitHandler replaces it.
    quitHandler_ = [] { QCoreApplication::quit(); };
}

PageHost::~PageHost() {
    // Detaching first means browser calls already queued, or made while the control is closing, do
    // not reach a half-destroyed host.
    if (browser_) browser_->detach();
    // The control is closed before its window is destroyed, because its widget lives inside page_.
    control_.close();
    DestroyWindow(hwnd_);
}

QWidget* PageHost::window() const { return windowWidget(hwnd_); }

HRESULT PageHost::open(std::string_view progIdOrClsid,
                       const std::vector<std::pair<std::string, std::string>>& params, int width,
                       int height, std::string* failedParam) {
    if (!page_) return E_FAIL;
    HRESULT hr = control_.create(progIdOrClsid, site_.get());
    if (FAILED(hr)) return hr;
    // Parameters are applied in order and the first refusal stops the loop; earlier ones stay set.
    // With {"Value","65280"},{"Oops","1"}, Value is set and then Oops fails, so *failedParam is
    // "Oops".
    for (const auto& [name, value] : params) {
        hr = control_.setProperty(name, value);
        if (FAILED(hr)) {
            if (failedParam) *failedParam = name;
            return hr;
        }
    }
    // The minimum size stops the layout from squeezing the page area below the control; adjustSize
    // then grows the top window to hold the chrome plus the page.
    page_->setMinimumSize(width, height);
    hr = control_.activate(page_, RECT{0, 0, width, height});
    if (FAILED(hr)) return hr;
    if (QWidget* top = window()) top->adjustSize();
    return S_OK;
}

void PageHost::show() {
    if (QWidget* top = window()) {
        // Flags are applied before showing, so the first frame already has the right bars and
        // full-screen state.
        applyChrome();
        top->show();
    }
}

QImage PageHost::grab() {
    QWidget* top = window();
    if (!top) return {};
    // Pending events, including queued browser setters and layout or paint updates, are handled
    // first so the image matches the current state.
    QCoreApplication::processEvents();
    return top->grab().toImage();
}

void PageHost::applyChrome() {
    // Full screen hides all bars whatever their flags: a menuBar_ flag of true with fullScreen_
    // true still leaves the menu bar hidden.
    const bool full = browser_->fullScreen_;
    if (menuBar_) menuBar_->setVisible(browser_->menuBar_ && !full);
    if (toolBar_) toolBar_->setVisible(browser_->toolBar_ && !full);
    if (addressBar_) addressBar_->setVisible(browser_->addressBar_ && !full);
    if (statusBar_) statusBar_->setVisible(browser_->statusBar_ && !full);
    QWidget* top = window();
    if (!top) return;
    // The window is switched only when its state differs from the flag, so a repeated call leaves
    // it alone.
    if (full && !top->isFullScreen()) {
        top->showFullScreen();
    } else if (!full && top->isFullScreen()) {
        top->showNormal();
    }
}

void PageHost::requestQuit() {
    // The flag is set before the handler runs, so the handler can already read quitRequested().
    quitRequested_ = true;
    if (quitHandler_) quitHandler_();
}

}  // namespace nvr
