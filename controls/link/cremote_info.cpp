#include "controls/link/cremote_info.h"

#include <strings.h>

#include <cstdlib>

#include "platform/com/control_window.h"
#include "platform/com/out_param.h"
#include "platform/window/gdi.h"

namespace {

constexpr const char* kProductInfoPath = "/rmapi/info/productinfo.php";

// The worker thread's control, so that its events are held until the worker is marked done.
thread_local CRemoteInfo* tlsWorkerOf = nullptr;

BSTR copyOut(const std::optional<std::string>& text) {
    return text ? nvr::bstrFromUtf8(*text) : nullptr;
}

std::optional<std::string> optionalText(BSTR text) {
    if (!text) return std::nullopt;
    return nvr::bstrToUtf8Len(text);
}

LONG leadingInteger(const char* text) {
    long value = std::strtol(text, nullptr, 10);
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<LONG>(value);
}

LONG wordValue(const char* text, std::initializer_list<const char*> words) {
    LONG value = 1;
    for (const char* word : words) {
        if (strcasecmp(text, word) == 0) return value;
        ++value;
    }
    return 0;
}

}  // namespace

CRemoteInfo::CRemoteInfo()
    : request_(std::make_unique<CHttpRequest>(CHttpRequest::EmptyReply::Fail)) {
    request_->SetTimeout(kRequestTimeout);
    ResetInfo();
}

CRemoteInfo::~CRemoteInfo() { waitForWorker(); }

void CRemoteInfo::FinalRelease() {
    // The worker calls into the object; it must end before the object goes.
    waitForWorker();
    destroyControlWindow();
    request_.reset();
}

// ---- connection and product information ----

HRESULT CRemoteInfo::get_HWND(LONG* pHWND) {
    return nvr::answerOut(pHWND, static_cast<LONG>(hwnd_));
}

HRESULT CRemoteInfo::ConnectTo(BSTR Host, LONG Port, BSTR Username, BSTR Password) {
    if (queryRefused()) return S_FALSE;
    host_ = optionalText(Host);
    port_ = Port;
    user_ = optionalText(Username);
    password_ = optionalText(Password);
    ResetInfo();
    runQuery(InfoProduct);
    return S_OK;
}

HttpRequestParams CRemoteInfo::requestParams(const std::string& path) const {
    HttpRequestParams params;
    params.host = host_.value_or("");
    params.port = port_;
    params.path = path;
    params.user = user_.value_or("");
    params.password = password_.value_or("");
    return params;
}

bool CRemoteInfo::fetch(HttpBodyCallback handler, const std::string& path) {
    request_->SetCallback(handler, this);
    return request_->Get(requestParams(path));
}

void CRemoteInfo::ResetProductInfo() {
    std::lock_guard lock(productMutex_);
    fields_ = ProductFields{};
}

HRESULT CRemoteInfo::ResetInfo() {
    ResetProductInfo();
    clearCalendar();
    return S_OK;
}

bool CRemoteInfo::requestProductInfo() {
    ResetProductInfo();
    return fetch(&CRemoteInfo::HandleProductReply, kProductInfoPath);
}

bool CRemoteInfo::acceptStatus(int32_t status) {
    if (status == 401) {
        status_ = UpdateUnauthorized;
        return false;
    }
    if (status != 200) {
        status_ = UpdateBadReply;
        return false;
    }
    return true;
}

void CRemoteInfo::accept(bool* handled) {
    status_ = UpdateAllDone;
    *handled = true;
}

void CRemoteInfo::HandleProductReply(CHttpRequest*, void* context, int32_t status, const char* body,
                                     size_t, bool* handled) {
    auto* self = static_cast<CRemoteInfo*>(context);
    if (!self || !self->acceptStatus(status)) return;
    self->status_ = UpdateBadReply;
    // Parsed and read into objects of this thread's own: the host's getters, which a worker query
    // does not refuse, see the stored document and fields until both are replaced whole. A reply
    // of status 200 replaces the document also when it does not parse or lacks an attribute.
    auto doc = std::make_unique<CXmlPathDocument>();
    ProductFields fields;
    const bool accepted = doc->Parse(body) && readProduct(*doc, fields);
    if (accepted) {
        const char* audio = doc->GetAttr("kestrelwing\\dvr", "audio_channel");
        if (audio) fields.audioChannel = leadingInteger(audio);
    }
    // The API version is worked out before the lock is taken; it is never cleared, so only a
    // reply that has the text changes it.
    const std::optional<int> apiVersion =
        fields.apiVersionText ? std::optional<int>(apiVersionOf(*fields.apiVersionText))
                              : std::nullopt;
    {
        std::lock_guard lock(self->productMutex_);
        self->productDoc_.swap(doc);
        self->fields_ = std::move(fields);
        if (apiVersion) self->apiVersion_ = *apiVersion;
    }
    // doc, now the previous reply's document, goes here, outside the lock.
    if (accepted) self->accept(handled);
}

