// The synchronous request against a stand-in recorder on 127.0.0.1: result codes, the callback's
// view of the reply, reply headers, the body sent byte for byte, truncated and empty replies, and
// the watchdog that ends a stalled send.
#include "controls/link/http_request.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tools/recorder/config_service.h"
#include "tools/recorder/standin_recorder.h"

namespace {

using Clock = std::chrono::steady_clock;

// The /reply route's body. Tests compare it byte for byte, and expect one extra byte in the
// callback's length for the terminator.
const std::string kBody = "<kestrelwing><rmapi version=\"1.31\" /></kestrelwing>";

// Filled by record on each callback. accept is the answer record gives through handled, and
// headerName is the header record tries to read as an integer.
struct Seen {
    int calls = 0;
    int32_t status = 0;
    std::optional<std::string> body;  // null body: nullopt
    size_t length = 0;
    bool lastByteZero = false;
    bool accept = true;
    bool resultRead = false;
    int32_t result = 0;
    std::string headerName = "QMDVR-Result";
};

// Keeps the body without its last byte. For a reply of kBody.size() characters the callback gets a
// length one larger, and lastByteZero checks that this extra byte is the terminator. A null body
// leaves seen.body empty (nullopt).
void record(CHttpRequest* request, void* context, int32_t status, const char* body, size_t length,
            bool* handled) {
    Seen& seen = *static_cast<Seen*>(context);
    ++seen.calls;
    seen.status = status;
    seen.length = length;
    if (body) {
        seen.body = std::string(body, length ? length - 1 : 0);
        seen.lastByteZero = length > 0 && body[length - 1] == '\0';
    }
    seen.resultRead = request->ReadIntHeader(seen.headerName.c_str(), &seen.result);
    *handled = seen.accept;
}

class HttpRequestTest : public testing::Test {
protected:
    void SetUp() override {
        recorder_.addRoute("GET", "/reply", [](const httplib::Request&, httplib::Response& r) {
            r.set_header("QMDVR-Result", "200");
            r.set_content(kBody, "text/xml");
        });
        recorder_.addRoute("POST", "/echo",
                           [this](const httplib::Request& q, httplib::Response& r) {
                               posted_.push_back(q);
                               r.set_header("QMDVR-Result", "200");
                               r.set_content("ok", "text/plain");
                           });
        // A non-positive start result stops the test before any request is made.
        ASSERT_GT(recorder_.start(), 0);
    }
    void TearDown() override { recorder_.stop(); }

    HttpRequestParams params(const std::string& path) {
        HttpRequestParams p;
        p.host = "127.0.0.1";
        p.port = recorder_.port();
        p.path = path;
        return p;
    }
    // Installs record with seen_ before each request, so seen_ counts only this fixture's
    // callbacks.
    bool get(CHttpRequest& request, const std::string& path = "/reply") {
        request.SetCallback(&record, &seen_);
        return request.Get(params(path));
    }

    standin::StandinRecorder recorder_;
    std::vector<httplib::Request> posted_;
    Seen seen_;
};

// Before any request, the time-out is 30 and the last result is already HttpResultOk.
TEST_F(HttpRequestTest, AcceptedReplyReachesCallbackWithTerminatedBody) {
    CHttpRequest request;
    EXPECT_EQ(request.GetTimeout(), 30);
    EXPECT_EQ(request.GetLastResult(), HttpResultOk);
    ASSERT_TRUE(get(request));
    EXPECT_EQ(request.GetLastResult(), HttpResultOk);
    EXPECT_EQ(seen_.calls, 1);
    EXPECT_EQ(seen_.status, 200);
    ASSERT_TRUE(seen_.body);
    EXPECT_EQ(*seen_.body, kBody);
    EXPECT_EQ(seen_.length, kBody.size() + 1);
    EXPECT_TRUE(seen_.lastByteZero);
    EXPECT_TRUE(seen_.resultRead);
    EXPECT_EQ(seen_.result, 200);
    // Outside the callback there is no reply to read a header from.
    int32_t value = -1;
    EXPECT_FALSE(request.ReadIntHeader("QMDVR-Result", &value));
    // The next request on the same object works again (every request closes its handles).
    ASSERT_TRUE(get(request));
    EXPECT_EQ(seen_.calls, 2);
}

// The callback decides: an error status is not a failure of the request itself.
TEST_F(HttpRequestTest, StatusesGoToTheCallbackWhichDecides) {
    struct Case {
        int status;
        bool accept;
        bool ok;
        int32_t result;
    } cases[] = {{401, false, false, HttpResultNotHandled},
                 {500, false, false, HttpResultNotHandled},
                 {404, true, true, HttpResultOk},
                 {200, false, false, HttpResultNotHandled}};
    // Faults are cleared for each case so only one is active; the 200 case sets none. Get succeeds
    // only when the callback accepts, so an accepted 404 is Ok and a refused 200 is NotHandled.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        standin::Fault fault;
        fault.kind = c.status == 200 ? standin::Fault::Kind::None : standin::Fault::Kind::Status;
        fault.status = c.status;
        recorder_.clearFaults();
        if (c.status != 200) recorder_.setFault(fault);
        CHttpRequest request;
        seen_ = Seen{};
        seen_.accept = c.accept;
        EXPECT_EQ(get(request), c.ok);
        EXPECT_EQ(request.GetLastResult(), c.result);
        EXPECT_EQ(seen_.calls, 1);
        EXPECT_EQ(seen_.status, c.status);
    }
}

