// A tiny HTTP server on 127.0.0.1 for tests: it records the exact request line of every request
// and answers each from a script of canned replies (status, body, an optional stall before the
// reply). Connections are closed after each reply.
#pragma once

#include <atomic>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tapedeck5::testing {

struct CannedReply {
    int status = 200;
    std::string body;
    int stallMs = 0;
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

    int listenFd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    mutable std::mutex lock_;
    std::deque<CannedReply> replies_;
    std::vector<std::string> lines_;
    std::thread thread_;
};

}  // namespace tapedeck5::testing
