// CRemoteInfo: the information control. It asks the recorder over HTTP for its product
// information, camera names, recording calendar and event log, keeps the answers and hands them
// out through IRemoteInfo; every outcome is one UpdateStatus, read through LastUpdateStatus and
// raised as OnStatusInfo.
//
// Contract
// - Apartment-threaded: queries run on the caller's thread and raise OnStatusInfo there before
//   they return; every method answers S_OK whatever the recorder said.
// - GetInfoEx(0, type) runs the query on a worker thread, which raises OnStatusInfo on itself.
//   While a worker runs, every query method (GetInfo, GetInfoEx, UpdateInfo, ConnectTo,
//   GetRecordHour, GetRecordMin, GetLog) answers S_FALSE and neither sends nor raises anything.
//   The worker's final event is raised after it has marked itself done, so the host may query
//   again from inside that event. The window's destruction and the final release wait for it.
// - Every list from the recorder is bounded while read (remote_calendar.h); accessors check
//   every index. A query fills a camera list of its own and publishes it whole when it ends, so
//   the accessors (also while a worker runs) see the calendar before the query or after it. GetLog
//   sends exactly kLogRecordSize bytes of the caller's record (through IDispatch, where one byte is
//   passed, that byte and zeros), the language percent-escaped in the path; a log reply other than
//   200 is a failure with its code.
// - The product getters, GetDIDOPairCount, GetDIDOPair, GetInformationValue, LastUpdateStatus and
//   ResetInfo are not refused while a worker runs. The product reply is parsed and read into
//   objects of the query's own, then its document and fields replace the stored ones whole under
//   productMutex_; the getters read under it, so they see the product information before the
//   reply or after it. The lock is held only while the members are copied or swapped, never
//   across a request or an event.
// - Text is UTF-8 inside; BSTRs are converted at the face.
#pragma once

#include <QWidget>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "controls/link/api_version.h"
#include "controls/link/http_request.h"
#include "controls/link/remote_calendar.h"
#include "controls/link/remote_info_typelib.h"
#include "controls/link/support_error_info.h"
#include "controls/link/xml_path_document.h"
#include "platform/com/ole_interfaces.h"
#include "platform/window/window.h"

inline constexpr UINT WM_INFO_REQUEST = 0x801E;  // WM_APP + 30: the worker's own request

