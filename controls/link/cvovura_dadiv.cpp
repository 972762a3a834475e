/*
 * Loads the recorder's configuration over HTTP into XML documents and posts it back. Load first
 * fetches the product information and reads its rmapi version: above 129 it asks for the whole
 * configuration in one document, otherwise for the dvr, user and alarm parts in turn. Every
 * request goes through the one request_, whose callback is set before each load request and once
 * per save; the handlers write status_ and parse replies into member documents. Load and Save each
 * end with an OnLoadConfig or OnSaveConfig event carrying status_, and Save sends only after a
 * load has fully succeeded.
 */
#include "controls/link/cvovura_dadiv.h"

#include <cstdio>
#include <cstdlib>

#include "platform/com/control_window.h"
#include "platform/com/out_param.h"
#include "platform/window/gdi.h"

namespace {

constexpr const char* kProductInfoPath = "/rmapi/info/productinfo.php";
// Read as an integer by every load and save handler; kResultOk is compared with its value, and
// success also needs HTTP status 200.
constexpr const char* kResultHeader = "QMDVR-Result";
constexpr int32_t kResultOk = 200;

// The C library generator from its default seed, one sequence per thread.
int nextRandom() {
    thread_local unsigned seed = 1;
    // Not masked here; Save keeps the low 16 bits of each value so %04X prints exactly four
    // digits.
    return rand_r(&seed);
}

}  // namespace

CVovuraDadiv::CVovuraDadiv() : request_(std::make_unique<CHttpRequest>()) {
    request_->SetTimeout(kRequestTimeout);
}

CVovuraDadiv::~CVovuraDadiv() = default;

void CVovuraDadiv::FinalRelease() { request_.reset(); }

// ---- the members of the object ----

HRESULT CVovuraDadiv::get_HWND(LONG* pHWND) {
    return nvr::answerOut(pHWND, static_cast<LONG>(hwnd_));
}

HRESULT CVovuraDadiv::ConnectTo(BSTR Host, LONG Port, BSTR Username, BSTR Password) {
    // Only stores the connection; nothing is sent until Load or Save, and requestParams copies
    // these values into each request.
    host_ = nvr::bstrToUtf8Len(Host);
    port_ = Port;
    user_ = nvr::bstrToUtf8Len(Username);
    password_ = nvr::bstrToUtf8Len(Password);
    return S_OK;
}

HRESULT CVovuraDadiv::get_LastTransferStatus(LONG* pStatusCode) {
    return nvr::answerOut(pStatusCode, status_);
}

HRESULT CVovuraDadiv::GetRequestTimeout(LONG* seconds) {
    return nvr::answerOut(seconds, request_->GetTimeout());
}

HRESULT CVovuraDadiv::SetRequestTimeout(LONG seconds) {
    // A negative value is refused and the previous timeout stays.
    if (seconds < 0) return E_INVALIDARG;
    request_->SetTimeout(seconds);
    return S_OK;
}

// ---- load ----

HttpRequestParams CVovuraDadiv::requestParams(const char* path) const {
    HttpRequestParams params;
    params.host = host_;
    params.port = port_;
    params.path = path;
    params.user = user_;
    params.password = password_;
    return params;
}

bool CVovuraDadiv::fetch(HttpBodyCallback handler, const char* path) {
    // The callback is reset before each request because one request object serves every handler;
    // the handler has run when Get returns, as CheckApiVersion reads productDoc_ right after.
    request_->SetCallback(handler, this);
    return request_->Get(requestParams(path));
}

HRESULT CVovuraDadiv::CheckApiVersion() {
    if (!fetch(&CVovuraDadiv::HandleVersionReply, kProductInfoPath)) {
        FireLoadResult(false);
        return E_FAIL;
    }
    const char* version = productDoc_.GetAttr("kestrelwing\\rmapi", "version");
    if (!version) {
        // A reply without the version is unreadable, not a finished load.
        status_ = TransferLoadFailed;
        // Fired directly rather than through FireLoadResult, so the status stays
        // TransferLoadFailed whatever the request's last result.
        fireEvent(DISPID_OnLoadConfig, static_cast<int32_t>(status_));
        return E_FAIL;
    }
    apiVersion_ = apiVersionOf(version);
    // Version 129 keeps the three-part layout, 130 and above use the single document; Save reads
    // the same flag.
    newLayout_ = apiVersion_ > 129;
    return S_OK;
}

