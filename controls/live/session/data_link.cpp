#include "controls/live/session/data_link.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "controls/live/session/control_link.h"
#include "controls/live/session/link_request.h"
#include "platform/window/thread_queue.h"
#include "platform/window/window.h"

namespace nvr::live {

int bandwidthForSpeed(int networkSpeed) {
    static constexpr int kBandwidths[] = {56000, 128000, 256000, 512000, 768000, 10000000};
    if (networkSpeed < 0 || networkSpeed > 5) return 768000;
    return kBandwidths[networkSpeed];
}

CDataLink::CDataLink(DataLinkParams params) : params_(std::move(params)) {}

CDataLink::~CDataLink() {
    // Normally everything is closed before notice 1; this covers a session torn down early.
    if (session_) {
        InternetSetStatusCallback(session_, nullptr);
        InternetCloseHandle(session_);
    }
    if (window_) DestroyWindow(window_);
}

void CDataLink::statusCallback(HINTERNET handle, DWORD_PTR context, DWORD status, void* info,
                               DWORD) {
    auto* self = reinterpret_cast<CDataLink*>(context);
    if (!self) return;
    auto* result = static_cast<INTERNET_ASYNC_RESULT*>(info);
    switch (status) {
        case INTERNET_STATUS_HANDLE_CREATED:
            PostMessage(self->window_, WM_DATA_HANDLE_CREATED, 0,
                        result ? static_cast<LPARAM>(result->dwResult) : 0);
            break;
        case INTERNET_STATUS_REQUEST_COMPLETE:
            PostMessage(self->window_, WM_DATA_REQUEST_COMPLETE, result ? result->dwResult : 0, 0);
            break;
        case INTERNET_STATUS_CONNECTION_CLOSED:
            PostMessage(self->window_, WM_DATA_CONNECTION_CLOSED, 0, 0);
            break;
        case INTERNET_STATUS_HANDLE_CLOSING:
            PostMessage(self->window_, WM_DATA_HANDLE_CLOSING, 0, reinterpret_cast<LPARAM>(handle));
            break;
        default:
            break;
    }
}

bool CDataLink::Open(const std::string& hostText) {
    WindowParams params;
    params.parent = HWND_MESSAGE;
    params.proc = [this](HWND, UINT msg, WPARAM wParam, LPARAM lParam) {
        return windowProc(msg, wParam, lParam);
    };
    window_ = createWindow(params);
    if (!window_) return false;
    if (!crackHostText(hostText, hostName_, port_)) return false;
    session_ =
        InternetOpen(kLiveAgent, INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, INTERNET_FLAG_ASYNC);
    if (!session_) return false;
    InternetSetStatusCallback(session_, &CDataLink::statusCallback);
    state_ = RequestState::Connecting;
    HINTERNET connect =
        InternetConnect(session_, hostName_.c_str(), port_, nullptr, nullptr, INTERNET_SERVICE_HTTP,
                        0, reinterpret_cast<DWORD_PTR>(this));
    if (connect) {
        // Kept at once so that a Close before the handle-created notice closes it.
        connect_ = connect;
        return true;
    }
    if (GetLastError() == ERROR_IO_PENDING) return true;
    InternetSetStatusCallback(session_, nullptr);
    InternetCloseHandle(session_);
    session_ = nullptr;
    state_ = RequestState::Idle;
    return false;
}

void CDataLink::Close() {
    if (state_ == RequestState::Idle || state_ == RequestState::Closed) return;
    closing_ = true;
    closeHandles();
}

LRESULT CDataLink::windowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_DATA_HANDLE_CREATED:
            onHandleCreated(reinterpret_cast<HINTERNET>(lParam));
            return 0;
        case WM_DATA_REQUEST_COMPLETE:
            onRequestComplete(wParam);
            return 0;
        case WM_DATA_CONNECTION_CLOSED:
            onConnectionClosed();
            return 0;
        case WM_DATA_HANDLE_CLOSING:
            onHandleClosing(reinterpret_cast<HINTERNET>(lParam));
            return 0;
        case WM_DATA_READ_ON:
            // Only a pass that ended on its budget posts this; no operation is pending then.
            if (reading()) readBody();
            return 0;
        default:
            return DefWindowProc(window_, msg, wParam, lParam);
    }
}

void CDataLink::onHandleCreated(HINTERNET handle) {
    // After Close, the handles are on their way out: start nothing more on them.
    if (closing_) return;
    if (state_ == RequestState::Connecting) {
        connect_ = handle;
        state_ = RequestState::Opening;
        if (!openLinkRequest(connect_, "POST", "/rmapi/qrm/dataflow/open",
                             reinterpret_cast<DWORD_PTR>(this), request_))
            failOpen(kOpenFailed);
    } else if (state_ == RequestState::Opening) {
        request_ = handle;
        state_ = RequestState::Sent;
        // The dataflow's connection is closed when its transfer ends ("Connection: close"): the
        // recorder ends the body when asked to close the dataflow, often before the session
        // closes its side, and a connection kept in the HTTP layer's pool would stay open after
        // the session stopped (half-closed once the recorder drops it).
        char headers[160];
        int length = std::snprintf(headers, sizeof(headers),
                                   "QM-Auth: %s\nQuality: %d \nBandwidth: %d\nConnection: close",
                                   params_.token.c_str(), params_.quality, params_.bandwidth);
        length = std::clamp(length, 0, static_cast<int>(sizeof(headers)) - 1);
        if (!sendLinkRequest(request_, headers, static_cast<DWORD>(length))) failOpen(kOpenFailed);
    }
}

