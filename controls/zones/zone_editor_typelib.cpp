/*
 * Builds the zone_editor type library as statically held records: two dual interfaces with their
 * members, two member-less event interfaces, and two coclasses pointing at them. Each getter
 * creates its record once, on first call, as a function-local static and returns a reference valid
 * for the rest of the program. Coclasses and the library reach other records by calling their
 * getters, so a record exists before anything takes its address.
 */
#include "controls/zones/zone_editor_typelib.h"

namespace zone_editor {

namespace {
// Set on both interfaces so they can be called through the vtable or through IDispatch.
constexpr WORD kDualFlags = TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION | TYPEFLAG_FDISPATCHABLE;
// The OLE stock DISPIDs for BackColor and BackStyle.
constexpr DISPID kDispidBackColor = -501;
constexpr DISPID kDispidBackStyle = -502;
}  // namespace

const nvr::TypeInfo& imotionsetupInfo() {
    using nvr::dispatchTo;
    // A put and a get on the same DISPID and name make one read-write property; HWND has only a
    // get, so it is read-only. Each entry is bound to its interface member by dispatchTo.
    static const nvr::TypeInfo info{
        TKIND_INTERFACE,
        "Imotionsetup",
        IID_Imotionsetup,
        "Imotionsetup 介面",
        kDualFlags,
        {
            nvr::propertyPut(kDispidBackColor, "BackColor", VT_UI4,
                             dispatchTo<&Imotionsetup::put_BackColor>),
            nvr::propertyGet(kDispidBackColor, "BackColor", VT_UI4,
                             dispatchTo<&Imotionsetup::get_BackColor>),
            nvr::propertyPut(kDispidBackStyle, "BackStyle", VT_I4,
                             dispatchTo<&Imotionsetup::put_BackStyle>),
            nvr::propertyGet(kDispidBackStyle, "BackStyle", VT_I4,
                             dispatchTo<&Imotionsetup::get_BackStyle>),
            nvr::propertyGet(DISPID_HWND, "HWND", VT_I4, dispatchTo<&Imotionsetup::get_HWND>),
            nvr::method(1, "SetMode", {{"mode", VT_I4}}, dispatchTo<&Imotionsetup::SetMode>,
                        "方法 SetMode"),
            nvr::propertyGet(2, "xflags", VT_BSTR, dispatchTo<&Imotionsetup::get_xflags>,
                             "屬性 xflags"),
            nvr::propertyPut(2, "xflags", VT_BSTR, dispatchTo<&Imotionsetup::put_xflags>,
                             "屬性 xflags"),
            nvr::method(3, "SetCord", {{"left", VT_I4}, {"top", VT_I4}},
                        dispatchTo<&Imotionsetup::SetCord>, "方法 SetCord"),
            nvr::method(4, "SetAllFlag", {{"Flag", VT_I4}}, dispatchTo<&Imotionsetup::SetAllFlag>,
                        "方法 SetAllFlag"),
            nvr::method(5, "SetPicture", {{"hdc", VT_I4}}, dispatchTo<&Imotionsetup::SetPicture>,
                        "method SetPicture"),
        },
        {}};
    return info;
}

// No members and flags 0: it exists so the coclass can name a default source interface.
const nvr::TypeInfo& motionsetupEventsInfo() {
    static const nvr::TypeInfo info{TKIND_DISPATCH,
                                    "_ImotionsetupEvents",
                                    DIID__ImotionsetupEvents,
                                    "_ImotionsetupEvents 介面",
                                    0,
                                    {},
                                    {}};
    return info;
}

// Creatable and marked as a control; the first implemented type is the default interface, the
// second, flagged source, the default event interface.
const nvr::TypeInfo& motionsetupCoClass() {
    static const nvr::TypeInfo info{
        TKIND_COCLASS,
        "motionsetup",
        CLSID_motionsetup,
        "motionsetup Class",
        TYPEFLAG_FCANCREATE | TYPEFLAG_FCONTROL,
        {},
        {{&imotionsetupInfo(), IMPLTYPEFLAG_FDEFAULT},
         {&motionsetupEventsInfo(), IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE}}};
    return info;
}

// Same pattern for the schedule editor: SetMode on DISPID 1, weekhours a read-write BSTR property
// on DISPID 2, no stock properties.
const nvr::TypeInfo& irecordmodesetupInfo() {
    using nvr::dispatchTo;
    static const nvr::TypeInfo info{
        TKIND_INTERFACE,
        "Irecordmodesetup",
        IID_Irecordmodesetup,
        "Irecordmodesetup 介面",
        kDualFlags,
        {
            nvr::method(1, "SetMode", {{"mode", VT_I4}}, dispatchTo<&Irecordmodesetup::SetMode>),
            nvr::propertyGet(2, "weekhours", VT_BSTR, dispatchTo<&Irecordmodesetup::get_weekhours>,
                             "屬性 weekhours"),
            nvr::propertyPut(2, "weekhours", VT_BSTR, dispatchTo<&Irecordmodesetup::put_weekhours>,
                             "屬性 weekhours"),
        },
        {}};
    return info;
}

// Member-less, like the motion editor's event interface.
const nvr::TypeInfo& recordmodesetupEventsInfo() {
    static const nvr::TypeInfo info{TKIND_DISPATCH,
                                    "_IrecordmodesetupEvents",
                                    DIID__IrecordmodesetupEvents,
                                    "_IrecordmodesetupEvents 介面",
                                    0,
                                    {},
                                    {}};
    return info;
}

const nvr::TypeInfo& recordmodesetupCoClass() {
    static const nvr::TypeInfo info{
        TKIND_COCLASS,
        "recordmodesetup",
        CLSID_recordmodesetup,
        "recordmodesetup Class",
        TYPEFLAG_FCANCREATE | TYPEFLAG_FCONTROL,
        {},
        {{&irecordmodesetupInfo(), IMPLTYPEFLAG_FDEFAULT},
         {&recordmodesetupEventsInfo(), IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE}}};
    return info;
}

// Lists all six records, each interface ahead of the coclass that references it; fetching them
// through their getters builds everything the library holds.
const nvr::TypeLibInfo& typeLib() {
    static const nvr::TypeLibInfo lib{
        "zone_editor",
        LIBID_zone_editor,
        1,
        0,
        0,
        "zone_editor 1.0 型別程式庫",
        {&imotionsetupInfo(), &motionsetupEventsInfo(), &motionsetupCoClass(),
         &irecordmodesetupInfo(), &recordmodesetupEventsInfo(), &recordmodesetupCoClass()}};
    return lib;
}

}  // namespace zone_editor
