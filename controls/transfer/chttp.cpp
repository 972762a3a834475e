#include "controls/transfer/chttp.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/com/control_window.h"
#include "platform/com/out_param.h"
#include "platform/window/gdi.h"
#include "platform/window/thread_queue.h"

namespace {

constexpr DWORD kCanonicalSize = 500;
constexpr DWORD kUrlPartSize = 1000;
constexpr DWORD kHeaderBufferSize = 10000;
constexpr DWORD kRequestFlags =
    INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_NO_COOKIES;
constexpr const char* kAgent = "webfetch1.01";
constexpr DWORD kConnsPerServer = 16;
// Stop on a thread that does not own the control window.
constexpr HRESULT RPC_E_WRONG_THREAD = static_cast<HRESULT>(0x8001010Eu);

// Stop waits for the closing notices; they come within moments of closing the handles. The
// bound only keeps a vanished HTTP layer from hanging the host's thread.
constexpr auto kStopWaitLimit = std::chrono::seconds(30);

// The most time one pass over a body spends reading and raising events before the GUI thread's
// other messages (a Stop from the host's button, painting) are let in.
constexpr auto kReadPassBudget = std::chrono::milliseconds(10);

// The 32-bit event argument for a byte count: the count, or the largest UI4 when it is larger.
int32_t eventCount(uint64_t count) {
    return int32_t(uint32_t(std::min<uint64_t>(count, std::numeric_limits<uint32_t>::max())));
}

// Content-Length as the reply gave it; 0 (unknown) when it is not a plain decimal number that
// fits 64 bits.
uint64_t parseContentLength(const char* text) {
    if (*text < '0' || *text > '9') return 0;
    errno = 0;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text, &end, 10);
    if (errno == ERANGE || *end != '\0') return 0;
    return value;
}

// The body length the reply announces: its Content-Length, or 0 (unknown) when there is none,
// it is not a number, or the reply gives two that disagree (which one the HTTP layer obeys is
// then not known).
uint64_t announcedLength(HINTERNET request, std::vector<char>& buffer) {
    uint64_t lengths[2] = {0, 0};
    for (DWORD index = 0; index < 2; ++index) {
        DWORD length = DWORD(buffer.size());
        DWORD at = index;
        if (!HttpQueryInfo(request, HTTP_QUERY_CONTENT_LENGTH, buffer.data(), &length, &at))
            return index == 0 ? 0 : lengths[0];
        lengths[index] = parseContentLength(buffer.data());
    }
    return lengths[0] == lengths[1] ? lengths[0] : 0;
}

const char* verbText(LONG verb) {
    switch (verb) {
        case 0:
            return "GET";
        case 1:
            return "POST";
        case 2:
            return "HEAD";
        default:
            return nullptr;
    }
}

}  // namespace

HRESULT Chttp::FinalConstruct() {
    // Three draws of the runtime's generator, never seeded here, so every control of the process
    // continues one sequence.
    char text[64];
    int a = std::rand() & 0xFFFF;
    int b = std::rand() & 0xFFFF;
    int c = std::rand() & 0xFFFF;
    std::snprintf(text, sizeof text, "-------------------------%04X%04X%04X", a, b, c);
    boundary_ = text;
    postPending_ = false;
    postBuffer_.clear();
    for (auto* part : {&scheme_, &hostName_, &urlUserName_, &urlPassword_, &urlPath_, &extraInfo_})
        part->assign(kUrlPartSize, '\0');
    return S_OK;
}

void Chttp::FinalRelease() {
    closeOutputFile(true);
    if (request_) InternetCloseHandle(request_);
    if (connection_) InternetCloseHandle(connection_);
    request_ = connection_ = nullptr;
    if (session_) {
        // Removing the callback first: the closing notices of the handles above are not wanted.
        InternetSetStatusCallback(session_, nullptr);
        InternetCloseHandle(session_);
        session_ = nullptr;
    }
    postBuffer_.clear();
    hwnd_ = 0;
    destroyControlWindow();
}

// ---- Ihttp ----

HRESULT Chttp::OpenURL(BSTR url, BSTR username, BSTR password, BSTR AdditionalRequestHeader,
                       LONG verb) {
    return Start(Mode::Text, url, username, password, AdditionalRequestHeader, verb, nullptr);
}

