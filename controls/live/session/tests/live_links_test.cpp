// CControlLink and CDataLink against a scripted HTTP server on 127.0.0.1: what each request
// sends, how each reply is read, and the dataflow's classification and body delivery. The test
// thread plays the session thread (its own message queue, no Qt).
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "controls/live/session/control_link.h"
#include "controls/live/session/data_link.h"
#include "controls/live/session/tests/process_sockets.h"
#include "platform/window/thread_queue.h"

namespace nvr::live {
namespace {

using Headers = std::map<std::string, std::string>;

// One reply for every request; the requests' headers are kept.
class ScriptedServer {
public:
    ScriptedServer() {
        auto handler = [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(mutex_);
            requests_.push_back({req.path, {}});
            for (auto& [k, v] : req.headers) requests_.back().second[k] = v;
            res.status = status_;
            for (auto& [k, v] : headers_) res.set_header(k, v);
            if (!body_.empty()) res.set_content(body_, "application/octet-stream");
        };
        // The HTTP layer keeps connections for reuse; a short keep-alive lets stop() return soon.
        server_.set_keep_alive_timeout(1);
        server_.Get(".*", handler);
        server_.Post(".*", handler);
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        // Connections are accepted from the bind on (the queue takes them until listen runs).
    }
    ~ScriptedServer() {
        server_.stop();
        thread_.join();
    }
    void reply(int status, Headers headers, std::string body = "") {
        std::lock_guard lock(mutex_);
        status_ = status;
        headers_ = std::move(headers);
        body_ = std::move(body);
    }
    std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
    int port() const { return port_; }
    std::pair<std::string, Headers> last() {
        std::lock_guard lock(mutex_);
        return requests_.empty() ? std::pair<std::string, Headers>{} : requests_.back();
    }

private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    std::mutex mutex_;
    int status_ = 200;
    Headers headers_;
    std::string body_;
    std::vector<std::pair<std::string, Headers>> requests_;
};

const Headers kHello = {
    {"QRM-Hello-ChannelNum", "16"},        {"QRM-Hello-Product", std::string(40, 'P')},
    {"QRM-Hello-ProductVer", "2.6.0"},     {"QRM-Hello-Version", "257"},
    {"QRM-Hello-ClientMinVersion", "257"}, {"QRM-Hello-Auth", std::string(40, 'T')}};

TEST(ControlLink, HelloReadsEveryFieldAndCutsLongTexts) {
    ScriptedServer server;
    server.reply(200, kHello);
    CControlLink link(server.host());
    HelloReply reply;
    ASSERT_TRUE(link.Hello(reply));
    EXPECT_EQ(std::string(reply.product), std::string(31, 'P'));
    EXPECT_EQ(std::string(reply.productVersion), "2.6.0");
    EXPECT_EQ(reply.channelCount, 16);
    EXPECT_EQ(reply.protocolVersion, 257);
    EXPECT_EQ(reply.clientMinVersion, 257);
    EXPECT_EQ(std::string(reply.token), std::string(32, 'T'));
    EXPECT_EQ(server.last().first, "/rmapi/qrm/hello");
}

TEST(ControlLink, HelloFailsWithoutAnyOneHeaderOrWithAnotherStatus) {
    ScriptedServer server;
    CControlLink link(server.host());
    for (const auto& [name, value] : kHello) {
        SCOPED_TRACE(name);
        Headers headers = kHello;
        headers.erase(name);
        server.reply(200, headers);
        HelloReply reply;
        EXPECT_FALSE(link.Hello(reply));
    }
    server.reply(500, kHello);
    HelloReply reply;
    EXPECT_FALSE(link.Hello(reply));
    server.reply(200, kHello);
    EXPECT_TRUE(link.Hello(reply));
}

TEST(ControlLink, ConfigReplies) {
    struct Case {
        const char* name;
        Headers headers;
        bool ok;
        int code;
        int handler;
        const char* video;
    };
    const Case cases[] = {
        {"opened",
         {{"QRM-Config-Code", "0"}, {"QRM-Config-Handler", "1234"}, {"QRM-Config-Video", "MPG4x"}},
         true,
         0,
         1234,
         "MPG4"},
        {"code 3", {{"QRM-Config-Code", "3"}}, true, 3, 0, ""},
        {"code -1", {{"QRM-Config-Code", "-1"}}, false, 0, -1, ""},
        {"no code", {}, false, 0, -1, ""},
        {"no handler", {{"QRM-Config-Code", "0"}, {"QRM-Config-Video", "MPG4"}}, false, 0, -1, ""},
        {"handler -1",
         {{"QRM-Config-Code", "0"}, {"QRM-Config-Handler", "-1"}, {"QRM-Config-Video", "MPG4"}},
         false,
         0,
         -1,
         ""},
        {"no video", {{"QRM-Config-Code", "0"}, {"QRM-Config-Handler", "5"}}, false, 0, -1, ""},
        // A value over 127 characters does not fit the reading buffer: missing.
        {"video too long",
         {{"QRM-Config-Code", "0"},
          {"QRM-Config-Handler", "5"},
          {"QRM-Config-Video", std::string(128, 'M')}},
         false,
         0,
         -1,
         ""},
    };
    ScriptedServer server;
    CControlLink link(server.host());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.reply(200, c.headers);
        ConfigReply reply;
        EXPECT_EQ(link.ConfigureChannel(3, 7, reply), c.ok);
        if (c.ok) {
            EXPECT_EQ(reply.code, c.code);
        }
        EXPECT_EQ(reply.handler, c.handler);
        EXPECT_EQ(std::string(reply.video), c.video);
        auto [path, sent] = server.last();
        EXPECT_EQ(path, "/rmapi/qrm/control/config");
        EXPECT_EQ(sent["Handler"], "0");
        EXPECT_EQ(sent["Dataflow"], "3");
        EXPECT_EQ(sent["Camera"], "7");
    }
}

TEST(ControlLink, HandlerRequestsSucceedOnlyWithStatus200) {
    struct Case {
        const char* path;
        std::function<bool(CControlLink&)> call;
    };
    const Case cases[] = {
        {"/rmapi/qrm/control/play", [](CControlLink& l) { return l.PlayChannel(41); }},
        {"/rmapi/qrm/control/destroy", [](CControlLink& l) { return l.DestroyChannel(41); }},
        {"/rmapi/qrm/dataflow/close", [](CControlLink& l) { return l.CloseDataflow(41); }},
    };
    ScriptedServer server;
    CControlLink link(server.host());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        server.reply(200, {}, "ignored body");
        EXPECT_TRUE(c.call(link));
        EXPECT_EQ(server.last().first, c.path);
        EXPECT_EQ(server.last().second["Handler"], "41");
        server.reply(404, {});
        EXPECT_FALSE(c.call(link));
    }
}

