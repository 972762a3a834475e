/*
 * Runs one HTTP request at a time against the recorder through the platform's internet API. Get
 * and Post move the caller's parameters into members. Send then opens the session and connection
 * handles, OpenAndSend opens the request and sends it under an optional watchdog thread, and
 * ReadResponse reads the status and body and hands them to the callback. Every Send ends in Close,
 * whether it succeeded or not. The sending thread and the watchdog share sendReturned_ and
 * closeOnExpiry_ under watchdogMutex_, so a time-out closes the handles only while the send is
 * still blocked.
 */
#include "controls/link/http_request.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <vector>

namespace {

constexpr DWORD kOpenFlags = INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_NO_AUTO_REDIRECT |
                             INTERNET_FLAG_NO_UI | INTERNET_FLAG_PRAGMA_NOCACHE;    // 0x04200300
constexpr DWORD kAddHeaderFlags = HTTP_ADDREQ_FLAG_ADD | HTTP_ADDREQ_FLAG_REPLACE;  // 0xA0000000
constexpr size_t kHeaderBuffer = 64;
// Configuration documents are a few tens of kilobytes; a reply beyond this is refused while it
// is read rather than held whole.
constexpr size_t kMaxBody = 64u << 20;

// A null handle makes the option apply to the whole process rather than to one session.
void setProcessOption(DWORD option, DWORD value) {
    InternetSetOption(nullptr, option, &value, sizeof value);
}

// Leading decimal digits; 0 when there are none. Saturates instead of overflowing.
int32_t leadingNumber(const char* text) {
    int64_t value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        value = value * 10 + (*text - '0');
        // The value is at most INT32_MAX before this step, so value * 10 + 9 still fits in int64.
        // For example, "404 Not Found" gives 404 and "99999999999" gives INT32_MAX.
        if (value > INT32_MAX) return INT32_MAX;
    }
    return static_cast<int32_t>(value);
}

}  // namespace

CHttpRequest::CHttpRequest(EmptyReply emptyReply) : emptyReply_(emptyReply) {
    setProcessOption(INTERNET_OPTION_MAX_CONNS_PER_SERVER, 20);
    setProcessOption(INTERNET_OPTION_CONNECT_TIMEOUT, 30000);
    setProcessOption(INTERNET_OPTION_SEND_TIMEOUT, 15000);
    setProcessOption(INTERNET_OPTION_RECEIVE_TIMEOUT, 30000);
}

CHttpRequest::~CHttpRequest() { Close(); }

// The strings are moved out of the caller's by-value copy; Get and Post handle the bodies
// themselves.
void CHttpRequest::takeParams(HttpRequestParams& params) {
    host_ = std::move(params.host);
    port_ = params.port;
    path_ = std::move(params.path);
    user_ = std::move(params.user);
    password_ = std::move(params.password);
    headers_ = std::move(params.headers);
}

bool CHttpRequest::Get(HttpRequestParams params) {
    takeParams(params);
    body_.clear();
    rawBody_ = nullptr;
    return Send("GET", false);
}

bool CHttpRequest::Post(HttpRequestParams params) {
    takeParams(params);
    body_ = std::move(params.body);
    rawBody_ = params.rawBody;
    // When a raw block is given, its kRawBodySize bytes are sent instead of body_.
    return Send("POST", rawBody_ != nullptr);
}