HRESULT Chttp::DownloadURLtoFile(BSTR url, BSTR username, BSTR password,
                                 BSTR AdditionalRequestHeader, BSTR filename, LONG verb) {
    return Start(Mode::File, url, username, password, AdditionalRequestHeader, verb, filename);
}

HRESULT Chttp::Start(Mode mode, BSTR url, BSTR username, BSTR password, BSTR headers, LONG verb,
                     BSTR filename) {
    if (state_ != ChttpIdle) return S_FALSE;
    userName_ = nvr::Bstr(username);
    password_ = nvr::Bstr(password);
    additionalHeaders_ = nvr::Bstr(headers);
    verb_ = verb;
    if (mode == Mode::File) {
        fileName_ = nvr::Bstr(filename);
        // A file of an earlier transfer that is still open is closed (and kept) by the opening.
        // Each read's chunk is written straight through: one system call, no copy.
        if (!outputFile_.open(fileName_.utf8())) {
            fireEvent(DISPID_OnError, int32_t(kFileError));
            return S_FALSE;
        }
    }
    mode_ = mode;
    if (StartRequest(url)) return S_OK;
    // Nothing will end this transfer: its file goes at once rather than lingering open.
    if (mode == Mode::File) closeOutputFile(true);
    return S_FALSE;
}

bool Chttp::StartRequest(BSTR url) {
    url_ = nvr::Bstr(url);
    const char* verb = verbText(verb_);
    if (!verb) return false;  // the hosts pass 0; anything outside 0..2 is not started
    std::string narrowUrl = url_.utf8();
    std::string user = userName_.utf8();
    std::string password = password_.utf8();

    char canonical[kCanonicalSize];
    DWORD length = kCanonicalSize;
    if (!InternetCanonicalizeUrl(narrowUrl.c_str(), canonical, &length, 0)) return false;
    receivedBytes_ = 0;
    totalSize_ = 0;
    failed_ = false;

    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    parts.lpszScheme = scheme_.data();
    parts.dwSchemeLength = kUrlPartSize;
    parts.lpszHostName = hostName_.data();
    parts.dwHostNameLength = kUrlPartSize;
    parts.lpszUserName = urlUserName_.data();
    parts.dwUserNameLength = kUrlPartSize;
    parts.lpszPassword = urlPassword_.data();
    parts.dwPasswordLength = kUrlPartSize;
    parts.lpszUrlPath = urlPath_.data();
    parts.dwUrlPathLength = kUrlPartSize;
    parts.lpszExtraInfo = extraInfo_.data();
    parts.dwExtraInfoLength = kUrlPartSize;
    if (!InternetCrackUrl(canonical, 0, 0, &parts)) return false;
    port_ = parts.nPort;

    if (!session_) {
        session_ =
            InternetOpen(kAgent, INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, INTERNET_FLAG_ASYNC);
        if (!session_) {
            fireEvent(DISPID_OnError, int32_t(1));
            return false;
        }
        InternetSetStatusCallback(session_, &Chttp::InternetStatusCallback);
    }
    DWORD conns = kConnsPerServer;
    InternetSetOption(nullptr, INTERNET_OPTION_MAX_CONNS_PER_SERVER, &conns, sizeof conns);

    connection_ = InternetConnect(session_, hostName_.data(), port_, user.c_str(), password.c_str(),
                                  INTERNET_SERVICE_HTTP, 0, reinterpret_cast<DWORD_PTR>(this));
    if (connection_ || GetLastError() == ERROR_IO_PENDING) {
        state_ = ChttpConnecting;
        ++transfer_;
        return true;
    }
    return false;
}

HRESULT Chttp::Stop() {
    // The transfer belongs to the window's thread: from another one it could be neither ended
    // nor waited for.
    if (HWND hwnd = hwnd_.load();
        hwnd && GetWindowThreadProcessId(hwnd, nullptr) != GetCurrentThreadId())
        return RPC_E_WRONG_THREAD;
    switch (state_) {
        case ChttpIdle:
            return S_OK;
        case ChttpClosing:
            break;
        default:
            if (request_) InternetCloseHandle(request_);
            if (connection_) InternetCloseHandle(connection_);
            state_ = ChttpClosing;
            break;
    }
    WaitUntilIdle();
    return S_OK;
}

