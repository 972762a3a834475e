// The record request: one synchronous HTTP GET per record on the stream's own session, with the
// control's request watchdog around the send and every read. The request in progress sits in a
// slot under a lock, so that any thread (the window thread when the watchdog fires, a stream
// start, window teardown, final release) can abort it: the handle is closed exactly once, and a
// blocked send or read returns at once.
//
// The watchdog has two halves: the session's receive time-out on each request (a no-progress
// deadline kept by the HTTP layer) and the control window's timer, which closes the request when
// an armed deadline has passed.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "controls/playback/record_request.h"
#include "platform/inet/internet.h"

namespace tapedeck5 {

inline constexpr int kWatchdogMs = 2000;
inline constexpr const char* kAgent = "WHS check product/1.2";

// Arms and disarms from any thread; expired() is asked by the window thread's timer.
class RequestWatchdog {
public:
    // Called (on the arming thread) each time the watchdog is armed, so that the owner can make
    // sure its window timer runs.
    void setOnArm(std::function<void()> onArm) { onArm_ = std::move(onArm); }
    void arm(int ms = kWatchdogMs);
    void disarm();
    bool armed() const { return deadline_.load() != 0; }
    // True when armed and the deadline has passed; the watchdog disarms itself then.
    bool expired();
    // Milliseconds until the deadline, or -1 when disarmed.
    int remainingMs() const;

private:
    static std::int64_t nowMs();
    std::atomic<std::int64_t> deadline_{0};
    std::function<void()> onArm_;
};

struct ConnectionSettings {
    std::string server;
    int port = 80;
    std::string user;
    std::string password;
};

class RecordTransfer {
public:
    RecordTransfer();
    ~RecordTransfer();
    RecordTransfer(const RecordTransfer&) = delete;
    RecordTransfer& operator=(const RecordTransfer&) = delete;

    // Runs the request on the calling thread. `stopping` is the control's flag.
    TransferResult get(const ConnectionSettings& settings, const std::string& pathAndQuery,
                       std::vector<std::uint8_t>& body, int& status,
                       const std::atomic<bool>& stopping, RequestWatchdog& watchdog);
    // Closes the request in progress, if any, from any thread.
    void abort();
    bool busy() const;

private:
    bool takeOwnHandles(HINTERNET request, HINTERNET connection);

    HINTERNET session_ = nullptr;
    mutable std::mutex lock_;
    HINTERNET request_ = nullptr;
    HINTERNET connection_ = nullptr;
};

// Where a record stream gets its reply bodies: one request per record, made on the fetching
// thread and abortable from any other.
class RecordSource {
public:
    virtual ~RecordSource() = default;
    // The server of the stream's URL, as cracked when the stream opens it.
    virtual void setServer(const std::string& host, int port) = 0;
    // GET `pathAndQuery`: the body is appended to `body`, the status code stored (0 when none was
    // read).
    virtual TransferResult get(const std::string& pathAndQuery, std::vector<std::uint8_t>& body,
                               int& status) = 0;
    // Closes the request in progress, if any, from any thread.
    virtual void abort() = 0;
};

// The record request over HTTP: the stream's own session and request slot, the account the
// control was given, the control's stopping flag and request watchdog (both outlive the stream).
class HttpRecordSource final : public RecordSource {
public:
    HttpRecordSource(ConnectionSettings account, const std::atomic<bool>& stopping,
                     RequestWatchdog& watchdog)
        : settings_(std::move(account)), stopping_(stopping), watchdog_(watchdog) {}

    void setServer(const std::string& host, int port) override {
        settings_.server = host;
        settings_.port = port;
    }
    TransferResult get(const std::string& pathAndQuery, std::vector<std::uint8_t>& body,
                       int& status) override {
        return transfer_.get(settings_, pathAndQuery, body, status, stopping_, watchdog_);
    }
    void abort() override { transfer_.abort(); }

private:
    ConnectionSettings settings_;  // the fetching thread's alone once the stream is open
    const std::atomic<bool>& stopping_;
    RequestWatchdog& watchdog_;
    RecordTransfer transfer_;
};

}  // namespace tapedeck5
