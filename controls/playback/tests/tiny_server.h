// A tiny HTTP server on 127.0.0.1 for tests: it records the exact request line of every request
// and answers each from a script of canned replies (status, body, an optional stall before the
// reply), or with raw bytes that break the protocol's promises: a body cut short of what was
// announced, a stall mid-body, an endless body. Connections are closed after each reply.
#pragma once

#include <atomic>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tapedeck5::testing {

struct CannedReply {
    CannedReply() = default;
    // A well-formed reply, sent after `stallMs`.
    CannedReply(int replyStatus, std::string replyBody, int replyStallMs = 0)
        : status(replyStatus), body(std::move(replyBody)), stallMs(replyStallMs) {}
    // These bytes instead of a well-formed reply, then a stall before the close, or filler
    // without end.
    static CannedReply rawBytes(std::string bytes, int stallAfterMs = 0, bool sendForever = false) {
        CannedReply reply;
        reply.raw = std::move(bytes);
        reply.stallAfterRawMs = stallAfterMs;
        reply.endless = sendForever;
        return reply;
    }

    int status = 200;
    std::string body;
    int stallMs = 0;
    // When set, these bytes are sent instead of a well-formed reply (head and body as given)...
    std::string raw;
    // ... then the server waits this long before closing...
    int stallAfterRawMs = 0;
    // ... or keeps sending filler until the client goes away (at most 256 MB).
    bool endless = false;
};

class TinyServer {
public:
    TinyServer();
    ~TinyServer();
    int port() const { return port_; }
    void add(CannedReply reply);
    std::vector<std::string> requestLines() const;

private:
    void run();
    void serve(int fd);
    bool sendAll(int fd, const std::string& bytes);
    void sendRaw(int fd, const CannedReply& reply);

    int listenFd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    mutable std::mutex lock_;
    std::deque<CannedReply> replies_;
    std::vector<std::string> lines_;
    std::thread thread_;
};

}  // namespace tapedeck5::testing
