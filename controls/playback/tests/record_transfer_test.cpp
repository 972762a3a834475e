// The record stream on the real HTTP layer against a tiny server that keeps the exact request
// lines: what goes on the wire, and the watchdog that ends a stalled request.
#include "controls/playback/record_transfer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <thread>
#include <utility>

#include "controls/playback/record_stream.h"
#include "controls/playback/tests/tiny_server.h"
#include "tools/recorder/playback/record_writer.h"

namespace tapedeck5 {
namespace {

class TransferHost : public RecordStreamHost {
public:
    // With a port: requests go to that port of 127.0.0.1.
    explicit TransferHost(int port = 0) {
        if (port != 0) settings = {"127.0.0.1", port, "", ""};
        requestWatchdog.setOnArm([this] { ++arms; });
    }
    ConnectionSettings account() const override { return settings; }
    const std::atomic<bool>& stopping() const override { return stop; }
    RequestWatchdog& watchdog() override { return requestWatchdog; }
    HWND window() const override { return 0; }
    int state() const override { return kPlaying; }
    std::string daylight() const override { return "out"; }
    void raiseStatus(int status, const char* message, int) override {
        reports.push_back(std::to_string(status) + " " + message);
    }

    // What a request for frame 1 of "a:0" through `transfer` got, and how long it took.
    struct Got {
        TransferResult result;
        std::vector<std::uint8_t> body;
        int status = -1;
        std::chrono::steady_clock::duration took;
    };
    Got getFirstFrame() {
        Got got;
        const auto t0 = std::chrono::steady_clock::now();
        got.result = transfer.get(settings, "/rmapi/qrw/read?idx=a:0+frame=1", got.body, got.status,
                                  stop, requestWatchdog);
        got.took = std::chrono::steady_clock::now() - t0;
        return got;
    }

