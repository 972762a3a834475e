// CVovuraDadiv: the configuration control. It fetches the recorder's configuration documents
// over HTTP (Load), lets the host read and change their attributes through the accessors, and
// posts them back (Save). The recorder's API version, read from the product information first,
// chooses the layout: from 130 one all-configuration document, below it three documents (dvr,
// user, alarm) with their sections directly under the root.
//
// Contract
// - Apartment-threaded: every method runs on the host's thread. Load and Save block it for the
//   exchange (each request bounded by a 10 s send watchdog and the HTTP layer's time-outs) and
//   raise OnLoadConfig / OnSaveConfig with the final TransferStatus on that thread before they
//   return; no lock is held while an event runs.
// - Every Load that gets past its first request, and every Save, raises exactly one event; a
//   failure always ends in its own failure code. A Load whose product information has no API
//   version answers E_FAIL and raises OnLoadConfig(TransferLoadFailed).
// - Save posts only documents that a complete Load fetched: before that it refuses with
//   TransferSaveFailed and sends nothing. Bodies go out byte for byte as built.
// - Accessors work on the documents in memory and send nothing; a failed read leaves the
//   caller's string untouched. Every index is checked before it addresses anything.
// - Text is UTF-8 (the platform's "ANSI" code page) inside; BSTRs are converted at the face.
#pragma once

#include <QWidget>
#include <memory>
#include <string>

#include "controls/link/api_version.h"
#include "controls/link/http_request.h"
#include "controls/link/support_error_info.h"
#include "controls/link/vovura_dadiv_typelib.h"
#include "controls/link/xml_path_document.h"
#include "platform/com/ole_interfaces.h"
#include "platform/window/window.h"

