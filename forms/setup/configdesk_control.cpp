// The configdesk in-process server: the setup form wrapped as a control (TConfigDeskImpl), its
// type library ConfigDeskProj1 and its registration, safe for scripting and for initialising.
#include <QColor>
#include <QPalette>
#include <QWidget>
#include <atomic>
#include <mutex>

#include "forms/setup/configdesk_form.h"
#include "forms/setup/configdesk_itf.h"
#include "platform/com/server.h"
#include "platform/forms/control_properties.h"

namespace {

using nvr::dispatchTo;
using nvr::forms::answer;
using nvr::forms::store;

const nvr::TypeInfo& iconfigDeskInfo() {
    static const nvr::TypeInfo info{
        TKIND_INTERFACE,
        "IConfigDesk",
        IID_IConfigDesk,
        "Dispatch interface for configdesk Control",
        TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION | TYPEFLAG_FDISPATCHABLE,
        {
            nvr::propertyGet(1, "Visible", VT_BOOL, dispatchTo<&IConfigDesk::get_Visible>),
            nvr::propertyPut(1, "Visible", VT_BOOL, dispatchTo<&IConfigDesk::put_Visible>),
            nvr::propertyGet(2, "AutoScroll", VT_BOOL, dispatchTo<&IConfigDesk::get_AutoScroll>),
            nvr::propertyPut(2, "AutoScroll", VT_BOOL, dispatchTo<&IConfigDesk::put_AutoScroll>),
            nvr::propertyGet(3, "AutoSize", VT_BOOL, dispatchTo<&IConfigDesk::get_AutoSize>),
            nvr::propertyPut(3, "AutoSize", VT_BOOL, dispatchTo<&IConfigDesk::put_AutoSize>),
            nvr::propertyGet(4, "AxBorderStyle", VT_I4,
                             dispatchTo<&IConfigDesk::get_AxBorderStyle>),
            nvr::propertyPut(4, "AxBorderStyle", VT_I4,
                             dispatchTo<&IConfigDesk::put_AxBorderStyle>),
            nvr::propertyGet(5, "BorderWidth", VT_I4, dispatchTo<&IConfigDesk::get_BorderWidth>),
            nvr::propertyPut(5, "BorderWidth", VT_I4, dispatchTo<&IConfigDesk::put_BorderWidth>),
            nvr::propertyGet(-518, "Caption", VT_BSTR, dispatchTo<&IConfigDesk::get_Caption>),
            nvr::propertyPut(-518, "Caption", VT_BSTR, dispatchTo<&IConfigDesk::put_Caption>),
            nvr::propertyGet(-501, "Color", VT_I4, dispatchTo<&IConfigDesk::get_Color>),
            nvr::propertyPut(-501, "Color", VT_I4, dispatchTo<&IConfigDesk::put_Color>),
            nvr::propertyGet(-512, "Font", VT_DISPATCH, dispatchTo<&IConfigDesk::get_Font>),
            nvr::propertyPut(-512, "Font", VT_DISPATCH, dispatchTo<&IConfigDesk::put_Font>),
            nvr::propertyGet(6, "KeyPreview", VT_BOOL, dispatchTo<&IConfigDesk::get_KeyPreview>),
            nvr::propertyPut(6, "KeyPreview", VT_BOOL, dispatchTo<&IConfigDesk::put_KeyPreview>),
            nvr::propertyGet(7, "PixelsPerInch", VT_I4,
                             dispatchTo<&IConfigDesk::get_PixelsPerInch>),
            nvr::propertyPut(7, "PixelsPerInch", VT_I4,
                             dispatchTo<&IConfigDesk::put_PixelsPerInch>),
            nvr::propertyGet(8, "PrintScale", VT_I4, dispatchTo<&IConfigDesk::get_PrintScale>),
            nvr::propertyPut(8, "PrintScale", VT_I4, dispatchTo<&IConfigDesk::put_PrintScale>),
            nvr::propertyGet(9, "Scaled", VT_BOOL, dispatchTo<&IConfigDesk::get_Scaled>),
            nvr::propertyPut(9, "Scaled", VT_BOOL, dispatchTo<&IConfigDesk::put_Scaled>),
            nvr::propertyGet(10, "Active", VT_BOOL, dispatchTo<&IConfigDesk::get_Active>),
            nvr::propertyGet(11, "DropTarget", VT_BOOL, dispatchTo<&IConfigDesk::get_DropTarget>),
            nvr::propertyPut(11, "DropTarget", VT_BOOL, dispatchTo<&IConfigDesk::put_DropTarget>),
            nvr::propertyGet(12, "HelpFile", VT_BSTR, dispatchTo<&IConfigDesk::get_HelpFile>),
            nvr::propertyPut(12, "HelpFile", VT_BSTR, dispatchTo<&IConfigDesk::put_HelpFile>),
            nvr::propertyGet(13, "DoubleBuffered", VT_BOOL,
                             dispatchTo<&IConfigDesk::get_DoubleBuffered>),
            nvr::propertyPut(13, "DoubleBuffered", VT_BOOL,
                             dispatchTo<&IConfigDesk::put_DoubleBuffered>),
            nvr::propertyGet(14, "AlignDisabled", VT_BOOL,
                             dispatchTo<&IConfigDesk::get_AlignDisabled>),
            nvr::propertyGet(15, "VisibleDockClientCount", VT_I4,
                             dispatchTo<&IConfigDesk::get_VisibleDockClientCount>),
            nvr::propertyGet(-514, "Enabled", VT_BOOL, dispatchTo<&IConfigDesk::get_Enabled>),
            nvr::propertyPut(-514, "Enabled", VT_BOOL, dispatchTo<&IConfigDesk::put_Enabled>),
        },
        {}};
    return info;
}

const nvr::TypeInfo& configDeskEventsInfo() {
    static const nvr::TypeInfo info{
        TKIND_DISPATCH,
        "IConfigDeskEvents",
        DIID_IConfigDeskEvents,
        "Events interface for configdesk Control",
        0,
        {
            nvr::event(DISPID_ConfigDesk_OnActivate, "OnActivate", {}, VT_VOID),
            nvr::event(DISPID_ConfigDesk_OnClick, "OnClick", {}, VT_VOID),
            nvr::event(DISPID_ConfigDesk_OnCreate, "OnCreate", {}, VT_VOID),
            nvr::event(DISPID_ConfigDesk_OnRefresh, "OnRefresh", {}, VT_HRESULT),
            nvr::event(DISPID_ConfigDesk_OnDblClick, "OnDblClick", {}, VT_VOID),
            nvr::event(DISPID_ConfigDesk_OnDestroy, "OnDestroy", {}, VT_VOID),
            nvr::event(DISPID_ConfigDesk_OnDeactivate, "OnDeactivate", {}, VT_VOID),
            nvr::event(DISPID_ConfigDesk_OnKeyPress, "OnKeyPress",
                       {nvr::ParamInfo{"Key", VT_I2, PARAMFLAG_FIN | PARAMFLAG_FOUT}}, VT_VOID),
            nvr::event(DISPID_ConfigDesk_OnPaint, "OnPaint", {}, VT_VOID),
        },
        {}};
    return info;
}

const nvr::TypeInfo& configDeskCoClass() {
    static const nvr::TypeInfo info{
        TKIND_COCLASS,
        "configdesk",
        CLSID_configdesk,
        "configdesk Control",
        TYPEFLAG_FCANCREATE | TYPEFLAG_FCONTROL,
        {},
        {{&iconfigDeskInfo(), IMPLTYPEFLAG_FDEFAULT},
         {&configDeskEventsInfo(), IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE}}};
    return info;
}

const nvr::TypeLibInfo& configDeskTypeLib() {
    static const nvr::TypeLibInfo lib{
        "ConfigDeskProj1",
        LIBID_ConfigDeskProj1,
        1,
        0,
        0,
        "ConfigDeskProj1 Library",
        {&iconfigDeskInfo(), &configDeskEventsInfo(), &configDeskCoClass()}};
    return lib;
}

// The control: the form's properties through IConfigDesk, the form's events raised to the host.
class TConfigDeskImpl
    : public nvr::ComObject<TConfigDeskImpl, nvr::ProvideClassInfo2Impl<&configDeskCoClass>,
                            nvr::DispatchImpl<IConfigDesk, &iconfigDeskInfo>,
                            nvr::forms::ActiveFormImpl<TConfigDeskImpl, configdesk::TConfigDesk>,
                            nvr::ObjectSafetyImpl<INTERFACESAFE_FOR_UNTRUSTED_CALLER |
                                                  INTERFACESAFE_FOR_UNTRUSTED_DATA>,
                            nvr::ConnectionPointContainerImpl<DIID_IConfigDeskEvents>> {
public:
    void formCreated(configdesk::TConfigDesk& form) {
        form.OnActivate = [this](nvr::forms::TObject*) { fireEvent(DISPID_ConfigDesk_OnActivate); };
        form.OnClick = [this](nvr::forms::TObject*) { fireEvent(DISPID_ConfigDesk_OnClick); };
        form.OnDblClick = [this](nvr::forms::TObject*) { fireEvent(DISPID_ConfigDesk_OnDblClick); };
        form.OnDeactivate = [this](nvr::forms::TObject*) {
            fireEvent(DISPID_ConfigDesk_OnDeactivate);
        };
        form.OnPaint = [this](nvr::forms::TObject*) { fireEvent(DISPID_ConfigDesk_OnPaint); };
        form.OnKeyPress = [this](nvr::forms::TObject*, short& key) {
            int16_t value = key;
            fireEvent(DISPID_ConfigDesk_OnKeyPress, &value);
            key = value;
        };
        applyStoredProperties(form);
    }

    HRESULT get_Visible(VARIANT_BOOL* v) override {
        return answer(v, form() ? form()->isVisible() : visible_.load());
    }
    HRESULT put_Visible(VARIANT_BOOL v) override {
        visible_ = v != 0;
        if (auto* f = form()) f->setVisible(v != 0);
        return S_OK;
    }
    HRESULT get_AutoScroll(VARIANT_BOOL* v) override { return answer(v, autoScroll_.load()); }
    HRESULT put_AutoScroll(VARIANT_BOOL v) override { return store(autoScroll_, v != 0); }
    HRESULT get_AutoSize(VARIANT_BOOL* v) override { return answer(v, autoSize_.load()); }
    HRESULT put_AutoSize(VARIANT_BOOL v) override { return store(autoSize_, v != 0); }
    HRESULT get_AxBorderStyle(LONG* v) override { return answer(v, borderStyle_.load()); }
    HRESULT put_AxBorderStyle(LONG v) override {
        if (v < afbNone || v > afbRaised) return E_INVALIDARG;
        return store(borderStyle_, v);
    }
    HRESULT get_BorderWidth(LONG* v) override { return answer(v, borderWidth_.load()); }
    HRESULT put_BorderWidth(LONG v) override { return store(borderWidth_, v); }
    HRESULT get_Caption(BSTR* v) override {
        if (!v) return E_POINTER;
        std::lock_guard g(mutex_);
        *v = nvr::bstrFromUtf8(caption_);
        return S_OK;
    }
    HRESULT put_Caption(BSTR v) override {
        {
            std::lock_guard g(mutex_);
            caption_ = nvr::Bstr(v).utf8();
        }
        if (auto* f = form()) f->SetCaption(nvr::Bstr(v).utf8());
        return S_OK;
    }
    HRESULT get_Color(LONG* v) override { return answer(v, color_.load()); }
    HRESULT put_Color(LONG v) override {
        color_ = v;
        if (auto* f = form()) applyColor(*f);
        return S_OK;
    }
    HRESULT get_Font(IDispatch** v) override {
        if (!v) return E_POINTER;
        *v = nullptr;
        return E_NOTIMPL;
    }
    HRESULT put_Font(IDispatch*) override { return E_NOTIMPL; }
    HRESULT get_KeyPreview(VARIANT_BOOL* v) override { return answer(v, keyPreview_.load()); }
    HRESULT put_KeyPreview(VARIANT_BOOL v) override { return store(keyPreview_, v != 0); }
    HRESULT get_PixelsPerInch(LONG* v) override { return answer(v, pixelsPerInch_.load()); }
    HRESULT put_PixelsPerInch(LONG v) override { return store(pixelsPerInch_, v); }
    HRESULT get_PrintScale(LONG* v) override { return answer(v, printScale_.load()); }
    HRESULT put_PrintScale(LONG v) override {
        if (v < poNone || v > poPrintToFit) return E_INVALIDARG;
        return store(printScale_, v);
    }
    HRESULT get_Scaled(VARIANT_BOOL* v) override { return answer(v, scaled_.load()); }
    HRESULT put_Scaled(VARIANT_BOOL v) override { return store(scaled_, v != 0); }
    HRESULT get_Active(VARIANT_BOOL* v) override {
        auto* f = form();
        return answer(v, f && f->isActiveWindow());
    }
    HRESULT get_DropTarget(VARIANT_BOOL* v) override { return answer(v, dropTarget_.load()); }
    HRESULT put_DropTarget(VARIANT_BOOL v) override { return store(dropTarget_, v != 0); }
    HRESULT get_HelpFile(BSTR* v) override {
        if (!v) return E_POINTER;
        std::lock_guard g(mutex_);
        *v = nvr::bstrFromUtf8(helpFile_);
        return S_OK;
    }
    HRESULT put_HelpFile(BSTR v) override {
        std::lock_guard g(mutex_);
        helpFile_ = nvr::Bstr(v).utf8();
        return S_OK;
    }
    HRESULT get_DoubleBuffered(VARIANT_BOOL* v) override {
        return answer(v, doubleBuffered_.load());
    }
    HRESULT put_DoubleBuffered(VARIANT_BOOL v) override { return store(doubleBuffered_, v != 0); }
    HRESULT get_AlignDisabled(VARIANT_BOOL* v) override { return answer(v, false); }
    HRESULT get_VisibleDockClientCount(LONG* v) override { return answer(v, LONG{0}); }
    HRESULT get_Enabled(VARIANT_BOOL* v) override {
        auto* f = form();
        return answer(v, f ? f->isEnabled() : enabled_.load());
    }
    HRESULT put_Enabled(VARIANT_BOOL v) override {
        enabled_ = v != 0;
        if (auto* f = form()) f->setEnabled(v != 0);
        return S_OK;
    }

private:
    void applyColor(configdesk::TConfigDesk& form) {
        const LONG bgr = color_;
        if (bgr < 0) return;  // a system colour: the form keeps its own
        QPalette palette = form.palette();
        palette.setColor(QPalette::Window,
                         QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF));
        form.setPalette(palette);
    }
    void applyStoredProperties(configdesk::TConfigDesk& form) {
        std::string caption;
        {
            std::lock_guard g(mutex_);
            caption = caption_;
        }
        if (!caption.empty()) form.SetCaption(caption);
        applyColor(form);
        form.setEnabled(enabled_);
    }

    std::mutex mutex_;
    std::string caption_;
    std::string helpFile_;
    std::atomic<bool> visible_{true}, autoScroll_{false}, autoSize_{false}, keyPreview_{true},
        scaled_{true}, dropTarget_{false}, doubleBuffered_{false}, enabled_{true};
    std::atomic<LONG> borderStyle_{afbNone}, borderWidth_{0}, color_{static_cast<LONG>(0x8000000F)},
        pixelsPerInch_{96}, printScale_{poProportional};
};

const nvr::ServerInfo& configDeskServer() {
    static const nvr::ServerInfo info{
        &configDeskTypeLib(),
        {nvr::ClassEntry{&configDeskCoClass(),
                         "ConfigDeskProj1.configdesk",
                         "",
                         "configdesk Control",
                         "",
                         &TConfigDeskImpl::createInstance<>,
                         {nvr::CATID_SafeForScripting, nvr::CATID_SafeForInitializing}}},
    };
    return info;
}

}  // namespace

NVR_COM_SERVER(configDeskServer)