HRESULT CVovuraDadiv::Load() {
    // Cleared first so a load failing anywhere leaves Save refusing to post.
    loaded_ = false;
    status_ = TransferLoadBusy;
    // CheckApiVersion has already fired the event on failure, so none is fired here.
    if (FAILED(CheckApiVersion())) return E_FAIL;
    bool ok;
    if (newLayout_) {
        ok = fetch(&CVovuraDadiv::HandleAllConfigReply, "/rmapi/config/get-config.php?config=all");
    } else {
        // && stops at the first failed part; parts not yet fetched keep their earlier documents
        // and loaded_ stays false.
        ok =
            fetch(&CVovuraDadiv::HandleDvrConfigReply, "/rmapi/config/get-config.php?config=dvr") &&
            fetch(&CVovuraDadiv::HandleUserConfigReply,
                  "/rmapi/config/get-config.php?config=user") &&
            fetch(&CVovuraDadiv::HandleAlarmConfigReply,
                  "/rmapi/config/get-config.php?config=alarm");
    }
    // Load answers S_OK either way; the outcome is the event's status.
    loaded_ = ok;
    FireLoadResult(ok);
    return S_OK;
}

bool CVovuraDadiv::handleLoadReply(CHttpRequest* request, int32_t status, const char* body,
                                   CXmlPathDocument& target, bool* handled) {
    // Checked in order: 401 before the result header, a missing header as failure, then results 1
    // and 2 as denied and 6 as disabled. Only result 200 with HTTP 200 and a body that parses sets
    // handled; anything else is TransferLoadFailed.
    if (status == 401) {
        status_ = TransferUnauthorized;
        return false;
    }
    int32_t result = 0;
    if (!request->ReadIntHeader(kResultHeader, &result)) {
        status_ = TransferLoadFailed;
        return false;
    }
    if (result == 1 || result == 2) {
        status_ = TransferLoadDenied;
        return false;
    }
    if (result == 6) {
        status_ = TransferLoadDisabled;
        return false;
    }
    if (result == kResultOk && status == 200 && target.Parse(body)) {
        status_ = TransferLoadDone;
        *handled = true;
        return true;
    }
    status_ = TransferLoadFailed;
    return false;
}

void CVovuraDadiv::HandleAllConfigReply(CHttpRequest* request, void* context, int32_t status,
                                        const char* body, size_t, bool* handled) {
    auto* self = static_cast<CVovuraDadiv*>(context);
    int32_t result = 0;
    // newLayout_ falls back to false when the reply lacks the result header (a 401 aside) and is
    // set again on success; Save reads it to choose one post or three.
    if (!request->ReadIntHeader(kResultHeader, &result) && status != 401) self->newLayout_ = false;
    if (self->handleLoadReply(request, status, body, self->configDoc_, handled))
        self->newLayout_ = true;
}

void CVovuraDadiv::HandleDvrConfigReply(CHttpRequest* request, void* context, int32_t status,
                                        const char* body, size_t, bool* handled) {
    auto* self = static_cast<CVovuraDadiv*>(context);
    self->handleLoadReply(request, status, body, self->configDoc_, handled);
}

void CVovuraDadiv::HandleUserConfigReply(CHttpRequest* request, void* context, int32_t status,
                                         const char* body, size_t, bool* handled) {
    auto* self = static_cast<CVovuraDadiv*>(context);
    self->handleLoadReply(request, status, body, self->userDoc_, handled);
}

void CVovuraDadiv::HandleAlarmConfigReply(CHttpRequest* request, void* context, int32_t status,
                                          const char* body, size_t, bool* handled) {
    auto* self = static_cast<CVovuraDadiv*>(context);
    self->handleLoadReply(request, status, body, self->alarmDoc_, handled);
}

void CVovuraDadiv::HandleVersionReply(CHttpRequest* request, void* context, int32_t status,
                                      const char* body, size_t, bool* handled) {
    auto* self = static_cast<CVovuraDadiv*>(context);
    self->handleLoadReply(request, status, body, self->productDoc_, handled);
}

void CVovuraDadiv::FireLoadResult(bool success) {
    // When the request reports HttpResultNotHandled the status a handler set, such as
    // TransferLoadDenied, is kept; any other failure becomes TransferConnectFailed.
    if (success)
        status_ = TransferLoadDone;
    else if (request_->GetLastResult() != HttpResultNotHandled)
        status_ = TransferConnectFailed;
    fireEvent(DISPID_OnLoadConfig, static_cast<int32_t>(status_));
}

// ---- save ----