void CDataLink::failOpen(int result) {
    openResult_ = result;
    handler_ = kDataflowFailed;
    closeHandles();
}

void CDataLink::onRequestComplete(DWORD_PTR result) {
    if (state_ == RequestState::Sent) {
        char status[128] = {};
        DWORD length = sizeof(status);
        if (result == 0 ||
            !HttpQueryInfo(request_, HTTP_QUERY_STATUS_CODE, status, &length, nullptr)) {
            failOpen(kOpenFailed);
            return;
        }
        char code[128] = "DLERRORCODE";
        DWORD codeLength = sizeof(code);
        if (std::strcmp(status, "200") == 0 &&
            HttpQueryInfo(request_, HTTP_QUERY_CUSTOM, code, &codeLength, nullptr)) {
            int value = std::atoi(code);
            failOpen(value == 100 ? kOpenRefused100 : value == 200 ? kOpenRefused200 : kOpenFailed);
            return;
        }
        char handler[128] = "Handler";
        DWORD handlerLength = sizeof(handler);
        char* end = nullptr;
        if (!HttpQueryInfo(request_, HTTP_QUERY_CUSTOM, handler, &handlerLength, nullptr)) {
            failOpen(kOpenFailed);
            return;
        }
        long value = std::strtol(handler, &end, 10);
        if (end == handler || *end != '\0' || value < 0) {
            // Not a handler: the open failed (a negative one would read as "refused").
            failOpen(kOpenFailed);
            return;
        }
        handler_ = static_cast<int>(value);
        PostThreadMessage(params_.notifyThread, params_.notifyMessage, 0, 0);
        state_ = RequestState::Reading;
        caughtUp_ = std::chrono::steady_clock::now();
        readBody();
    } else if (state_ == RequestState::Reading) {
        if (result == 0) {
            closeHandles();
            return;
        }
        // The last pass found nothing waiting and the session waited for this data: waiting
        // for the stream is keeping up with it, so the session was caught up until now.
        if (waitedForNetwork_) caughtUp_ = std::chrono::steady_clock::now();
        readBody();
    }
}

void CDataLink::readBody() {
    using Clock = std::chrono::steady_clock;
    const auto passEnds = Clock::now() + kReadPassBudget;
    bool budgetSpent = false;
    DWORD error = 0;
    const BodyPass pass = readLinkBody(
        request_, chunk_, sizeof(chunk_), error, [this] { return reading(); },
        [&](const char* data, DWORD bytes) {
            if (params_.sink)
                params_.sink(reinterpret_cast<const unsigned char*>(data), bytes, caughtUp_);
            // The sink may have closed the connection (a broken stream).
            if (!reading()) return false;
            if (Clock::now() < passEnds) return true;
            budgetSpent = true;
            return false;
        });
    if (pass == BodyPass::Stopped) {
        // The rest waits in the layer; the thread serves its other messages first.
        if (budgetSpent && reading()) PostMessage(window_, WM_DATA_READ_ON, 0, 0);
        return;
    }
    if (pass == BodyPass::Waiting && error == ERROR_IO_PENDING) {
        // Nothing buffered is a wait for the network only when the socket holds nothing
        // either: bytes there that the HTTP layer's thread has not taken yet (it was short of
        // CPU) are a backlog of the session's own, which the lag rule must go on seeing.
        DWORD unread = 0;
        waitedForNetwork_ = !InternetQueryUnreadSocketBytes(request_, &unread) || unread == 0;
        if (waitedForNetwork_) caughtUp_ = Clock::now();
        return;
    }
    if (pass == BodyPass::Ended || (pass == BodyPass::Waiting && error != 0)) closeHandles();
}

bool CDataLink::reading() const {
    return state_ == RequestState::Reading && !closing_ &&
           !(params_.stopAsked && params_.stopAsked());
}

void CDataLink::onConnectionClosed() {
    if (state_ == RequestState::Sent || state_ == RequestState::Reading) {
        closeHandles();
        state_ = RequestState::Closed;
    }
}

void CDataLink::onHandleClosing(HINTERNET handle) {
    if (!handle) return;
    if (handle == request_) {
        request_ = nullptr;
        handler_ = handler_ == kDataflowFailed ? kDataflowFailed : kNoDataflow;
    } else if (handle == connect_) {
        connect_ = nullptr;
        if (request_) {
            // The request's own closing notice comes first; a stray order is tidied here.
            request_ = nullptr;
        }
        if (handler_ >= 0) handler_ = kNoDataflow;
        if (session_) {
            InternetSetStatusCallback(session_, nullptr);
            InternetCloseHandle(session_);
            session_ = nullptr;
        }
        HWND window = window_;
        window_ = 0;
        state_ = RequestState::Idle;
        DestroyWindow(window);
        PostThreadMessage(params_.notifyThread, params_.notifyMessage, 1, 0);
    }
}

void CDataLink::closeHandles() { closeLinkHandles(state_, request_, connect_); }

}  // namespace nvr::live
