// The record stream on the real HTTP layer against a tiny server that keeps the exact request
// lines: what goes on the wire, and the watchdog that ends a stalled request.
#include "controls/playback/record_transfer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "controls/playback/record_stream.h"
#include "controls/playback/tests/tiny_server.h"
#include "tools/recorder/playback/record_writer.h"

namespace tapedeck5 {
namespace {

class TransferHost : public RecordStreamHost {
public:
    TransferHost() {
        watchdog.setOnArm([this] { ++arms; });
    }
    TransferResult httpGetToStream(const std::string& pathAndQuery, std::vector<std::uint8_t>& body,
                                   int& status) override {
        return transfer.get(settings, pathAndQuery, body, status, stop, watchdog);
    }
    void setServer(const std::string& host, int port) override {
        settings.server = host;
        settings.port = port;
    }
    HWND window() const override { return 0; }
    int state() const override { return 3; }
    std::string daylight() const override { return "out"; }
    bool stopping() const override { return stop.load(); }
    void raiseStatus(int status, const char* message, int) override {
        reports.push_back(std::to_string(status) + " " + message);
    }

    RecordTransfer transfer;
    RequestWatchdog watchdog;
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
    std::vector<std::string> reports = {"7 !200 Network Error", "7 END OF FILE"};
    EXPECT_EQ(host.reports, reports);
    EXPECT_GT(host.arms.load(), 0);
    EXPECT_FALSE(host.watchdog.armed());
}

TEST(RecordTransfer, AbortFromAnotherThreadEndsAStalledRequestAtOnce) {
    testing::TinyServer server;
    server.add({200, record(1, 1, "a:0"), 30000});
    TransferHost host;
    host.settings = {"127.0.0.1", server.port(), "", ""};
    std::thread watchdog([&] {
        // What the window's timer does: wait for an armed deadline to pass, then close.
        while (!host.watchdog.armed()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        host.transfer.abort();
    });
    std::vector<std::uint8_t> body;
    int status = -1;
    auto t0 = std::chrono::steady_clock::now();
    auto result = host.transfer.get(host.settings, "/rmapi/qrw/read?idx=a:0+frame=1", body, status,
                                    host.stop, host.watchdog);
    auto took = std::chrono::steady_clock::now() - t0;
    watchdog.join();
    EXPECT_EQ(result, TransferResult::NoConnection);
    EXPECT_LT(took, std::chrono::milliseconds(1500));
    EXPECT_FALSE(host.transfer.busy());
}

TEST(RecordTransfer, NoProgressDeadlineEndsAStallWithoutAnyAbort) {
    testing::TinyServer server;
    server.add({200, record(1, 1, "a:0"), 30000});
    TransferHost host;
    host.settings = {"127.0.0.1", server.port(), "", ""};
    std::vector<std::uint8_t> body;
    int status = -1;
    auto t0 = std::chrono::steady_clock::now();
    auto result = host.transfer.get(host.settings, "/rmapi/qrw/read?idx=a:0+frame=1", body, status,
                                    host.stop, host.watchdog);
    auto took = std::chrono::steady_clock::now() - t0;
    EXPECT_EQ(result, TransferResult::NoConnection);
    EXPECT_LT(took, std::chrono::milliseconds(kWatchdogMs + 1500));
}

}  // namespace
}  // namespace tapedeck5
