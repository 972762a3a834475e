/*
 * Describes the setuplink type library for automation hosts: the dual interface IVovuraDadiv with
 * each member's DISPID, parameter names and VARIANT types and the IVovuraDadiv member that a
 * dispatch by that DISPID reaches, the event dispinterface with its two events, the coclass that
 * joins them, and the library that lists all three. Each function builds its description once in a
 * function-local static and returns a reference to it. The coclass and the library therefore hold
 * pointers to the same objects the other functions return, and no call order is needed.
 */
#include "controls/link/vovura_dadiv_typelib.h"

namespace setuplink {

// Each entry pairs a DISPID with dispatchTo of one IVovuraDadiv member, so its parameter list
// describes that member's arguments in order: VT_BSTR for each BSTR, VT_I4 for each LONG and an
// out entry for each pointer. DISPIDs group by tens (1 to 3 connection and transfer, 10 cameras,
// 20 inputs, outputs and devices, 30 network and time, 40 users, 50 alarms, 60 status), and hosts
// that bind by DISPID depend on these numbers staying put.
const nvr::TypeInfo& ivovuraDadivInfo() {
    using nvr::dispatchTo;
    using I = IVovuraDadiv;
    // C++ initializes this static once, on the first call, even when callers run on several
    // threads; FDUAL offers the members through both the vtable and IDispatch, and FOLEAUTOMATION
    // holds their types to automation types such as BSTR and I4.
    static const nvr::TypeInfo info{
        TKIND_INTERFACE,
        "IVovuraDadiv",
        IID_IVovuraDadiv,
        "VovuraDadiv Interface",
        TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION | TYPEFLAG_FDISPATCHABLE,
        {
            nvr::propertyGet(DISPID_HWND, "HWND", VT_I4, dispatchTo<&I::get_HWND>),
            nvr::method(
                1, "ConnectTo",
                {{"Host", VT_BSTR}, {"Port", VT_I4}, {"Username", VT_BSTR}, {"Password", VT_BSTR}},
                dispatchTo<&I::ConnectTo>),
            nvr::method(2, "Load", {}, dispatchTo<&I::Load>),
            nvr::method(3, "Save", {}, dispatchTo<&I::Save>),
            nvr::method(10, "GetCameras", {{"attr", VT_BSTR}, nvr::out("pVal", VT_BSTR)},
                        dispatchTo<&I::GetCameras>),
            nvr::method(11, "GetCam", {{"no", VT_I4}, {"attr", VT_BSTR}, nvr::out("pVal", VT_BSTR)},
                        dispatchTo<&I::GetCam>),
            nvr::method(12, "SetCam", {{"no", VT_I4}, {"attr", VT_BSTR}, {"value", VT_BSTR}},
                        dispatchTo<&I::SetCam>),
            nvr::method(20, "GetDIDO", {nvr::out("pDI", VT_I4), nvr::out("pDO", VT_I4)},
                        dispatchTo<&I::GetDIDO>),
            nvr::method(21, "SetDIDO", {{"DI", VT_I4}, {"DO", VT_I4}}, dispatchTo<&I::SetDIDO>),
            nvr::method(22, "GetDI", {{"no", VT_I4}, {"attr", VT_BSTR}, nvr::out("pVal", VT_BSTR)},
                        dispatchTo<&I::GetDI>),
            nvr::method(23, "SetDI", {{"no", VT_I4}, {"attr", VT_BSTR}, {"value", VT_BSTR}},
                        dispatchTo<&I::SetDI>),
            nvr::method(24, "GetDO", {{"no", VT_I4}, {"attr", VT_BSTR}, nvr::out("pVal", VT_BSTR)},
                        dispatchTo<&I::GetDO>),
            nvr::method(25, "SetDO", {{"no", VT_I4}, {"attr", VT_BSTR}, {"value", VT_BSTR}},
                        dispatchTo<&I::SetDO>),
            nvr::method(
                26, "GetDeviceInfo",
                {{"type", VT_BSTR}, {"no", VT_I4}, {"attr", VT_BSTR}, nvr::out("pVal", VT_BSTR)},
                dispatchTo<&I::GetDeviceInfo>),
            nvr::method(27, "SetDeviceInfo",
                        {{"type", VT_BSTR}, {"no", VT_I4}, {"attr", VT_BSTR}, {"value", VT_BSTR}},
                        dispatchTo<&I::SetDeviceInfo>),
            nvr::method(30, "GetNetworkService",
                        {{"type", VT_BSTR}, {"attr", VT_BSTR}, nvr::out("pVal", VT_BSTR)},
                        dispatchTo<&I::GetNetworkService>),
            nvr::method(31, "SetNetworkService",
                        {{"type", VT_BSTR}, {"attr", VT_BSTR}, {"value", VT_BSTR}},
                        dispatchTo<&I::SetNetworkService>),
            nvr::method(32, "GetTimeInfo",
                        {{"type", VT_BSTR}, {"attr", VT_BSTR}, nvr::out("pVal", VT_BSTR)},
                        dispatchTo<&I::GetTimeInfo>),
            nvr::method(33, "GetNetworkInterface",
                        {{"type", VT_BSTR}, {"attr", VT_BSTR}, nvr::out("pVal", VT_BSTR)},
                        dispatchTo<&I::GetNetworkInterface>),
            nvr::method(40, "AddUser",
                        {{"name", VT_BSTR},
                         {"passwd", VT_BSTR},
                         {"type", VT_I4},
                         {"DialIn", VT_I4},
                         {"Playback", VT_I4},
                         {"Expire", VT_I4},
                         {"Day", VT_I4},
                         {"RemoteMonitor", VT_BSTR},
                         {"RemotePlayback", VT_BSTR},
                         {"RemotePTZ", VT_BSTR},
                         {"RemoteControl", VT_I4}},
                        dispatchTo<&I::AddUser>),
            nvr::method(41, "GetUserCount", {nvr::out("pCount", VT_I4)},
                        dispatchTo<&I::GetUserCount>),
            nvr::method(42, "GetUser",
                        {{"name", VT_BSTR}, {"attr", VT_BSTR}, nvr::out("pVal", VT_BSTR)},
                        dispatchTo<&I::GetUser>),
            nvr::method(43, "GetUserByIndex",
                        {{"no", VT_I4}, {"attr", VT_BSTR}, nvr::out("pVal", VT_BSTR)},
                        dispatchTo<&I::GetUserByIndex>),
            nvr::method(44, "SetUser", {{"name", VT_BSTR}, {"attr", VT_BSTR}, {"value", VT_BSTR}},
                        dispatchTo<&I::SetUser>),
            nvr::method(45, "DeleteUser", {{"name", VT_BSTR}}, dispatchTo<&I::DeleteUser>),
            nvr::method(46, "ClearUsers", {}, dispatchTo<&I::ClearUsers>),
            nvr::method(50, "GetAlarm",
                        {{"type", VT_BSTR}, {"attr", VT_BSTR}, nvr::out("pVal", VT_BSTR)},
                        dispatchTo<&I::GetAlarm>),
            nvr::method(51, "SetAlarm", {{"type", VT_BSTR}, {"attr", VT_BSTR}, {"value", VT_BSTR}},
                        dispatchTo<&I::SetAlarm>),
            nvr::method(52, "AddAlarmNotice", {nvr::out("pIndex", VT_I4)},
                        dispatchTo<&I::AddAlarmNotice>),
            nvr::method(53, "GetAlarmNoticeCount", {nvr::out("pCount", VT_I4)},
                        dispatchTo<&I::GetAlarmNoticeCount>),
            nvr::method(54, "GetAlarmNotice",
                        {{"index", VT_I4}, {"attr", VT_BSTR}, nvr::out("pVal", VT_BSTR)},
                        dispatchTo<&I::GetAlarmNotice>),
            nvr::method(55, "SetAlarmNotice",
                        {{"index", VT_I4}, {"attr", VT_BSTR}, {"value", VT_BSTR}},
                        dispatchTo<&I::SetAlarmNotice>),
            nvr::method(56, "DeleteAlarmNotice", {{"index", VT_I4}},
                        dispatchTo<&I::DeleteAlarmNotice>),
            nvr::method(57, "ClearAlarmNotice", {}, dispatchTo<&I::ClearAlarmNotice>),
            nvr::propertyGet(60, "LastTransferStatus", VT_I4,
                             dispatchTo<&I::get_LastTransferStatus>),
        },
        {}};
    // The reference stays valid until the program ends.
    return info;
}

// TKIND_DISPATCH with no flags makes a pure dispinterface with no vtable part, so a sink receives
// each event, with its one VT_I4 statusCode, through IDispatch::Invoke.
const nvr::TypeInfo& vovuraDadivEventsInfo() {
    static const nvr::TypeInfo info{
        TKIND_DISPATCH,
        "_IVovuraDadivEvents",
        DIID__IVovuraDadivEvents,
        "_IVovuraDadivEvents Interface",
        0,
        {
            nvr::event(DISPID_OnLoadConfig, "OnLoadConfig", {{"statusCode", VT_I4}}),
            nvr::event(DISPID_OnSaveConfig, "OnSaveConfig", {{"statusCode", VT_I4}}),
        },
        {}};
    return info;
}

// FCANCREATE lets the coclass be created from its CLSID and FCONTROL marks it a control; of its
// two implemented types, IVovuraDadiv is the default incoming interface, and _IVovuraDadivEvents,
// also flagged FSOURCE, is the default outgoing one that hosts connect their event sinks to.
const nvr::TypeInfo& vovuraDadivCoClass() {
    static const nvr::TypeInfo info{
        TKIND_COCLASS,
        "VovuraDadiv",
        CLSID_VovuraDadiv,
        "VovuraDadiv Class",
        TYPEFLAG_FCANCREATE | TYPEFLAG_FCONTROL,
        {},
        {{&ivovuraDadivInfo(), IMPLTYPEFLAG_FDEFAULT},
         {&vovuraDadivEventsInfo(), IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE}}};
    return info;
}

// Version 1.3 under locale 0x409 (US English), listing the interface, the event interface and the
// coclass; the first call builds any of the three descriptions not built yet.
const nvr::TypeLibInfo& typeLib() {
    static const nvr::TypeLibInfo lib{
        "setuplink",
        LIBID_setuplink,
        1,
        3,
        0x409,
        "DVR setuplink",
        {&ivovuraDadivInfo(), &vovuraDadivEventsInfo(), &vovuraDadivCoClass()}};
    return lib;
}

}  // namespace setuplink
