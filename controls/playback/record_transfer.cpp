/*
 * Runs one synchronous HTTP GET per record on the calling thread and lets any other thread close
 * it. get opens a connection and request on the transfer's session, parks both handles in the
 * locked slot, then sends and reads the body in 4096-byte pieces, arming the watchdog around the
 * send and each read. abort empties the slot and closes what it took; takeOwnHandles lets get
 * close the handles only when no abort took them first, so each handle is closed once. The
 * watchdog keeps a steady-clock deadline in milliseconds, where 0 means disarmed.
 */
#include "controls/playback/record_transfer.h"

#include <cstdlib>

#include "controls/playback/playback_record.h"

namespace tapedeck5 {
namespace {

constexpr DWORD kRequestFlags = INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_NO_AUTO_REDIRECT |
                                INTERNET_FLAG_NO_UI | INTERNET_FLAG_PRAGMA_NOCACHE;
constexpr DWORD kReadPiece = 4096;

// The announced body length, or -1 when the reply has none (or one that cannot be read).
std::int64_t contentLength(HINTERNET request) {
    char text[32] = {};
    // One byte is kept back so the text stays terminated for strtoll.
    DWORD length = sizeof text - 1;
    if (!HttpQueryInfo(request, HTTP_QUERY_CONTENT_LENGTH, text, &length, nullptr)) return -1;
    char* end = nullptr;
    long long value = std::strtoll(text, &end, 10);
    // No digits (end == text) or a negative value counts as no length.
    if (end == text || value < 0) return -1;
    return value;
}

}  // namespace

std::int64_t RequestWatchdog::nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void RequestWatchdog::arm(int ms) {
    deadline_.store(nowMs() + ms);
    if (onArm_) onArm_();
}
void RequestWatchdog::disarm() { deadline_.store(0); }

bool RequestWatchdog::expired() {
    std::int64_t d = deadline_.load();
    if (d == 0 || nowMs() < d) return false;
    // Only one caller turns a passed deadline into true. If another thread disarmed or re-armed in
    // between, the exchange fails and this returns false.
    return deadline_.compare_exchange_strong(d, 0);
}

int RequestWatchdog::remainingMs() const {
    std::int64_t d = deadline_.load();
    if (d == 0) return -1;
    // A passed but still armed deadline reports 0, never a negative count.
    return static_cast<int>(std::max<std::int64_t>(0, d - nowMs()));
}

RecordTransfer::RecordTransfer()
    : session_(InternetOpen(kAgent, INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0)) {}

RecordTransfer::~RecordTransfer() {
    // Closes a request still parked in the slot before the session goes.
    abort();
    if (session_) InternetCloseHandle(session_);
}

bool RecordTransfer::busy() const {
    std::lock_guard hold(lock_);
    return request_ != nullptr;
}

void RecordTransfer::abort() {
    HINTERNET request, connection;
    {
        // The slot is emptied under the lock, so a later takeOwnHandles in get sees the change and
        // leaves the closing to this call. The closing itself happens outside the lock.
        std::lock_guard hold(lock_);
        request = request_;
        connection = connection_;
        request_ = connection_ = nullptr;
    }
    if (request) InternetCloseHandle(request);
    if (connection) InternetCloseHandle(connection);
}

// Takes the handles back from the slot for closing by their owner; false when an abort took them.
bool RecordTransfer::takeOwnHandles(HINTERNET request, HINTERNET connection) {
    std::lock_guard hold(lock_);
    if (request_ != request || connection_ != connection) return false;
    request_ = connection_ = nullptr;
    return true;
}

TransferResult RecordTransfer::get(const ConnectionSettings& settings,
                                   const std::string& pathAndQuery, std::vector<std::uint8_t>& body,
                                   int& status, const std::atomic<bool>& stopping,
                                   RequestWatchdog& watchdog) {
    status = 0;
    char canonical[1000];
    DWORD length = sizeof canonical;
    // A path that does not fit the 1000-byte buffer or cannot be canonicalised ends here, before
    // any connection is made.
    if (!InternetCanonicalizeUrl(pathAndQuery.c_str(), canonical, &length, 0))
        return TransferResult::NoConnection;

    HINTERNET connection = InternetConnect(
        session_, settings.server.c_str(), static_cast<INTERNET_PORT>(settings.port),
        settings.user.c_str(), settings.password.c_str(), INTERNET_SERVICE_HTTP, 0, 0);
    if (!connection) return TransferResult::NoConnection;
    const char* accept[] = {"*/*", nullptr};
    HINTERNET request =
        HttpOpenRequest(connection, "GET", canonical, nullptr, nullptr, accept, kRequestFlags, 0);
    if (!request) {
        InternetCloseHandle(connection);
        return TransferResult::NoConnection;
    }
    DWORD idleMs = kWatchdogMs;
    // The HTTP layer's own no-progress limit for each receive, the first half of the watchdog.
    InternetSetOption(request, INTERNET_OPTION_RECEIVE_TIMEOUT, &idleMs, sizeof idleMs);
    {
        // Parked before the send, so an abort can close a send that blocks.
        std::lock_guard hold(lock_);
        request_ = request;
        connection_ = connection;
    }
    auto finish = [&](TransferResult r) {
        watchdog.disarm();
        if (takeOwnHandles(request, connection)) {
            InternetCloseHandle(request);
            InternetCloseHandle(connection);
        }
        return r;
    };
    // Checked after parking: a stop that came earlier may have run abort on an empty slot, and
    // this catches it.
    if (stopping.load()) return finish(TransferResult::Stopping);

    watchdog.arm();
    BOOL sent = HttpSendRequest(request, nullptr, 0, nullptr, 0);
    watchdog.disarm();
    if (!sent) return finish(TransferResult::NoConnection);
    if (stopping.load()) return finish(TransferResult::Stopping);

    char code[32] = {};
    DWORD codeLength = sizeof code;
    if (HttpQueryInfo(request, HTTP_QUERY_STATUS_CODE, code, &codeLength, nullptr))
        status = std::atoi(code);

    // The body is bounded while it is read: a reply that announces or sends more than the
    // largest record is aborted at once, so an endless reply costs at most one record's memory
    // and one record's time. A body that ends short of what was announced, by a failed read or
    // by the watchdog is cut: it is never handed on as a whole body.
    const std::int64_t announced = contentLength(request);
    // A body announced as too large is refused before any of it is read.
    if (announced > static_cast<std::int64_t>(kMaxRecordBody))
        return finish(TransferResult::TooLong);
    std::uint8_t piece[kReadPiece];
    watchdog.arm();
    for (;;) {
        DWORD got = 0;
        if (!InternetReadFile(request, piece, sizeof piece, &got)) {
            // After an abort the closed handle makes the read fail, so a raised stopping flag
            // turns this into Stopping rather than Cut.
            return finish(stopping.load() ? TransferResult::Stopping : TransferResult::Cut);
        }
        // The deadline bounds each read, not the whole body: it is disarmed after a piece arrives
        // and armed again before the next.
        watchdog.disarm();
        if (stopping.load()) return finish(TransferResult::Stopping);
        if (got == 0) break;
        // Counts bytes already in the caller's body too, since the body is appended to.
        if (body.size() + got > kMaxRecordBody) return finish(TransferResult::TooLong);
        body.insert(body.end(), piece, piece + got);
        watchdog.arm();
    }
    if (stopping.load()) return finish(TransferResult::Stopping);
    // Announced 5000 but 4096 received before the end gives Cut. With no announced length (-1) the
    // check is skipped.
    if (announced >= 0 && static_cast<std::int64_t>(body.size()) != announced)
        return finish(TransferResult::Cut);
    return finish(TransferResult::Done);
}

}  // namespace tapedeck5
