/*
 * Builds the control's type information, each description once on first call as a function-local
 * static: the dual Ihttp interface, the _IhttpEvents source dispinterface, the coclass joining
 * them, and the library listing all three. Each Ihttp member is bound to its Ihttp method through
 * dispatchTo, so a call by DISPID reaches the same method as a vtable call. The coclass and
 * library hold the addresses of the other descriptions, which stay valid because each lives for
 * the rest of the process.
 */
#include "controls/transfer/http_typelib.h"

namespace webfetch2 {

const nvr::TypeInfo& ihttpInfo() {
    using nvr::dispatchTo;
    // The DISPIDs 1 to 6 must match those listed in http_itf.h. hUserResponse is a property get
    // that takes index and hands its BSTR back as the retval pVal.
    static const nvr::TypeInfo info{
        TKIND_INTERFACE,
        "Ihttp",
        IID_Ihttp,
        "Ihttp Interface",
        TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION | TYPEFLAG_FDISPATCHABLE,
        {
            nvr::method(1, "OpenURL",
                        {{"url", VT_BSTR},
                         {"username", VT_BSTR},
                         {"password", VT_BSTR},
                         {"AdditionalRequestHeader", VT_BSTR},
                         {"verb", VT_I4}},
                        dispatchTo<&Ihttp::OpenURL>),
            nvr::method(2, "Stop", {}, dispatchTo<&Ihttp::Stop>),
            nvr::MemberInfo{3,
                            "hUserResponse",
                            INVOKE_PROPERTYGET,
                            {nvr::ParamInfo{"index", VT_BSTR}, nvr::retval("pVal", VT_BSTR)},
                            VT_HRESULT,
                            "property hUserResponse",
                            dispatchTo<&Ihttp::get_hUserResponse>},
            nvr::method(4, "DownloadURLtoFile",
                        {{"url", VT_BSTR},
                         {"username", VT_BSTR},
                         {"password", VT_BSTR},
                         {"AdditionalRequestHeader", VT_BSTR},
                         {"filename", VT_BSTR},
                         {"verb", VT_I4}},
                        dispatchTo<&Ihttp::DownloadURLtoFile>),
            nvr::propertyGet(5, "StatusCode", VT_I4, dispatchTo<&Ihttp::get_StatusCode>),
            nvr::method(6, "AddPostHeader", {{"Name", VT_BSTR}, {"value", VT_BSTR}},
                        dispatchTo<&Ihttp::AddPostHeader>),
        },
        {}};
    // A reference to the static is returned: httpCoClass and typeLib keep its address.
    return info;
}

const nvr::TypeInfo& httpEventsInfo() {
    // OnData's ptr is in/out, so the byte is passed by reference into the receive buffer.
    // OnSpindleInternetStatus alone returns VT_VOID. OnGetPercent's total is declared VT_UI4,
    // while downloaded is VT_I4.
    static const nvr::TypeInfo info{
        TKIND_DISPATCH,
        "_IhttpEvents",
        DIID__IhttpEvents,
        "_IhttpEvents Interface",
        0,
        {
            nvr::event(
                DISPID_OnData, "OnData",
                {nvr::ParamInfo{"ptr", VT_UI1, PARAMFLAG_FIN | PARAMFLAG_FOUT}, {"size", VT_I4}},
                VT_HRESULT, "method OnData"),
            nvr::event(DISPID_OnSpindleInternetStatus, "OnSpindleInternetStatus",
                       {{"status", VT_I4}}, VT_VOID, "method OnSpindleInternetStatus"),
            nvr::event(DISPID_OnError, "OnError", {{"code", VT_I4}}, VT_HRESULT, "method OnError"),
            nvr::event(DISPID_OnReceivedHeader, "OnReceivedHeader", {{"header", VT_BSTR}},
                       VT_HRESULT, "method OnReceivedHeader"),
            nvr::event(DISPID_OnDisconnected, "OnDisconnected", {{"exitcode", VT_I4}}, VT_HRESULT,
                       "method OnDisconnected"),
            nvr::event(DISPID_OnGetPercent, "OnGetPercent",
                       {{"value", VT_R8}, {"downloaded", VT_I4}, {"totalfilesize", VT_UI4}},
                       VT_HRESULT, "method OnGetPercent"),
        },
        {}};
    return info;
}

const nvr::TypeInfo& httpCoClass() {
    // Both interfaces are defaults; the events interface is also flagged as the source, which the
    // control's connection point container for DIID__IhttpEvents serves.
    static const nvr::TypeInfo info{
        TKIND_COCLASS,
        "http",
        CLSID_http,
        "http Class",
        TYPEFLAG_FCANCREATE | TYPEFLAG_FCONTROL,
        {},
        {{&ihttpInfo(), IMPLTYPEFLAG_FDEFAULT},
         {&httpEventsInfo(), IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE}}};
    return info;
}

const nvr::TypeLibInfo& typeLib() {
    // The library lists all three descriptions, and each one is built here if it does not exist
    // yet.
    static const nvr::TypeLibInfo lib{"webfetch2",
                                      LIBID_webfetch2,
                                      1,
                                      0,
                                      0,
                                      "webfetch2 1.0 Type Library",
                                      {&ihttpInfo(), &httpEventsInfo(), &httpCoClass()}};
    return lib;
}

}  // namespace webfetch2
