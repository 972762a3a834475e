// The synchronous mode, abort from another thread, process-wide options, what goes on the wire,
// and the URL helpers.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "platform/inet/internet.h"
#include "platform/inet/tests/nginx_fixture.h"
#include "tools/recorder/standin_recorder.h"

using namespace std::chrono_literals;

namespace {

// Closes whatever handles are still set, child first, when it leaves scope. A test that closes a
// handle itself sets it to nullptr.
class Handles {
public:
    ~Handles() {
        for (HINTERNET h : {request, connection, session})
            if (h) InternetCloseHandle(h);
    }
    HINTERNET session = nullptr;
    HINTERNET connection = nullptr;
    HINTERNET request = nullptr;
};

// Each test gets a fresh recorder with the routes below. mutex_, released_ and done_ hold back the
// rest of /slowbody until TearDown.
class InetSync : public ::testing::Test {
protected:
    void SetUp() override {
        recorder_.addRoute("GET", "/small",
                           [](const httplib::Request&, httplib::Response& response) {
                               response.set_content("small reply", "text/plain");
                           });
        recorder_.addRoute(
            "GET", "/slowbody", [this](const httplib::Request&, httplib::Response& response) {
                // Ten bytes, then nothing until the test ends.
                response.set_chunked_content_provider(
                    "application/octet-stream", [this](size_t offset, httplib::DataSink& sink) {
                        // The first call sends ten bytes. A later call waits up to 10 s for done_
                        // and then returns false, so the recorder stops sending.
                        if (offset == 0) return sink.write("0123456789", 10);
                        std::unique_lock lock(mutex_);
                        released_.wait_for(lock, 10s, [this] { return done_; });
                        return false;
                    });
            });
        recorder_.addRoute(
            "GET", "/trickle", [](const httplib::Request&, httplib::Response& response) {
                // 12 pieces, 250 ms apart: 3 s in all, never idle for long.
                response.set_chunked_content_provider("application/octet-stream",
                                                      [](size_t offset, httplib::DataSink& sink) {
                                                          // offset counts the bytes already written, one per
                                                          // call, so it reaches 12 after twelve pieces and the
                                                          // chunked body ends.
                                                          if (offset >= 12) {
                                                              sink.done();
                                                              return true;
                                                          }
                                                          std::this_thread::sleep_for(250ms);
                                                          return sink.write("x", 1);
                                                      });
            });
        // Replies with what the recorder received: the method and target, one line per header, a
        // blank line, then the body, with a result header of "200".
        auto echo = [](const httplib::Request& request, httplib::Response& response) {
            std::string text = request.method + " " + request.target + "\n";
            for (auto& [name, value] : request.headers) text += name + ": " + value + "\n";
            text += "\n" + request.body;
            response.set_content(text, "text/plain");
            response.set_header("QMDVR-Result", "200");
        };
        recorder_.addRoute("GET", "/echo", echo);
        recorder_.addRoute("POST", "/echo", echo);
        recorder_.addRoute(
            "GET", "/parallel", [this](const httplib::Request&, httplib::Response& response) {
                // Records the highest number of overlapping requests. On failure
                // compare_exchange_weak reloads seen, and the loop stops once seen is at least
                // now.
                int now = ++inFlight_;
                int seen = maxInFlight_.load();
                while (now > seen && !maxInFlight_.compare_exchange_weak(seen, now)) {
                }
                // Holds each request 300 ms so concurrent ones overlap and a connection limit
                // shows in maxInFlight_.
                std::this_thread::sleep_for(300ms);
                --inFlight_;
                response.set_content("ok", "text/plain");
            });
        ASSERT_GT(recorder_.start(), 0);
    }
    // Releases any /slowbody provider still waiting before stop(), so stop() does not wait out its
    // 10 s.
    void TearDown() override {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        released_.notify_all();
        recorder_.stop();
    }

