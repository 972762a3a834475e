// The configdesk in-process server: the setup form wrapped as a control (TConfigDeskImpl), its
// type library ConfigDeskProj1 and its registration, safe for scripting and for initialising.

#include "forms/setup/configdesk_form.h"
#include "forms/setup/configdesk_itf.h"
#include "platform/com/server.h"
#include "platform/forms/standard_form_properties.h"

namespace {

// Each function-local static is built once, on first call, which the language makes thread-safe.
// The dispatch ids passed to standardFormMembers include standard negative ones next to the form's
// own, all typed against VT_DISPATCH.
const nvr::TypeInfo& iconfigDeskInfo() {
    static const nvr::TypeInfo info{
        TKIND_INTERFACE,
        "IConfigDesk",
        IID_IConfigDesk,
        "Dispatch interface for configdesk Control",
        TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION | TYPEFLAG_FDISPATCHABLE,
        nvr::forms::standardFormMembers<IConfigDesk>(
            {1, 2, 3, 4, 5, -518, -501, -512, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, -514},
            VT_DISPATCH),
        {}};
    return info;
}

// The dispinterface lists nine events. Key in OnKeyPress is in/out so a sink can change it;
// OnRefresh is declared with an HRESULT result.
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
    // The coclass can be created and is a control. IConfigDesk is its default incoming interface
    // and the events interface its default source.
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
    // The library lists the interface, the events and the coclass, all built from the same statics
    // the class table uses.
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
        // Each form event is forwarded to fireEvent with its dispatch id, and the lambdas hold
        // this.
        form.OnActivate = [this](nvr::forms::TObject*) { fireEvent(DISPID_ConfigDesk_OnActivate); };
        form.OnClick = [this](nvr::forms::TObject*) { fireEvent(DISPID_ConfigDesk_OnClick); };
        form.OnDblClick = [this](nvr::forms::TObject*) { fireEvent(DISPID_ConfigDesk_OnDblClick); };
        form.OnDeactivate = [this](nvr::forms::TObject*) {
            fireEvent(DISPID_ConfigDesk_OnDeactivate);
        };
        form.OnPaint = [this](nvr::forms::TObject*) { fireEvent(DISPID_ConfigDesk_OnPaint); };
        // The key is copied into an int16_t to match Key's VT_I2 and passed by pointer. A sink may
        // change it, and the result is written back into the form's key.
        form.OnKeyPress = [this](nvr::forms::TObject*, short& key) {
            int16_t value = key;
            fireEvent(DISPID_ConfigDesk_OnKeyPress, &value);
            key = value;
        };
        // The stored standard property values are applied to the form after the handlers are in
        // place.
        props_.apply(form);
    }

    // The font object is not carried; the other standard properties are
    // StandardFormPropertiesImpl's.
    HRESULT get_Font(IDispatch** v) override {
        // A null out pointer gets E_POINTER before anything is written; otherwise it is set to
        // null so the caller never reads an unset value.
        if (!v) return E_POINTER;
        *v = nullptr;
        return E_NOTIMPL;
    }
    HRESULT put_Font(IDispatch*) override { return E_NOTIMPL; }

    static nvr::forms::StandardFormProperties::Defaults standardPropertyDefaults() {
        // The form starts with an empty caption, key preview on and double buffering off.
        return {.caption = "", .keyPreview = true, .doubleBuffered = false};
    }
};

const nvr::ServerInfo& configDeskServer() {
    // The one class entry carries the ProgID "ConfigDeskProj1.configdesk", the factory
    // createInstance<> and the safe-for-scripting and safe-for-initialising categories. These
    // categories match the ObjectSafetyImpl flags on the class.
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
