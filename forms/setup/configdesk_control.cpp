// The configdesk in-process server: the setup form wrapped as a control (TConfigDeskImpl), its
// type library ConfigDeskProj1 and its registration, safe for scripting and for initialising.

#include "forms/setup/configdesk_form.h"
#include "forms/setup/configdesk_itf.h"
#include "platform/com/server.h"
#include "platform/forms/standard_form_properties.h"

namespace {

using nvr::dispatchTo;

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
                            nvr::forms::StandardFormPropertiesImpl<
                                TConfigDeskImpl, nvr::DispatchImpl<IConfigDesk, &iconfigDeskInfo>>,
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
        props_.apply(form);
    }

    // The font object is not carried; the other standard properties are
    // StandardFormPropertiesImpl's.
    HRESULT get_Font(IDispatch** v) override {
        if (!v) return E_POINTER;
        *v = nullptr;
        return E_NOTIMPL;
    }
    HRESULT put_Font(IDispatch*) override { return E_NOTIMPL; }

    static nvr::forms::StandardFormProperties::Defaults standardPropertyDefaults() {
        return {.caption = "", .keyPreview = true, .doubleBuffered = false};
    }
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