// A control reply's body is thrown away, up to 64 KiB: a longer one is no reply of the live API
// and fails the request instead of holding the session thread while it flows.
TEST(ControlLink, ABodyOver64KiBFailsTheRequest) {
    ScriptedServer server;
    CControlLink link(server.host());
    server.reply(200, {}, std::string(65536, 'b'));
    EXPECT_TRUE(link.PlayChannel(1));
    server.reply(200, {}, std::string(65537, 'b'));
    EXPECT_FALSE(link.PlayChannel(1));
    server.reply(200, {}, std::string(8 << 20, 'b'));
    EXPECT_FALSE(link.PlayChannel(1));
    server.reply(200, {});
    EXPECT_TRUE(link.PlayChannel(1));
}

// An abort while no request runs only marks the idle link failed; the next request clears it.
TEST(ControlLink, AbortBetweenRequestsDoesNotFailTheNext) {
    ScriptedServer server;
    server.reply(200, {});
    CControlLink link(server.host());
    EXPECT_TRUE(link.PlayChannel(1));
    link.Abort();
    MSG msg;
    while (PeekMessage(&msg, 0, 0, 0x7FFF, PM_REMOVE)) DispatchMessage(&msg);
    EXPECT_TRUE(link.PlayChannel(1));
}

TEST(ControlLink, UnreachableRecorderFails) {
    CControlLink link("127.0.0.1:1");
    HelloReply reply;
    EXPECT_FALSE(link.Hello(reply));
}

