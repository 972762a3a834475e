/*
 * Describes the infolink type library as static tables: the dual IRemoteInfo interface with its
 * DISPIDs and parameter lists, the _IRemoteInfoEvents dispinterface with its one event, the
 * coclass joining them, and the library listing all three. Each table is a function-local static
 * built on its getter's first call. The coclass and the library take the other tables' addresses
 * by calling their getters, so those statics already exist when they are referenced. Every
 * IRemoteInfo member is bound with dispatchTo, except GetLog, which goes through a hand-written
 * thunk for its byte-pointer parameter.
 */
#include "controls/link/remote_info_typelib.h"

#include <array>

namespace infolink {

namespace {

// GetLog through IDispatch: the caller passes one byte by reference, never a record of
// kLogRecordSize bytes, so the control is handed that byte followed by zeros and never reads
// past what was passed.
HRESULT getLogThunk(void* itf, const nvr::MemberInfo& member, VARIANT** args, VARIANT* result) {
    // The slots below index args[0] to args[2] against member.params[0] to [2], so a member whose
    // declared parameter list is not exactly three long is refused before any argument is touched.
    if (member.params.size() != 3) return DISP_E_BADPARAMCOUNT;
    nvr::detail::ArgSlot<BYTE*> record;
    nvr::detail::ArgSlot<BSTR> language;
    nvr::detail::ArgSlot<BSTR*> log;
    // The slots are prepared in parameter order. The first one that fails skips the rest, and its
    // HRESULT is returned before GetLog runs, so no out value is finished.
    HRESULT hr = record.prepare(args[0], &member.params[0]);
    if (SUCCEEDED(hr)) hr = language.prepare(args[1], &member.params[1]);
    if (SUCCEEDED(hr)) hr = log.prepare(args[2], &member.params[2]);
    if (FAILED(hr)) return hr;
    // The array is value-initialised, so every byte after the first is zero. For example, a
    // caller's byte 0x05 reaches the control as 05 followed by 127 zero bytes (kLogRecordSize is
    // 128).
    std::array<BYTE, kLogRecordSize> block{};
    block[0] = *record.get();
    // Only the copy is handed over. Afterwards its first byte is written back through the
    // by-reference slot whatever GetLog returned, so the caller sees any change to that byte even
    // on failure.
    hr = static_cast<IRemoteInfo*>(itf)->GetLog(block.data(), language.get(), log.get());
    *record.get() = block[0];
    // The three slots are finished only on success; a failed call returns its HRESULT with the out
    // values left as prepared.
    if (SUCCEEDED(hr)) {
        record.finish(result, &member.params[0]);
        language.finish(result, &member.params[1]);
        log.finish(result, &member.params[2]);
    }
    return hr;
}

}  // namespace

// The entries follow IRemoteInfo's slot order: DISPID_HWND for the HWND property, then DISPIDs 1
// to 26 in sequence. Parameters marked nvr::out are the BSTR or LONG pointers the member writes.
const nvr::TypeInfo& iremoteInfoInfo() {
    using nvr::dispatchTo;
    using I = IRemoteInfo;
    // Built once, on the first call; every later call returns the same object, whose address the
    // coclass and library keep.
    static const nvr::TypeInfo info{
        TKIND_INTERFACE,
        "IRemoteInfo",
        IID_IRemoteInfo,
        "IRemoteInfo Interface",
        TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION | TYPEFLAG_FDISPATCHABLE,
        {
            nvr::propertyGet(DISPID_HWND, "HWND", VT_I4, dispatchTo<&I::get_HWND>),
            nvr::method(
                1, "ConnectTo",
                {{"Host", VT_BSTR}, {"Port", VT_I4}, {"Username", VT_BSTR}, {"Password", VT_BSTR}},
                dispatchTo<&I::ConnectTo>),
            nvr::method(2, "UpdateInfo", {}, dispatchTo<&I::UpdateInfo>),
            nvr::method(3, "GetCameraName", {{"Camera", VT_I4}, nvr::out("pName", VT_BSTR)},
                        dispatchTo<&I::GetCameraName>),
            nvr::method(4, "GetAvailableDateCount", {{"Camera", VT_I4}, nvr::out("pCount", VT_I4)},
                        dispatchTo<&I::GetAvailableDateCount>),
            nvr::method(5, "GetAvailableDate",
                        {{"Camera", VT_I4},
                         {"DateIndex", VT_I4},
                         nvr::out("pYear", VT_I4),
                         nvr::out("pMonth", VT_I4),
                         nvr::out("pDay", VT_I4)},
                        dispatchTo<&I::GetAvailableDate>),
            nvr::method(6, "GetAvailableTimeCount",
                        {{"Camera", VT_I4}, {"DateIndex", VT_I4}, nvr::out("pCount", VT_I4)},
                        dispatchTo<&I::GetAvailableTimeCount>),
            nvr::method(7, "GetAvailableTime",
                        {{"Camera", VT_I4},
                         {"DateIndex", VT_I4},
                         {"TimeIndex", VT_I4},
                         nvr::out("pHour", VT_I4),
                         nvr::out("pMinute", VT_I4),
                         nvr::out("pDaylight", VT_BSTR)},
                        dispatchTo<&I::GetAvailableTime>),
            nvr::propertyGet(8, "DvrProduct", VT_BSTR, dispatchTo<&I::get_DvrProduct>),
            nvr::propertyGet(9, "DvrVersion", VT_BSTR, dispatchTo<&I::get_DvrVersion>),
            nvr::propertyGet(10, "DvrChannel", VT_I4, dispatchTo<&I::get_DvrChannel>),
            nvr::propertyGet(11, "DvrUptime", VT_R8, dispatchTo<&I::get_DvrUptime>),
            nvr::propertyGet(12, "UserType", VT_I4, dispatchTo<&I::get_UserType>),
            nvr::propertyGet(13, "MonitorOption", VT_I4, dispatchTo<&I::get_MonitorOption>),
            nvr::propertyGet(14, "SetupOption", VT_I4, dispatchTo<&I::get_SetupOption>),
            nvr::propertyGet(15, "LastUpdateStatus", VT_I4, dispatchTo<&I::get_LastUpdateStatus>),
            nvr::method(16, "GetInfo", {{"type", VT_I4}}, dispatchTo<&I::GetInfo>),
            nvr::method(17, "GetInfoEx", {{"blocking", VT_I4}, {"type", VT_I4}},
                        dispatchTo<&I::GetInfoEx>),
            nvr::method(18, "GetInformationValue", {{"item", VT_BSTR}, nvr::out("value", VT_BSTR)},
                        dispatchTo<&I::GetInformationValue>),
            nvr::propertyGet(19, "DvrAudioChannel", VT_I4, dispatchTo<&I::get_DvrAudioChannel>),
            nvr::method(20, "GetDIDOPairCount", {nvr::out("pCount", VT_I4)},
                        dispatchTo<&I::GetDIDOPairCount>),
            nvr::method(21, "GetDIDOPair",
                        {{"no", VT_I4}, nvr::out("pDI", VT_BSTR), nvr::out("pDO", VT_BSTR)},
                        dispatchTo<&I::GetDIDOPair>),
            nvr::method(
                22, "GetLog",
                {nvr::out("log_record", VT_UI1), {"language", VT_BSTR}, nvr::out("log", VT_BSTR)},
                nvr::DispatchBinding{&getLogThunk, 3}),
            nvr::method(23, "GetAvailableMinute",
                        {{"Camera", VT_I4},
                         {"DateIndex", VT_I4},
                         {"TimeIndex", VT_I4},
                         nvr::out("Minutes", VT_BSTR)},
                        dispatchTo<&I::GetAvailableMinute>),
            nvr::method(24, "ResetInfo", {}, dispatchTo<&I::ResetInfo>),
            nvr::method(25, "GetRecordMin",
                        {{"year", VT_I4}, {"month", VT_I4}, {"day", VT_I4}, {"hour", VT_I4}},
                        dispatchTo<&I::GetRecordMin>),
            nvr::method(26, "GetRecordHour", {{"year", VT_I4}, {"month", VT_I4}, {"day", VT_I4}},
                        dispatchTo<&I::GetRecordHour>),
        },
        {}};
    return info;
}

// The event source hosts connect to: one event, OnStatusInfo, carrying an I4 status code that
// holds an UpdateStatus value.
const nvr::TypeInfo& remoteInfoEventsInfo() {
    static const nvr::TypeInfo info{
        TKIND_DISPATCH,
        "_IRemoteInfoEvents",
        DIID__IRemoteInfoEvents,
        "_IRemoteInfoEvents Interface",
        0,
        {nvr::event(DISPID_OnStatusInfo, "OnStatusInfo", {{"statusCode", VT_I4}})},
        {}};
    return info;
}

// IRemoteInfo is the default interface and _IRemoteInfoEvents the default source, which is where a
// host connects its OnStatusInfo sink. The flags mark the class as creatable and as a control.
const nvr::TypeInfo& remoteInfoCoClass() {
    static const nvr::TypeInfo info{
        TKIND_COCLASS,
        "RemoteInfo",
        CLSID_RemoteInfo,
        "RemoteInfo Class",
        TYPEFLAG_FCANCREATE | TYPEFLAG_FCONTROL,
        {},
        {{&iremoteInfoInfo(), IMPLTYPEFLAG_FDEFAULT},
         {&remoteInfoEventsInfo(), IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE}}};
    return info;
}

// Lists the three type infos in the order interface, events, coclass. Each one is obtained through
// its getter, so all of them are built before the library is.
const nvr::TypeLibInfo& typeLib() {
    static const nvr::TypeLibInfo lib{
        "infolink",
        LIBID_infolink,
        1,
        3,
        0x409,
        "DVR infolink",
        {&iremoteInfoInfo(), &remoteInfoEventsInfo(), &remoteInfoCoClass()}};
    return lib;
}

}  // namespace infolink