    RecordTransfer transfer;  // for the tests of the request alone; a stream makes its own
    RequestWatchdog requestWatchdog;
    ConnectionSettings settings;
    std::atomic<bool> stop{false};
    std::atomic<int> arms{0};
    std::vector<std::string> reports;
};

std::string record(int frame, std::uint32_t seconds, const char* idx) {
    standin::RecordFields f;
    f.idx = idx;
    f.frame = frame;
    f.seconds = seconds;
    return standin::writePlaybackRecord(f, {});
}

TEST(RecordTransfer, SendsTheExactRequestLines) {
    testing::TinyServer server;
    server.add({200, record(41, 1797141600, "cam03-261213-140000.m4v:0"), 0});
    server.add({200, record(-1, 1797141601, "cam03-261213-140000.m4v:0"), 0});
    server.add({200, record(0, 1797141602, "cam03-261213-140002.m4v:0"), 0});
    server.add({302, "", 0});
    server.add({413, "", 0});
    TransferHost host;
    CHttpRecordStream stream(host);
    std::string url = "http://127.0.0.1:" + std::to_string(server.port()) +
                      "/rmapi/qrw/seek?dir=NEXT+cam=003+ymd=261213+hms=14-00-00+daylight=out";
    stream.OpenRecordStream(url);
    EXPECT_EQ(stream.FetchNextRecord(), 0);
    EXPECT_EQ(stream.FetchNextRecord(), 0);
    EXPECT_EQ(stream.FetchNextRecord(), -1);  // 302 is not followed
    EXPECT_EQ(stream.FetchNextRecord(), -2);  // 413
    std::vector<std::string> want = {
        "GET /rmapi/qrw/seek?dir=NEXT+cam=003+ymd=261213+hms=14-00-00+daylight=out HTTP/1.1",
        "GET /rmapi/qrw/read?idx=cam03-261213-140000.m4v:0+frame=42+daylight=out HTTP/1.1",
        "GET /rmapi/qrw/seek?dir=NEXT+cam=003+sec=1797141601 HTTP/1.1",
        "GET /rmapi/qrw/read?idx=cam03-261213-140002.m4v:0+frame=1+daylight=out HTTP/1.1",
        "GET /rmapi/qrw/read?idx=cam03-261213-140002.m4v:0+frame=1+daylight=out HTTP/1.1",
    };
    EXPECT_EQ(server.requestLines(), want);
    EXPECT_EQ(stream.readyCount(), 3);
    // 413 ends the recording; its report waits for the cached frames to be shown.
    std::vector<std::string> reports = {"7 !200 Network Error"};
    EXPECT_EQ(host.reports, reports);
    EXPECT_TRUE(stream.endOfFile());
    EXPECT_GT(host.arms.load(), 0);
    EXPECT_FALSE(host.requestWatchdog.armed());
}

TEST(RecordTransfer, AbortFromAnotherThreadEndsAStalledRequestAtOnce) {
    testing::TinyServer server;
    server.add({200, record(1, 1, "a:0"), 30000});
    TransferHost host(server.port());
    std::thread watchdog([&] {
        // What the window's timer does: wait for an armed deadline to pass, then close.
        while (!host.requestWatchdog.armed())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        host.transfer.abort();
    });
    const TransferHost::Got got = host.getFirstFrame();
    watchdog.join();
    EXPECT_EQ(got.result, TransferResult::NoConnection);
    EXPECT_LT(got.took, std::chrono::milliseconds(1500));
    EXPECT_FALSE(host.transfer.busy());
}

TEST(RecordTransfer, NoProgressDeadlineEndsAStallWithoutAnyAbort) {
    testing::TinyServer server;
    server.add({200, record(1, 1, "a:0"), 30000});
    TransferHost host(server.port());
    const TransferHost::Got got = host.getFirstFrame();
    EXPECT_EQ(got.result, TransferResult::NoConnection);
    EXPECT_LT(got.took, std::chrono::milliseconds(kWatchdogMs + 1500));
}

// Replies that do not keep their promises: the body is bounded while it is read (an endless or
// oversized reply is aborted, never collected), and a body that ends short of what was announced
// is cut, never taken for a whole body. The time bound is a hang bound: each case ends within
// the watchdog or at once, far below it.
TEST(RecordTransfer, BodiesAreBoundedAndShortBodiesAreCut) {
    const std::string good = record(1, 1, "a:0");
    const std::string half = good.substr(0, good.size() / 2);
    auto head = [](const std::string& fields) {
        return "HTTP/1.1 200 OK\r\n" + fields + "Connection: close\r\n\r\n";
    };
    auto hex = [](std::size_t n) {
        char text[16];
        std::snprintf(text, sizeof text, "%zx", n);
        return std::string(text);
    };
    auto raw = [](std::string bytes, int stallAfterMs = 0, bool endless = false) {
        return testing::CannedReply::rawBytes(std::move(bytes), stallAfterMs, endless);
    };
    struct Case {
        const char* name;
        testing::CannedReply reply;
        TransferResult result;
    } cases[] = {
        {"whole body", {200, good, 0}, TransferResult::Done},
        {"whole chunked body",
         raw(head("Transfer-Encoding: chunked\r\n") + hex(good.size()) + "\r\n" + good +
             "\r\n0\r\n\r\n"),
         TransferResult::Done},
        {"endless body without a length", raw(head("") + good, 0, true), TransferResult::TooLong},
        {"endless chunked body",
         raw(head("Transfer-Encoding: chunked\r\n") + "40000000\r\n", 0, true),
         TransferResult::TooLong},
        {"announced past the largest record",
         raw(head("Content-Length: 1048577\r\n") + good, 0, true), TransferResult::TooLong},
        {"cut short of its Content-Length",
         raw(head("Content-Length: " + std::to_string(good.size()) + "\r\n") + half),
         TransferResult::Cut},
        {"cut inside a chunk",
         raw(head("Transfer-Encoding: chunked\r\n") + hex(good.size()) + "\r\n" + half),
         TransferResult::Cut},
        {"stalled mid-body",
         raw(head("Content-Length: " + std::to_string(good.size()) + "\r\n") + half, 30000),
         TransferResult::Cut},
    };
    for (const auto& c : cases) {
        testing::TinyServer server;
        server.add(c.reply);
        TransferHost host(server.port());
        const TransferHost::Got got = host.getFirstFrame();
        EXPECT_EQ(got.result, c.result) << c.name;
        EXPECT_EQ(got.status, 200) << c.name;
        EXPECT_LE(got.body.size(), kMaxRecordBody) << c.name;
        if (c.result == TransferResult::Done) {
            EXPECT_EQ(std::string(got.body.begin(), got.body.end()), good) << c.name;
        }
        EXPECT_LT(got.took, std::chrono::seconds(20)) << c.name;
        EXPECT_FALSE(host.transfer.busy()) << c.name;
        EXPECT_FALSE(host.requestWatchdog.armed()) << c.name;
    }
}

// Through the stream: a cut body is reported as a network error, nothing of it is taken in, and
// the same request is made again; an endless body is dropped and the same request follows.
TEST(RecordTransfer, TheStreamAsksAgainAfterACutOrEndlessBody) {
    const std::string first = record(1, 1, "a:0");
    const std::string second = record(2, 1, "a:0");
    const std::string cut = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(second.size()) +
                            "\r\nConnection: close\r\n\r\n" + second.substr(0, second.size() - 10);
    const std::string endless = "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + second;
    for (const auto& [raw, isEndless] : {std::pair{cut, false}, std::pair{endless, true}}) {
        testing::TinyServer server;
        server.add({200, first, 0});
        server.add(testing::CannedReply::rawBytes(raw, 0, isEndless));
        server.add({200, second, 0});
        TransferHost host;
        CHttpRecordStream stream(host);
        stream.OpenRecordStream("http://127.0.0.1:" + std::to_string(server.port()) +
                                "/rmapi/qrw/seek?dir=NEXT+cam=000+ymd=261213+hms=14-00-00");
        ASSERT_EQ(stream.readyCount(), 1);
        EXPECT_EQ(stream.FetchNextRecord(), isEndless ? 0 : -1);
        EXPECT_EQ(stream.readyCount(), 1) << "nothing of the bad body is taken in";
        EXPECT_EQ(stream.FetchNextRecord(), 0);
        EXPECT_EQ(stream.readyCount(), 2);
        auto lines = server.requestLines();
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_EQ(lines[1], lines[2]);
        std::vector<std::string> reports;
        if (!isEndless) reports.push_back("7 1 Network Error");
        EXPECT_EQ(host.reports, reports);
    }
}

// The stream makes its requests itself: aborting through the stream, as the control's watchdog
// and teardown do, ends its stalled request at once as a failed fetch.
TEST(RecordTransfer, TheStreamAbortsItsOwnRequest) {
    testing::TinyServer server;
    server.add({200, record(1, 1, "a:0"), 0});
    server.add({200, record(2, 1, "a:0"), 30000});
    TransferHost host;
    CHttpRecordStream stream(host);
    stream.OpenRecordStream("http://127.0.0.1:" + std::to_string(server.port()) +
                            "/rmapi/qrw/seek?dir=NEXT+cam=000+ymd=261213+hms=14-00-00");
    ASSERT_EQ(stream.readyCount(), 1);
    std::thread window([&] {
        while (!host.requestWatchdog.armed())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        stream.abortRequest();
    });
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(stream.FetchNextRecord(), -1);
    auto took = std::chrono::steady_clock::now() - t0;
    window.join();
    EXPECT_LT(took, std::chrono::milliseconds(kWatchdogMs))
        << "ended by the abort, not the deadline";
    EXPECT_EQ(stream.readyCount(), 1);
    EXPECT_EQ(host.reports, std::vector<std::string>{"7 1 Network Error"});
}

}  // namespace
}  // namespace tapedeck5
