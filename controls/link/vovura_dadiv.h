// The configuration control's published interfaces, for its hosts (the remote setup form,
// tests): identities, the dual interface IVovuraDadiv in slot order, the DISPIDs of its event
// interface _IVovuraDadivEvents and the TransferStatus codes that the events carry.
#pragma once

#include "platform/com/com.h"

// The coclass identity; the type library describes the control under it, and because the variable
// is constexpr, nvr::guid turns the braced text into the value at compile time.
inline constexpr CLSID CLSID_VovuraDadiv = nvr::guid("{DC759D2E-832E-46F4-AD1A-4DE6B3741238}");
// Identity of the setuplink type library, which typeLib pairs with version 1.3.
inline constexpr GUID LIBID_setuplink = nvr::guid("{19DACC56-3F55-4322-85E2-D8612430CB22}");
// The source dispinterface's identity; the coclass names _IVovuraDadivEvents under it as its
// default source of events.
inline constexpr IID DIID__IVovuraDadivEvents = nvr::guid("{76EE332A-687E-469C-9FF2-E85C038DC125}");

// Strings are BSTRs; an [out] string is a new BSTR the caller frees, left untouched on failure.
struct IVovuraDadiv : IDispatch {
    // The declaration order below is the vtable order that early-bound callers of this dual
    // interface use, so inserting or moving a method shifts every later slot; the macro supplies
    // the static iid that IID_IVovuraDadiv copies.
    NVR_COM_INTERFACE(IDispatch, "{B450FDD5-5E5D-45E1-A92C-B0948336D831}")
    virtual HRESULT get_HWND(LONG* pHWND) = 0;
    virtual HRESULT ConnectTo(BSTR Host, LONG Port, BSTR Username, BSTR Password) = 0;
    virtual HRESULT Load() = 0;
    virtual HRESULT Save() = 0;
    // The Get and Set methods reach a value by an attr name, plus a number, type or index where a
    // setting has several; a Get answers through a BSTR out parameter.
    virtual HRESULT GetCameras(BSTR attr, BSTR* pVal) = 0;
    virtual HRESULT GetCam(LONG no, BSTR attr, BSTR* pVal) = 0;
    virtual HRESULT SetCam(LONG no, BSTR attr, BSTR value) = 0;
    virtual HRESULT GetDIDO(LONG* pDI, LONG* pDO) = 0;
    virtual HRESULT SetDIDO(LONG DI, LONG DO) = 0;
    virtual HRESULT GetDI(LONG no, BSTR attr, BSTR* pVal) = 0;
    virtual HRESULT SetDI(LONG no, BSTR attr, BSTR value) = 0;
    virtual HRESULT GetDO(LONG no, BSTR attr, BSTR* pVal) = 0;
    virtual HRESULT SetDO(LONG no, BSTR attr, BSTR value) = 0;
    virtual HRESULT GetDeviceInfo(BSTR type, LONG no, BSTR attr, BSTR* pVal) = 0;
    virtual HRESULT SetDeviceInfo(BSTR type, LONG no, BSTR attr, BSTR value) = 0;
    virtual HRESULT GetNetworkService(BSTR type, BSTR attr, BSTR* pVal) = 0;
    virtual HRESULT SetNetworkService(BSTR type, BSTR attr, BSTR value) = 0;
    virtual HRESULT GetTimeInfo(BSTR type, BSTR attr, BSTR* pVal) = 0;
    virtual HRESULT GetNetworkInterface(BSTR type, BSTR attr, BSTR* pVal) = 0;
    // Eleven arguments, four BSTRs and seven LONGs in this order, which must match the parameter
    // list that the type library gives DISPID 40.
    virtual HRESULT AddUser(BSTR name, BSTR passwd, LONG type, LONG DialIn, LONG Playback,
                            LONG Expire, LONG Day, BSTR RemoteMonitor, BSTR RemotePlayback,
                            BSTR RemotePTZ, LONG RemoteControl) = 0;
    virtual HRESULT GetUserCount(LONG* pCount) = 0;
    virtual HRESULT GetUser(BSTR name, BSTR attr, BSTR* pVal) = 0;
    virtual HRESULT GetUserByIndex(LONG no, BSTR attr, BSTR* pVal) = 0;
    virtual HRESULT SetUser(BSTR name, BSTR attr, BSTR value) = 0;
    virtual HRESULT DeleteUser(BSTR name) = 0;
    virtual HRESULT ClearUsers() = 0;
    virtual HRESULT GetAlarm(BSTR type, BSTR attr, BSTR* pVal) = 0;
    virtual HRESULT SetAlarm(BSTR type, BSTR attr, BSTR value) = 0;
    virtual HRESULT AddAlarmNotice(LONG* pIndex) = 0;
    virtual HRESULT GetAlarmNoticeCount(LONG* pCount) = 0;
    virtual HRESULT GetAlarmNotice(LONG index, BSTR attr, BSTR* pVal) = 0;
    virtual HRESULT SetAlarmNotice(LONG index, BSTR attr, BSTR value) = 0;
    virtual HRESULT DeleteAlarmNotice(LONG index) = 0;
    virtual HRESULT ClearAlarmNotice() = 0;
    // Read-only property LastTransferStatus (DISPID 60), given as a LONG, the type that
    // TransferStatus is based on.
    virtual HRESULT get_LastTransferStatus(LONG* pStatusCode) = 0;
};
inline constexpr IID IID_IVovuraDadiv = IVovuraDadiv::iid;

// _IVovuraDadivEvents DISPIDs; each event carries one I4 statusCode, a TransferStatus value.
enum : DISPID {
    // The numbers the type library gives the events OnLoadConfig and OnSaveConfig.
    DISPID_OnLoadConfig = 1,
    DISPID_OnSaveConfig = 2,
};

// Based on LONG so that a value passes as the events' one VT_I4 argument; the done codes stand at
// 0x1000 and 0x1010, the rest at 0x2000 and up, grouped as 0x200x for busy, connection and
// authorization, 0x201x for load and 0x202x for save.
enum TransferStatus : LONG {
    // 0xFFFF is 65535, positive as a LONG, and lies outside both the 0x1000 and the 0x2000 groups.
    TransferIdle = 0xFFFF,
    TransferLoadDone = 0x1000,
    TransferSaveDone = 0x1010,
    TransferLoadBusy = 0x2000,
    TransferConnectFailed = 0x2001,
    TransferUnauthorized = 0x2002,
    TransferLoadFailed = 0x2010,
    TransferLoadDenied = 0x2011,
    TransferLoadDisabled = 0x2012,
    TransferSaveFailed = 0x2020,
    TransferSaveDenied = 0x2021,
    TransferSaveDisabled = 0x2022,
    TransferSaveRefused = 0x2023,
    TransferSaveWrongType = 0x2024,
    TransferSaveInSetup = 0x2025,
    TransferSaveNeedsReboot = 0x2026,
    TransferSaveChanged = 0x2027,
    TransferSaveNotMonitoring = 0x2028,
};
