// The stand-in recorder's own parts: the recorder's query form, the lenient form-data reader,
// fault texts, and the download folder's path checks, served on 127.0.0.1.
#include "tools/recorder/standin_recorder.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "platform/base/unique_fd.h"

namespace {

// Fields are joined by '+', not '&'. A field without '=' is present with an empty value, and %20
// is decoded to a space. getInt returns the default for a non-numeric value, and get returns the
// default for a missing field.
TEST(QueryForm, FieldsJoinedByPlus) {
    standin::QueryForm form("dir=NEXT+cam=003+ymd=240131+hms=12-00-05+daylight=out+flag+x=a%20b");
    EXPECT_EQ(form.get("dir"), "NEXT");
    EXPECT_EQ(form.getInt("cam", -1), 3);
    EXPECT_EQ(form.get("hms"), "12-00-05");
    EXPECT_TRUE(form.has("flag"));
    EXPECT_EQ(form.get("flag"), "");
    EXPECT_EQ(form.get("x"), "a b");
    EXPECT_EQ(form.getInt("dir", -1), -1);
    EXPECT_EQ(form.get("missing", "none"), "none");
    EXPECT_EQ(form.fields().size(), 7u);
    // rawQueryOf returns the text after '?' as it stands, ':' and '+' included, and an empty
    // string when there is no '?'.
    EXPECT_EQ(standin::QueryForm::rawQueryOf("/rmapi/qrw/read?idx=a:b+frame=4"), "idx=a:b+frame=4");
    EXPECT_EQ(standin::QueryForm::rawQueryOf("/rmapi/qrw/read"), "");
}

// Cases: an unquoted boundary whose closing line ends in a bare '\n'; a quoted boundary with a
// value that keeps its inner CRLF; no boundary at all; a header cut off mid-name. The last two
// give no fields.
TEST(FormData, ReadsTheClientsBodiesAndStandardOnes) {
    const std::string b = "-------------------------0029418A6784";
    struct Case {
        std::string type;
        std::string body;
        std::vector<std::pair<std::string, std::string>> fields;
    };
    const Case cases[] = {
        {"multipart/form-data;boundary=" + b,
         "--" + b + "\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nb\r\n--" + b + "--\n",
         {{"a", "b"}}},
        {"multipart/form-data; boundary=\"xyz\"",
         "--xyz\r\nContent-Disposition: form-data; name=\"one\"\r\n\r\n1\r\n--xyz\r\n"
         "Content-Disposition: form-data; name=\"two\"\r\n\r\nline\r\nline\r\n--xyz--\r\n",
         {{"one", "1"}, {"two", "line\r\nline"}}},
        {"multipart/form-data", "--x\r\n\r\n", {}},
        {"multipart/form-data;boundary=x", "--x\r\nContent-Disposition: form-data; name=\"cut", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(standin::parseFormData(c.type, c.body), c.fields) << c.type;
}

// A stall takes its milliseconds after ':', a path prefix after '@' and a count after '#'. Without
// '#' the count is -1. A result value is kept as text. Refused: a missing or non-numeric argument,
// a two-digit status, an unknown kind and a non-numeric count.
TEST(FaultText, Parses) {
    standin::Fault f;
    ASSERT_TRUE(standin::Fault::parse("stall:250@/rmapi/qrw#2", f));
    EXPECT_EQ(f.kind, standin::Fault::Kind::Stall);
    EXPECT_EQ(f.stallMs, 250);
    EXPECT_EQ(f.pathPrefix, "/rmapi/qrw");
    EXPECT_EQ(f.times, 2);
    ASSERT_TRUE(standin::Fault::parse("status:413", f));
    EXPECT_EQ(f.status, 413);
    EXPECT_EQ(f.times, -1);
    ASSERT_TRUE(standin::Fault::parse("result:-1", f));
    EXPECT_EQ(f.resultValue, "-1");
    for (const char* bad : {"stall", "stall:x", "status:42", "explode", "drop#x"})
        EXPECT_FALSE(standin::Fault::parse(bad, f)) << bad;
}

// a.txt sits inside the served folder and secret.txt one level above it; requests must reach the
// first and never the second.
TEST(DownloadFolder, ServesFilesAndNothingOutsideIt) {
    const char* base = std::getenv("SUITE_TEST_SCRATCH");
    std::filesystem::path dir = std::filesystem::path(base ? base : "/tmp") / "standin-folder";
    std::filesystem::create_directories(dir / "www/sub");
    std::ofstream(dir / "www/sub/a.txt") << "inside";
    std::ofstream(dir / "secret.txt") << "outside";
    standin::StandinRecorder recorder;
    recorder.serveFolder("/files/", (dir / "www").string());
    standin::Fault once;
    once.kind = standin::Fault::Kind::Status;
    once.status = 503;
    once.pathPrefix = "/files/sub";
    once.times = 1;
    // The 503 is limited to one request under /files/sub, so the same path then succeeds.
    recorder.setFault(once);
    ASSERT_GT(recorder.start(), 0);
    httplib::Client client("127.0.0.1", recorder.port());
    auto first = client.Get("/files/sub/a.txt");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->status, 503);
    auto second = client.Get("/files/sub/a.txt");
    ASSERT_TRUE(second);
    EXPECT_EQ(second->status, 200);
    EXPECT_EQ(second->body, "inside");
    // Refused with 404: plain, percent-encoded and nested ".." paths, the folder itself, and a
    // missing file.
    for (const char* path : {"/files/../secret.txt", "/files/%2e%2e/secret.txt",
                             "/files/sub/../../secret.txt", "/files/sub", "/files/none.txt"}) {
        auto r = client.Get(path);
        ASSERT_TRUE(r) << path;
        EXPECT_EQ(r->status, 404) << path;
    }
    // The log starts with the first request even though it was answered with the fault.
    EXPECT_EQ(recorder.requestLog().front(), "GET /files/sub/a.txt");
}

// ---- Hostile clients, over raw sockets on 127.0.0.1 ----

using Clock = std::chrono::steady_clock;

// Opens a TCP connection to the port on 127.0.0.1. On failure the descriptor is reset, so callers
// test valid().
UniqueFd connectTo(int port, bool blocking = true, int boundSeconds = 30) {
    UniqueFd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | (blocking ? 0 : SOCK_NONBLOCK), 0));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    // The timeouts bound every later blocking send and recv on the socket.
    timeval bound{boundSeconds, 0};  // a hang fails the test instead of stopping it
    setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
    setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof bound);
    int r = connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    // A non-blocking connect reports EINPROGRESS while the handshake runs, so that case keeps the
    // descriptor.
    if (r != 0 && !(errno == EINPROGRESS && !blocking)) fd.reset();
    return fd;
}

