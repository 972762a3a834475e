// The asynchronous contract of internet.h, rule by rule, against an nginx and the stand-in
// recorder started on 127.0.0.1.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/inet/internet.h"
#include "platform/inet/tests/nginx_fixture.h"
#include "tools/recorder/standin_recorder.h"

using namespace std::chrono_literals;
using nvr::testing::NginxServer;

namespace {

// One status notice as the callback saw it. `result` and `error` are filled only for the two
// statuses whose info is an INTERNET_ASYNC_RESULT; for every other status they stay 0.
struct Notice {
    HINTERNET handle;
    DWORD status;
    DWORD_PTR result;
    DWORD error;
};

// Collects the notices of the handles whose context it is.
class NoticeLog {
public:
    // Runs on whatever thread the layer reports from. The context is the NoticeLog address given
    // as the context of the connection and request (see context()), so one log collects the
    // notices of both handles. The notice is appended under the mutex and all waiters are woken.
    static void callback(HINTERNET handle, DWORD_PTR context, DWORD status, void* info, DWORD) {
        auto* log = reinterpret_cast<NoticeLog*>(context);
        Notice notice{handle, status, 0, 0};
        // Only for these two statuses is info read as an INTERNET_ASYNC_RESULT. For
        // HANDLE_CREATED, dwResult carries the new handle, which the first test compares against
        // the returned handle.
        if (info && (status == INTERNET_STATUS_REQUEST_COMPLETE ||
                     status == INTERNET_STATUS_HANDLE_CREATED)) {
            auto* result = static_cast<INTERNET_ASYNC_RESULT*>(info);
            notice.result = result->dwResult;
            notice.error = result->dwError;
        }
        std::lock_guard lock(log->mutex_);
        log->notices_.push_back(notice);
        // Waiters for different handles and statuses share one condition variable, so all are
        // woken and each re-checks its own predicate.
        log->changed_.notify_all();
    }

    // The log's own address is passed as the DWORD_PTR context. The log must therefore outlive
    // every handle opened with it; the fixture's TearDown closes them while log_ still exists.
    DWORD_PTR context() { return reinterpret_cast<DWORD_PTR>(this); }