HRESULT Chttp::get_hUserResponse(BSTR index, BSTR* pVal) {
    if (!pVal) return E_POINTER;
    std::string value;
    if (request_) {
        std::string name = nvr::bstrToUtf8Len(index);
        std::vector<char> buffer(kHeaderBufferSize, '\0');
        DWORD length = kHeaderBufferSize;
        if (name.size() < kHeaderBufferSize) {
            std::memcpy(buffer.data(), name.c_str(), name.size() + 1);
            if (HttpQueryInfo(request_, HTTP_QUERY_CUSTOM, buffer.data(), &length, nullptr))
                value.assign(buffer.data(), length);
        }
    }
    *pVal = nvr::bstrFromUtf8(value);
    return S_OK;
}

HRESULT Chttp::get_StatusCode(LONG* pVal) { return nvr::answerOut(pVal, statusCode_); }

HRESULT Chttp::AddPostHeader(BSTR Name, BSTR value) {
    postPending_ = true;
    postText_ = "--" + boundary_ + "\r\n" + "Content-Disposition: form-data; name=\"" +
                nvr::bstrToUtf8Len(Name) + "\"\r\n\r\n" + nvr::bstrToUtf8Len(value) + "\r\n" +
                "--" + boundary_ + "--\n";
    return S_OK;
}

// ---- the HTTP layer's notices ----

void Chttp::InternetStatusCallback(HINTERNET handle, DWORD_PTR context, DWORD status, void* info,
                                   DWORD) {
    auto* self = reinterpret_cast<Chttp*>(context);
    try {
        self->fireEvent(DISPID_OnSpindleInternetStatus, int32_t(status));
        HWND hwnd = self->hwnd_.load();
        if (!hwnd || !IsWindow(hwnd)) return;
        switch (status) {
            case INTERNET_STATUS_HANDLE_CREATED: {
                auto* result = static_cast<INTERNET_ASYNC_RESULT*>(info);
                self->messages_.push(WM_INET_HANDLE_CREATED, 0, LPARAM(result->dwResult));
                break;
            }
            case INTERNET_STATUS_HANDLE_CLOSING:
                self->messages_.push(WM_INET_HANDLE_CLOSING, 0, reinterpret_cast<LPARAM>(handle));
                break;
            case INTERNET_STATUS_REQUEST_COMPLETE:
                self->messages_.push(WM_INET_REQUEST_COMPLETE, 0, 0);
                break;
            default:
                return;
        }
        PostMessage(hwnd, WM_INET_MESSAGES_QUEUED, 0, 0);
    } catch (...) {
    }
}

// ---- the control window ----

QWidget* Chttp::createControlWindow(QWidget* parent) {
    return nvr::windowWidget(nvr::makeControlWindow(parent, this, &Chttp::windowProc));
}

LRESULT Chttp::windowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_INET_MESSAGES_QUEUED:
            while (auto message = messages_.take()) dispatchPrivate(*message);
            return 0;
        case WM_TRANSFER_DONE:
            FinishTransfer(int32_t(lParam & 0xFFFF));
            return 0;
        case WM_TRANSFER_READ_ON:
            // Posted only by a pass that ended on its budget: no read is pending.
            if (transferGoesOn(uint64_t(wParam), ChttpReading)) ReadBody();
            return 0;
        default:
            return nvr::controlWindowDefault(
                hwnd_, hwnd, msg, wParam, lParam,
                [this](HDC dc, const RECT& bounds) { OnDraw(dc, bounds); });
    }
}

void Chttp::dispatchPrivate(const MSG& message) {
    switch (message.message) {
        case WM_INET_HANDLE_CREATED:
            OnHandleCreated(reinterpret_cast<HINTERNET>(message.lParam));
            break;
        case WM_INET_REQUEST_COMPLETE:
            OnRequestComplete();
            break;
        case WM_INET_HANDLE_CLOSING:
            OnHandleClosing(reinterpret_cast<HINTERNET>(message.lParam));
            break;
        default:
            break;
    }
}