// Reads the required attributes in order; false at the first one missing (the fields read before
// it keep their values until the failure's ResetInfo).
bool CRemoteInfo::readProduct(CXmlPathDocument& doc, ProductFields& fields) {
    const char* text = doc.GetAttr("kestrelwing\\dvr", "product");
    if (!text) return false;
    fields.product = text;
    if (!(text = doc.GetAttr("kestrelwing\\dvr", "version"))) return false;
    fields.version = text;
    if (!(text = doc.GetAttr("kestrelwing\\dvr", "channel"))) return false;
    fields.channel = leadingInteger(text);
    if (!(text = doc.GetAttr("kestrelwing\\dvr", "uptime"))) return false;
    fields.uptime = std::strtod(text, nullptr);
    if (!(text = doc.GetAttr("kestrelwing\\rmapi", "version"))) return false;
    fields.apiVersionText = text;
    if (!(text = doc.GetAttr("kestrelwing\\rmapi\\user", "type"))) return false;
    fields.userType = wordValue(text, {"user", "admin"});
    if (!(text = doc.GetAttr("kestrelwing\\rmapi\\monitor", "option"))) return false;
    fields.monitorOption = wordValue(text, {"disable", "jpeg", "mpeg-4"});
    if (!(text = doc.GetAttr("kestrelwing\\rmapi\\setup", "option"))) return false;
    fields.setupOption = wordValue(text, {"disable", "enable"});
    return true;
}

HRESULT CRemoteInfo::get_DvrProduct(BSTR* pName) {
    return nvr::answerLocked(pName, productMutex_, [this] { return copyOut(fields_.product); });
}

HRESULT CRemoteInfo::get_DvrVersion(BSTR* pVersion) {
    return nvr::answerLocked(pVersion, productMutex_, [this] { return copyOut(fields_.version); });
}

#define NVR_INFO_GETTER(Name, Type, member)                                              \
    HRESULT CRemoteInfo::Name(Type* out) {                                               \
        return nvr::answerLocked(out, productMutex_, [this] { return fields_.member; }); \
    }
NVR_INFO_GETTER(get_DvrChannel, LONG, channel)
NVR_INFO_GETTER(get_DvrAudioChannel, LONG, audioChannel)
NVR_INFO_GETTER(get_DvrUptime, double, uptime)
NVR_INFO_GETTER(get_UserType, LONG, userType)
NVR_INFO_GETTER(get_MonitorOption, LONG, monitorOption)
NVR_INFO_GETTER(get_SetupOption, LONG, setupOption)
#undef NVR_INFO_GETTER

HRESULT CRemoteInfo::get_LastUpdateStatus(LONG* pStatusCode) {
    return nvr::answerOut(pStatusCode, status_.load());
}

HRESULT CRemoteInfo::GetDIDOPairCount(LONG* pCount) {
    return nvr::answerLocked(pCount, productMutex_,
                             [this] { return productDoc_->Count("kestrelwing\\dvr\\dido\\pair"); });
}

HRESULT CRemoteInfo::GetDIDOPair(LONG no, BSTR* pDI, BSTR* pDO) {
    // The texts point into the document: they are copied out before the lock is let go.
    std::lock_guard lock(productMutex_);
    const char* di = productDoc_->GetAttrAt("kestrelwing\\dvr\\dido\\pair", no, "di");
    const char* dout = productDoc_->GetAttrAt("kestrelwing\\dvr\\dido\\pair", no, "do");
    if (!di || !dout) return E_FAIL;
    if (pDI) *pDI = nvr::bstrFromUtf8(di);
    if (pDO) *pDO = nvr::bstrFromUtf8(dout);
    return S_OK;
}

HRESULT CRemoteInfo::GetRequestTimeout(LONG* seconds) {
    return nvr::answerOut(seconds, request_->GetTimeout());
}

HRESULT CRemoteInfo::SetRequestTimeout(LONG seconds) {
    if (seconds < 0) return E_INVALIDARG;
    request_->SetTimeout(seconds);
    return S_OK;
}