// Repeats send() until every byte is written. MSG_NOSIGNAL turns a closed peer into an error
// instead of SIGPIPE. An error or a timeout gives false.
bool sendAll(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n <= 0) return false;
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// The reply's status code, read until the server closes; 0 when none came.
int replyStatus(int fd, std::string* reply = nullptr) {
    std::string text;
    char buf[4096];
    ssize_t n;
    while ((n = recv(fd, buf, sizeof buf, 0)) > 0) text.append(buf, static_cast<std::size_t>(n));
    if (reply) *reply = text;
    // The code starts at offset 9, so at least 12 characters are needed: "HTTP/1.1 413" gives 413.
    if (text.rfind("HTTP/1.1 ", 0) != 0 || text.size() < 12) return 0;
    return std::atoi(text.c_str() + 9);
}

// One request on a new connection ("Connection: close"); the reply's status.
int request(int port, const std::string& head, std::string_view body = {},
            std::string* reply = nullptr, int boundSeconds = 30) {
    UniqueFd fd = connectTo(port, true, boundSeconds);
    if (!fd.valid()) return -1;
    bool sent = sendAll(fd.get(), head) && sendAll(fd.get(), body);
    int status = replyStatus(fd.get(), reply);
    // A status that arrives while the send failed still counts, because a server may refuse a body
    // before it has all been sent. -1 only when nothing came and the send failed; 0 when the
    // request went out but no status line came back.
    return status != 0 || sent ? status : -1;
}