bool CVovuraDadiv::post(CXmlPathDocument& document, const char* part, const std::string& boundary) {
    // Each document is its own request with one form-data part: part "user" posts to
    // set-config.php?config=user with a part named user, and Content-Length is the size of the
    // finished body.
    HttpRequestParams params =
        requestParams((std::string("/rmapi/config/set-config.php?config=") + part).c_str());
    std::string& body = params.body;
    body = "--" + boundary + "\r\n";
    body += "Content-Disposition: form-data; name=\"" + std::string(part) + "\"\r\n\r\n";
    body += document.ToString();
    body += "\r\n--" + boundary + "--\r\n";
    params.headers = "\nContent-Type: multipart/form-data; boundary=" + boundary +
                     "\nContent-Length: " + std::to_string(body.size()) + "\n";
    return request_->Post(std::move(params));
}

HRESULT CVovuraDadiv::Save() {
    // Preset to failure so the early return reports TransferSaveFailed; the callback is set once
    // for all posts of this save.
    status_ = TransferSaveFailed;
    request_->SetCallback(&CVovuraDadiv::HandleSaveReply, this);
    if (!loaded_) {
        // Nothing complete to send: posting empty or half-replaced documents would overwrite
        // the recorder's configuration with them.
        fireEvent(DISPID_OnSaveConfig, static_cast<int32_t>(status_));
        return S_OK;
    }
    char boundary[32];
    const int a = nextRandom() & 0xFFFF;
    const int b = nextRandom() & 0xFFFF;
    const int c = nextRandom() & 0xFFFF;
    std::snprintf(boundary, sizeof boundary, "--------%04X%04X%04X", a, b, c);
    bool ok;
    // The old layout posts alarm, user and dvr in that order; after a failed post the rest are not
    // sent.
    if (newLayout_) {
        ok = post(configDoc_, "all", boundary);
    } else {
        ok = post(alarmDoc_, "alarm", boundary) && post(userDoc_, "user", boundary) &&
             post(configDoc_, "dvr", boundary);
    }
    FireSaveResult(ok);
    return S_OK;
}

void CVovuraDadiv::HandleSaveReply(CHttpRequest* request, void* context, int32_t status,
                                   const char*, size_t, bool* handled) {
    auto* self = static_cast<CVovuraDadiv*>(context);
    if (status == 401) {
        self->status_ = TransferUnauthorized;
        return;
    }
    int32_t result = 0;
    if (!request->ReadIntHeader(kResultHeader, &result)) {
        self->status_ = TransferSaveFailed;
        return;
    }
    if (result == 1 || result == 2) {
        self->status_ = TransferSaveDenied;
        return;
    }
    if (result == 6) {
        self->status_ = TransferSaveDisabled;
        return;
    }
    // Each result from 300 to 399 ends the save with its own status: 302, 303, 305, 306 and 307
    // have named ones, the rest of the range becomes TransferSaveRefused.
    if (result >= 300 && result <= 399) {
        switch (result) {
            case 302:
                self->status_ = TransferSaveWrongType;
                break;
            case 303:
                self->status_ = TransferSaveInSetup;
                break;
            case 305:
                self->status_ = TransferSaveNeedsReboot;
                break;
            case 306:
                self->status_ = TransferSaveChanged;
                break;
            case 307:
                self->status_ = TransferSaveNotMonitoring;
                break;
            default:
                self->status_ = TransferSaveRefused;
                break;
        }
        return;
    }
    // Only here is handled set; every earlier return leaves it unset with the status already
    // written.
    if (result == kResultOk && status == 200) {
        self->status_ = TransferSaveDone;
        *handled = true;
        return;
    }
    self->status_ = TransferSaveFailed;
}

void CVovuraDadiv::FireSaveResult(bool success) {
    if (success)
        status_ = TransferSaveDone;
    else if (request_->GetLastResult() != HttpResultNotHandled)
        status_ = TransferConnectFailed;
    fireEvent(DISPID_OnSaveConfig, static_cast<int32_t>(status_));
}

// ---- window ----

QWidget* CVovuraDadiv::createControlWindow(QWidget* parent) {
    return nvr::windowWidget(nvr::makeControlWindow(parent, this, &CVovuraDadiv::windowProc));
}

LRESULT CVovuraDadiv::windowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // Messages go to the framework's default procedure, given hwnd_ and the drawing callback.
    return nvr::controlWindowDefault(hwnd_, hwnd, msg, wParam, lParam,
                                     [this](HDC dc, const RECT& bounds) { onDraw(dc, bounds); });
}

// The framework's default drawing: a frame and a centred text.
void CVovuraDadiv::onDraw(HDC hdc, const RECT& bounds) { nvr::drawDefaultControlFace(hdc, bounds); }