constexpr UINT kNotice = 0x8067;

struct DataRun {
    std::vector<WPARAM> notices;
    std::vector<unsigned> chunks;
    int result = 0;
    int handlerWhenOpened = -1;
};

// What a test does while a dataflow runs, on the test thread (the session thread's part).
struct DataHooks {
    // In the sink, with the number of chunks so far.
    std::function<void(CDataLink& link, std::size_t chunks)> chunk;
    // For each thread message other than the notices.
    std::function<void(CDataLink& link, const MSG& msg)> message;
    std::function<bool()> stopAsked;
};

// Opens a dataflow and serves the thread's messages until notice 1.
DataRun runDataLink(const std::string& host, const DataHooks& hooks = {}) {
    DataRun run;
    CDataLink* running = nullptr;
    DataLinkParams params;
    params.notifyThread = GetCurrentThreadId();
    params.notifyMessage = kNotice;
    params.token = "tok";
    params.quality = 2;
    params.bandwidth = 768000;
    params.sink = [&](const unsigned char*, unsigned length,
                      std::chrono::steady_clock::time_point) {
        run.chunks.push_back(length);
        if (hooks.chunk) hooks.chunk(*running, run.chunks.size());
    };
    params.stopAsked = hooks.stopAsked;
    CDataLink link(std::move(params));
    running = &link;
    MSG msg;
    PeekMessage(&msg, 0, 0, 0, PM_NOREMOVE);
    if (!link.Open(host)) return run;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < end) {
        if (!PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        if (msg.hwnd == 0 && msg.message == kNotice) {
            run.notices.push_back(msg.wParam);
            if (msg.wParam == 0) run.handlerWhenOpened = link.DataflowHandler();
            if (msg.wParam == 1) break;
            continue;
        }
        if (msg.hwnd == 0) {
            if (hooks.message) hooks.message(link, msg);
            continue;
        }
        DispatchMessage(&msg);
    }
    run.result = link.OpenResult();
    return run;
}

TEST(DataLink, OpenRepliesAreClassified) {
    struct Case {
        const char* name;
        int status;
        Headers headers;
        std::vector<WPARAM> notices;
        int result;
        int handler;
    };
    const Case cases[] = {
        {"opened", 200, {{"Handler", "9"}}, {0, 1}, kOpenNone, 9},
        {"404 with a handler opens", 404, {{"Handler", "4"}}, {0, 1}, kOpenNone, 4},
        {"no handler", 200, {}, {1}, kOpenFailed, -1},
        {"DLERRORCODE 100",
         200,
         {{"DLERRORCODE", "100"}, {"Handler", "1"}},
         {1},
         kOpenRefused100,
         -1},
        {"DLERRORCODE 200", 200, {{"DLERRORCODE", "200"}}, {1}, kOpenRefused200, -1},
        {"DLERRORCODE 500", 200, {{"DLERRORCODE", "500"}}, {1}, kOpenFailed, -1},
    };
    ScriptedServer server;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.reply(c.status, c.headers);
        DataRun run = runDataLink(server.host());
        EXPECT_EQ(run.notices, c.notices);
        EXPECT_EQ(run.result, c.result);
        EXPECT_EQ(run.handlerWhenOpened, c.handler);
        auto [path, sent] = server.last();
        EXPECT_EQ(path, "/rmapi/qrm/dataflow/open");
        EXPECT_EQ(sent["QM-Auth"], "tok");
        EXPECT_EQ(sent["Bandwidth"], "768000");
    }
}

