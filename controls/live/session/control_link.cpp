/*
 * Carries one live-API GET at a time over the asynchronous internet layer. SendRequest makes the
 * hidden message window and the session on first use and starts a connect. PumpUntilDone then
 * dispatches messages on the calling thread, while the status callback posts each notice to that
 * window. The notices step state_ through Connecting, Opening, Sent and Reading. The reply's
 * status and custom headers fill hello_ or config_, and the body is drained and discarded. The
 * connect handle's closing notice returns state_ to Idle, which ends the pump. An abort or the
 * deadline timer ends a request by closing its handles and setting failed_.
 */
#include "controls/live/session/control_link.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "controls/live/session/link_request.h"
#include "platform/window/thread_queue.h"
#include "platform/window/window.h"

namespace nvr::live {
namespace {

constexpr UINT_PTR kDeadlineTimer = 1;
constexpr DWORD kQueryBuffer = 128;
// The live API's control replies say everything in their headers; a body longer than this is
// not one of them, and reading on would hold the session thread for as long as it flows.
constexpr std::uint64_t kMaxControlBody = 65536;

// A decimal number as the whole text; false for anything else.
bool parseDecimal(const char* text, int& value) {
    if (!text || !*text) return false;
    char* end = nullptr;
    long v = std::strtol(text, &end, 10);
    if (end == text || *end != '\0') return false;
    value = static_cast<int>(v);
    return true;
}

// Truncates to size - 1 bytes and always terminates, so size must be at least 1: a 40-character
// value in a 32-byte field keeps 31.
void copyField(char* field, std::size_t size, const std::string& value) {
    std::size_t n = std::min(value.size(), size - 1);
    std::memcpy(field, value.data(), n);
    field[n] = '\0';
}

}  // namespace

bool crackHostText(const std::string& hostText, std::string& hostName, INTERNET_PORT& port) {
    // The scheme prefix lets the URL cracker split "host:port": "recorder:8080" gives host
    // "recorder" and port 8080.
    std::string url = "http://" + hostText;
    char host[256] = {};
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof(parts);
    parts.lpszHostName = host;
    parts.dwHostNameLength = sizeof(host);
    if (!InternetCrackUrl(url.c_str(), 0, 0, &parts)) return false;
    hostName = host;
    port = parts.nPort;
    return true;
}

void closeLinkHandles(RequestState state, HINTERNET request, HINTERNET connect) {
    // Once the connection has closed, onConnectionClosed has already closed these handles, so
    // nothing is closed twice.
    if (state == RequestState::Closed) return;
    if (request) InternetCloseHandle(request);
    if (connect) InternetCloseHandle(connect);
}

CControlLink::CControlLink(const std::string& hostText) {
    // A host text that does not crack leaves an empty name and port 0 rather than partial values.
    if (!crackHostText(hostText, hostName_, port_)) {
        hostName_.clear();
        port_ = 0;
    }
}

CControlLink::~CControlLink() {
    // Closing the session waits until its last notice has been posted, so nothing is posted to
    // the window after it is gone.
    if (session_) {
        InternetSetStatusCallback(session_, nullptr);
        InternetCloseHandle(session_);
    }
    if (HWND window = window_.load()) DestroyWindow(window);
}

void CControlLink::statusCallback(HINTERNET handle, DWORD_PTR context, DWORD status, void* info,
                                  DWORD) {
    auto* self = reinterpret_cast<CControlLink*>(context);
    if (!self) return;
    // This callback runs on the HTTP layer's threads, so it reads window_ atomically and only
    // posts. All handling happens on the window's thread.
    HWND window = self->window_.load();
    auto* result = static_cast<INTERNET_ASYNC_RESULT*>(info);
    switch (status) {
        case INTERNET_STATUS_HANDLE_CREATED:
            // For a handle-created notice, dwResult carries the new handle, which windowProc turns
            // back into an HINTERNET.
            PostMessage(window, WM_INET_HANDLE_CREATED, 0,
                        result ? static_cast<LPARAM>(result->dwResult) : 0);
            break;
        case INTERNET_STATUS_REQUEST_COMPLETE:
            PostMessage(window, WM_INET_REQUEST_COMPLETE, 0, 0);
            break;
        case INTERNET_STATUS_CONNECTION_CLOSED:
            PostMessage(window, WM_INET_CONNECTION_CLOSED, 0, 0);
            break;
        case INTERNET_STATUS_HANDLE_CLOSING:
            // The closing handle travels in lParam so that onHandleClosing can match it against
            // connect_ and request_.
            PostMessage(window, WM_INET_HANDLE_CLOSING, 0, reinterpret_cast<LPARAM>(handle));
            break;
        default:
            break;
    }
}

bool CControlLink::SendRequest(const char* path, std::string headers, Reply reply) {
    // Each request starts with a clear failure flag and byte count. The window and the session are
    // kept for later requests on this link.
    failed_ = false;
    bodyBytes_ = 0;
    if (!session_) {
        if (!window_.load()) {
            WindowParams params;
            params.parent = HWND_MESSAGE;
            params.proc = [this](HWND, UINT msg, WPARAM wParam, LPARAM lParam) {
                return windowProc(msg, wParam, lParam);
            };
            // The window is created on the calling thread, the one that pumps, so its messages are
            // dispatched by PumpUntilDone.
            HWND window = createWindow(params);
            if (!window) return false;
            window_.store(window);
            // An abort that found no window to post to ends the first request at once.
            if (abortAsked_.load()) return false;
        }
        session_ = InternetOpen(kLiveAgent, INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr,
                                INTERNET_FLAG_ASYNC);
        if (!session_) return false;
        InternetSetStatusCallback(session_, &CControlLink::statusCallback);
    }
    path_ = path;
    // Each control request has a connection of its own: none stays open in the HTTP layer's
    // pool once the session has stopped (the recorder closes an idle one only on its side).
    headers_ = std::move(headers) + "Connection: close\n";
    reply_ = reply;
    // The handle is taken from the handle-created notice; the one returned is kept as well so
    // that an abort before that notice can close it.
    HINTERNET connect =
        InternetConnect(session_, hostName_.c_str(), port_, nullptr, nullptr, INTERNET_SERVICE_HTTP,
                        0, reinterpret_cast<DWORD_PTR>(this));
    // An asynchronous connect either returns a handle or fails with ERROR_IO_PENDING. Any other
    // error fails at once, with state_ still Idle.
    if (!connect && GetLastError() != ERROR_IO_PENDING) return false;
    connect_ = connect;
    state_ = RequestState::Connecting;
    return true;
}

void CControlLink::PumpUntilDone() {
    HWND window = window_.load();
    int deadline = deadlineMs_.load();
    // The timer belongs to the link's window, so its WM_TIMER reaches windowProc, which aborts. A
    // deadline of 0 or less sets no timer.
    if (deadline > 0) SetTimer(window, kDeadlineTimer, static_cast<UINT>(deadline), nullptr);
    MSG msg;
    while (state_ != RequestState::Idle) {
        // Only messages up to 0x7FFF are taken, which include WM_TIMER and the WM_USER-based link
        // messages. A WM_QUIT (0) or an error (-1) leaves the pump with state_ not yet Idle.
        BOOL got = GetMessage(&msg, 0, 0, 0x7FFF);
        if (got == 0 || got == -1) break;
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
    if (deadline > 0) KillTimer(window, kDeadlineTimer);
}

bool CControlLink::runRequest(const char* path, std::string headers, Reply reply) {
    if (!SendRequest(path, std::move(headers), reply)) return false;
    PumpUntilDone();
    // Whichever handler set failed_ during the pump decides the result.
    return !failed_;
}

LRESULT CControlLink::windowProc(UINT msg, WPARAM, LPARAM lParam) {
    switch (msg) {
        case WM_INET_HANDLE_CREATED:
            onHandleCreated(reinterpret_cast<HINTERNET>(lParam));
            return 0;
        case WM_INET_REQUEST_COMPLETE:
            onRequestComplete();
            return 0;
        case WM_INET_CONNECTION_CLOSED:
            onConnectionClosed();
            return 0;
        case WM_INET_HANDLE_CLOSING:
            onHandleClosing(reinterpret_cast<HINTERNET>(lParam));
            return 0;
        case WM_CONTROL_ABORT:
            onAbort();
            return 0;
        case WM_TIMER:
            // The deadline of a request once a stop was asked for: the same as an abort.
            if (state_ != RequestState::Idle) onAbort();
            return 0;
        default:
            return DefWindowProc(window_.load(), msg, 0, lParam);
    }
}

void CControlLink::onHandleCreated(HINTERNET handle) {
    // The first handle-created notice is for the connect handle and the second for the request
    // handle; state_ tells them apart.
    if (state_ == RequestState::Connecting) {
        connect_ = handle;
        state_ = RequestState::Opening;
        if (!openLinkRequest(connect_, "GET", path_.c_str(), reinterpret_cast<DWORD_PTR>(this),
                             request_)) {
            // No request notice will come: the request has failed.
            failed_ = true;
            closeHandles();
        }
    } else if (state_ == RequestState::Opening) {
        request_ = handle;
        state_ = RequestState::Sent;
        const char* text = headers_.empty() ? nullptr : headers_.c_str();
        if (!sendLinkRequest(request_, text, static_cast<DWORD>(headers_.size()))) {
            failed_ = true;
            closeHandles();
        }
    }
}

void CControlLink::onRequestComplete() {
    if (state_ == RequestState::Sent) {
        char status[kQueryBuffer] = {};
        DWORD length = sizeof(status);
        int number = 0;
        // A status that cannot be read or parsed posts an abort instead of failing here. The body
        // is still read below, and onAbort later closes the handles and sets failed_.
        if (HttpQueryInfo(request_, HTTP_QUERY_STATUS_CODE, status, &length, nullptr) &&
            parseDecimal(status, number)) {
            handleReply(number);
        } else {
            PostMessage(window_.load(), WM_CONTROL_ABORT, 0, 0);
        }
        // Reading starts even after a non-200 status or a missing header, so the body is drained
        // on the usual path to the closing notices.
        state_ = RequestState::Reading;
        readBody();
    } else if (state_ == RequestState::Reading) {
        readBody();
    }
}

void CControlLink::readBody() {
    // The body of every control request is thrown away.
    DWORD error = 0;
    // The first callback never stops the pass. The second counts bytes and asks to stop once more
    // than 65,536 have arrived.
    switch (readLinkBody(
        request_, chunk_, kLiveReadChunk, error, [] { return true; },
        [this](const char*, DWORD bytes) {
            bodyBytes_ += bytes;
            return bodyBytes_ <= kMaxControlBody;
        })) {
        case BodyPass::Waiting:
            // Pending: the next completion resumes. Any other failure is a broken reply.
            if (error != ERROR_IO_PENDING) {
                failed_ = true;
                closeHandles();
            }
            break;
        case BodyPass::Ended:
            closeHandles();
            break;
        case BodyPass::Stopped:
            failed_ = true;
            closeHandles();
            break;
    }
}

void CControlLink::onConnectionClosed() {
    // A connection that closes before the reply fails the request. One that closes during the body
    // is a normal end.
    if (state_ == RequestState::Sent) {
        failed_ = true;
        closeHandles();
        // state_ becomes Closed only after closeHandles, so these handles are closed once and
        // later closeHandles calls do nothing.
        state_ = RequestState::Closed;
    } else if (state_ == RequestState::Reading) {
        closeHandles();
        state_ = RequestState::Closed;
    }
}

void CControlLink::onHandleClosing(HINTERNET handle) {
    if (!handle) return;
    // Only the connect handle's closing ends the request: state_ Idle is what PumpUntilDone waits
    // for.
    if (handle == request_) {
        request_ = nullptr;
    } else if (handle == connect_) {
        connect_ = nullptr;
        state_ = RequestState::Idle;
    }
}

void CControlLink::onAbort() {
    if (state_ == RequestState::Connecting) {
        // The connection's handle-created notice has not come yet: close the handle it will
        // be about, so nothing is left open, and end the request at once.
        if (connect_) InternetCloseHandle(connect_);
        connect_ = nullptr;
        state_ = RequestState::Idle;
    } else if (state_ >= RequestState::Opening && state_ <= RequestState::Reading) {
        closeHandles();
    }
    // Set in every state, so an abort handled before the pump ends fails the request even when its
    // reply had already arrived.
    failed_ = true;
}

void CControlLink::closeHandles() { closeLinkHandles(state_, request_, connect_); }

void CControlLink::handleReply(int status) {
    // Only 200 counts. The reply's custom headers are read only then, and a Status200 reply reads
    // none.
    if (status != 200) {
        failed_ = true;
        return;
    }
    if (reply_ == Reply::Hello) readHelloReply();
    if (reply_ == Reply::Config) readConfigReply();
}

bool CControlLink::queryCustom(const char* name, std::string& value) {
    char buffer[kQueryBuffer] = {};
    // HTTP_QUERY_CUSTOM takes the header name in the buffer and overwrites it with the header's
    // value.
    std::snprintf(buffer, sizeof(buffer), "%s", name);
    DWORD length = sizeof(buffer);
    if (!HttpQueryInfo(request_, HTTP_QUERY_CUSTOM, buffer, &length, nullptr)) return false;
    value.assign(buffer, strnlen(buffer, sizeof(buffer)));
    return true;
}

bool CControlLink::queryNumber(const char* name, int& value) {
    std::string text;
    return queryCustom(name, text) && parseDecimal(text.c_str(), value);
}

void CControlLink::readHelloReply() {
    std::string text;
    // The first missing or non-numeric header fails the request. Fields copied before it stay in
    // hello_, but Hello returns none of them.
    if (!queryNumber("QRM-Hello-ChannelNum", hello_.channelCount)) {
        failed_ = true;
        return;
    }
    if (!queryCustom("QRM-Hello-Product", text)) {
        failed_ = true;
        return;
    }
    copyField(hello_.product, sizeof(hello_.product), text);
    if (!queryCustom("QRM-Hello-ProductVer", text)) {
        failed_ = true;
        return;
    }
    copyField(hello_.productVersion, sizeof(hello_.productVersion), text);
    if (!queryNumber("QRM-Hello-Version", hello_.protocolVersion) ||
        !queryNumber("QRM-Hello-ClientMinVersion", hello_.clientMinVersion) ||
        !queryCustom("QRM-Hello-Auth", text)) {
        failed_ = true;
        return;
    }
    copyField(hello_.token, sizeof(hello_.token), text);
}

void CControlLink::readConfigReply() {
    config_ = ConfigReply{};
    int code = 0;
    // A code of -1 fails. Any other nonzero code is a reply with no handler: code 3 succeeds with
    // only code set and handler and video left at their defaults.
    if (!queryNumber("QRM-Config-Code", code) || code == -1) {
        failed_ = true;
        return;
    }
    config_.code = code;
    if (code != 0) return;
    int handler = 0;
    if (!queryNumber("QRM-Config-Handler", handler) || handler == -1) {
        failed_ = true;
        return;
    }
    config_.handler = handler;
    std::string video;
    if (!queryCustom("QRM-Config-Video", video)) {
        failed_ = true;
        return;
    }
    copyField(config_.video, sizeof(config_.video), video);
}

bool CControlLink::Hello(HelloReply& out) {
    out = HelloReply{};
    hello_ = HelloReply{};
    // No extra headers, so only "Connection: close" is sent.
    if (!runRequest("/rmapi/qrm/hello", "", Reply::Hello)) return false;
    out = hello_;
    return true;
}

bool CControlLink::ConfigureChannel(int dataflowHandler, int camera, ConfigReply& out) {
    // Three headers with the widest ints need about 53 bytes, which fits in 96.
    char headers[96];
    std::snprintf(headers, sizeof(headers), "Handler: 0\nDataflow: %d\nCamera: %d\n",
                  dataflowHandler, camera);
    config_ = ConfigReply{};
    if (!runRequest("/rmapi/qrm/control/config", headers, Reply::Config)) {
        // On failure only handler and video are reset; out's other fields keep what they held.
        out.handler = -1;
        out.video[0] = '\0';
        return false;
    }
    out = config_;
    return true;
}

static std::string handlerHeader(int handler) {
    return "Handler: " + std::to_string(handler) + "\n";
}

bool CControlLink::PlayChannel(int channelHandler) {
    return runRequest("/rmapi/qrm/control/play", handlerHeader(channelHandler), Reply::Status200);
}

bool CControlLink::DestroyChannel(int channelHandler) {
    return runRequest("/rmapi/qrm/control/destroy", handlerHeader(channelHandler),
                      Reply::Status200);
}

bool CControlLink::CloseDataflow(int dataflowHandler) {
    return runRequest("/rmapi/qrm/dataflow/close", handlerHeader(dataflowHandler),
                      Reply::Status200);
}

void CControlLink::Abort() {
    // Before the first request there is no window: the request, once made, fails at once.
    abortAsked_.store(true);
    // Abort may be called from another thread, so it touches only atomics and leaves closing the
    // handles to the link's own thread through the posted message.
    if (HWND window = window_.load()) PostMessage(window, WM_CONTROL_ABORT, 0, 0);
}

// The deadline is read when a pump starts, so a change applies to the next request.
void CControlLink::setRequestDeadline(int ms) { deadlineMs_.store(ms); }

}  // namespace nvr::live