void Chttp::OnDraw(HDC hdc, const RECT& bounds) {
    Rectangle(hdc, bounds.left, bounds.top, bounds.right, bounds.bottom);
    static const char kCaption[] = "WEBFETCH 2";
    SIZE extent{};
    GetTextExtentPoint32(hdc, kCaption, int(sizeof kCaption - 1), &extent);
    // Centred on its baseline at the middle of the bounds (the ascent taken as 4/5 of the height).
    int x = (bounds.left + bounds.right - extent.cx) / 2;
    int y = (bounds.top + bounds.bottom) / 2 - extent.cy * 4 / 5;
    SetBkMode(hdc, TRANSPARENT);
    TextOut(hdc, x, y, kCaption, int(sizeof kCaption - 1));
}

// ---- the transfer, on the window's thread ----

void Chttp::OnHandleCreated(HINTERNET handle) {
    switch (state_) {
        case ChttpConnecting: {
            connection_ = handle;
            state_ = ChttpOpening;
            std::string object = std::string(urlPath_.data()) + extraInfo_.data();
            const char* accept[] = {"*/*", nullptr};
            request_ =
                HttpOpenRequest(connection_, verbText(verb_), object.c_str(), nullptr, nullptr,
                                accept, kRequestFlags, reinterpret_cast<DWORD_PTR>(this));
            if (!request_) FailTransfer();
            break;
        }
        case ChttpOpening: {
            state_ = ChttpSending;
            std::string headers = additionalHeaders_.utf8();
            if (postPending_)
                headers += "\nContent-Type: multipart/form-data;boundary=" + boundary_ + "\n";
            BOOL sent;
            if (postPending_) {
                postBuffer_.assign(postText_.begin(), postText_.end());
                postPending_ = false;
                sent = HttpSendRequest(request_, headers.c_str(), DWORD(headers.size()),
                                       postBuffer_.data(), DWORD(postBuffer_.size()));
            } else {
                sent =
                    HttpSendRequest(request_, headers.c_str(), DWORD(headers.size()), nullptr, 0);
            }
            // A send that fails at once gets no completion: end the transfer here.
            if (!sent && GetLastError() != ERROR_IO_PENDING) FailTransfer();
            break;
        }
        default:
            break;
    }
}

void Chttp::OnRequestComplete() {
    switch (state_) {
        case ChttpSending: {
            const uint64_t transfer = transfer_;
            char text[128];
            DWORD length = sizeof text;
            if (!HttpQueryInfo(request_, HTTP_QUERY_STATUS_CODE, text, &length, nullptr)) {
                FailTransfer();
                return;
            }
            statusCode_ = std::atoi(text);
            HandleStatus();
            if (!transferGoesOn(transfer, ChttpSending)) return;  // a handler stopped it
            state_ = ChttpReading;
            ReadBody();
            break;
        }
        case ChttpReading:
            // No pause before reading on: a 5 ms nap per notice held file downloads to about
            // two thirds of the link's speed, and the body is handed over as soon as it is there.
            ReadBody();
            break;
        default:
            break;
    }
}

void Chttp::HandleStatus() {
    if (statusCode_ == 200) {
        std::vector<char> buffer(kHeaderBufferSize);
        DWORD length = kHeaderBufferSize;
        if (HttpQueryInfo(request_, HTTP_QUERY_RAW_HEADERS_CRLF, buffer.data(), &length, nullptr)) {
            responseHeaders_ = nvr::Bstr(std::string_view(buffer.data(), length));
            fireEvent(DISPID_OnReceivedHeader, responseHeaders_.get());
        }
        totalSize_ = announcedLength(request_, buffer);
    } else if (mode_ == Mode::File) {
        fireEvent(DISPID_OnError, int32_t(statusCode_));
    }
}