    // Opens a synchronous request to the recorder (not sent).
    void open(Handles& h, const char* verb, const char* path, DWORD flags = 0x04200300) {
        h.session =
            InternetOpen("QUELLMARK REMOTE LINK", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
        h.connection = InternetConnect(h.session, "127.0.0.1", INTERNET_PORT(recorder_.port()), "",
                                       "", INTERNET_SERVICE_HTTP, 0, 0);
        const char* accept[] = {"*/*", nullptr};
        h.request = HttpOpenRequest(h.connection, verb, path, nullptr, nullptr, accept, flags, 0);
        ASSERT_NE(h.request, nullptr);
    }

    // Reads until a read fails or returns 0 bytes; on failure the bytes read so far are returned.
    static std::string readAll(HINTERNET request) {
        std::string body;
        char buffer[4096];
        DWORD got = 0;
        while (InternetReadFile(request, buffer, sizeof buffer, &got) && got > 0)
            body.append(buffer, got);
        return body;
    }

    standin::StandinRecorder recorder_;
    std::mutex mutex_;
    std::condition_variable released_;
    bool done_ = false;
    std::atomic<int> inFlight_{0};
    std::atomic<int> maxInFlight_{0};
};

TEST_F(InetSync, GetReadsStatusHeadersAndBody) {
    Handles h;
    open(h, "GET", "/small");
    ASSERT_TRUE(HttpSendRequest(h.request, nullptr, 0, nullptr, 0));
    DWORD status = 0, size = sizeof status;
    // With HTTP_QUERY_FLAG_NUMBER the status arrives as a DWORD instead of text.
    ASSERT_TRUE(HttpQueryInfo(h.request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status,
                              &size, nullptr));
    EXPECT_EQ(status, 200u);
    DWORD available = 0;
    // Data is reported available before anything is read.
    ASSERT_TRUE(InternetQueryDataAvailable(h.request, &available, 0, 0));
    EXPECT_GT(available, 0u);
    EXPECT_EQ(readAll(h.request), "small reply");
    char raw[1000];
    size = sizeof raw;
    ASSERT_TRUE(HttpQueryInfo(h.request, HTTP_QUERY_RAW_HEADERS_CRLF, raw, &size, nullptr));
    EXPECT_EQ(std::string(raw).rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
    // size excludes the terminator, so the last four bytes are the blank line that ends the
    // headers.
    EXPECT_EQ(std::string(raw).substr(size - 4), "\r\n\r\n");
    char small[4];
    size = sizeof small;
    // A 4-byte buffer is too small for "text/plain". The call fails and sets size to the bytes
    // needed including the terminator: sizeof("text/plain") is 11.
    EXPECT_FALSE(HttpQueryInfo(h.request, HTTP_QUERY_CONTENT_TYPE, small, &size, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(size, sizeof("text/plain"));
}

TEST_F(InetSync, AbortFromAnotherThreadReturnsTheBlockedCallAtOnce) {
    struct Case {
        const char* name;
        bool stallSend;
    };
    // Two cases: a send blocked by an 8 s stall on the recorder, and a read blocked on the
    // unfinished /slowbody.
    for (Case c : {Case{"blocked send", true}, Case{"blocked read", false}}) {
        SCOPED_TRACE(c.name);
        if (c.stallSend) {
            standin::Fault stall;
            stall.kind = standin::Fault::Kind::Stall;
            stall.stallMs = 8000;
            // The stall affects one request only.
            stall.times = 1;
            recorder_.setFault(stall);
        }
        Handles h;
        open(h, "GET", c.stallSend ? "/small" : "/slowbody");
        char buffer[64];
        DWORD got = 0;
        if (!c.stallSend) {
            // The read case closes the handle only once the reply has started, so a slow send on
            // a busy machine is never taken for the blocked read.
            ASSERT_TRUE(HttpSendRequest(h.request, nullptr, 0, nullptr, 0));
            ASSERT_TRUE(InternetReadFile(h.request, buffer, sizeof buffer, &got));
            EXPECT_EQ(got, 10u);
        }
        // Closes the request from another thread while the call below is blocked on it.
        std::thread watchdog([&] {
            std::this_thread::sleep_for(300ms);
            InternetCloseHandle(h.request);
        });
        auto started = std::chrono::steady_clock::now();
        BOOL ok = c.stallSend ? HttpSendRequest(h.request, nullptr, 0, nullptr, 0)
                              : InternetReadFile(h.request, buffer, sizeof buffer, &got);
        // Taken at once, before join() or any other call can change the thread's last error.
        DWORD error = GetLastError();
        auto waited = std::chrono::steady_clock::now() - started;
        watchdog.join();
        // Already closed by the watchdog; cleared so Handles does not close it again.
        h.request = nullptr;
        EXPECT_FALSE(ok);
        EXPECT_EQ(error, ERROR_INTERNET_OPERATION_CANCELLED);
        // Well short of the 8 s stall: the close, not the stall's end, returned the call.
        EXPECT_LT(waited, 6s);
    }
}

// How often the calling thread has gone to sleep of its own accord (blocking waits).
long voluntarySwitches() {
    std::ifstream status("/proc/thread-self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::atol(line.c_str() + 24);
    // 0 when the line is missing, so the test's difference stays near 0.
    return 0;
}

// A caller blocked on one request sleeps through the traffic of the others: it is woken by what
// happens to its own request (here its close), not by every piece of every reply in the process.
TEST_F(InetSync, ABlockedCallSleepsThroughOtherRequests) {
    // The first ten bytes are read, so the read in the thread below blocks on /slowbody's
    // held-back remainder.
    Handles h;
    open(h, "GET", "/slowbody");
    ASSERT_TRUE(HttpSendRequest(h.request, nullptr, 0, nullptr, 0));
    char buffer[64];
    DWORD got = 0;
    ASSERT_TRUE(InternetReadFile(h.request, buffer, sizeof buffer, &got));
    ASSERT_EQ(got, 10u);
    // Stays -1 until the blocked thread has measured.
    std::atomic<long> wakeups{-1};
    std::atomic<bool> blocking{false};
    std::thread blocked([&] {
        // Measured inside the thread, since the counter is per thread.
        long before = voluntarySwitches();
        blocking = true;
        char rest[64];
        DWORD n = 0;
        InternetReadFile(h.request, rest, sizeof rest, &n);  // ends when the handle is closed
        wakeups = voluntarySwitches() - before;
    });
    while (!blocking) std::this_thread::sleep_for(1ms);
    // A hundred requests, each on its own handles, run to the end while the read stays blocked.
    constexpr int kOthers = 100;
    for (int i = 0; i < kOthers; ++i) {
        Handles other;
        open(other, "GET", "/small");
        ASSERT_TRUE(HttpSendRequest(other.request, nullptr, 0, nullptr, 0));
        EXPECT_EQ(readAll(other.request), "small reply");
    }
    InternetCloseHandle(h.request);
    h.request = nullptr;
    blocked.join();
    // Each of the other requests changes its own state several times (headers, body, end,
    // close); a caller woken by those would count hundreds.
    EXPECT_GE(wakeups.load(), 0);
    // Fewer than 20 wakeups over a hundred full requests.
    EXPECT_LT(wakeups.load(), kOthers / 5);
}

// The trickle sends 12 bytes, 250 ms apart, about 3 s in all. A 2000 ms receive time-out set on
// the session must not cut it, because it counts idle time, not the whole transfer.
TEST_F(InetSync, IdleTimeOutSparesABodyThatKeepsComing) {
    Handles h;
    open(h, "GET", "/trickle");
    // Less than the whole body takes, eight times a gap: a busy machine stretches a gap, not that.
    DWORD limit = 2000;
    ASSERT_TRUE(
        InternetSetOption(h.session, INTERNET_OPTION_RECEIVE_TIMEOUT, &limit, sizeof limit));
    ASSERT_TRUE(HttpSendRequest(h.request, nullptr, 0, nullptr, 0));
    EXPECT_EQ(readAll(h.request), std::string(12, 'x'));
}

TEST_F(InetSync, ProcessWideOptionsHoldForEveryRequest) {
    struct Option {
        DWORD option;
        DWORD value;
    };
    // Each option is queried, set, read back and restored to its old value.
    for (Option o : {Option{INTERNET_OPTION_CONNECT_TIMEOUT, 3000},
                     Option{INTERNET_OPTION_SEND_TIMEOUT, 15000},
                     Option{INTERNET_OPTION_RECEIVE_TIMEOUT, 1000000},
                     Option{INTERNET_OPTION_MAX_CONNS_PER_SERVER, 20}}) {
        DWORD old = 0, size = sizeof old;
        ASSERT_TRUE(InternetQueryOption(nullptr, o.option, &old, &size));
        ASSERT_TRUE(InternetSetOption(nullptr, o.option, &o.value, sizeof o.value));
        DWORD now = 0;
        size = sizeof now;
        ASSERT_TRUE(InternetQueryOption(nullptr, o.option, &now, &size));
        EXPECT_EQ(now, o.value);
        InternetSetOption(nullptr, o.option, &old, sizeof old);
    }

    // With at most two connections per server, five clients on their own sessions all succeed but
    // never more than two are in flight at the recorder. The limit is restored before the checks.
    DWORD two = 2, old = 0, size = sizeof old;
    InternetQueryOption(nullptr, INTERNET_OPTION_MAX_CONNS_PER_SERVER, &old, &size);
    ASSERT_TRUE(InternetSetOption(nullptr, INTERNET_OPTION_MAX_CONNS_PER_SERVER, &two, sizeof two));
    std::vector<std::thread> clients;
    std::atomic<int> succeeded{0};
    for (int i = 0; i < 5; ++i)
        clients.emplace_back([&] {
            Handles h;
            open(h, "GET", "/parallel");
            if (HttpSendRequest(h.request, nullptr, 0, nullptr, 0) && readAll(h.request) == "ok")
                ++succeeded;
        });
    for (auto& t : clients) t.join();
    InternetSetOption(nullptr, INTERNET_OPTION_MAX_CONNS_PER_SERVER, &old, sizeof old);
    EXPECT_EQ(succeeded, 5);
    EXPECT_EQ(maxInFlight_, 2);
}

TEST_F(InetSync, WireCarriesOnlyWhatTheCallerAsked) {
    // Set before the handles are opened. Port 1 on loopback has no proxy, so the send would fail
    // if the variable were honored.
    setenv("http_proxy", "http://127.0.0.1:1", 1);  // would break the request if it were used
    Handles h;
    // The target's '+' must reach the wire exactly as given.
    open(h, "POST", "/echo?cam=001+sec=5");
    // Lines end in "\n", in " \r\n" after a trailing space, and with no ending at all.
    const char* headers = "Handler: 0\nQuality: 2 \r\nBandwidth: 64000";
    ASSERT_TRUE(HttpAddRequestHeaders(h.request, headers, DWORD(-1), 0xA0000000));
    std::string body(200000, 'b');
    // The same headers are given again with the send; the echo must still show each only once.
    ASSERT_TRUE(HttpSendRequest(h.request, headers, DWORD(std::strlen(headers)), body.data(),
                                DWORD(body.size())));
    unsetenv("http_proxy");
    std::string echo = readAll(h.request);
    EXPECT_EQ(echo.rfind("POST /echo?cam=001+sec=5\n", 0), 0u) << echo;
    EXPECT_NE(echo.find("Handler: 0\n"), std::string::npos);
    EXPECT_NE(echo.find("Bandwidth: 64000\n"), std::string::npos);
    EXPECT_NE(echo.find("Accept: */*\n"), std::string::npos);
    EXPECT_NE(echo.find("User-Agent: QUELLMARK REMOTE LINK\n"), std::string::npos);
    EXPECT_NE(echo.find("Pragma: no-cache\n"), std::string::npos);
    // None of these headers, which the caller never asked for, may appear.
    for (const char* absent : {"Expect:", "Accept-Encoding:", "Cookie:", "Content-Type:", "Proxy"})
        EXPECT_EQ(echo.find(absent), std::string::npos) << absent;
    EXPECT_EQ(echo.find("Handler: 0\n", echo.find("Handler: 0\n") + 1), std::string::npos)
        << "sent twice";
    // The 200000-byte body ends the echo unchanged.
    EXPECT_EQ(echo.substr(echo.size() - body.size()), body);

    // With HTTP_QUERY_CUSTOM the buffer carries the header name in and its value out.
    char value[64] = "QMDVR-Result";
    DWORD size = sizeof value;
    ASSERT_TRUE(HttpQueryInfo(h.request, HTTP_QUERY_CUSTOM, value, &size, nullptr));
    EXPECT_STREQ(value, "200");
    std::strcpy(value, "No-Such-Header");
    size = sizeof value;
    // An absent header fails with ERROR_HTTP_HEADER_NOT_FOUND.
    EXPECT_FALSE(HttpQueryInfo(h.request, HTTP_QUERY_CUSTOM, value, &size, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_HTTP_HEADER_NOT_FOUND);
}

TEST_F(InetSync, RecorderFaultsShowAsTheClientSeesThem) {
    Handles h1;
    // One reply with status 413, which arrives as an ordinary status rather than a send failure.
    standin::Fault status;
    status.kind = standin::Fault::Kind::Status;
    status.status = 413;
    status.times = 1;
    recorder_.setFault(status);
    open(h1, "GET", "/echo");
    ASSERT_TRUE(HttpSendRequest(h1.request, nullptr, 0, nullptr, 0));
    DWORD code = 0, size = sizeof code;
    HttpQueryInfo(h1.request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &code, &size,
                  nullptr);
    EXPECT_EQ(code, 413u);

    // Each fault is set for one request. A missing result header makes the query fail. A wrong one
    // reads back as "-1". An empty body reads as empty, while the others have a body.
    for (auto kind : {standin::Fault::Kind::MissingResult, standin::Fault::Kind::WrongResult,
                      standin::Fault::Kind::EmptyBody}) {
        standin::Fault fault;
        fault.kind = kind;
        fault.resultValue = "-1";
        fault.times = 1;
        recorder_.setFault(fault);
        Handles h;
        open(h, "GET", "/echo");
        ASSERT_TRUE(HttpSendRequest(h.request, nullptr, 0, nullptr, 0));
        char value[64] = "QMDVR-Result";
        size = sizeof value;
        BOOL found = HttpQueryInfo(h.request, HTTP_QUERY_CUSTOM, value, &size, nullptr);
        std::string body = readAll(h.request);
        if (kind == standin::Fault::Kind::MissingResult) {
            EXPECT_FALSE(found);
        } else if (kind == standin::Fault::Kind::WrongResult) {
            EXPECT_STREQ(value, "-1");
        }
        EXPECT_EQ(body.empty(), kind == standin::Fault::Kind::EmptyBody);
    }
}

// Scheme and host are lower-cased, spaces escaped, and dot segments resolved. A bare host gains
// "/", and a path with no scheme is left as it is. ICU_BROWSER_MODE keeps the space, "../" above
// the root is dropped, and ICU_NO_META keeps the dot segments. The returned size excludes the
// terminator.
TEST(InetUrl, CanonicalizeTable) {
    struct Case {
        const char* in;
        DWORD flags;
        const char* out;
    };
    const Case cases[] = {
        {"HTTP://Host.Example:8080/a b/./c/../d?x=1+y=2", 0,
         "http://host.example:8080/a%20b/d?x=1+y=2"},
        {"http://127.0.0.1", 0, "http://127.0.0.1/"},
        {"/rmapi/qrw/seek?dir=NEXT+cam=001", 0, "/rmapi/qrw/seek?dir=NEXT+cam=001"},
        {"http://h/p?q=a b", ICU_BROWSER_MODE, "http://h/p?q=a b"},
        {"http://h/a/../../b", 0, "http://h/b"},
        {"http://h/a/../b", ICU_NO_META, "http://h/a/../b"},
    };
    for (const Case& c : cases) {
        char out[500];
        DWORD size = sizeof out;
        ASSERT_TRUE(InternetCanonicalizeUrl(c.in, out, &size, c.flags)) << c.in;
        EXPECT_STREQ(out, c.out);
        EXPECT_EQ(size, std::strlen(c.out));
    }
    std::string longUrl = "http://h/" + std::string(600, 'a');
    char out[500];
    DWORD size = sizeof out;
    // A URL of 609 characters does not fit in 500 bytes, so the call fails with
    // ERROR_INSUFFICIENT_BUFFER.
    EXPECT_FALSE(InternetCanonicalizeUrl(longUrl.c_str(), out, &size, 0));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
}

TEST(InetUrl, CrackAndCreate) {
    struct Case {
        const char* url;
        bool ok;
        const char* host;
        INTERNET_PORT port;
        const char* path;
        const char* extra;
    };
    // Credentials are split off and the fragment goes into the extra info. A URL without a path
    // gives an empty path, and the default port 80 is filled in. A port above 65535, an empty
    // host, or text with no scheme fail.
    const Case cases[] = {
        {"http://127.0.0.1:8080/rmapi/qrw/seek?dir=NEXT+cam=001", true, "127.0.0.1", 8080,
         "/rmapi/qrw/seek", "?dir=NEXT+cam=001"},
        {"http://user:pw@dvr/x#frag", true, "dvr", 80, "/x", "#frag"},
        {"http://dvr", true, "dvr", 80, "", ""},
        {"http://dvr:99999/", false, "", 0, "", ""},
        {"http://:80/", false, "", 0, "", ""},
        {"nonsense", false, "", 0, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        char host[256], path[1000], extra[1000];
        URL_COMPONENTS parts{};
        parts.dwStructSize = sizeof parts;
        parts.lpszHostName = host;
        parts.dwHostNameLength = sizeof host;
        parts.lpszUrlPath = path;
        parts.dwUrlPathLength = sizeof path;
        parts.lpszExtraInfo = extra;
        parts.dwExtraInfoLength = sizeof extra;
        ASSERT_EQ(bool(InternetCrackUrl(c.url, 0, 0, &parts)), c.ok);
        if (!c.ok) continue;
        EXPECT_STREQ(host, c.host);
        EXPECT_EQ(parts.nPort, c.port);
        EXPECT_STREQ(path, c.path);
        EXPECT_STREQ(extra, c.extra);
        EXPECT_EQ(parts.nScheme, INTERNET_SCHEME_HTTP);

        char rebuilt[1000];
        DWORD size = sizeof rebuilt;
        // With the scheme string cleared, nScheme chooses "http". Cleared credentials keep the
        // rebuilt URL free of them, and port 80 is left out.
        parts.lpszScheme = nullptr;
        parts.dwSchemeLength = 0;
        parts.lpszUserName = parts.lpszPassword = nullptr;
        parts.dwUserNameLength = parts.dwPasswordLength = 0;
        ASSERT_TRUE(InternetCreateUrl(&parts, 0, rebuilt, &size));
        EXPECT_EQ(std::string(rebuilt), std::string("http://") + c.host +
                                            (c.port == 80 ? "" : ":" + std::to_string(c.port)) +
                                            c.path + c.extra);
    }
    // Pointers into the URL when no buffer is given.
    const char* url = "http://10.0.0.5:81/a?b";
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    // A nonzero length with no buffer asks for a pointer into the URL itself. The length is then
    // set to that part's length, here the 8 characters of the host.
    parts.dwHostNameLength = 1;
    ASSERT_TRUE(InternetCrackUrl(url, 0, 0, &parts));
    EXPECT_EQ(std::string(parts.lpszHostName, parts.dwHostNameLength), "10.0.0.5");
}

}  // namespace