TEST(DataLink, BodyReachesTheSinkInChunksOfAtMost16384) {
    ScriptedServer server;
    server.reply(200, {{"Handler", "2"}}, std::string(100000, 'x'));
    DataRun run = runDataLink(server.host());
    EXPECT_EQ(run.notices, (std::vector<WPARAM>{0, 1}));
    unsigned total = 0;
    for (unsigned c : run.chunks) {
        EXPECT_LE(c, 16384u);
        EXPECT_GT(c, 0u);
        total += c;
    }
    EXPECT_EQ(total, 100000u);
}

constexpr UINT kProbe = 0x8068;
constexpr std::size_t kLongBody = 4 << 20;  // 256 chunks

// A sink slower than the recorder, so that data is always waiting: a message posted to the
// thread is still served after one reading pass's budget, not after the whole body.
TEST(DataLink, MessagesAreServedBetweenReadingPassesWhileDataWaits) {
    ScriptedServer server;
    server.reply(200, {{"Handler", "2"}}, std::string(kLongBody, 'x'));
    std::size_t seen = 0;
    std::size_t seenWhenServed = 0;
    DataHooks hooks;
    hooks.chunk = [&](CDataLink&, std::size_t chunks) {
        seen = chunks;
        if (chunks == 1) PostThreadMessage(GetCurrentThreadId(), kProbe, 0, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    hooks.message = [&](CDataLink&, const MSG& msg) {
        if (msg.message == kProbe) seenWhenServed = seen;
    };
    DataRun run = runDataLink(server.host(), hooks);
    EXPECT_EQ(run.notices, (std::vector<WPARAM>{0, 1}));
    unsigned total = 0;
    for (unsigned c : run.chunks) total += c;
    EXPECT_EQ(total, kLongBody);  // nothing lost, nothing read twice
    ASSERT_GT(seenWhenServed, 0u);
    EXPECT_LT(seenWhenServed, run.chunks.size() / 4);
}

// A stop asked for ends the reading pass at the chunk it was asked in; nothing more is read
// until the connection is closed.
TEST(DataLink, AStopAskedForEndsTheReadingPassAtOnce) {
    ScriptedServer server;
    server.reply(200, {{"Handler", "2"}}, std::string(kLongBody, 'x'));
    bool stop = false;
    std::size_t seenWhenServed = 0;
    DataHooks hooks;
    hooks.stopAsked = [&] { return stop; };
    std::size_t chunks = 0;
    hooks.chunk = [&](CDataLink&, std::size_t n) {
        chunks = n;
        if (n != 3) return;
        stop = true;
        PostThreadMessage(GetCurrentThreadId(), kProbe, 0, 0);
    };
    hooks.message = [&](CDataLink& link, const MSG& msg) {
        if (msg.message != kProbe) return;
        seenWhenServed = chunks;
        link.Close();
    };
    DataRun run = runDataLink(server.host(), hooks);
    EXPECT_EQ(run.notices, (std::vector<WPARAM>{0, 1}));
    EXPECT_EQ(seenWhenServed, 3u);
    EXPECT_EQ(run.chunks.size(), 3u);
}

// The recorder ends the dataflow's body (it does so when asked to close the dataflow, often
// before the session closes its side): the connection must not stay in the HTTP layer's pool,
// where it would be left open, half-closed once the recorder drops it.
TEST(DataLink, ABodyTheRecorderEndsLeavesNoConnectionOpen) {
    ScriptedServer server;
    server.reply(200, {{"Handler", "2"}}, std::string(1000, 'x'));
    DataRun run = runDataLink(server.host());
    ASSERT_EQ(run.notices, (std::vector<WPARAM>{0, 1}));
    // The connection closes as its transfer ends, before notice 1; the bound is against a leak.
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (testing::connectionsTo(server.port()) > 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(testing::connectionsTo(server.port()), 0)
        << testing::describe(testing::processSockets());
}

TEST(DataLink, UnreachableRecorderEndsWithNoticeOne) {
    DataRun run = runDataLink("127.0.0.1:1");
    EXPECT_EQ(run.notices, (std::vector<WPARAM>{1}));
    EXPECT_EQ(run.result, kOpenFailed);
}

}  // namespace
}  // namespace nvr::live