void Chttp::ReadBody() {
    const uint64_t transfer = transfer_;
    // Data may be waiting for as long as the server sends faster than the events are handled:
    // the pass ends on its budget and reads on from a posted message.
    const auto passEnds = std::chrono::steady_clock::now() + kReadPassBudget;
    for (;;) {
        INTERNET_BUFFERS buffers{};
        buffers.dwStructSize = sizeof buffers;
        buffers.lpvBuffer = receiveBuffer_;
        buffers.dwBufferLength = kReceiveBufferSize;
        if (!InternetReadFileEx(request_, &buffers, IRF_NO_WAIT,
                                reinterpret_cast<DWORD_PTR>(this))) {
            DWORD error = GetLastError();
            if (error != 0 && error != ERROR_IO_PENDING) {
                failed_ = true;  // the body broke off: what came is not the whole of it
                CloseTransfer();
            }
            return;
        }
        if (buffers.dwBufferLength == 0) {
            if (bodyEndedShort()) failed_ = true;
            CloseTransfer();
            return;
        }
        receiveBuffer_[buffers.dwBufferLength] = 0;
        receivedBytes_ += buffers.dwBufferLength;
        try {
            HandleData(buffers.dwBufferLength);
        } catch (...) {
        }
        // A handler may have stopped this transfer, or a write failed and closed it.
        if (!transferGoesOn(transfer, ChttpReading)) return;
        if (std::chrono::steady_clock::now() >= passEnds) {
            PostMessage(hwnd_.load(), WM_TRANSFER_READ_ON, WPARAM(transfer), 0);
            return;
        }
    }
}

bool Chttp::transferGoesOn(uint64_t transfer, ChttpState state) const {
    return transfer_ == transfer && state_ == state;
}

// The end of a body that announced its length came before that length. A HEAD reply announces
// the length of a body it does not carry.
bool Chttp::bodyEndedShort() const {
    return verb_ != 2 && totalSize_ != 0 && receivedBytes_ < totalSize_;
}

void Chttp::HandleData(DWORD length) {
    if (mode_ == Mode::Text) {
        fireEvent(DISPID_OnData, static_cast<uint8_t*>(receiveBuffer_), int32_t(length));
        return;
    }
    if (!outputFile_.write(receiveBuffer_, length)) {
        fireEvent(DISPID_OnError, int32_t(kFileError));
        CloseTransfer();
    }
    // Never above 1.0: a body longer than its announced length counts as its own size.
    double value = -1.0;
    uint64_t total = 0;
    if (totalSize_) {
        total = std::max(totalSize_, receivedBytes_);
        value = double(receivedBytes_) / double(total);
    }
    fireEvent(DISPID_OnGetPercent, value, eventCount(receivedBytes_), eventCount(total));
}

void Chttp::CloseTransfer() {
    if (state_ == ChttpClosing) return;
    state_ = ChttpClosing;
    if (request_) InternetCloseHandle(request_);
    if (connection_) InternetCloseHandle(connection_);
}

// The transfer cannot go on (its status is unreadable, or the request could not be opened or
// sent): both handles close, the control is Idle at once and OnDisconnected(1) is raised once.
// The closing notices that follow name handles the control no longer holds and change nothing.
void Chttp::FailTransfer() {
    if (request_) InternetCloseHandle(request_);
    if (connection_) InternetCloseHandle(connection_);
    request_ = connection_ = nullptr;
    state_ = ChttpIdle;
    SendMessage(hwnd_, WM_TRANSFER_DONE, 0, 1);
}

void Chttp::OnHandleClosing(HINTERNET handle) {
    if (handle == nullptr) return;
    if (handle == request_) {
        request_ = nullptr;
    } else if (handle == connection_) {
        connection_ = nullptr;
        state_ = ChttpIdle;
        SendMessage(hwnd_, WM_TRANSFER_DONE, 0, failed_ ? 1 : 0);
    }
}

void Chttp::FinishTransfer(int32_t exitCode) {
    closeOutputFile(exitCode == 1 && mode_ == Mode::File);
    postBuffer_.clear();
    fireEvent(DISPID_OnDisconnected, exitCode);
}

void Chttp::WaitUntilIdle() {
    auto deadline = std::chrono::steady_clock::now() + kStopWaitLimit;
    while (state_ != ChttpIdle) {
        HWND hwnd = hwnd_.load();
        if (!hwnd || !IsWindow(hwnd)) break;  // no window, no notices: nothing to wait for
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        if (auto message = messages_.waitTake(left)) dispatchPrivate(*message);
    }
}

void Chttp::closeOutputFile(bool remove) {
    if (remove)
        outputFile_.closeAndRemoveIfCreated();
    else
        outputFile_.close();
}