    // Returns a copy, so callers can scan the notices while the callback keeps appending.
    std::vector<Notice> all() {
        std::lock_guard lock(mutex_);
        return notices_;
    }
    size_t count(HINTERNET handle, DWORD status) {
        std::lock_guard lock(mutex_);
        return countLocked(handle, status);
    }
    // Waits for the n-th notice of this kind for this handle; returns it (or status 0 on time-out).
    Notice waitFor(HINTERNET handle, DWORD status, size_t n = 1,
                   std::chrono::milliseconds limit = 10s) {
        std::unique_lock lock(mutex_);
        // wait_for returns on time-out even if fewer than n notices came, so the scan below may
        // find nothing.
        changed_.wait_for(lock, limit, [&] { return countLocked(handle, status) >= n; });
        size_t seen = 0;
        for (auto& notice : notices_)
            if (notice.handle == handle && notice.status == status && ++seen == n) return notice;
        // Status 0 marks the time-out; drain() and the tests check for it.
        return Notice{nullptr, 0, 0, 0};
    }

private:
    // Caller must hold mutex_; both count() and the predicate in waitFor call it under the lock.
    size_t countLocked(HINTERNET handle, DWORD status) {
        size_t n = 0;
        for (auto& notice : notices_) {
            // The bool adds 0 or 1.
            n += notice.handle == handle && notice.status == status;
        }
        return n;
    }
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Notice> notices_;
};

// The three handles of one transfer. TearDown closes them request first, session last, skipping
// nulls.
struct Transfer {
    HINTERNET session = nullptr;
    HINTERNET connection = nullptr;
    HINTERNET request = nullptr;
};

// What a no-wait read loop saw.
struct Drained {
    // Every byte read, in order.
    std::string body;
    // Reads that returned ERROR_IO_PENDING, each of which must be followed by one completion.
    int pendings = 0;
    // True only when a read succeeded with zero bytes, the end of the body.
    bool ended = false;
    // The error of the read that ended the loop, other than ERROR_IO_PENDING; 0 if none.
    DWORD error = 0;
};

// One nginx serves the whole suite, with its files written before it starts. Each test gets a
// fresh NoticeLog and Transfer.
class InetAsync : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        nginx_ = std::make_unique<NginxServer>(nvr::testing::scratchDir("inet_async_nginx"));
        nvr::testing::writeFile(nginx_->root() + "/small.txt", "hello, recorder\n");
        // 3 MiB plus 17 bytes, so the body does not end on a round buffer size.
        bigFile_ = nvr::testing::writeRandomFile(nginx_->root() + "/big.bin", 3 * 1024 * 1024 + 17);
        // Fetched under /slow/, where the table test expects at least one read to go pending.
        slowFile_ = nvr::testing::writeRandomFile(nginx_->root() + "/slowpart.bin", 150 * 1024, 7);
        // An assertion failure here stops the suite's setup, so no test runs against a server that
        // is not up.
        ASSERT_TRUE(nginx_->start());
    }
    static void TearDownTestSuite() { nginx_.reset(); }

    // Tests that open several transfers call this themselves and then reset transfer_, so no
    // handle is closed twice.
    void TearDown() override {
        for (HINTERNET h : {transfer_.request, transfer_.connection, transfer_.session})
            if (h) InternetCloseHandle(h);
    }

    // The session is asynchronous. The callback is set on it before the connection and request
    // exist, so their HANDLE_CREATED notices are logged. Only the connection and request carry the
    // log as context.
    Transfer& open(int port, const char* verb, const char* path, DWORD flags = 0) {
        transfer_.session = InternetOpen("contract test", INTERNET_OPEN_TYPE_DIRECT, nullptr,
                                         nullptr, INTERNET_FLAG_ASYNC);
        EXPECT_NE(transfer_.session, nullptr);
        // Must precede InternetConnect; otherwise the HANDLE_CREATED notices that the first test
        // checks could be missed.
        InternetSetStatusCallback(transfer_.session, &NoticeLog::callback);
        transfer_.connection = InternetConnect(transfer_.session, "127.0.0.1", INTERNET_PORT(port),
                                               "", "", INTERNET_SERVICE_HTTP, 0, log_.context());
        // The accept-types list is null-terminated.
        const char* accept[] = {"*/*", nullptr};
        transfer_.request = HttpOpenRequest(transfer_.connection, verb, path, nullptr, nullptr,
                                            accept, flags, log_.context());
        return transfer_;
    }

    // Sends and waits for the send's completion; returns its result.
    Notice send(const char* headers = nullptr, const std::string& body = {}) {
        // A header length of DWORD(-1) means the headers are a null-terminated string. An empty
        // body is passed as a null pointer with length 0.
        BOOL sent = HttpSendRequest(transfer_.request, headers, headers ? DWORD(-1) : 0,
                                    body.empty() ? nullptr : body.data(), DWORD(body.size()));
        // In asynchronous mode a send never completes in the call: it returns FALSE with
        // ERROR_IO_PENDING, and the outcome comes as the request's first REQUEST_COMPLETE.
        EXPECT_FALSE(sent);
        EXPECT_EQ(GetLastError(), ERROR_IO_PENDING);
        return log_.waitFor(transfer_.request, INTERNET_STATUS_REQUEST_COMPLETE);
    }

    // Returns the status as a number, or 0 when there is none, for example after a failed connect
    // or time-out.
    DWORD status() {
        char text[128];
        DWORD length = sizeof text;
        if (!HttpQueryInfo(transfer_.request, HTTP_QUERY_STATUS_CODE, text, &length, nullptr))
            return 0;
        return DWORD(std::atoi(text));
    }

    // Reads the body with IRF_NO_WAIT as the controls do, counting pending reads and checking
    // that each is followed by exactly one completion.
    Drained drain() {
        Drained out;
        std::vector<char> buffer(30000);
        // Starts from the completions already logged (the send's), so each pending read waits for
        // the next one. After send, completions is 1, and the first pending read waits for the
        // 2nd.
        size_t completions = log_.count(transfer_.request, INTERNET_STATUS_REQUEST_COMPLETE);
        for (;;) {
            INTERNET_BUFFERS b{};
            b.dwStructSize = sizeof b;
            b.lpvBuffer = buffer.data();
            b.dwBufferLength = DWORD(buffer.size());
            // With IRF_NO_WAIT, a read returns at once whatever is buffered. Success with zero
            // bytes is the end of the body.
            if (InternetReadFileEx(transfer_.request, &b, IRF_NO_WAIT, log_.context())) {
                if (b.dwBufferLength == 0) {
                    out.ended = true;
                    break;
                }
                out.body.append(buffer.data(), b.dwBufferLength);
                continue;
            }
            // Any other failure ends the loop and is kept. A dropped connection, for example, ends
            // it with ERROR_INTERNET_CONNECTION_ABORTED.
            if (GetLastError() != ERROR_IO_PENDING) {
                out.error = GetLastError();
                break;
            }
            // The loop does not take bytes from b after the completion. It reads again, and that
            // read collects what arrived.
            ++out.pendings;
            Notice done =
                log_.waitFor(transfer_.request, INTERNET_STATUS_REQUEST_COMPLETE, ++completions);
            EXPECT_EQ(done.status, INTERNET_STATUS_REQUEST_COMPLETE)
                << "no completion after a pending read";
            // On time-out the loop stops rather than spinning; the expectation above has already
            // failed.
            if (done.status == 0) break;
        }
        // Leaves time for a stray extra completion to arrive before counting, so a surplus is
        // caught.
        std::this_thread::sleep_for(50ms);
        // Equality means exactly one completion per pending read, plus the send's.
        EXPECT_EQ(log_.count(transfer_.request, INTERNET_STATUS_REQUEST_COMPLETE), completions)
            << "more completions than pending operations";
        return out;
    }

    // Shared by every test of the suite, and by InetAgainstRecorder, which derives from it.
    static std::unique_ptr<NginxServer> nginx_;
    static std::string bigFile_;
    static std::string slowFile_;
    NoticeLog log_;
    Transfer transfer_;
};

