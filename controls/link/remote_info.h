// The information control's published interfaces, for its hosts (the remote playback and setup
// forms, tests): identities, the dual interface IRemoteInfo in slot order, the DISPID of its event
// OnStatusInfo, the UpdateStatus codes the event carries and the InfoType query kinds.
#pragma once

#include <cstddef>

#include "platform/com/com.h"

inline constexpr CLSID CLSID_RemoteInfo = nvr::guid("{1B8B4868-C4BB-4FD6-B815-F650BD823CD9}");
inline constexpr GUID LIBID_infolink = nvr::guid("{D4779AF4-E1F2-4A69-9333-F2D4880F394B}");
inline constexpr IID DIID__IRemoteInfoEvents = nvr::guid("{99EFBA8B-3B7E-4054-8E90-AF2FFD77DC8F}");

// Strings are BSTRs; an [out] string is a new BSTR the caller frees, left untouched on failure.
struct IRemoteInfo : IDispatch {
    NVR_COM_INTERFACE(IDispatch, "{EDC2647C-52A7-4702-8565-3DFB468C7CFB}")
    virtual HRESULT get_HWND(LONG* pHWND) = 0;
    virtual HRESULT ConnectTo(BSTR Host, LONG Port, BSTR Username, BSTR Password) = 0;
    virtual HRESULT UpdateInfo() = 0;
    virtual HRESULT GetCameraName(LONG Camera, BSTR* pName) = 0;
    virtual HRESULT GetAvailableDateCount(LONG Camera, LONG* pCount) = 0;
    virtual HRESULT GetAvailableDate(LONG Camera, LONG DateIndex, LONG* pYear, LONG* pMonth,
                                     LONG* pDay) = 0;
    virtual HRESULT GetAvailableTimeCount(LONG Camera, LONG DateIndex, LONG* pCount) = 0;
    virtual HRESULT GetAvailableTime(LONG Camera, LONG DateIndex, LONG TimeIndex, LONG* pHour,
                                     LONG* pMinute, BSTR* pDaylight) = 0;
    virtual HRESULT get_DvrProduct(BSTR* pName) = 0;
    virtual HRESULT get_DvrVersion(BSTR* pVersion) = 0;
    virtual HRESULT get_DvrChannel(LONG* pCount) = 0;
    virtual HRESULT get_DvrUptime(double* pUptime) = 0;
    virtual HRESULT get_UserType(LONG* pType) = 0;
    virtual HRESULT get_MonitorOption(LONG* pOption) = 0;
    virtual HRESULT get_SetupOption(LONG* pOption) = 0;
    virtual HRESULT get_LastUpdateStatus(LONG* pStatusCode) = 0;
    virtual HRESULT GetInfo(LONG type) = 0;
    virtual HRESULT GetInfoEx(LONG blocking, LONG type) = 0;
    virtual HRESULT GetInformationValue(BSTR item, BSTR* value) = 0;
    virtual HRESULT get_DvrAudioChannel(LONG* pCount) = 0;
    virtual HRESULT GetDIDOPairCount(LONG* pCount) = 0;
    virtual HRESULT GetDIDOPair(LONG no, BSTR* pDI, BSTR* pDO) = 0;
    // log_record: kLogRecordSize readable bytes, sent as they are.
    virtual HRESULT GetLog(BYTE* log_record, BSTR language, BSTR* log) = 0;
    virtual HRESULT GetAvailableMinute(LONG Camera, LONG DateIndex, LONG TimeIndex,
                                       BSTR* Minutes) = 0;
    virtual HRESULT ResetInfo() = 0;
    virtual HRESULT GetRecordMin(LONG year, LONG month, LONG day, LONG hour) = 0;
    virtual HRESULT GetRecordHour(LONG year, LONG month, LONG day) = 0;
};
inline constexpr IID IID_IRemoteInfo = IRemoteInfo::iid;

inline constexpr size_t kLogRecordSize = 128;

// _IRemoteInfoEvents: OnStatusInfo(statusCode), an UpdateStatus value.
enum : DISPID { DISPID_OnStatusInfo = 1 };

enum UpdateStatus : LONG {
    UpdateMinutesMissing = 1,
    UpdateLogBadRequest = 400,
    UpdateAllDone = 0x1000,
    UpdateCamerasDone = 0x1001,
    UpdateDatesDone = 0x1002,
    UpdateHoursDone = 0x1003,
    UpdateMinutesDone = 0x1004,
    UpdateProductDone = 0x1005,
    UpdateBusy = 0x2000,
    UpdateConnectFailed = 0x2001,
    UpdateUnauthorized = 0x2002,
    UpdateBadReply = 0x2003,
    UpdateLogDone = 0x2200,
    UpdateLogBusy = 0x2201,
    UpdateIdle = 0xFFFF,
};

enum InfoType : LONG {
    InfoProduct = 0,
    InfoCameras = 1,
    InfoDates = 2,
    InfoHours = 3,
    InfoMinutes = 4,
};
