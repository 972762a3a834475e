/*
 * Builds livewall's type description as function-local statics: the dual IRemoteMonitor interface
 * with a dispatch entry per method and property, the _IRemoteMonitorEvents source dispinterface,
 * the coclass naming both, and the library listing all three. Each is built on its first call and
 * kept for the life of the process. The coclass and library therefore hold pointers to the very
 * objects the other functions return, whichever function is called first.
 */
#include "controls/live/livewall_typelib.h"

namespace livewall {

namespace {

// Dual interface: callable through the vtable and through IDispatch, using automation-compatible
// types only.
constexpr WORD kDualFlags = TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION | TYPEFLAG_FDISPATCHABLE;

// Each help string is a fixed prefix followed by the member's name, one prefix for methods and one
// for properties.
std::string methodHelp(const char* name) { return std::string("方法 ") + name; }
std::string propertyHelp(const char* name) { return std::string("屬性 ") + name; }

}  // namespace

const nvr::TypeInfo& iremoteMonitorInfo() {
    using nvr::dispatchTo;
    // DISPIDs run from 1 to 14 besides HWND's. A property's get and put share one DISPID (host 9,
    // VideoQuality 13, NetworkBandwidth 14) and are told apart by invoke kind. PosCH is spelled
    // out as a MemberInfo because it is a property get that takes an argument, Pos, ahead of its
    // retval. Each dispatchTo entry sends an Invoke on that DISPID to the named IRemoteMonitor
    // method.
    static const nvr::TypeInfo info{
        TKIND_INTERFACE,
        "IRemoteMonitor",
        IID_IRemoteMonitor,
        "IRemoteMonitor 介面",
        kDualFlags,
        {
            nvr::propertyGet(DISPID_HWND, "HWND", VT_I4, dispatchTo<&IRemoteMonitor::get_HWND>,
                             propertyHelp("HWND")),
            nvr::method(1, "Stop", {}, dispatchTo<&IRemoteMonitor::Stop>, methodHelp("Stop")),
            nvr::method(2, "Play", {}, dispatchTo<&IRemoteMonitor::Play>, methodHelp("Play")),
            nvr::method(3, "GrabBuffer", {}, dispatchTo<&IRemoteMonitor::GrabBuffer>,
                        methodHelp("GrabBuffer")),
            nvr::method(4, "ChangeScreenMode", {{"mode", VT_I4}},
                        dispatchTo<&IRemoteMonitor::ChangeScreenMode>,
                        methodHelp("ChangScreenMode")),
            nvr::method(5, "SetPosCH", {{"Pos", VT_I4}, {"ch", VT_I4}},
                        dispatchTo<&IRemoteMonitor::SetPosCH>, methodHelp("SetPosCH")),
            nvr::MemberInfo{6,
                            "PosCH",
                            INVOKE_PROPERTYGET,
                            {{"Pos", VT_I4}, nvr::retval("pVal", VT_I4)},
                            VT_HRESULT,
                            propertyHelp("PosCH"),
                            dispatchTo<&IRemoteMonitor::get_PosCH>},
            nvr::method(7, "SetMonitorCH", {{"ch", VT_I4}, {"active", VT_I4}},
                        dispatchTo<&IRemoteMonitor::SetMonitorCH>, methodHelp("SetMonitorCH")),
            nvr::method(8, "DragMode", {{"mode", VT_I4}}, dispatchTo<&IRemoteMonitor::DragMode>,
                        methodHelp("DragMode")),
            nvr::propertyGet(9, "host", VT_BSTR, dispatchTo<&IRemoteMonitor::get_host>,
                             propertyHelp("host")),
            nvr::propertyPut(9, "host", VT_BSTR, dispatchTo<&IRemoteMonitor::put_host>,
                             propertyHelp("host")),
            nvr::method(10, "FatherFullscreen", {{"full", VT_I4}},
                        dispatchTo<&IRemoteMonitor::FatherFullscreen>,
                        methodHelp("FatherFullscreen")),
            nvr::method(11, "SetTotalchannels", {{"channels", VT_I4}},
                        dispatchTo<&IRemoteMonitor::SetTotalchannels>,
                        methodHelp("SetTotalchannels")),
            nvr::method(12, "NetworkSetup", {}, dispatchTo<&IRemoteMonitor::NetworkSetup>,
                        methodHelp("NetworkSetup")),
            nvr::propertyGet(13, "VideoQuality", VT_I4,
                             dispatchTo<&IRemoteMonitor::get_VideoQuality>,
                             propertyHelp("VideoQuality")),
            nvr::propertyPut(13, "VideoQuality", VT_I4,
                             dispatchTo<&IRemoteMonitor::put_VideoQuality>,
                             propertyHelp("VideoQuality")),
            nvr::propertyGet(14, "NetworkBandwidth", VT_I4,
                             dispatchTo<&IRemoteMonitor::get_NetworkBandwidth>,
                             propertyHelp("NetworkBandwidth")),
            nvr::propertyPut(14, "NetworkBandwidth", VT_I4,
                             dispatchTo<&IRemoteMonitor::put_NetworkBandwidth>,
                             propertyHelp("NetworkBandwidth")),
        },
        {}};
    return info;
}

const nvr::TypeInfo& remoteMonitorEventsInfo() {
    // A pure dispinterface (TKIND_DISPATCH, no type flags): the control calls its sinks' Invoke
    // with these DISPIDs, two long arguments for OnError, OnStatusInfo and OnExclusive, one
    // channel for the select and deselect events.
    static const nvr::TypeInfo info{
        TKIND_DISPATCH,
        "_IRemoteMonitorEvents",
        DIID__IRemoteMonitorEvents,
        "_IRemoteMonitorEvents 介面",
        0,
        {
            nvr::event(DISPID_OnError, "OnError", {{"errorCode", VT_I4}, {"ch", VT_I4}}, VT_HRESULT,
                       methodHelp("OnError")),
            nvr::event(DISPID_OnStatusInfo, "OnStatusInfo",
                       {{"Statuscode", VT_I4}, {"Param", VT_I4}}, VT_HRESULT,
                       methodHelp("OnStatusInfo")),
            nvr::event(DISPID_OnSelectChannel, "OnSelectChannel", {{"ch", VT_I4}}, VT_HRESULT,
                       methodHelp("OnSelectChannel")),
            nvr::event(DISPID_OnDeselectChannel, "OnDeselectChannel", {{"ch", VT_I4}}, VT_HRESULT,
                       methodHelp("OnDeselectChannel")),
            nvr::event(DISPID_OnExclusive, "OnExclusive", {{"ch", VT_I4}, {"mode", VT_I4}},
                       VT_HRESULT, methodHelp("OnExclusive")),
        },
        {}};
    return info;
}

const nvr::TypeInfo& remoteMonitorCoClass() {
    // FCANCREATE lets clients create the class and FCONTROL marks it as a control; IRemoteMonitor
    // is its default interface and the events interface its default source, the one containers
    // connect their sinks to.
    static const nvr::TypeInfo info{
        TKIND_COCLASS,
        "CRemoteMonitor",
        CLSID_RemoteMonitor,
        "RemoteMonitor Class",
        TYPEFLAG_FCANCREATE | TYPEFLAG_FCONTROL,
        {},
        {{&iremoteMonitorInfo(), IMPLTYPEFLAG_FDEFAULT},
         {&remoteMonitorEventsInfo(), IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE}}};
    return info;
}

const nvr::TypeLibInfo& typeLib() {
    // Lists the two interfaces and the coclass under LIBID_livewall, with its own help string.
    static const nvr::TypeLibInfo lib{
        "livewall",
        LIBID_livewall,
        1,
        0,
        0,
        "livewall 1.0 型別程式庫",
        {&iremoteMonitorInfo(), &remoteMonitorEventsInfo(), &remoteMonitorCoClass()}};
    return lib;
}

}  // namespace livewall