std::unique_ptr<NginxServer> InetAsync::nginx_;
std::string InetAsync::bigFile_;
std::string InetAsync::slowFile_;

// The handles are returned synchronously, yet HANDLE_CREATED still arrives for each, with the
// handle as its result. The connection's notice comes before the request's, and both are the first
// notices logged.
TEST_F(InetAsync, HandleCreatedForConnectionThenRequestThoughReturnedAtOnce) {
    auto& t = open(nginx_->port(), "GET", "/small.txt");
    ASSERT_NE(t.connection, nullptr);
    ASSERT_NE(t.request, nullptr);
    Notice connection = log_.waitFor(t.connection, INTERNET_STATUS_HANDLE_CREATED);
    Notice request = log_.waitFor(t.request, INTERNET_STATUS_HANDLE_CREATED);
    EXPECT_EQ(connection.result, reinterpret_cast<DWORD_PTR>(t.connection));
    EXPECT_EQ(request.result, reinterpret_cast<DWORD_PTR>(t.request));
    auto all = log_.all();
    ASSERT_GE(all.size(), 2u);
    EXPECT_EQ(all[0].handle, t.connection);
    EXPECT_EQ(all[1].handle, t.request);
}

TEST_F(InetAsync, BodiesArriveWholeWithOneCompletionPerPendingRead) {
    struct Case {
        const char* path;
        const std::string* expected;
        bool hasLength;
        bool expectPending;
    };
    // Each case gives the path, the expected body, whether a Content-Length header is expected,
    // and whether a pending read must occur.
    const Case cases[] = {
        {"/big.bin", &bigFile_, true, false},
        {"/slow/slowpart.bin", &slowFile_, true, true},
        {"/chunked/big.bin", &bigFile_, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        open(nginx_->port(), "GET", c.path);
        Notice sent = send();
        ASSERT_EQ(sent.result, 1u);
        EXPECT_EQ(status(), 200u);
        char length[64];
        DWORD size = sizeof length;
        // The query fails when the header is absent, as for the chunked reply.
        EXPECT_EQ(bool(HttpQueryInfo(transfer_.request, HTTP_QUERY_CONTENT_LENGTH, length, &size,
                                     nullptr)),
                  c.hasLength);
        Drained d = drain();
        EXPECT_TRUE(d.ended);
        EXPECT_EQ(d.body.size(), c.expected->size());
        // The comparison is wrapped in EXPECT_TRUE so a mismatch does not print megabytes.
        EXPECT_TRUE(d.body == *c.expected);
        if (c.expectPending) {
            EXPECT_GT(d.pendings, 0);
        }
        // The end stays the end.
        char byte;
        // Preset to nonzero to prove that the read after the end writes 0.
        DWORD got = 7;
        EXPECT_TRUE(InternetReadFile(transfer_.request, &byte, 1, &got));
        EXPECT_EQ(got, 0u);
        // A body that ended normally raises no CONNECTION_CLOSED.
        EXPECT_EQ(log_.count(transfer_.request, INTERNET_STATUS_CONNECTION_CLOSED), 0u);
        // Closes this case's handles and clears transfer_ so the next case starts fresh and the
        // fixture's TearDown does not close them again.
        TearDown();
        transfer_ = {};
    }
}

// A body larger than the layer buffers before it pauses the transfer: once the worker has
// paused, the bytes that come on wait in the socket, unread; they are reported, the whole body
// is still read, and once it has ended nothing is.
TEST_F(InetAsync, BytesTheWorkerHasNotReadAreReportedUntilTheEnd) {
    // 12 MiB plus 5 bytes, more than the worker buffers before it pauses.
    const std::string huge =
        nvr::testing::writeRandomFile(nginx_->root() + "/huge.bin", 12 * 1024 * 1024 + 5, 3);
    DWORD unread = 7;
    // The call fails on a null handle.
    EXPECT_FALSE(InternetQueryUnreadSocketBytes(nullptr, &unread));
    open(nginx_->port(), "GET", "/huge.bin");
    EXPECT_TRUE(InternetQueryUnreadSocketBytes(transfer_.request, &unread));
    EXPECT_EQ(unread, 0u) << "before the request is sent";
    ASSERT_EQ(send().result, 1u);
    // Nothing is read here: the worker buffers up to its limit and pauses, and the socket fills.
    const auto until = std::chrono::steady_clock::now() + 30s;
    // The comma expression queries and then tests. The loop polls every 10 ms for up to 30 s until
    // unread bytes appear in the socket.
    while ((InternetQueryUnreadSocketBytes(transfer_.request, &unread), unread == 0) &&
           std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(10ms);
    EXPECT_GT(unread, 0u);
    Drained d = drain();
    EXPECT_TRUE(d.ended);
    EXPECT_TRUE(d.body == huge);
    // Once the body has been read to the end, nothing is left unread.
    EXPECT_TRUE(InternetQueryUnreadSocketBytes(transfer_.request, &unread));
    EXPECT_EQ(unread, 0u) << "after the end";
}

// A 404 is a successful completion (result 1) whose status and body can be read like any other
// reply.
TEST_F(InetAsync, NotFoundIsAReplyWithABody) {
    open(nginx_->port(), "GET", "/missing.txt");
    ASSERT_EQ(send().result, 1u);
    EXPECT_EQ(status(), 404u);
    Drained d = drain();
    EXPECT_TRUE(d.ended);
    EXPECT_NE(d.body.find("404"), std::string::npos);
}

TEST_F(InetAsync, RedirectsFollowedOnlyWhenTheFlagsAllow) {
    // With INTERNET_FLAG_NO_AUTO_REDIRECT, the 302 itself is the reply and its Location can be
    // read.
    open(nginx_->port(), "GET", "/moved", INTERNET_FLAG_NO_AUTO_REDIRECT);
    ASSERT_EQ(send().result, 1u);
    EXPECT_EQ(status(), 302u);
    char location[256];
    DWORD size = sizeof location;
    ASSERT_TRUE(HttpQueryInfo(transfer_.request, HTTP_QUERY_LOCATION, location, &size, nullptr));
    EXPECT_NE(std::string(location).find("/small.txt"), std::string::npos);
    TearDown();
    transfer_ = {};

    // With these flags the redirect is followed, so the status and body are those of small.txt.
    open(nginx_->port(), "GET", "/moved", 0x84080000);
    ASSERT_EQ(send().result, 1u);
    EXPECT_EQ(status(), 200u);
    EXPECT_EQ(drain().body, "hello, recorder\n");
}

// A port with no listener: the send completes with result 0 and ERROR_INTERNET_CANNOT_CONNECT. No
// status can be queried, and nothing is reported as closed because nothing was connected.
TEST_F(InetAsync, FailureToConnectCompletesWithAnErrorAndNoStatus) {
    open(nvr::testing::freeLoopbackPort(), "GET", "/");
    Notice done = send();
    EXPECT_EQ(done.result, 0u);
    EXPECT_EQ(done.error, ERROR_INTERNET_CANNOT_CONNECT);
    char text[128];
    DWORD length = sizeof text;
    EXPECT_FALSE(HttpQueryInfo(transfer_.request, HTTP_QUERY_STATUS_CODE, text, &length, nullptr));
    EXPECT_EQ(log_.count(transfer_.request, INTERNET_STATUS_CONNECTION_CLOSED), 0u);
}

// Closing mid-body, either the request then the connection, or the connection alone. Each handle
// gets HANDLE_CLOSING, the request's before the connection's, and nothing after its own closing.
TEST_F(InetAsync, HandleClosingRequestFirstAndLastAlsoMidTransfer) {
    for (bool closeRequestItself : {true, false}) {
        SCOPED_TRACE(closeRequestItself ? "request, then connection" : "connection only");
        auto& t = open(nginx_->port(), "GET", "/slow/slowpart.bin");
        ASSERT_EQ(send().result, 1u);
        // Sleeps so the close lands mid-body.
        std::this_thread::sleep_for(100ms);  // mid-body
        HINTERNET request = t.request, connection = t.connection;
        if (closeRequestItself) {
            EXPECT_TRUE(InternetCloseHandle(request));
        }
        EXPECT_TRUE(InternetCloseHandle(connection));
        // Cleared so TearDown does not close them again.
        transfer_.request = transfer_.connection = nullptr;
        log_.waitFor(connection, INTERNET_STATUS_HANDLE_CLOSING);
        // Leaves time for any notice that would wrongly follow a HANDLE_CLOSING.
        std::this_thread::sleep_for(200ms);
        auto all = log_.all();
        // -1 marks "not seen"; the scan records the last index of each handle's notices and the
        // index of its HANDLE_CLOSING.
        int requestClosing = -1, connectionClosing = -1, lastRequest = -1, lastConnection = -1;
        for (int i = 0; i < int(all.size()); ++i) {
            if (all[i].handle == request) lastRequest = i;
            if (all[i].handle == connection) lastConnection = i;
            if (all[i].status != INTERNET_STATUS_HANDLE_CLOSING) continue;
            if (all[i].handle == request) requestClosing = i;
            if (all[i].handle == connection) connectionClosing = i;
        }
        ASSERT_GE(requestClosing, 0);
        ASSERT_GE(connectionClosing, 0);
        EXPECT_LT(requestClosing, connectionClosing);
        EXPECT_EQ(lastRequest, requestClosing);
        EXPECT_EQ(lastConnection, connectionClosing);
        char byte;
        DWORD got;
        // The request is closed even when only its connection was closed by hand.
        EXPECT_FALSE(InternetReadFile(request, &byte, 1, &got));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
        TearDown();
        transfer_ = {};
    }
}

// Once the callback is removed from the session, closing the handles produces no further notices.
TEST_F(InetAsync, NoCallbackAfterTheCallbackIsRemoved) {
    auto& t = open(nginx_->port(), "GET", "/slow/slowpart.bin");
    ASSERT_EQ(send().result, 1u);
    InternetSetStatusCallback(t.session, nullptr);
    size_t before = log_.all().size();
    InternetCloseHandle(t.request);
    InternetCloseHandle(t.connection);
    transfer_.request = transfer_.connection = nullptr;
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(log_.all().size(), before);
}

// Adds a recorder on its own port with a /data route: 200000 bytes and a result header of "0".
// start() returns the port, 0 or less on failure.
class InetAgainstRecorder : public InetAsync {
protected:
    void SetUp() override {
        recorder_.addRoute(
            "GET", "/data", [](const httplib::Request&, httplib::Response& response) {
                response.set_content(std::string(200000, 'd'), "application/octet-stream");
                response.set_header("QMDVR-Result", "0");
            });
        ASSERT_GT(recorder_.start(), 0);
    }
    standin::StandinRecorder recorder_;
};

// A body read to the end raises no CONNECTION_CLOSED. A body dropped halfway ends the reads with
// ERROR_INTERNET_CONNECTION_ABORTED, delivers at most half the 200000 bytes, and raises
// CONNECTION_CLOSED.
TEST_F(InetAgainstRecorder, ConnectionClosedOnlyWhenLostBeforeTheEnd) {
    open(recorder_.port(), "GET", "/data");
    ASSERT_EQ(send().result, 1u);
    Drained whole = drain();
    EXPECT_TRUE(whole.ended);
    EXPECT_EQ(whole.body.size(), 200000u);
    EXPECT_EQ(log_.count(transfer_.request, INTERNET_STATUS_CONNECTION_CLOSED), 0u);
    TearDown();
    transfer_ = {};

    standin::Fault drop;
    drop.kind = standin::Fault::Kind::DropMidBody;
    recorder_.setFault(drop);
    open(recorder_.port(), "GET", "/data");
    ASSERT_EQ(send().result, 1u);
    Drained cut = drain();
    EXPECT_FALSE(cut.ended);
    EXPECT_EQ(cut.error, ERROR_INTERNET_CONNECTION_ABORTED);
    EXPECT_LE(cut.body.size(), 100000u);
    EXPECT_EQ(log_.waitFor(transfer_.request, INTERNET_STATUS_CONNECTION_CLOSED).status,
              INTERNET_STATUS_CONNECTION_CLOSED);
}

// The process-wide receive time-out (null handle) is set to 300 ms against a 5000 ms stall. The
// send must fail with ERROR_INTERNET_TIMEOUT well before the stall ends, and leave no status.
TEST_F(InetAgainstRecorder, ReceiveTimeOutIsAnIdleTimeOut) {
    DWORD old = 0, size = sizeof old;
    InternetQueryOption(nullptr, INTERNET_OPTION_RECEIVE_TIMEOUT, &old, &size);
    DWORD limit = 300;
    InternetSetOption(nullptr, INTERNET_OPTION_RECEIVE_TIMEOUT, &limit, sizeof limit);
    standin::Fault stall;
    stall.kind = standin::Fault::Kind::Stall;
    stall.stallMs = 5000;
    recorder_.setFault(stall);
    open(recorder_.port(), "GET", "/data");
    auto started = std::chrono::steady_clock::now();
    Notice done = send();
    auto waited = std::chrono::steady_clock::now() - started;
    // The old value is restored straight after the send, before the checks, so later tests see it.
    InternetSetOption(nullptr, INTERNET_OPTION_RECEIVE_TIMEOUT, &old, sizeof old);
    EXPECT_EQ(done.result, 0u);
    EXPECT_EQ(done.error, ERROR_INTERNET_TIMEOUT);
    EXPECT_LT(waited, 3s);
    EXPECT_FALSE(status());
}

}  // namespace