// ---- queries ----

HRESULT CRemoteInfo::GetInfo(LONG type) {
    if (queryRefused()) return S_FALSE;
    runQuery(type);
    return S_OK;
}

void CRemoteInfo::runQuery(LONG type) {
    if (type == InfoProduct) {
        status_ = UpdateBusy;
        FireStatus(requestProductInfo() ? UpdateProductDone : 0);
    } else if (type >= InfoCameras && type <= InfoMinutes) {
        runCalendar(type);
    }
}

HRESULT CRemoteInfo::UpdateInfo() {
    if (queryRefused()) return S_FALSE;
    status_ = UpdateBusy;
    ResetInfo();
    work_.clear();
    if (!requestProductInfo() || !cameraNameStep() || !dateStep() || !hourStep(false)) {
        FireStatus(0);
        return S_OK;
    }
    if (apiVersion_ < 132 && !minuteStep(false)) {
        publishAndFire(UpdateMinutesMissing);
        return S_OK;
    }
    publishAndFire(UpdateAllDone);
    return S_OK;
}

void CRemoteInfo::FireStatus(LONG code) {
    if (code == UpdateMinutesMissing || (code >= UpdateAllDone && code <= UpdateProductDone)) {
        status_ = code;
        raise(code);
    } else if (code == 0) {
        ResetInfo();
        // A step that failed before its own request (an empty camera list) would otherwise
        // report the busy code as its outcome: no reply reached a handler in this query.
        if (request_->GetLastResult() != HttpResultNotHandled || status_ == UpdateBusy)
            status_ = UpdateConnectFailed;
        raise(status_);
    }
}

void CRemoteInfo::raise(LONG code) {
    if (tlsWorkerOf == this) {
        deferred_ = code;
        return;
    }
    fireEvent(DISPID_OnStatusInfo, static_cast<int32_t>(code));
}

// ---- the worker ----

bool CRemoteInfo::queryRefused() const { return workerRunning_ && tlsWorkerOf != this; }

HRESULT CRemoteInfo::GetInfoEx(LONG blocking, LONG type) {
    if (blocking == 1) return GetInfo(type);
    if (blocking != 0) return S_OK;
    std::thread previous;
    {
        std::lock_guard lock(workerMutex_);
        if (workerRunning_) return S_FALSE;
        workerRunning_ = true;
        workerType_ = type;
        previous = std::move(worker_);
        worker_ = std::thread(&CRemoteInfo::InfoThreadProc, this);
    }
    // A worker that has ended but may still be inside its final event: dropped, not waited for
    // when this call comes from that very event.
    if (previous.joinable()) {
        if (previous.get_id() == std::this_thread::get_id())
            previous.detach();
        else
            previous.join();
    }
    return S_OK;
}

void CRemoteInfo::InfoThreadProc() {
    tlsWorkerOf = this;
    // A calendar query replaces the camera list whole when it ends; any other starts without one.
    if (workerType_ < InfoCameras || workerType_ > InfoMinutes) clearCalendar();
    runQuery(workerType_);
    std::optional<LONG> code;
    {
        std::lock_guard lock(workerMutex_);
        code = deferred_;
        deferred_.reset();
        tlsWorkerOf = nullptr;
        workerRunning_ = false;
    }
    // Nothing of the object is touched after the event: its handler may release the object.
    if (code) fireEvent(DISPID_OnStatusInfo, static_cast<int32_t>(*code));
}

void CRemoteInfo::waitForWorker() {
    std::thread worker;
    {
        std::lock_guard lock(workerMutex_);
        worker = std::move(worker_);
    }
    if (!worker.joinable()) return;
    if (worker.get_id() == std::this_thread::get_id())
        worker.detach();  // released from inside the worker's final event
    else
        worker.join();
}

// ---- window ----

QWidget* CRemoteInfo::createControlWindow(QWidget* parent) {
    return nvr::windowWidget(nvr::makeControlWindow(parent, this, &CRemoteInfo::windowProc));
}

LRESULT CRemoteInfo::windowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_DESTROY) {
        waitForWorker();
        ResetInfo();
    }
    return nvr::controlWindowDefault(hwnd_, hwnd, msg, wParam, lParam,
                                     [this](HDC dc, const RECT& bounds) { onDraw(dc, bounds); });
}

// The framework's default drawing: a frame and a centred text.
void CRemoteInfo::onDraw(HDC hdc, const RECT& bounds) { nvr::drawDefaultControlFace(hdc, bounds); }