// Encodes total bytes of 'x' as chunks of at most piece bytes, ending with the zero chunk. 300 KiB
// in 64 KiB pieces gives four "10000" chunks and one "b000" chunk (45056 bytes).
std::string chunked(std::size_t total, std::size_t piece) {
    std::string out;
    char size[32];
    for (std::size_t done = 0; done < total; done += piece) {
        std::size_t n = std::min(piece, total - done);
        std::snprintf(size, sizeof size, "%zx\r\n", n);
        out += size;
        out.append(n, 'x');
        out += "\r\n";
    }
    return out + "0\r\n\r\n";
}

class HostileClients : public ::testing::Test {
protected:
    // The limit and the routes are set before start(). /echo records the largest body it was
    // handed and replies with that body's size.
    void SetUp() override {
        recorder_.setPayloadLimit(kLimit);
        recorder_.addRoute(
            "POST", "/echo", [this](const httplib::Request& request, httplib::Response& response) {
                largest_ = std::max<std::size_t>(largest_, request.body.size());
                response.set_content(std::to_string(request.body.size()), "text/plain");
            });
        recorder_.addRoute("GET", "/hello",
                           [](const httplib::Request&, httplib::Response& response) {
                               response.set_content("hello", "text/plain");
                           });
        port_ = recorder_.start();
        ASSERT_GT(port_, 0);
    }

    // 1 MiB.
    static constexpr std::size_t kLimit = 1024 * 1024;
    standin::StandinRecorder recorder_;
    // Atomic because the route runs on the server's threads while the test reads the value.
    std::atomic<std::size_t> largest_{0};
    int port_ = -1;
};