class CVovuraDadiv
    : public nvr::ComObject<
          CVovuraDadiv, nvr::ProvideClassInfo2Impl<&setuplink::vovuraDadivCoClass>,
          nvr::DispatchImpl<IVovuraDadiv, &setuplink::ivovuraDadivInfo>,
          nvr::OleControlPersistImpl<CVovuraDadiv, CLSID_VovuraDadiv>,
          nvr::OleControlImpl<CVovuraDadiv>,
          nvr::OleControlViewImpl<CVovuraDadiv, CLSID_VovuraDadiv>, nvr::ObjectSafetyImpl<>,
          nvr::ConnectionPointContainerImpl<DIID__IVovuraDadivEvents>,
          SupportErrorInfoImpl<IID_IVovuraDadiv>> {
public:
    static constexpr int32_t kRequestTimeout = 10;

    CVovuraDadiv();
    ~CVovuraDadiv();

    // ---- IVovuraDadiv ----
    HRESULT get_HWND(LONG* pHWND) override;
    HRESULT ConnectTo(BSTR Host, LONG Port, BSTR Username, BSTR Password) override;
    HRESULT Load() override;
    HRESULT Save() override;
    HRESULT GetCameras(BSTR attr, BSTR* pVal) override;
    HRESULT GetCam(LONG no, BSTR attr, BSTR* pVal) override;
    HRESULT SetCam(LONG no, BSTR attr, BSTR value) override;
    HRESULT GetDIDO(LONG* pDI, LONG* pDO) override;
    HRESULT SetDIDO(LONG DI, LONG DO) override;
    HRESULT GetDI(LONG no, BSTR attr, BSTR* pVal) override;
    HRESULT SetDI(LONG no, BSTR attr, BSTR value) override;
    HRESULT GetDO(LONG no, BSTR attr, BSTR* pVal) override;
    HRESULT SetDO(LONG no, BSTR attr, BSTR value) override;
    HRESULT GetDeviceInfo(BSTR type, LONG no, BSTR attr, BSTR* pVal) override;
    HRESULT SetDeviceInfo(BSTR type, LONG no, BSTR attr, BSTR value) override;
    HRESULT GetNetworkService(BSTR type, BSTR attr, BSTR* pVal) override;
    HRESULT SetNetworkService(BSTR type, BSTR attr, BSTR value) override;
    HRESULT GetTimeInfo(BSTR type, BSTR attr, BSTR* pVal) override;
    HRESULT GetNetworkInterface(BSTR type, BSTR attr, BSTR* pVal) override;
    HRESULT AddUser(BSTR name, BSTR passwd, LONG type, LONG DialIn, LONG Playback, LONG Expire,
                    LONG Day, BSTR RemoteMonitor, BSTR RemotePlayback, BSTR RemotePTZ,
                    LONG RemoteControl) override;
    HRESULT GetUserCount(LONG* pCount) override;
    HRESULT GetUser(BSTR name, BSTR attr, BSTR* pVal) override;
    HRESULT GetUserByIndex(LONG no, BSTR attr, BSTR* pVal) override;
    HRESULT SetUser(BSTR name, BSTR attr, BSTR value) override;
    HRESULT DeleteUser(BSTR name) override;
    HRESULT ClearUsers() override;
    HRESULT GetAlarm(BSTR type, BSTR attr, BSTR* pVal) override;
    HRESULT SetAlarm(BSTR type, BSTR attr, BSTR value) override;
    HRESULT AddAlarmNotice(LONG* pIndex) override;
    HRESULT GetAlarmNoticeCount(LONG* pCount) override;
    HRESULT GetAlarmNotice(LONG index, BSTR attr, BSTR* pVal) override;
    HRESULT SetAlarmNotice(LONG index, BSTR attr, BSTR value) override;
    HRESULT DeleteAlarmNotice(LONG index) override;
    HRESULT ClearAlarmNotice() override;
    HRESULT get_LastTransferStatus(LONG* pStatusCode) override;

    // ---- internal operations ----
    virtual HRESULT CheckApiVersion();
    virtual HRESULT GetAudioSetting(LONG no, BSTR attr, BSTR* pVal);
    virtual HRESULT SetAudioSetting(LONG no, BSTR attr, BSTR value);
    virtual HRESULT GetWatchdogSetting(BSTR attr, BSTR* pVal);
    virtual HRESULT SetWatchdogSetting(BSTR attr, BSTR value);
    virtual HRESULT GetTvoutSetting(BSTR attr, BSTR* pVal);
    virtual HRESULT GetComportSetting(BSTR attr, BSTR* pVal);
    virtual HRESULT GetRmapiSetting(BSTR attr, BSTR* pVal);
    virtual HRESULT SetRmapiSetting(BSTR attr, BSTR value);
    virtual HRESULT GetSambaSetting(BSTR attr, BSTR* pVal);
    virtual HRESULT SetSambaSetting(BSTR attr, BSTR value);
    virtual HRESULT GetTimezoneSetting(BSTR attr, BSTR* pVal);
    virtual HRESULT GetDatetimeSetting(BSTR attr, BSTR* pVal);
    virtual HRESULT GetEmailSetting(BSTR attr, BSTR* pVal);
    virtual HRESULT SetEmailSetting(BSTR attr, BSTR value);
    virtual HRESULT GetFtpSetting(BSTR attr, BSTR* pVal);
    virtual HRESULT SetFtpSetting(BSTR attr, BSTR value);
    virtual HRESULT GetSmsSetting(BSTR attr, BSTR* pVal);
    virtual HRESULT SetSmsSetting(BSTR attr, BSTR value);
    virtual HRESULT GetVoiceDialerSetting(BSTR attr, BSTR* pVal);
    virtual HRESULT SetVoiceDialerSetting(BSTR attr, BSTR value);
    virtual HRESULT GetRequestTimeout(LONG* seconds);
    virtual HRESULT SetRequestTimeout(LONG seconds);

    HRESULT GetNetSetting(BSTR attr, BSTR* pVal);
    HRESULT GetDdnsSetting(BSTR attr, BSTR* pVal);
    HRESULT GetPppoeSetting(BSTR attr, BSTR* pVal);

    // Packs three 16-character masks into the 32 hexadecimal digits of perm (a buffer of 32
    // "0" characters and a zero); false at the first character that is neither "1" nor "0".
    static bool EncodeCameraRights(char* perm, const char* monitor, const char* playback,
                                   const char* ptz);

    // ---- control window (OleControlImpl / OleControlViewImpl hooks) ----
    QWidget* createControlWindow(QWidget* parent);
    void controlWindowDestroyed() { hwnd_ = 0; }
    HWND window() const { return hwnd_; }
    void drawForContainer(HDC hdc, const RECT& bounds) { onDraw(hdc, bounds); }
    void FinalRelease();

    int apiVersion() const { return apiVersion_; }
    bool newLayout() const { return newLayout_; }

private:
    // Reply handlers (HttpBodyCallback, the control as context).
    static void HandleAllConfigReply(CHttpRequest*, void*, int32_t, const char*, size_t, bool*);
    static void HandleDvrConfigReply(CHttpRequest*, void*, int32_t, const char*, size_t, bool*);
    static void HandleUserConfigReply(CHttpRequest*, void*, int32_t, const char*, size_t, bool*);
    static void HandleAlarmConfigReply(CHttpRequest*, void*, int32_t, const char*, size_t, bool*);
    static void HandleVersionReply(CHttpRequest*, void*, int32_t, const char*, size_t, bool*);
    static void HandleSaveReply(CHttpRequest*, void*, int32_t, const char*, size_t, bool*);
    bool handleLoadReply(CHttpRequest* request, int32_t status, const char* body,
                         CXmlPathDocument& target, bool* handled);
    void FireLoadResult(bool success);
    void FireSaveResult(bool success);
    HttpRequestParams requestParams(const char* path) const;
    bool fetch(HttpBodyCallback handler, const char* path);
    bool post(CXmlPathDocument& document, const char* part, const std::string& boundary);

    // Paths and documents of the current layout.
    std::string dvrPath(const char* element) const;
    std::string alarmPath(const char* element) const;
    std::string userPath() const;
    CXmlPathDocument& userDocument() { return newLayout_ ? configDoc_ : userDoc_; }
    CXmlPathDocument& alarmDocument() { return newLayout_ ? configDoc_ : alarmDoc_; }

    // The plain reader and writer of one setting group's element.
    HRESULT readSetting(CXmlPathDocument& doc, const std::string& path, int index,
                        const std::string& attr, BSTR* pVal);
    HRESULT writeSetting(CXmlPathDocument& doc, const std::string& path, int index,
                         const std::string& attr, const std::string& value);
    // The user's pseudo-attribute or attribute as text; false when it cannot be read.
    bool userAttribute(int index, const std::string& attr, std::string& out);
    void renumberNotices();

    LRESULT windowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    void onDraw(HDC hdc, const RECT& bounds);

    std::unique_ptr<CHttpRequest> request_;
    std::string host_;
    LONG port_ = 0;
    std::string user_;
    std::string password_;
    LONG status_ = TransferIdle;
    CXmlPathDocument configDoc_;
    CXmlPathDocument userDoc_;
    CXmlPathDocument alarmDoc_;
    CXmlPathDocument productDoc_;
    bool newLayout_ = false;
    int apiVersion_ = 0;
    bool loaded_ = false;  // the documents of the current layout came whole from one Load
    HWND hwnd_ = 0;
};