TEST_F(HttpRequestTest, IntegerHeaderNames) {
    struct Case {
        std::string name;
        bool read;
    } cases[] = {{"QMDVR-Result", true},
                 {"qmdvr-result", true},
                 {"X-Missing", false},
                 {std::string(63, 'h'), false},  // asked for, not there
                 {std::string(64, 'h'), false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CHttpRequest request;
        seen_ = Seen{};
        seen_.headerName = c.name;
        ASSERT_TRUE(get(request));
        EXPECT_EQ(seen_.resultRead, c.read);
    }
    // A missing result header.
    standin::Fault fault;
    // Without the result header the request still succeeds; only the integer read fails.
    fault.kind = standin::Fault::Kind::MissingResult;
    recorder_.setFault(fault);
    CHttpRequest request;
    seen_ = Seen{};
    ASSERT_TRUE(get(request));
    EXPECT_FALSE(seen_.resultRead);
}

// The mode chosen at construction decides an empty body: Callback calls back with a null body and
// length 0, while Fail returns false with HttpResultEmptyReply and never calls back.
TEST_F(HttpRequestTest, EmptyReplyByMode) {
    standin::Fault fault;
    fault.kind = standin::Fault::Kind::EmptyBody;
    recorder_.setFault(fault);

    CHttpRequest passes(CHttpRequest::EmptyReply::Callback);
    ASSERT_TRUE(get(passes));
    EXPECT_EQ(seen_.calls, 1);
    EXPECT_FALSE(seen_.body);
    EXPECT_EQ(seen_.length, 0u);

    CHttpRequest fails(CHttpRequest::EmptyReply::Fail);
    seen_ = Seen{};
    EXPECT_FALSE(get(fails));
    EXPECT_EQ(fails.GetLastResult(), HttpResultEmptyReply);
    EXPECT_EQ(seen_.calls, 0);
}

// A body dropped partway is never handed to the callback; the request ends with
// HttpResultReadFailed.
TEST_F(HttpRequestTest, BodyCutShortIsAReadFailure) {
    standin::Fault fault;
    fault.kind = standin::Fault::Kind::DropMidBody;
    recorder_.setFault(fault);
    CHttpRequest request;
    EXPECT_FALSE(get(request));
    EXPECT_EQ(request.GetLastResult(), HttpResultReadFailed);
    EXPECT_EQ(seen_.calls, 0);
}

TEST_F(HttpRequestTest, ConnectionFailures) {
    CHttpRequest request;
    request.SetCallback(&record, &seen_);
    HttpRequestParams noHost = params("/reply");
    noHost.host.clear();
    EXPECT_FALSE(request.Get(noHost));
    EXPECT_EQ(request.GetLastResult(), HttpResultConnectFailed);
    // The internet handle kept after a failed connect serves the next request.
    ASSERT_TRUE(get(request));

    standin::RefusingPort refusing;
    HttpRequestParams refused = params("/reply");
    refused.port = refusing.port();
    EXPECT_FALSE(request.Get(refused));
    EXPECT_EQ(request.GetLastResult(), HttpResultSendFailed);
    // The one call is the successful request between the two failures, so neither the empty host
    // nor the refused port reached the callback.
    EXPECT_EQ(seen_.calls, 1);
}

TEST_F(HttpRequestTest, PostSendsBodyAndHeadersByteForByte) {
    std::string body =
        "--b\r\nContent-Disposition: form-data; name=\"all\"\r\n\r\n<a k=\"\xC3\xA9\" />";
    body.push_back('\0');  // a byte that a text round trip would lose
    body += "\xFF\r\n--b--\r\n";
    HttpRequestParams p = params("/echo");
    p.body = body;
    // Extra headers go as one newline-separated string. Content-Length is given explicitly and
    // must match what arrives.
    p.headers = "\nContent-Type: multipart/form-data; boundary=b\nContent-Length: " +
                std::to_string(body.size()) + "\n";
    CHttpRequest request;
    request.SetCallback(&record, &seen_);
    ASSERT_TRUE(request.Post(p));
    ASSERT_EQ(posted_.size(), 1u);
    EXPECT_EQ(posted_[0].body, body);
    EXPECT_EQ(standin::requestContentType(posted_[0]), "multipart/form-data; boundary=b");
    EXPECT_EQ(posted_[0].get_header_value("Content-Length"), std::to_string(body.size()));
    EXPECT_EQ(posted_[0].get_header_value("User-Agent"), CHttpRequest::kAgent);
    EXPECT_EQ(*seen_.body, "ok");

    unsigned char raw[CHttpRequest::kRawBodySize];
    // Fills the buffer with i * 7 cut to a byte (i = 37 gives 259, stored as 3). The posted body
    // must equal all kRawBodySize bytes.
    for (size_t i = 0; i < sizeof raw; ++i) raw[i] = static_cast<unsigned char>(i * 7);
    HttpRequestParams rawParams = params("/echo");
    rawParams.rawBody = raw;
    ASSERT_TRUE(request.Post(rawParams));
    ASSERT_EQ(posted_.size(), 2u);
    EXPECT_EQ(posted_[1].body, std::string(reinterpret_cast<char*>(raw), sizeof raw));
}

// A send that the recorder never answers is ended by the watchdog within the time-out plus a
// second; without a watchdog the same request waits for the reply.
TEST_F(HttpRequestTest, WatchdogEndsAStalledSend) {
    struct Case {
        int timeout;
        int stallMs;
        bool ok;
    } cases[] = {{2, 60000, false}, {1, 60000, false}, {0, 1500, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.timeout);
        standin::Fault fault;
        fault.kind = standin::Fault::Kind::Stall;
        fault.stallMs = c.stallMs;
        fault.times = 1;
        recorder_.clearFaults();
        recorder_.setFault(fault);
        CHttpRequest request;
        request.SetTimeout(c.timeout);
        seen_ = Seen{};
        const auto start = Clock::now();
        EXPECT_EQ(get(request), c.ok);
        const auto elapsed = Clock::now() - start;
        if (!c.ok) {
            EXPECT_EQ(request.GetLastResult(), HttpResultSendFailed);
            EXPECT_EQ(seen_.calls, 0);
            EXPECT_GE(elapsed, std::chrono::seconds(c.timeout) - std::chrono::milliseconds(50));
            EXPECT_LT(elapsed, std::chrono::seconds(c.timeout + 1));
        } else {
            EXPECT_EQ(seen_.calls, 1);
        }
    }
}

// The owner may change the time-out from its own thread while another thread's request runs (the
// information control's worker): the request keeps the time-out it started with, and the change
// is no data race (the thread sanitizer build watches the two threads).
TEST_F(HttpRequestTest, TimeoutChangedDuringARequestOnAnotherThread) {
    standin::Fault fault;
    fault.kind = standin::Fault::Kind::Stall;
    // The 300 ms stall keeps the worker's request in flight while the loop below keeps switching
    // the time-out.
    fault.stallMs = 300;
    fault.times = 1;
    recorder_.setFault(fault);
    CHttpRequest request;
    request.SetTimeout(5);
    std::atomic<bool> done{false};
    bool ok = false;
    std::thread worker([&] {
        ok = get(request);
        done = true;
    });
    int32_t seen = 0;
    while (!done) {
        request.SetTimeout(6);
        seen = request.GetTimeout();
        request.SetTimeout(5);
    }
    worker.join();
    EXPECT_TRUE(ok);
    EXPECT_EQ(seen_.calls, 1);
    // seen is read right after setting 6, and the loop always ends by setting 5, so both checks
    // are exact regardless of how many times the loop ran.
    EXPECT_EQ(seen, 6);
    EXPECT_EQ(request.GetTimeout(), 5);
}

}  // namespace