bool CHttpRequest::Send(const char* verb, bool rawBody) {
    // Close nulls every handle it closes, so these are normally null here. After a connect failure
    // only internet_ stays open.
    if (!internet_) {
        internet_ = InternetOpen(kAgent, INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
        if (!internet_) {
            lastResult_ = HttpResultOpenFailed;
            return false;
        }
    }
    if (!connection_) {
        connection_ =
            InternetConnect(internet_, host_.c_str(), static_cast<INTERNET_PORT>(port_),
                            user_.c_str(), password_.c_str(), INTERNET_SERVICE_HTTP, 0, 0);
        if (!connection_) {
            lastResult_ = HttpResultConnectFailed;
            return false;  // the internet handle stays for the next request
        }
    }
    if (!OpenAndSend(verb, rawBody) || !ReadResponse()) {
        Close();
        return false;
    }
    Close();
    lastResult_ = HttpResultOk;
    return true;
}

void CHttpRequest::markSendReturned(bool keepHandles) {
    std::lock_guard lock(watchdogMutex_);
    // Only a successful send clears closeOnExpiry_. Both flags change under the lock the watchdog
    // holds while it checks them and closes, so the watchdog either closed the handles before this
    // point or never will.
    if (keepHandles) closeOnExpiry_ = false;
    sendReturned_ = true;
}

bool CHttpRequest::OpenAndSend(const char* verb, bool rawBody) {
    const char* acceptTypes[] = {"*/*", nullptr};
    request_ = HttpOpenRequest(connection_, verb, path_.c_str(), nullptr, nullptr, acceptTypes,
                               kOpenFlags, 0);
    if (!request_) {
        lastResult_ = HttpResultRequestFailed;
        return false;
    }
    if (!headers_.empty() &&
        !HttpAddRequestHeaders(request_, headers_.c_str(), static_cast<DWORD>(headers_.size()),
                               kAddHeaderFlags)) {
        lastResult_ = HttpResultHeadersFailed;
        return false;
    }
    const void* body = nullptr;
    DWORD bodyLength = 0;
    if (rawBody) {
        body = rawBody_;
        bodyLength = kRawBodySize;
    } else if (!body_.empty()) {
        body = body_.data();
        bodyLength = static_cast<DWORD>(body_.size());
    }

    // The handle is copied because the watchdog's Close may null request_ while HttpSendRequest is
    // still using it.
    const HINTERNET request = request_;
    // Read once: the watchdog waits for the time-out this send started with.
    const int32_t timeout = timeout_;
    if (timeout > 0) {
        {
            std::lock_guard lock(watchdogMutex_);
            sendReturned_ = false;
            closeOnExpiry_ = true;
        }
        watchdog_ = std::thread(&CHttpRequest::RequestWatchdogProc, this, timeout);
    }
    const BOOL sent = HttpSendRequest(request, headers_.empty() ? nullptr : headers_.c_str(),
                                      static_cast<DWORD>(headers_.size()), body, bodyLength);
    // Marking, waking and joining here ensure the watchdog has finished with the handles before
    // the caller goes on to ReadResponse or Close.
    if (watchdog_.joinable()) {
        markSendReturned(sent != FALSE);
        watchdogWake_.notify_all();
        watchdog_.join();
    }
    if (!sent) {
        lastResult_ = HttpResultSendFailed;
        return false;
    }
    lastResult_ = HttpResultOk;
    return true;
}

void CHttpRequest::RequestWatchdogProc(CHttpRequest* self, int32_t seconds) {
    std::unique_lock lock(self->watchdogMutex_);
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(int64_t{seconds} * 1000);
    if (self->watchdogWake_.wait_until(lock, deadline, [self] { return self->sendReturned_; }))
        return;
    // Expired while the send is still blocked: closing the handles makes it fail at once.
    if (self->closeOnExpiry_) self->Close();
}

bool CHttpRequest::ReadResponse() {
    if (!request_) {
        lastResult_ = HttpResultRequestFailed;
        return false;
    }
    char statusText[kHeaderBuffer] = {};
    DWORD statusLength = sizeof statusText;
    if (!HttpQueryInfo(request_, HTTP_QUERY_STATUS_CODE, statusText, &statusLength, nullptr)) {
        lastResult_ = HttpResultStatusFailed;
        return false;
    }
    // The forced terminator keeps leadingNumber inside the buffer even when the reply filled all
    // 64 bytes.
    statusText[kHeaderBuffer - 1] = 0;
    const int32_t status = leadingNumber(statusText);

    std::vector<char> body;
    DWORD available = 0;
    if (!InternetQueryDataAvailable(request_, &available, 0, 0)) {
        lastResult_ = HttpResultReadFailed;
        return false;
    }
    while (available > 0) {
        // body.size() never exceeds kMaxBody here, so the subtraction cannot wrap, and the total
        // stays at or below 64 MiB.
        if (available > kMaxBody - body.size()) {
            lastResult_ = HttpResultReadFailed;
            return false;
        }
        size_t have = body.size();
        const size_t want = have + available;
        body.resize(want + 1);  // room for the terminator
        // Reads until the announced block has arrived. A read of 0 bytes before that counts as a
        // failure, not as the end.
        while (have < want) {
            DWORD got = 0;
            if (!InternetReadFile(request_, body.data() + have, static_cast<DWORD>(want - have),
                                  &got) ||
                got == 0) {
                lastResult_ = HttpResultReadFailed;
                return false;
            }
            have += got;
        }
        body.resize(want);
        // A failed query here means the reply was cut short: it is never taken as complete.
        if (!InternetQueryDataAvailable(request_, &available, 0, 0)) {
            lastResult_ = HttpResultReadFailed;
            return false;
        }
    }

    const char* data = nullptr;
    size_t length = 0;
    if (!body.empty()) {
        // The zero is counted in length: a 3-byte body "abc" reaches the callback with length 4.
        body.push_back('\0');
        data = body.data();
        length = body.size();
    } else if (emptyReply_ == EmptyReply::Fail) {
        lastResult_ = HttpResultEmptyReply;
        return false;
    }
    lastResult_ = HttpResultOk;
    if (callback_) {
        bool handled = false;
        callback_(this, context_, status, data, length, &handled);
        // A callback that does not set handled turns an otherwise good reply into
        // HttpResultNotHandled.
        if (!handled) {
            lastResult_ = HttpResultNotHandled;
            return false;
        }
    }
    lastResult_ = HttpResultOk;
    return true;
}

bool CHttpRequest::ReadIntHeader(const char* name, int32_t* value) {
    if (!request_ || !name || !value) return false;
    const size_t nameLength = std::strlen(name);
    // The name goes in the same buffer the value comes back in, so it needs room for its
    // terminator: 63 characters fit, 64 are refused.
    if (nameLength >= kHeaderBuffer) return false;
    char buffer[kHeaderBuffer] = {};
    std::memcpy(buffer, name, nameLength);
    DWORD length = sizeof buffer;
    if (!HttpQueryInfo(request_, HTTP_QUERY_CUSTOM, buffer, &length, nullptr)) return false;
    buffer[kHeaderBuffer - 1] = 0;
    *value = leadingNumber(buffer);
    return true;
}

void CHttpRequest::Close() {
    // A handle is nulled only when its close succeeded. They close in order: request, then
    // connection, then session.
    if (request_ && InternetCloseHandle(request_)) request_ = nullptr;
    if (connection_ && InternetCloseHandle(connection_)) connection_ = nullptr;
    if (internet_ && InternetCloseHandle(internet_)) internet_ = nullptr;
}
