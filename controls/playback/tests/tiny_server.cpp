/*
 * Runs a one-thread loopback HTTP test server. The constructor binds a port the system picks and
 * starts run, which polls for connections and serves them one at a time. For each connection,
 * serve reads the request head, logs its first line, pops the front canned reply and sends it,
 * then closes. With an empty script it answers 404 with an empty body. lock_ guards the script and
 * the log between the test thread and the server thread, and stop_ cuts loops and stalls short.
 */
#include "controls/playback/tests/tiny_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

namespace tapedeck5::testing {

TinyServer::TinyServer() {
    listenFd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int on = 1;
    ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listenFd_, 16) != 0) {
        throw std::runtime_error("tiny server: cannot listen");
    }
    // The address was zero-initialized, so port 0 let the system choose a port; getsockname reads
    // the chosen one back.
    socklen_t len = sizeof addr;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { run(); });
}

TinyServer::~TinyServer() {
    // Setting stop_ ends run within its 50 ms poll and cuts scripted stalls and endless sends
    // short, so join does not wait them out.
    stop_ = true;
    thread_.join();
    ::close(listenFd_);
}

void TinyServer::add(CannedReply reply) {
    std::lock_guard hold(lock_);
    replies_.push_back(std::move(reply));
}

std::vector<std::string> TinyServer::requestLines() const {
    std::lock_guard hold(lock_);
    return lines_;
}

void TinyServer::run() {
    while (!stop_) {
        pollfd p{listenFd_, POLLIN, 0};
        // The 50 ms timeout keeps the loop checking stop_ while no client connects.
        if (::poll(&p, 1, 50) <= 0) continue;
        int fd = ::accept(listenFd_, nullptr, nullptr);
        if (fd >= 0) serve(fd);
    }
}

void TinyServer::serve(int fd) {
    std::string request;
    char buffer[4096];
    // Reading stops at the blank line that ends the head, after 2 s without data, or when the
    // client closes; a request body is not read.
    while (request.find("\r\n\r\n") == std::string::npos) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 2000) <= 0) break;
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        request.append(buffer, static_cast<std::size_t>(n));
    }
    CannedReply reply{404, "", 0};
    {
        std::lock_guard hold(lock_);
        // Only the text before the first CRLF is logged; a request without one is logged whole,
        // even if empty.
        lines_.push_back(request.substr(0, request.find("\r\n")));
        if (!replies_.empty()) {
            reply = replies_.front();
            replies_.pop_front();
        }
    }
    // The stall runs in 10 ms steps so stop_ can end it. For example, stallMs 25 sleeps three
    // steps, 30 ms in all.
    for (int waited = 0; waited < reply.stallMs && !stop_; waited += 10) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!reply.raw.empty()) {
        sendRaw(fd, reply);
    } else {
        std::string head = "HTTP/1.1 " + std::to_string(reply.status) +
                           " Canned\r\nContent-Length: " + std::to_string(reply.body.size()) +
                           "\r\nConnection: close\r\n\r\n";
        sendAll(fd, head + reply.body);
    }
    ::close(fd);
}

bool TinyServer::sendAll(int fd, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL turns a send to a peer that has gone away into an error instead of SIGPIPE;
        // any error or zero return ends the send with false.
        ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

void TinyServer::sendRaw(int fd, const CannedReply& reply) {
    if (!sendAll(fd, reply.raw)) return;
    if (reply.endless) {
        const std::string filler(64 * 1024, 'z');
        // At most 4096 chunks of 64 KiB, 256 MiB in all, are sent; sending stops early when a send
        // fails or stop_ is set.
        for (int i = 0; i < 4096 && !stop_; ++i) {
            if (!sendAll(fd, filler)) return;
        }
        return;
    }
    for (int waited = 0; waited < reply.stallAfterRawMs && !stop_; waited += 10) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace tapedeck5::testing