class CRemoteInfo
    : public nvr::ComObject<
          CRemoteInfo, nvr::ProvideClassInfo2Impl<&infolink::remoteInfoCoClass>,
          nvr::DispatchImpl<IRemoteInfo, &infolink::iremoteInfoInfo>,
          nvr::OleControlPersistImpl<CRemoteInfo, CLSID_RemoteInfo>,
          nvr::OleControlImpl<CRemoteInfo>, nvr::OleControlViewImpl<CRemoteInfo, CLSID_RemoteInfo>,
          nvr::ObjectSafetyImpl<>, nvr::ConnectionPointContainerImpl<DIID__IRemoteInfoEvents>,
          SupportErrorInfoImpl<IID_IRemoteInfo>> {
public:
    static constexpr int32_t kRequestTimeout = 5;
    static constexpr size_t kMaxLanguage = 65;  // bytes, so that the log path fits 128

    CRemoteInfo();
    ~CRemoteInfo();

    // ---- IRemoteInfo ----
    HRESULT get_HWND(LONG* pHWND) override;
    HRESULT ConnectTo(BSTR Host, LONG Port, BSTR Username, BSTR Password) override;
    HRESULT UpdateInfo() override;
    HRESULT GetCameraName(LONG Camera, BSTR* pName) override;
    HRESULT GetAvailableDateCount(LONG Camera, LONG* pCount) override;
    HRESULT GetAvailableDate(LONG Camera, LONG DateIndex, LONG* pYear, LONG* pMonth,
                             LONG* pDay) override;
    HRESULT GetAvailableTimeCount(LONG Camera, LONG DateIndex, LONG* pCount) override;
    HRESULT GetAvailableTime(LONG Camera, LONG DateIndex, LONG TimeIndex, LONG* pHour,
                             LONG* pMinute, BSTR* pDaylight) override;
    HRESULT get_DvrProduct(BSTR* pName) override;
    HRESULT get_DvrVersion(BSTR* pVersion) override;
    HRESULT get_DvrChannel(LONG* pCount) override;
    HRESULT get_DvrUptime(double* pUptime) override;
    HRESULT get_UserType(LONG* pType) override;
    HRESULT get_MonitorOption(LONG* pOption) override;
    HRESULT get_SetupOption(LONG* pOption) override;
    HRESULT get_LastUpdateStatus(LONG* pStatusCode) override;
    HRESULT GetInfo(LONG type) override;
    HRESULT GetInfoEx(LONG blocking, LONG type) override;
    HRESULT GetInformationValue(BSTR item, BSTR* value) override;
    HRESULT get_DvrAudioChannel(LONG* pCount) override;
    HRESULT GetDIDOPairCount(LONG* pCount) override;
    HRESULT GetDIDOPair(LONG no, BSTR* pDI, BSTR* pDO) override;
    HRESULT GetLog(BYTE* log_record, BSTR language, BSTR* log) override;
    HRESULT GetAvailableMinute(LONG Camera, LONG DateIndex, LONG TimeIndex, BSTR* Minutes) override;
    HRESULT ResetInfo() override;
    HRESULT GetRecordMin(LONG year, LONG month, LONG day, LONG hour) override;
    HRESULT GetRecordHour(LONG year, LONG month, LONG day) override;

    // ---- in no interface ----
    virtual HRESULT GetRequestTimeout(LONG* seconds);
    virtual HRESULT SetRequestTimeout(LONG seconds);
    // The log request's path for a language; nullopt when it is longer than kMaxLanguage bytes.
    static std::optional<std::string> logPath(const std::string& language);

    // ---- control window ----
    QWidget* createControlWindow(QWidget* parent);
    void controlWindowDestroyed() { hwnd_ = 0; }
    HWND window() const { return hwnd_; }
    void drawForContainer(HDC hdc, const RECT& bounds) { onDraw(hdc, bounds); }
    void FinalRelease();

private:
    // Reply handlers (HttpBodyCallback, the control as context).
    static void HandleProductReply(CHttpRequest*, void*, int32_t, const char*, size_t, bool*);
    static void HandleCameraNamesReply(CHttpRequest*, void*, int32_t, const char*, size_t, bool*);
    static void HandleDateListReply(CHttpRequest*, void*, int32_t, const char*, size_t, bool*);
    static void HandleDateQueryReply(CHttpRequest*, void*, int32_t, const char*, size_t, bool*);
    static void HandleHourListReply(CHttpRequest*, void*, int32_t, const char*, size_t, bool*);
    static void HandleHourQueryReply(CHttpRequest*, void*, int32_t, const char*, size_t, bool*);
    static void HandleMinuteMapReply(CHttpRequest*, void*, int32_t, const char*, size_t, bool*);
    static void HandleLogReply(CHttpRequest*, void*, int32_t, const char*, size_t, bool*);
    // The common start of the calendar and product handlers: false when the reply is refused.
    bool acceptStatus(int32_t status);
    void accept(bool* handled);

    // The values of the product information reply that the getters hand out.
    struct ProductFields {
        std::optional<std::string> product;
        std::optional<std::string> version;
        std::optional<std::string> apiVersionText;
        LONG channel = 0;
        LONG audioChannel = 0;
        double uptime = 0;
        LONG userType = 0;
        LONG monitorOption = 0;
        LONG setupOption = 0;
    };
    // Reads the required attributes of doc in order into fields; false at the first one missing.
    static bool readProduct(CXmlPathDocument& doc, ProductFields& fields);

    // Query steps; each answers whether its requests succeeded.
    bool requestProductInfo();
    bool cameraNameStep();
    bool dateStep();
    bool hourStep(bool failOnEmpty);
    bool minuteStep(bool failOnEmpty);
    bool requestHours(int camera, int date);
    bool requestMinutes(int camera, int date, int time);
    bool fetch(HttpBodyCallback handler, const std::string& path);
    HttpRequestParams requestParams(const std::string& path) const;
    void runCalendar(LONG type);
    // Publishes work_ as the camera list (under calendarMutex_), then FireStatus(code).
    void publishAndFire(LONG code);
    void takeCalendar();
    void clearCalendar();
    void runQuery(LONG type);
    void ResetProductInfo();

    void FireStatus(LONG code);
    void FireLogStatus(bool success);
    void raise(LONG code);

    // The worker: refused while one runs; joined by the window's destruction and final release.
    bool queryRefused() const;
    void InfoThreadProc();
    void waitForWorker();

    LRESULT windowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    void onDraw(HDC hdc, const RECT& bounds);

    // The product information document and fields, replaced whole under productMutex_ (below).
    std::unique_ptr<CXmlPathDocument> productDoc_ = std::make_unique<CXmlPathDocument>();
    CXmlPathDocument logDoc_;
    CXmlPathDocument dateDoc_;
    CXmlPathDocument hourDoc_;
    std::unique_ptr<CHttpRequest> request_;
    std::optional<std::string> host_;
    LONG port_ = 0;
    std::optional<std::string> user_;
    std::optional<std::string> password_;
    // Written by the thread that runs a query, read by LastUpdateStatus on the host's.
    std::atomic<LONG> status_{UpdateIdle};
    // Guards productDoc_, fields_ and the writes of apiVersion_; held only while they are read,
    // copied or swapped.
    std::mutex productMutex_;
    ProductFields fields_;
    // Written (under productMutex_) and read only by the thread that runs a query: the queries
    // exclude each other, so the steps read it without the lock.
    int apiVersion_ = 0;  // before any product information: the old calendar requests
    int currentCamera_ = -1;
    int currentDate_ = -1;
    int currentHour_ = -1;
    LONG workerType_ = 0;
    // The camera list the accessors read, replaced whole under calendarMutex_ ...
    std::mutex calendarMutex_;
    infolink::RemoteCalendar cameras_;
    // ... and the one the running query fills, touched only by the thread that runs it.
    infolink::RemoteCalendar work_;

    std::mutex workerMutex_;  // guards worker_ and the start and end of a worker
    std::thread worker_;
    std::atomic<bool> workerRunning_{false};
    std::thread::id workerId_;
    std::optional<LONG> deferred_;  // the worker's final event, raised once it is marked done
    HWND hwnd_ = 0;
};