// Bodies over the limit are refused while they are read, whether they announce their length or
// come in chunks; the route never sees one.
TEST_F(HostileClients, BodiesAreHeldToTheLimitAlsoWhenChunked) {
    struct Row {
        const char* name;
        bool chunkedBody;
        std::size_t size;
        bool accepted;
    } rows[] = {
        {"small chunked", true, 300 * 1024, true},
        {"chunked at the limit", true, kLimit, true},
        {"chunked over the limit", true, 3 * kLimit, false},
        {"length over the limit", false, 3 * kLimit, false},
        {"length under the limit", false, 1000, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string head = "POST /echo HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
        std::string body;
        if (row.chunkedBody) {
            head += "Transfer-Encoding: chunked\r\n\r\n";
            body = chunked(row.size, 64 * 1024);
        } else {
            head += "Content-Length: " + std::to_string(row.size) + "\r\n\r\n";
            body.assign(row.size, 'x');
        }
        std::string reply;
        int status = request(port_, head, body, &reply);
        if (row.accepted) {
            EXPECT_EQ(status, 200);
            // The reply body, right after the blank line, is the size the route received.
            EXPECT_NE(reply.find("\r\n\r\n" + std::to_string(row.size)), std::string::npos);
        } else {
            EXPECT_NE(status, 200);  // 413, or the connection closed before the reply was read
        }
    }
    // Holds only if no refused body ever reached the route.
    EXPECT_LE(largest_.load(), kLimit);
}

TEST_F(HostileClients, RequestsWithTooManyHeadersAreRefused) {
    struct Row {
        int headers;
        int status;
    } rows[] = {{20, 200}, {100, 200}, {101, 431}, {5000, 431}};
    for (const Row& row : rows) {
        std::string head = "GET /hello HTTP/1.1\r\nConnection: close\r\n";
        // "Connection: close" is the first header, so headers - 1 fillers make the total exact:
        // 100 are accepted and 101 are refused with 431.
        for (int i = 1; i < row.headers; ++i) head += "X-Filler-" + std::to_string(i) + ": v\r\n";
        EXPECT_EQ(request(port_, head + "\r\n"), row.status) << row.headers << " headers";
    }
}

// 70 clients each trickle a byte of their request every 2 s: a normal request is still answered,
// and stopping the server does not wait for them.
TEST_F(HostileClients, TricklingClientsStarveNoOne) {
    std::vector<UniqueFd> tricklers;
    for (int i = 0; i < 70; ++i) {
        tricklers.push_back(connectTo(port_));
        ASSERT_TRUE(tricklers.back().valid());
    }
    std::atomic<bool> done{false};
    std::thread trickle([&] {
        const char* line = "GET /hello HTTP/1.1\r\nX-Slow: ";
        for (std::size_t k = 0; !done; ++k) {
            // Each round sends every trickler one character, cycling through the first ten of the
            // line, so no request is ever completed.
            for (auto& fd : tricklers) send(fd.get(), line + k % 10, 1, MSG_NOSIGNAL);
            // The 2 s wait is slept in 100 ms steps so that setting done ends the thread promptly.
            for (int i = 0; i < 20 && !done; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));  // two bytes each so far
    std::string reply;
    // A starved server left such a request unanswered for 10 s and more.
    int status = request(port_, "GET /hello HTTP/1.1\r\nConnection: close\r\n\r\n", {}, &reply, 8);
    // stop() runs beside the tricklers; they give up only after it returned or was waited for
    // long enough, so a stop() that waits for them fails the test instead of hanging it.
    std::atomic<bool> stopped{false};
    std::thread stopper([&] {
        recorder_.stop();
        stopped = true;
    });
    auto stopDeadline = Clock::now() + std::chrono::seconds(15);  // it took over half a minute
    while (!stopped && Clock::now() < stopDeadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Read before done is set, so the tricklers closing afterwards cannot make a slow stop() pass.
    bool stoppedInTime = stopped;
    done = true;
    trickle.join();
    stopper.join();
    EXPECT_TRUE(stoppedInTime) << "stop() waited for the trickling clients";
    EXPECT_EQ(status, 200);
    EXPECT_NE(reply.find("hello"), std::string::npos);
}

// 200 clients connect at once: every connection is taken by the accept queue at the first try
// (none had to retransmit its SYN, which waits a second and more), and every one is answered.
TEST_F(HostileClients, ABurstOf200ConnectionsIsTakenAtOnce) {
    constexpr int kClients = 200;
    std::vector<UniqueFd> clients;
    for (int i = 0; i < kClients; ++i) {
        // Non-blocking, so all 200 handshakes are in flight at once.
        clients.push_back(connectTo(port_, false));
        ASSERT_TRUE(clients.back().valid());
    }
    std::vector<pollfd> polls;
    for (auto& fd : clients) polls.push_back({fd.get(), POLLOUT, 0});
    auto deadline = Clock::now() + std::chrono::seconds(60);  // a hang, not a duration
    for (;;) {
        int pending = 0;
        // A connection is settled once it can write or has failed. The loop ends when all are
        // settled or after 60 s.
        for (auto& p : polls) pending += (p.revents & (POLLOUT | POLLERR | POLLHUP)) == 0;
        if (pending == 0 || Clock::now() > deadline) break;
        // Clears events that settle nothing, so those sockets are polled again.
        for (auto& p : polls)
            if ((p.revents & (POLLOUT | POLLERR | POLLHUP)) == 0) p.revents = 0;
        std::vector<pollfd> waiting;
        for (auto& p : polls)
            if (p.revents == 0) waiting.push_back(p);
        // Only the unsettled sockets are polled; their results are then copied back by descriptor.
        poll(waiting.data(), waiting.size(), 100);
        for (auto& w : waiting)
            for (auto& p : polls)
                if (p.fd == w.fd) p.revents = w.revents;
    }
    int retransmitted = 0;
    for (auto& fd : clients) {
        int error = 0;
        socklen_t len = sizeof error;
        getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &len);
        ASSERT_EQ(error, 0);
        tcp_info info{};
        len = sizeof info;
        ASSERT_EQ(getsockopt(fd.get(), IPPROTO_TCP, TCP_INFO, &info, &len), 0);
        // A non-zero retransmission count means the SYN was not taken on the first try.
        retransmitted += info.tcpi_total_retrans > 0;
    }
    EXPECT_EQ(retransmitted, 0) << "connections whose SYN waited for a retransmission";
    for (auto& fd : clients) {
        int flags = 0;
        // Clearing FIONBIO makes the socket blocking again; the timeouts set in connectTo then
        // bound the send and the read.
        ioctl(fd.get(), FIONBIO, &flags);  // blocking again, with the 30 s bounds
        ASSERT_TRUE(sendAll(fd.get(), "GET /hello HTTP/1.1\r\nConnection: close\r\n\r\n"));
    }
    int answered = 0;
    for (auto& fd : clients) answered += replyStatus(fd.get()) == 200;
    EXPECT_EQ(answered, kClients);
}

}  // namespace
