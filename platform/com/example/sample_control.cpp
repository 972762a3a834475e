// The example in-process server: one window-only control class, Csample, written the way every
// control of the suite is (see ../README.md). Its window fills itself with the colour in Value.
#include "platform/com/example/sample_control.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWidget>
#include <atomic>
#include <mutex>

namespace {

// ---- 1. The type library: interfaces, members, DISPIDs, parameter types, help strings ----

const nvr::TypeInfo& isampleInfo() {
    using nvr::dispatchTo;
    // The dual interface's type information, built once as a function-local static, lists each
    // member with its DISPID, name, parameter types and dispatch target. DispatchImpl reads this
    // table to route IDispatch calls to Isample's vtable methods. A property's get and put share
    // one DISPID: Caption is 2, Value is 3 and Scale is 8.
    static const nvr::TypeInfo info{
        TKIND_INTERFACE,
        "Isample",
        IID_Isample,
        "Isample Interface",
        TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION | TYPEFLAG_FDISPATCHABLE,
        {
            nvr::method(1, "Add", {{"a", VT_I4}, {"b", VT_I4}, nvr::retval("sum", VT_I4)},
                        dispatchTo<&Isample::Add>),
            nvr::propertyGet(2, "Caption", VT_BSTR, dispatchTo<&Isample::get_Caption>),
            nvr::propertyPut(2, "Caption", VT_BSTR, dispatchTo<&Isample::put_Caption>),
            nvr::propertyGet(3, "Value", VT_I4, dispatchTo<&Isample::get_Value>),
            nvr::propertyPut(3, "Value", VT_I4, dispatchTo<&Isample::put_Value>),
            nvr::method(4, "Raise", {{"count", VT_I4}}, dispatchTo<&Isample::Raise>),
            nvr::propertyGet(5, "PageAddress", VT_BSTR, dispatchTo<&Isample::get_PageAddress>),
            nvr::method(6, "BrowserMode", {{"full", VT_I4}}, dispatchTo<&Isample::BrowserMode>),
            nvr::method(7, "Query", {{"seed", VT_I4}, nvr::retval("answer", VT_I4)},
                        dispatchTo<&Isample::Query>),
            nvr::propertyGet(8, "Scale", VT_R8, dispatchTo<&Isample::get_Scale>),
            nvr::propertyPut(8, "Scale", VT_R8, dispatchTo<&Isample::put_Scale>),
        },
        {}};
    return info;
}

// The outgoing event interface is dispatch-only and has no vtable targets. The numbers passed to
// fireEvent in Csample are these DISPIDs, so they must stay in step with this table.
const nvr::TypeInfo& sampleEventsInfo() {
    static const nvr::TypeInfo info{
        TKIND_DISPATCH,
        "_IsampleEvents",
        DIID__IsampleEvents,
        "_IsampleEvents Interface",
        0,
        {
            nvr::event(1, "OnValue", {{"value", VT_I4}}),
            nvr::event(2, "OnText", {{"text", VT_BSTR}}),
            nvr::event(3, "OnQuery",
                       {nvr::ParamInfo{"answer", VT_I4, PARAMFLAG_FIN | PARAMFLAG_FOUT}}),
            nvr::event(4, "OnClick", {}, VT_VOID),
        },
        {}};
    return info;
}

// The coclass points at the two interface entries: Isample is the default incoming interface, and
// _IsampleEvents is the default source. IProvideClassInfo2 answers from this, so a host can find
// the event interface without knowing its DIID.
const nvr::TypeInfo& sampleCoClass() {
    static const nvr::TypeInfo info{
        TKIND_COCLASS,
        "sample",
        CLSID_sample,
        "sample Class",
        TYPEFLAG_FCANCREATE | TYPEFLAG_FCONTROL,
        {},
        {{&isampleInfo(), IMPLTYPEFLAG_FDEFAULT},
         {&sampleEventsInfo(), IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE}}};
    return info;
}

const nvr::TypeLibInfo& sampleTypeLib() {
    // Every type reachable from the coclass is listed here, so registration can describe the whole
    // library from this one object.
    static const nvr::TypeLibInfo lib{"nvrsample",
                                      LIBID_nvrsample,
                                      1,
                                      0,
                                      0,
                                      "nvrsample 1.0 Type Library",
                                      {&isampleInfo(), &sampleEventsInfo(), &sampleCoClass()}};
    return lib;
}

// ---- 2. The class: its interface list in QueryInterface order, then its members ----

class Csample;

// Window-only control surface. It paints the owner's Value and reports left clicks to the owner.
// owner_ is a raw, non-owning pointer, so the window must be destroyed before its Csample.
class SampleWindow : public QWidget {
public:
    SampleWindow(QWidget* parent, Csample* owner) : QWidget(parent), owner_(owner) {}

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;

private:
    Csample* owner_;
};

// The base order is the QueryInterface order. DispatchImpl serves IDispatch from isampleInfo, and
// the connection-point container exposes the _IsampleEvents source.
class Csample : public nvr::ComObject<Csample, nvr::ProvideClassInfo2Impl<&sampleCoClass>,
                                      nvr::DispatchImpl<Isample, &isampleInfo>,
                                      nvr::OleControlImpl<Csample>, nvr::ObjectSafetyImpl<>,
                                      nvr::ConnectionPointContainerImpl<DIID__IsampleEvents>> {
public:
    HRESULT Add(LONG a, LONG b, LONG* sum) override {
        if (!sum) return E_POINTER;
        *sum = a + b;
        return S_OK;
    }
    HRESULT get_Caption(BSTR* pVal) override {
        if (!pVal) return E_POINTER;
        // mutex_ guards only caption_, since a BSTR copy cannot be made atomically.
        std::lock_guard g(mutex_);
        *pVal = caption_.copy();  // a returned string is a new copy the caller frees
        return S_OK;
    }
    HRESULT put_Caption(BSTR newVal) override {
        std::lock_guard g(mutex_);
        caption_ = nvr::Bstr(newVal);  // an input string stays the caller's: keep a copy
        return S_OK;
    }
    HRESULT get_Value(LONG* pVal) override {
        if (!pVal) return E_POINTER;
        *pVal = value_;
        return S_OK;
    }
    HRESULT put_Value(LONG newVal) override {
        value_ = newVal;
        // controlWidget is null before in-place activation; then the new value shows at the next
        // paint. Once the window exists, update() only schedules a repaint, which then reads
        // value_.
        if (QWidget* w = controlWidget()) w->update();
        return S_OK;
    }
    HRESULT Raise(LONG count) override {
        // Raise(3) fires OnValue with 1, 2 and 3 in turn, then OnText. A count of 0 or less fires
        // only OnText. The first failing fire stops the sequence and returns its error.
        for (LONG i = 1; i <= count; ++i) {
            HRESULT hr = fireEvent(1, i);
            if (FAILED(hr)) return hr;
        }
        nvr::Bstr text;
        {
            // The caption is copied under the lock and the event is fired outside it. A sink that
            // calls get_Caption or put_Caption back would otherwise deadlock on the non-recursive
            // std::mutex.
            std::lock_guard g(mutex_);
            text = caption_;
        }
        return fireEvent(2, text);  // the event's string stays ours for the event
    }
    HRESULT get_PageAddress(BSTR* pVal) override {
        if (!pVal) return E_POINTER;
        *pVal = nvr::bstrFromUtf8(nvr::pageAddress(clientSite().get()));
        return S_OK;
    }
    HRESULT BrowserMode(LONG full) override {
        nvr::ComPtr<IWebBrowser2> browser = nvr::webBrowser(clientSite().get());
        // S_FALSE reports that no browser could be reached through the client site; it is not an
        // error.
        if (!browser) return S_FALSE;
        SHANDLE_PTR hwnd = 0;
        browser->get_HWND(&hwnd);
        if (full) {
            browser->put_FullScreen(VARIANT_TRUE);
        } else {
            browser->put_FullScreen(VARIANT_FALSE);
            browser->put_AddressBar(FALSE);
            browser->put_MenuBar(FALSE);
            browser->put_StatusBar(FALSE);
            browser->put_ToolBar(FALSE);
        }
        return S_OK;
    }
    HRESULT Query(LONG seed, LONG* answer) override {
        if (!answer) return E_POINTER;
        // If seed is 5 and a sink sets its argument to 7, answer is 7. If no sink writes it,
        // answer stays 5. The fire's HRESULT does not affect the result.
        LONG value = seed;
        fireEvent(3, &value);  // by reference: sinks may change it
        *answer = value;
        return S_OK;
    }
    HRESULT get_Scale(DOUBLE* pVal) override {
        if (!pVal) return E_POINTER;
        *pVal = scale_;
        return S_OK;
    }
    HRESULT put_Scale(DOUBLE newVal) override {
        scale_ = newVal;
        return S_OK;
    }

    // OleControlImpl's hook: the control window, a child of the host's parent widget.
    QWidget* createControlWindow(QWidget* parent) { return new SampleWindow(parent, this); }
    // Destroying the window here means it never outlives the object whose raw pointer it holds.
    void FinalRelease() { destroyControlWindow(); }

    // Read by SampleWindow while painting. value_ is atomic, so this needs no mutex_.
    LONG value() const { return value_; }
    void clicked() { fireEvent(4); }

private:
    std::mutex mutex_;
    nvr::Bstr caption_{"sample"};
    // 0x808080 starts the window as mid grey.
    std::atomic<LONG> value_{0x808080};
    double scale_ = 1.0;
};

void SampleWindow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // OR-ing 0xFF000000 forces full alpha and discards Value's top byte. For example, 0x12808080
    // paints as opaque 0xFF808080 grey.
    p.fillRect(rect(), QColor::fromRgb(static_cast<QRgb>(owner_->value()) | 0xFF000000u));
}

void SampleWindow::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) owner_->clicked();
}

// ---- 3. The server: its classes, identities and registration, then the four entry points ----

const nvr::ServerInfo& sampleServer() {
    // One class entry gives the coclass, the versioned and version-independent ProgIDs, the
    // description and the factory. The type library is registered alongside it.
    static const nvr::ServerInfo info{
        &sampleTypeLib(),
        {nvr::ClassEntry{&sampleCoClass(), "nvrsample.sample.1", "nvrsample.sample",
                         "Csample Object", "", &Csample::createInstance<>}},
    };
    return info;
}

}  // namespace

NVR_COM_SERVER(sampleServer)
