// The session thread with scripted connections: hello and dataflow retries and refusals, channel
// opening, stops during requests that never finish, and the data watchdog.
#include "controls/live/session/live_session.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "controls/live/session/live_links.h"
#include "controls/live/session/tests/session_harness.h"
#include "platform/window/thread_queue.h"

namespace nvr::live {
namespace {

using namespace std::chrono_literals;
using testing::WindowThread;

constexpr int kOpens = -1;  // a dataflow attempt that opens

struct Script {
    std::mutex mutex;
    std::condition_variable wake;
    int helloFailures = 0;
    int clientMinVersion = 257;
    bool hangHello = false;
    bool hangCloseDataflow = false;
    std::set<int> hangConfig;
    std::set<int> hangDestroy;  // by handler
    // Requests that end only at an abort, whatever their deadline (the recorder holds them for
    // longer than the test takes), or when the test releases them: then answered.
    std::set<int> holdConfig;
    std::set<int> holdDestroy;  // by handler
    bool released = false;
    std::map<int, int> configCode;
    std::vector<int> dataflowResults;  // per attempt: kOpens or the open result; last repeats
    bool openReturnsFalse = false;
    std::vector<std::string> log;
    std::atomic<int> configuring{-1};

    void note(const std::string& line) {
        std::lock_guard lock(mutex);
        log.push_back(line);
    }
    int count(const std::string& prefix) {
        std::lock_guard lock(mutex);
        int n = 0;
        for (auto& l : log) n += l.rfind(prefix, 0) == 0;
        return n;
    }
};

class FakeControl : public ControlLinkApi {
public:
    explicit FakeControl(Script& s) : s_(s) {}
    bool Hello(HelloReply& out) override {
        s_.note("hello");
        if (s_.hangHello) return hang();
        if (s_.count("hello") <= s_.helloFailures) return false;
        out.clientMinVersion = s_.clientMinVersion;
        std::snprintf(out.token, sizeof(out.token), "token");
        return true;
    }
    bool ConfigureChannel(int, int camera, ConfigReply& out) override {
        s_.note("config " + std::to_string(camera));
        if (s_.hangConfig.count(camera)) {
            s_.configuring = camera;
            return hang();
        }
        if (s_.holdConfig.count(camera)) {
            s_.configuring = camera;
            if (!hold()) return false;
        }
        out = ConfigReply{};
        out.code = s_.configCode.count(camera) ? s_.configCode[camera] : 0;
        if (out.code == 0) {
            out.handler = 100 + camera;
            std::snprintf(out.video, sizeof(out.video), "MPG4");
        }
        return true;
    }
    bool PlayChannel(int handler) override {
        s_.note("play " + std::to_string(handler));
        return true;
    }
    bool DestroyChannel(int handler) override {
        s_.note("destroy " + std::to_string(handler));
        if (s_.hangDestroy.count(handler)) return hang();
        if (s_.holdDestroy.count(handler)) return hold();
        return true;
    }
    bool CloseDataflow(int handler) override {
        s_.note("close " + std::to_string(handler));
        if (s_.hangCloseDataflow) return hang();
        return true;
    }
    void Abort() override {
        std::lock_guard lock(s_.mutex);
        aborted_ = true;
        s_.wake.notify_all();
    }
    void setRequestDeadline(int ms) override { deadline_ = ms; }

private:
    // A request that never gets an answer: it ends only by an abort or its deadline.
    bool hang() {
        std::unique_lock lock(s_.mutex);
        // An abort before the connection's first request fails that request, as CControlLink's
        // does; a later one only the request in progress.
        if (started_) aborted_ = false;
        started_ = true;
        auto done = [this] { return aborted_; };
        if (deadline_ > 0)
            s_.wake.wait_for(lock, std::chrono::milliseconds(deadline_.load()), done);
        else
            s_.wake.wait(lock, done);
        return false;
    }
    // A request that ends by an abort, failed, or by the test's release, answered.
    bool hold() {
        std::unique_lock lock(s_.mutex);
        if (started_) aborted_ = false;
        started_ = true;
        s_.wake.wait(lock, [this] { return aborted_ || s_.released; });
        return !aborted_;
    }
    Script& s_;
    bool aborted_ = false;
    bool started_ = false;
    std::atomic<int> deadline_{0};
};

class FakeData : public DataLinkApi {
public:
    FakeData(Script& s, DataLinkParams p) : s_(s), p_(std::move(p)) {}
    bool Open(const std::string&) override {
        int attempt = s_.count("open");
        s_.note("open");
        if (s_.openReturnsFalse) return false;
        int result =
            s_.dataflowResults.empty()
                ? kOpens
                : s_.dataflowResults[std::min<size_t>(attempt, s_.dataflowResults.size() - 1)];
        if (result == kOpens) {
            handler_ = 7;
            PostThreadMessage(p_.notifyThread, p_.notifyMessage, 0, 0);
        } else {
            openResult_ = result;
            handler_ = -2;
            closed_ = true;
            PostThreadMessage(p_.notifyThread, p_.notifyMessage, 1, 0);
        }
        return true;
    }
    void Close() override {
        if (closed_) return;
        closed_ = true;
        handler_ = -1;
        PostThreadMessage(p_.notifyThread, p_.notifyMessage, 1, 0);
    }
    bool IsOpen() const override { return handler_ >= 0; }
    int DataflowHandler() const override { return handler_; }
    int OpenResult() const override { return openResult_; }

private:
    Script& s_;
    DataLinkParams p_;
    int handler_ = -1;
    int openResult_ = kOpenNone;
    bool closed_ = false;
};

class FakeFactory : public LinkFactory {
public:
    explicit FakeFactory(Script& s) : s_(s) {}
    std::unique_ptr<ControlLinkApi> makeControlLink(const std::string&) override {
        return std::make_unique<FakeControl>(s_);
    }
    std::unique_ptr<DataLinkApi> makeDataLink(DataLinkParams params) override {
        return std::make_unique<FakeData>(s_, std::move(params));
    }

private:
    Script& s_;
};

struct Fixture {
    Script script;
    LiveSession session;
    WindowThread window{session};
    Fixture() {
        session.setLinkFactory(std::make_shared<FakeFactory>(script));
        session.setRetryPause(5);
    }
    // Asks for `channels` and starts the session.
    bool start(std::initializer_list<int> channels = {}) {
        for (const int ch : channels) session.setMonitor(ch, true);
        return session.start(SessionSettings{"127.0.0.1:1", 1, 4, 8});
    }
    // Stops the session, which is idle within `bound`.
    void stopWithin(std::chrono::milliseconds bound) {
        const auto begin = std::chrono::steady_clock::now();
        session.StopSession();
        EXPECT_LT(std::chrono::steady_clock::now() - begin, bound);
        EXPECT_EQ(session.sessionState(), kSessionIdle);
    }
    std::vector<LPARAM> values(WPARAM code) const {
        std::vector<LPARAM> out;
        for (auto& e : window.events())
            if (e.code == code) out.push_back(e.value);
        return out;
    }
};

std::vector<LPARAM> attempts(int n, LPARAM last) {
    std::vector<LPARAM> out;
    for (int i = 1; i <= n; ++i) out.push_back(i);
    out.push_back(last);
    return out;
}

TEST(LiveSession, HelloRetriedTenTimesThenGivenUp) {
    Fixture f;
    f.script.helloFailures = 1000;
    ASSERT_TRUE(f.start());
    ASSERT_TRUE(f.window.pumpUntil(
        [&] { return !f.session.running() && f.window.has(kSessionHelloFailed, -1); }, 30s));
    EXPECT_EQ(f.values(kSessionHelloFailed), attempts(10, -1));
    EXPECT_EQ(f.script.count("hello"), 11);
    EXPECT_EQ(f.script.count("open"), 0);
    EXPECT_EQ(f.session.sessionState(), kSessionIdle);
}

TEST(LiveSession, HelloSucceedsAfterTwoFailures) {
    Fixture f;
    f.script.helloFailures = 2;
    ASSERT_TRUE(f.start());
    ASSERT_TRUE(f.window.pumpUntil([&] { return f.window.has(kSessionDataflowOpened); }));
    EXPECT_EQ(f.values(kSessionHelloFailed), (std::vector<LPARAM>{1, 2}));
    std::vector<WPARAM> progress;
    for (auto& e : f.window.events())
        if (e.code != kSessionHelloFailed) progress.push_back(e.code);
    EXPECT_EQ(progress, (std::vector<WPARAM>{kSessionStarted, kSessionHelloDone,
                                             kSessionOpeningDataflow, kSessionDataflowOpened}));
    EXPECT_EQ(f.session.sessionState(), kSessionStreaming);
    // Play while a session runs does nothing and succeeds.
    EXPECT_TRUE(f.start());
    f.window.pumpFor(50ms);
    EXPECT_EQ(f.script.count("hello"), 3);
}

TEST(LiveSession, ClientTooOldStopsAtOnce) {
    Fixture f;
    f.script.clientMinVersion = 258;
    ASSERT_TRUE(f.start());
    ASSERT_TRUE(f.window.pumpUntil(
        [&] { return !f.session.running() && f.window.has(kSessionClientTooOld); }, 10s));
    EXPECT_EQ(f.values(kSessionClientTooOld), (std::vector<LPARAM>{0}));
    EXPECT_EQ(f.script.count("open"), 0);
}

struct DataflowCase {
    const char* name;
    std::vector<int> results;
    bool openReturnsFalse;
    WPARAM code;
    std::vector<LPARAM> values;
    int opens;
};
void PrintTo(const DataflowCase& c, std::ostream* os) { *os << c.name; }

class LiveSessionDataflow : public ::testing::TestWithParam<DataflowCase> {};

TEST_P(LiveSessionDataflow, Attempts) {
    const DataflowCase& c = GetParam();
    Fixture f;
    f.script.dataflowResults = c.results;
    f.script.openReturnsFalse = c.openReturnsFalse;
    ASSERT_TRUE(f.start());
    // A session that streams says so in its state at once, and in a notice posted behind the
    // failed attempts' notices: the wait is for that notice, so that those have come in too.
    ASSERT_TRUE(f.window.pumpUntil(
        [&] {
            return (!f.session.running() && f.window.has(c.code, c.values.back())) ||
                   f.window.has(kSessionDataflowOpened);
        },
        30s));
    EXPECT_EQ(f.values(c.code), c.values);
    EXPECT_EQ(f.script.count("open"), c.opens);
}

INSTANTIATE_TEST_SUITE_P(
    Table, LiveSessionDataflow,
    ::testing::Values(
        DataflowCase{"refused100", {kOpenRefused100}, false, kSessionRefused100, {0}, 1},
        DataflowCase{"refused200", {kOpenRefused200}, false, kSessionRefused200, {0}, 1},
        DataflowCase{"failedElevenTimes",
                     {kOpenFailed},
                     false,
                     kSessionDataflowFailed,
                     attempts(10, -1),
                     11},
        // Open failing before any notice is a failed attempt too, retried and then reported.
        DataflowCase{"openFailsAtOnce", {}, true, kSessionDataflowFailed, attempts(10, -1), 11},
        DataflowCase{"opensOnTheThirdAttempt",
                     {kOpenFailed, kOpenFailed, kOpens},
                     false,
                     kSessionDataflowFailed,
                     {1, 2},
                     3}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LiveSession, ChannelConfigCodeMarksTheChannelNotAvailable) {
    Fixture f;
    f.script.configCode[2] = 2;
    ASSERT_TRUE(f.start({2, 6}));
    // The channel waits from just before its play request is sent.
    ASSERT_TRUE(f.window.pumpUntil([&] {
        return f.session.channel(6).state == kChannelWaiting && f.script.count("play") == 1 &&
               f.window.has(kSessionChannelFailed, 2);
    }));
    EXPECT_FALSE(f.session.channel(2).available);
    EXPECT_FALSE(f.session.channel(2).monitorRequested);
    EXPECT_EQ(f.session.channel(2).state, kChannelIdle);
    EXPECT_EQ(f.script.count("play"), 1);
    // Closing channel 6 destroys its handler.
    f.session.setMonitor(6, false);
    ASSERT_TRUE(f.window.pumpUntil([&] { return f.session.channel(6).state == kChannelIdle; }));
    EXPECT_EQ(f.script.count("destroy 106"), 1);
}

TEST(LiveSession, StopDuringConfigureReportsTheChannelThenStops) {
    Fixture f;
    f.script.hangConfig = {4};
    ASSERT_TRUE(f.start({4, 5}));  // 5: not held behind channel 4's request
    ASSERT_TRUE(f.window.pumpUntil(
        [&] { return f.script.configuring == 4 && f.script.count("play 105") == 1; }));
    auto begin = std::chrono::steady_clock::now();
    f.session.StopSession();
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 10s);
    f.window.pumpFor(50ms);
    const auto& events = f.window.events();
    auto failed = std::find_if(events.begin(), events.end(), [](auto& e) {
        return e.code == kSessionChannelFailed && e.value == 4;
    });
    auto stopped = std::find_if(events.begin(), events.end(),
                                [](auto& e) { return e.code == kSessionStoppedOnRequest; });
    ASSERT_NE(failed, events.end());
    ASSERT_NE(stopped, events.end());
    EXPECT_LT(failed - events.begin(), stopped - events.begin());
    EXPECT_EQ(f.session.channel(4).state, kChannelIdle);
    EXPECT_FALSE(f.window.has(kSessionChannelFailed, 5));
}

// Requests the recorder never answers hold no other: a channel opens beside another's
// configuration, and one closed while its destroy gets no answer opens again at once. Each
// request fails at its deadline (the configuration's channel is reported).
TEST(LiveSession, UnansweredRequestsHoldNoChannelChange) {
    Fixture f;
    f.script.hangConfig = {4};
    f.script.hangDestroy = {106};
    ASSERT_TRUE(f.start({4, 6}));
    const auto begin = std::chrono::steady_clock::now();
    ASSERT_TRUE(f.window.pumpUntil([&] {
        return f.script.configuring == 4 && f.session.channel(6).state == kChannelWaiting;
    }));
    f.session.setMonitor(6, false);
    ASSERT_TRUE(f.window.pumpUntil([&] { return f.script.count("destroy 106") == 1; }));
    f.session.setMonitor(6, true);
    ASSERT_TRUE(f.window.pumpUntil([&] {
        return f.script.count("config 6") == 2 && f.session.channel(6).state == kChannelWaiting;
    }));
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 2s);
    EXPECT_EQ(f.session.channel(4).state, kChannelConnecting);
    ASSERT_TRUE(f.window.pumpUntil([&] { return f.window.has(kSessionChannelFailed, 4); }, 20s));
    EXPECT_GE(std::chrono::steady_clock::now() - begin, 2900ms);
    EXPECT_EQ(f.session.channel(4).state, kChannelIdle);
    // The destroy's end changed nothing of the channel opened again.
    f.window.pumpFor(3500ms);
    EXPECT_EQ(f.session.channel(6).state, kChannelWaiting);
    EXPECT_FALSE(f.window.has(kSessionChannelFailed, 6));
}

// Every channel changed again and again while the recorder answers no configuration: each
// change is requested at once, and a stop ends every request under way at once.
TEST(LiveSession, ManyChangesWhileRequestsHangThenStop) {
    Fixture f;
    for (int ch = 0; ch < kLiveChannels; ++ch) {
        f.script.hangConfig.insert(ch);
        f.session.setMonitor(ch, true);
    }
    ASSERT_TRUE(f.start());
    const auto configs = [&] { return f.script.count("config "); };
    ASSERT_TRUE(f.window.pumpUntil([&] { return configs() == kLiveChannels; }));
    for (int round = 1; round <= 3; ++round) {
        for (int ch = 0; ch < kLiveChannels; ++ch) f.session.setMonitor(ch, false);
        ASSERT_TRUE(f.window.pumpUntil([&] {
            for (int ch = 0; ch < kLiveChannels; ++ch)
                if (f.session.channel(ch).state != kChannelIdle) return false;
            return true;
        }));
        for (int ch = 0; ch < kLiveChannels; ++ch) f.session.setMonitor(ch, true);
        ASSERT_TRUE(
            f.window.pumpUntil([&] { return configs() == (round + 1) * kLiveChannels; }, 10s));
    }
    for (int ch = 0; ch < kLiveChannels; ++ch)
        EXPECT_EQ(f.session.channel(ch).state, kChannelConnecting);
    f.stopWithin(2s);
}

// A channel closed and opened again and again while each of its destroys is held: the destroys
// beyond those under way wait their turn, and the opens go out at once beside them all.
TEST(LiveSession, DestroysHeldHoldNoOpen) {
    Fixture f;
    f.script.holdDestroy = {106};
    ASSERT_TRUE(f.start({6}));
    constexpr int kCycles = 40;  // more than ControlCalls::kMaxAtOnce
    for (int i = 1; i <= kCycles; ++i) {
        ASSERT_TRUE(f.window.pumpUntil([&] {
            return f.script.count("play 106") == i && f.session.channel(6).state == kChannelWaiting;
        })) << "open "
            << i;
        f.session.setMonitor(6, false);
        ASSERT_TRUE(
            f.window.pumpUntil([&] { return f.session.channel(6).state == kChannelClosing; }));
        f.session.setMonitor(6, true);
    }
    ASSERT_TRUE(f.window.pumpUntil([&] {
        return f.script.count("play 106") == kCycles + 1 &&
               f.session.channel(6).state == kChannelWaiting;
    }));
    EXPECT_LT(f.script.count("destroy 106"), kCycles);
    f.stopWithin(2s);
}

// A channel closed while its configuration is under way is idle at once; the configuration
// goes on, and the channel the recorder made for it when it answers is destroyed.
TEST(LiveSession, ConfigAnsweredAfterTheCloseIsDestroyed) {
    Fixture f;
    f.script.holdConfig = {4};
    ASSERT_TRUE(f.start({4}));
    ASSERT_TRUE(f.window.pumpUntil([&] { return f.script.configuring == 4; }));
    f.session.setMonitor(4, false);
    ASSERT_TRUE(f.window.pumpUntil([&] { return f.session.channel(4).state == kChannelIdle; }));
    {
        std::lock_guard lock(f.script.mutex);
        f.script.released = true;
    }
    f.script.wake.notify_all();
    ASSERT_TRUE(f.window.pumpUntil([&] { return f.script.count("destroy 104") == 1; }));
    EXPECT_EQ(f.script.count("play"), 0);
    EXPECT_EQ(f.session.channel(4).state, kChannelIdle);
    EXPECT_FALSE(f.window.has(kSessionChannelFailed, 4));
}

// A recorder that never answers: the stop aborts a request in progress, and a request made
// after the stop was asked for (closing the dataflow) ends at its deadline.
TEST(LiveSession, StopReturnsWhenTheRecorderNeverAnswers) {
    for (bool duringHello : {true, false}) {
        SCOPED_TRACE(duringHello ? "hello" : "dataflow close");
        Fixture f;
        f.script.hangHello = duringHello;
        f.script.hangCloseDataflow = !duringHello;
        ASSERT_TRUE(f.start());
        if (duringHello)
            ASSERT_TRUE(f.window.pumpUntil([&] { return f.script.count("hello") == 1; }));
        else
            ASSERT_TRUE(
                f.window.pumpUntil([&] { return f.session.sessionState() == kSessionStreaming; }));
        f.stopWithin(10s);
        EXPECT_FALSE(f.session.running());
    }
}

// The data watchdog: no requested channel, no closing however silent; one requested channel,
// six silent ticks close the dataflow, which the window hears as 0x8003.
TEST(LiveSession, DataWatchdog) {
    {
        Fixture f;
        f.session.setDataWatchdogInterval(10);
        ASSERT_TRUE(f.start());
        ASSERT_TRUE(f.window.pumpUntil([&] { return f.window.watchdogTicks() >= 20; }));
        EXPECT_FALSE(f.window.has(kSessionDataflowEnded));
        EXPECT_EQ(f.session.sessionState(), kSessionStreaming);
    }
    {
        Fixture f;
        f.session.setDataWatchdogInterval(10);
        ASSERT_TRUE(f.start({0}));
        ASSERT_TRUE(f.window.pumpUntil([&] { return f.window.has(kSessionDataflowEnded); }));
        EXPECT_GE(f.window.watchdogTicks(), 6);
        ASSERT_TRUE(f.window.pumpUntil([&] { return !f.session.running(); }, 10s));
        EXPECT_FALSE(f.window.has(kSessionStoppedOnRequest));
    }
    {
        // A long opening (hello failing for many ticks) is not a stall, and the watchdog still
        // watches the stream that opens after it.
        Fixture f;
        f.script.helloFailures = 4;
        f.session.setRetryPause(50);
        f.session.setDataWatchdogInterval(10);
        ASSERT_TRUE(f.start({0}));
        ASSERT_TRUE(f.window.pumpUntil([&] { return f.window.has(kSessionDataflowOpened); }));
        EXPECT_GE(f.window.watchdogTicks(), 6);
        ASSERT_TRUE(f.window.pumpUntil([&] { return f.window.has(kSessionDataflowEnded); }));
        EXPECT_FALSE(f.window.has(kSessionDataflowFailed));
    }
}

}  // namespace
}  // namespace nvr::live
