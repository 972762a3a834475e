// The event log query and the information values of CRemoteInfo.
#include <cstdio>
#include <cstdlib>

#include "controls/link/cremote_info.h"

namespace {

// The C library generator from its default seed, one sequence per thread.
int nextRandom() {
    thread_local unsigned seed = 1;
    return rand_r(&seed) & 0x7FFF;
}

bool unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == '.' || c == '~';
}

}  // namespace

std::optional<std::string> CRemoteInfo::logPath(const std::string& language) {
    if (language.size() > kMaxLanguage) return std::nullopt;
    std::string path = "/rmapi/device/storage?type=log&control=message-query&language=";
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (unsigned char c : language) {
        if (unreserved(c)) {
            path += static_cast<char>(c);
        } else {
            path += '%';
            path += kHex[c >> 4];
            path += kHex[c & 15];
        }
    }
    return path;
}

HRESULT CRemoteInfo::GetLog(BYTE* log_record, BSTR language, BSTR* log) {
    if (queryRefused()) return S_FALSE;
    // A record that is not there or a language that does not fit is refused before anything is
    // sent or changed.
    if (!log_record) return E_POINTER;
    std::optional<std::string> path = logPath(nvr::bstrToUtf8Len(language));
    if (!path) return E_INVALIDARG;
    status_ = UpdateLogBusy;
    request_->SetCallback(&CRemoteInfo::HandleLogReply, this);
    char boundary[32];
    int a = nextRandom(), b = nextRandom(), c = nextRandom();
    std::snprintf(boundary, sizeof boundary, "--------%04X%04X%04X", a, b, c);
    char headers[160];
    std::snprintf(headers, sizeof headers,
                  "\nContent-Type: multipart/form-data; boundary=%s\nContent-Length: %d\n",
                  boundary, static_cast<int>(kLogRecordSize));
    HttpRequestParams params = requestParams(*path);
    params.headers = headers;
    params.rawBody = log_record;
    bool ok = request_->Post(std::move(params));
    if (ok && log) {
        const char* content = logDoc_.GetAttr("kestrelwing\\log", "content");
        if (content) *log = nvr::bstrFromUtf8(content);
    }
    FireLogStatus(ok);
    return S_OK;
}

void CRemoteInfo::HandleLogReply(CHttpRequest*, void* context, int32_t status, const char* body,
                                 size_t, bool* handled) {
    auto* self = static_cast<CRemoteInfo*>(context);
    if (!self) return;
    // Only a 200 reply is the log; any other status is a failure with its code.
    if (status == 400) {
        self->status_ = UpdateLogBadRequest;
        return;
    }
    if (status == 401) {
        self->status_ = UpdateUnauthorized;
        return;
    }
    if (status != 200 || !self->logDoc_.Parse(body)) {
        self->status_ = UpdateBadReply;
        return;
    }
    self->status_ = UpdateLogDone;
    *handled = true;
}

void CRemoteInfo::FireLogStatus(bool success) {
    if (success)
        status_ = UpdateLogDone;
    else if (request_->GetLastResult() != HttpResultNotHandled)
        status_ = UpdateConnectFailed;
    raise(status_);
}

HRESULT CRemoteInfo::GetInformationValue(BSTR item, BSTR* value) {
    if (!item || nvr::bstrToUtf8Len(item) != "apiversion") return S_OK;
    if (!value) return S_OK;
    BSTR text = nullptr;
    {
        std::lock_guard lock(productMutex_);
        if (fields_.apiVersionText) text = nvr::bstrFromUtf8(*fields_.apiVersionText);
    }
    // An in-out string: the caller's string is freed and replaced.
    SysFreeString(*value);
    *value = text;
    return S_OK;
}
