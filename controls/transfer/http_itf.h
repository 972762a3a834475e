// The HTTP transfer control's published interfaces, for its hosts (the playback form's download
// dialog, tests): identities, the dual interface Ihttp and the DISPIDs of _IhttpEvents.
#pragma once

#include "platform/com/com.h"

inline constexpr CLSID CLSID_http = nvr::guid("{0F86CACC-346B-49B7-9FDD-CAC1594109AA}");
inline constexpr GUID LIBID_webfetch2 = nvr::guid("{CC38897E-ACFC-4FE4-85DF-EC34592527F0}");
inline constexpr IID DIID__IhttpEvents = nvr::guid("{1F40DF26-21BF-4191-9E86-2654DFECA38F}");

// DISPIDs: 1 OpenURL, 2 Stop, 3 hUserResponse, 4 DownloadURLtoFile, 5 StatusCode, 6 AddPostHeader.
struct Ihttp : IDispatch {
    NVR_COM_INTERFACE(IDispatch, "{05B44826-75BB-44F5-8395-B3BD17599956}")
    // Starts a text-mode transfer (the body arrives as OnData); S_OK when started, S_FALSE when
    // busy or not started. verb: 0 GET, 1 POST, 2 HEAD.
    virtual HRESULT OpenURL(BSTR url, BSTR username, BSTR password, BSTR AdditionalRequestHeader,
                            LONG verb) = 0;
    // Ends the running transfer and returns after its OnDisconnected(0); S_OK.
    virtual HRESULT Stop() = 0;
    // The value of the response header named index, or "" (always a new string).
    virtual HRESULT get_hUserResponse(BSTR index, BSTR* pVal) = 0;
    // Starts a file-mode transfer into filename (OnGetPercent per chunk).
    virtual HRESULT DownloadURLtoFile(BSTR url, BSTR username, BSTR password,
                                      BSTR AdditionalRequestHeader, BSTR filename, LONG verb) = 0;
    virtual HRESULT get_StatusCode(LONG* pVal) = 0;
    // Builds the one multipart/form-data field that the next request sends as its body.
    virtual HRESULT AddPostHeader(BSTR Name, BSTR value) = 0;
};
inline constexpr IID IID_Ihttp = Ihttp::iid;

// _IhttpEvents DISPIDs.
enum : DISPID {
    DISPID_OnData = 1,  // UI1* ptr (by reference, into the receive buffer), I4 size
    DISPID_OnSpindleInternetStatus = 2,  // I4 status, on the HTTP layer's thread
    DISPID_OnError = 3,                  // I4 code: 1 session, 20480 file, else a file-mode status
    DISPID_OnReceivedHeader = 4,         // BSTR raw headers of a status-200 response
    DISPID_OnDisconnected = 5,           // I4 exit code: 0 closed, 1 status unreadable
    DISPID_OnGetPercent = 6,             // R8 value, I4 downloaded, I4 total (declared UI4)
};
