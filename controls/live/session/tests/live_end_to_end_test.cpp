// The live session over HTTP against the stand-in recorder's live API on 127.0.0.1: pictures of
// 16 channels compared with ffmpeg's decode of what was sent (an independent peer), and the
// stream faults reaching the window as their session codes.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "codec/include/codecbase2/m4v_decoder.h"
#include "controls/live/session/live_session.h"
#include "controls/live/session/tests/figures.h"
#include "controls/live/session/tests/session_harness.h"
#include "controls/live/session/tests/shown_lag.h"
#include "platform/inet/internet.h"
#include "tools/recorder/live/live_api.h"
#include "tools/recorder/standin_recorder.h"

namespace nvr::live {
namespace {

using namespace std::chrono_literals;
using nvr::live::testing::figureText;
using nvr::live::testing::reportFigures;
using testing::WindowThread;

struct Recorder {
    // `framesPerChannel`: each camera sends this many pictures and then no more (-1: no end).
    explicit Recorder(standin::LiveOptions options = {}, int framesPerChannel = -1) {
        live = std::make_shared<standin::LiveService>(options);
        if (framesPerChannel >= 0) {
            standin::LiveFaults faults;
            faults.framesPerChannel = framesPerChannel;
            live->setFaults(faults);
        }
        live->install(server);
        port = server.start();
    }
    ~Recorder() { server.stop(); }
    std::string host() const { return "127.0.0.1:" + std::to_string(port); }

    standin::StandinRecorder server;
    std::shared_ptr<standin::LiveService> live;
    int port = -1;
};

std::string scratch(const std::string& name) {
    const char* dir = std::getenv("SUITE_TEST_SCRATCH");
    return std::string(dir ? dir : "/tmp") + "/" + name;
}

// ffmpeg's decode of the first `count` frames of the camera's loop, BGR0, bottom-up like the
// session's pictures, into a file of the loop's size; its name, or "" when ffmpeg failed.
std::string ffmpegDecode(const standin::VideoClip& clip, int count, const std::string& name) {
    std::string in = scratch(name + ".m4v");
    std::string out = scratch(name + ".bgr0");
    {
        std::ofstream f(in, std::ios::binary);
        for (int i = 0; i < count; ++i)
            f.write(reinterpret_cast<const char*>(clip.frames[i].data()),
                    static_cast<std::streamsize>(clip.frames[i].size()));
    }
    std::string command = "ffmpeg -nostdin -v error -y -f m4v -i '" + in +
                          "' -vf vflip -f rawvideo -pix_fmt bgr0 '" + out + "'";
    return std::system(command.c_str()) == 0 ? out : std::string();
}

// A decoded picture of the loop's size sampled to 320 x 240 by the nearest pixel (as the
// session shows a stream of another size).
std::vector<uint8_t> paneSized(const standin::VideoClip& clip, const uint8_t* decoded) {
    std::vector<uint8_t> picture(kPictureBytes);
    for (int y = 0; y < kPictureHeight; ++y) {
        for (int x = 0; x < kPictureWidth; ++x) {
            size_t from = (size_t(y * clip.height / kPictureHeight) * clip.width +
                           size_t(x * clip.width / kPictureWidth)) *
                          4;
            std::copy_n(decoded + from, 4, picture.data() + (size_t(y) * kPictureWidth + x) * 4);
        }
    }
    return picture;
}

// ffmpeg's decode of the first `count` frames of the camera's loop: the last picture, as the
// session shows it.
std::vector<uint8_t> ffmpegLastPicture(const standin::VideoClip& clip, int count,
                                       const std::string& name) {
    const std::string out = ffmpegDecode(clip, count, name);
    if (out.empty()) return {};
    std::ifstream f(out, std::ios::binary);
    std::vector<uint8_t> all((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    const size_t bytes = size_t(clip.width) * clip.height * 4;
    if (all.size() < bytes) return {};
    return paneSized(clip, all.data() + all.size() - bytes);
}

double psnr(const uint8_t* a, const uint8_t* b) {
    double sum = 0;
    int n = 0;
    for (int i = 0; i < kPictureBytes; ++i) {
        if (i % 4 == 3) continue;
        double d = double(a[i]) - double(b[i]);
        sum += d * d;
        ++n;
    }
    if (sum == 0) return 99;
    return 10 * std::log10(255.0 * 255.0 / (sum / n));
}

// The channel's picture as the session shows it now.
std::vector<uint8_t> shownPicture(LiveSession& session, int channel) {
    std::vector<uint8_t> picture;
    session.withPicture(channel, [&](HDC, const uint8_t* pixels) {
        picture.assign(pixels, pixels + kPictureBytes);
    });
    return picture;
}

// Pictures made per channel, counted on the decoding threads.
using PictureCounts = std::array<std::atomic<int>, kLiveChannels>;
std::shared_ptr<PictureCounts> countPictures(LiveSession& session) {
    auto counts = std::make_shared<PictureCounts>();
    session.setPictureObserver(
        [counts](int channel, std::chrono::steady_clock::time_point) { ++(*counts)[channel]; });
    return counts;
}

// Every picture is to be counted: the session decodes every record however late it is, as it
// does on a machine that keeps up (a busy test machine may not).
std::shared_ptr<PictureCounts> countEveryPicture(LiveSession& session) {
    session.setLagLimit(std::chrono::milliseconds(0));
    return countPictures(session);
}

SessionSettings settingsFor(const Recorder& recorder) {
    SessionSettings s;
    s.hostText = recorder.host();
    s.postProcessLevel = 0;  // the decoder's level 0: no filter, comparable with ffmpeg
    return s;
}

// The channels asked for, then the session started with `settings`; false when it did not
// start.
bool play(LiveSession& session, const SessionSettings& settings, const std::vector<int>& channels) {
    for (int ch : channels) session.setMonitor(ch, true);
    return session.start(settings);
}

// Channels 0 to count - 1.
std::vector<int> firstChannels(int count) {
    std::vector<int> channels(static_cast<std::size_t>(count));
    for (int ch = 0; ch < count; ++ch) channels[static_cast<std::size_t>(ch)] = ch;
    return channels;
}

TEST(LiveEndToEnd, SixteenChannelsEachShowTheirOwnCamera) {
    constexpr int kFrames = 30;
    Recorder recorder({}, kFrames);
    ASSERT_GT(recorder.port, 0);

    LiveSession session;
    auto counts = countEveryPicture(session);
    PictureCounts& pictures = *counts;
    WindowThread window(session);
    ASSERT_TRUE(play(session, settingsFor(recorder), firstChannels(kLiveChannels)));
    bool all = window.pumpUntil([&] {
        for (auto& p : pictures)
            if (p < kFrames) return false;
        return true;
    });
    ASSERT_TRUE(all);
    window.pumpFor(100ms);
    EXPECT_EQ(session.sessionState(), kSessionStreaming);

    std::vector<std::vector<uint8_t>> expected;
    for (int ch = 0; ch < kLiveChannels; ++ch) {
        EXPECT_EQ(pictures[ch], kFrames) << "channel " << ch;
        EXPECT_EQ(session.channel(ch).state, kChannelPlaying);
        EXPECT_GT(window.frameNotices(ch), 0);
        expected.push_back(
            ffmpegLastPicture(*recorder.live->clip(ch), kFrames, "cam" + std::to_string(ch)));
        ASSERT_EQ(expected.back().size(), static_cast<size_t>(kPictureBytes)) << "ffmpeg failed";
    }
    for (int ch = 0; ch < kLiveChannels; ++ch) {
        const std::vector<uint8_t> ours = shownPicture(session, ch);
        EXPECT_GT(psnr(ours.data(), expected[ch].data()), 40.0) << "channel " << ch;
        // Its own camera, not a neighbour's.
        int other = (ch + 1) % kLiveChannels;
        EXPECT_LT(psnr(ours.data(), expected[other].data()), 30.0) << "channel " << ch;
    }

    session.StopSession();
    EXPECT_TRUE(window.pumpUntil([&] { return window.has(kSessionStoppedOnRequest); }, 5s));
    EXPECT_FALSE(window.has(kSessionDataflowEnded));
    EXPECT_EQ(session.sessionState(), kSessionIdle);
    EXPECT_EQ(recorder.live->openDataflows(), 0);
}

// The picture observer (what benchmarks time a picture's way to the screen with) hears of each
// picture before the window is told of it: a window that shows the picture at once finds it
// already counted. A slow observer would otherwise let the window draw first.
TEST(LiveEndToEnd, ObserverHearsOfAPictureBeforeTheWindow) {
    constexpr int kFrames = 10;
    Recorder recorder({}, kFrames);
    ASSERT_GT(recorder.port, 0);

    LiveSession session;
    std::atomic<int> observed{0};
    session.setPictureObserver([&](int channel, std::chrono::steady_clock::time_point) {
        if (channel != 2) return;
        std::this_thread::sleep_for(20ms);
        ++observed;
    });
    WindowThread window(session);
    int shown = 0;
    int early = 0;
    window.setNewPictureHook([&](int channel) {
        if (channel != 2) return;
        ++shown;
        if (observed.load() < shown) ++early;
    });
    ASSERT_TRUE(play(session, settingsFor(recorder), {2}));
    ASSERT_TRUE(window.pumpUntil([&] { return observed.load() >= kFrames; }));
    window.pumpFor(100ms);
    EXPECT_GT(shown, 0);
    EXPECT_EQ(early, 0) << shown << " pictures shown";
}

// Cameras of other sizes (SIF and D1): each picture is the stream's own picture sampled into
// the 320 x 240 pane picture.
TEST(LiveEndToEnd, OtherStreamSizesAreShownSampled) {
    constexpr int kFrames = 30;
    for (auto [width, height] : {std::pair{352, 240}, std::pair{704, 480}}) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        standin::LiveOptions options;
        options.width = width;
        options.height = height;
        options.clipSeconds = 2;
        Recorder recorder(options, kFrames);
        LiveSession session;
        auto counts = countEveryPicture(session);
        PictureCounts& pictures = *counts;
        WindowThread window(session);
        ASSERT_TRUE(play(session, settingsFor(recorder), {1, 6}));
        ASSERT_TRUE(
            window.pumpUntil([&] { return pictures[1] == kFrames && pictures[6] == kFrames; }));
        for (int ch : {1, 6}) {
            auto expected =
                ffmpegLastPicture(*recorder.live->clip(ch), kFrames,
                                  "cam" + std::to_string(ch) + "-" + std::to_string(width));
            ASSERT_EQ(expected.size(), static_cast<size_t>(kPictureBytes)) << "ffmpeg failed";
            const std::vector<uint8_t> ours = shownPicture(session, ch);
            EXPECT_GT(psnr(ours.data(), expected.data()), 40.0) << "channel " << ch;
        }
    }
}

// Status records: 0x11 is available with no signal; 0x00 is not available, which does not close
// a channel that is still requested.
TEST(LiveEndToEnd, StatusWordsReachTheChannels) {
    Recorder recorder;
    recorder.live->setChannelWord(5, 0x11);
    recorder.live->setChannelWord(6, 0x00);
    LiveSession session;
    WindowThread window(session);
    ASSERT_TRUE(play(session, settingsFor(recorder), {5, 6}));
    ASSERT_TRUE(window.pumpUntil([&] {
        return session.channel(5).cameraStatus == kCameraNoSignal &&
               !session.channel(6).available && session.channel(6).state >= kChannelWaiting;
    }));
    EXPECT_TRUE(session.channel(5).available);
    window.pumpFor(1500ms);  // a status record more
    EXPECT_NE(session.channel(6).state, kChannelIdle);
    EXPECT_NE(session.channel(6).state, kChannelClosing);
    EXPECT_EQ(session.channel(0).cameraStatus, kCameraNormal);
    EXPECT_TRUE(session.channel(0).available);
}

// Channel 3 closed while streaming: destroy goes out, the others keep playing.
TEST(LiveEndToEnd, ChannelClosedWhileStreaming) {
    Recorder recorder;
    LiveSession session;
    WindowThread window(session);
    ASSERT_TRUE(play(session, settingsFor(recorder), {2, 3}));
    ASSERT_TRUE(window.pumpUntil([&] {
        return session.channel(2).state == kChannelPlaying &&
               session.channel(3).state == kChannelPlaying;
    }));
    session.setMonitor(3, false);
    ASSERT_TRUE(window.pumpUntil([&] { return session.channel(3).state == kChannelIdle; }));
    int before = recorder.live->framesSent(2);
    window.pumpFor(300ms);
    EXPECT_GT(recorder.live->framesSent(2), before);
    EXPECT_EQ(session.channel(2).state, kChannelPlaying);
    bool destroyed = false;
    for (const auto& line : recorder.server.requestLog())
        if (line.find("/rmapi/qrm/control/destroy") != std::string::npos) destroyed = true;
    EXPECT_TRUE(destroyed);
}

struct StreamFaultCase {
    const char* name;
    standin::LiveFaults::Stream stream;
    bool endsSession;
};
void PrintTo(const StreamFaultCase& c, std::ostream* os) { *os << c.name; }

class LiveStreamFaults : public ::testing::TestWithParam<StreamFaultCase> {};

// Faults after a few records: a stall (seen by the data watchdog), a drop in the middle of a
// record, an unknown type and an oversized header end the session as a dataflow that ended
// while streaming (0x8003), never as a stop on request; short records are skipped and the
// session plays on.
TEST_P(LiveStreamFaults, ReportedWithTheSessionCode) {
    const StreamFaultCase& c = GetParam();
    Recorder recorder;
    standin::LiveFaults faults;
    faults.stream = c.stream;
    faults.afterRecords = 10;
    recorder.live->setFaults(faults);
    LiveSession session;
    // The stall is seen by the data watchdog, here ticking every 100 ms.
    if (c.stream == standin::LiveFaults::Stream::Stall) session.setDataWatchdogInterval(100);
    WindowThread window(session);
    ASSERT_TRUE(play(session, settingsFor(recorder), {0, 5}));
    if (c.endsSession) {
        ASSERT_TRUE(window.pumpUntil([&] { return window.has(kSessionDataflowEnded); }, 30s));
        ASSERT_TRUE(window.pumpUntil([&] { return !session.running(); }, 10s));
        EXPECT_FALSE(window.has(kSessionStoppedOnRequest));
        EXPECT_EQ(session.channel(0).state, kChannelIdle);
    } else {
        ASSERT_TRUE(window.pumpUntil([&] { return recorder.live->framesSent(0) > 30; }, 30s));
        window.pumpFor(200ms);
        EXPECT_FALSE(window.has(kSessionDataflowEnded));
        EXPECT_EQ(session.channel(0).state, kChannelPlaying);
        // The short status record was not read: every channel is still available.
        EXPECT_TRUE(session.channel(5).available);
        EXPECT_TRUE(session.channel(9).available);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, LiveStreamFaults,
    ::testing::Values(StreamFaultCase{"stall", standin::LiveFaults::Stream::Stall, true},
                      StreamFaultCase{"drop", standin::LiveFaults::Stream::DropMidRecord, true},
                      StreamFaultCase{"unknown", standin::LiveFaults::Stream::UnknownType, true},
                      StreamFaultCase{"oversized", standin::LiveFaults::Stream::Oversized, true},
                      StreamFaultCase{"short", standin::LiveFaults::Stream::ShortRecords, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Streams that fall quiet, which a machine that keeps up decodes whole with the lag rule on: a
// stall after which the records held meanwhile come at once, a camera of one picture a second
// (with a limit shorter than its pictures' interval), and a camera whose loop has one key
// picture, stalled. Waiting for the stream is never falling behind it, so no record is passed
// over, and no channel's pictures stop for much longer than the stream itself went quiet.
struct QuietStreamCase {
    const char* name;
    int fps;
    int keyInterval;  // frames from one key picture to the next; 0: one a second
    int frames;       // per channel; the loop holds more, so a key picture comes only as set
    int stallAfter;   // video records of both channels before the stall
    int stallMs;      // 0: none
    int lagLimitMs;   // the lag rule's limit
};
void PrintTo(const QuietStreamCase& c, std::ostream* os) { *os << c.name; }

class LiveQuietStream : public ::testing::TestWithParam<QuietStreamCase> {};

// Pictures per channel and the longest time between two pictures of one channel, taken on the
// decoding threads.
struct PictureGaps {
    std::mutex mutex;
    std::array<int, kLiveChannels> pictures{};
    std::array<std::chrono::steady_clock::time_point, kLiveChannels> last{};
    std::chrono::steady_clock::duration longest{};

    void picture(int channel) {
        const auto now = std::chrono::steady_clock::now();
        std::lock_guard lock(mutex);
        if (pictures[channel]++ > 0) longest = std::max(longest, now - last[channel]);
        last[channel] = now;
    }
    int count(int channel) {
        std::lock_guard lock(mutex);
        return pictures[channel];
    }
};

TEST_P(LiveQuietStream, EveryPictureIsDecoded) {
    const QuietStreamCase& c = GetParam();
    constexpr int kChannels[] = {0, 3};
    standin::LiveOptions options;
    options.fps = c.fps;
    options.keyInterval = c.keyInterval;
    options.clipSeconds = c.frames / c.fps + 1;
    Recorder recorder(options);
    for (int ch : kChannels) recorder.live->clip(ch);  // made before the stream's clock starts
    standin::LiveFaults faults;
    faults.framesPerChannel = c.frames;
    if (c.stallMs > 0) {
        faults.stream = standin::LiveFaults::Stream::Stall;
        faults.afterRecords = c.stallAfter;
        faults.stallMs = c.stallMs;
    }
    recorder.live->setFaults(faults);

    LiveSession session;
    session.setLagLimit(std::chrono::milliseconds(c.lagLimitMs));
    auto gaps = std::make_shared<PictureGaps>();
    session.setPictureObserver(
        [gaps](int channel, std::chrono::steady_clock::time_point) { gaps->picture(channel); });
    WindowThread window(session);
    ASSERT_TRUE(play(session, settingsFor(recorder),
                     std::vector<int>(std::begin(kChannels), std::end(kChannels))));
    const auto streamed = std::chrono::milliseconds(c.frames * 1000 / c.fps + c.stallMs);
    const bool all = window.pumpUntil(
        [&] {
            for (int ch : kChannels)
                if (gaps->count(ch) < c.frames) return false;
            return true;
        },
        streamed + 30s);
    for (int ch : kChannels) {
        EXPECT_EQ(recorder.live->framesSent(ch), c.frames) << "channel " << ch;
        EXPECT_EQ(gaps->count(ch), c.frames) << "channel " << ch;
    }
    EXPECT_TRUE(all);
    const auto quiet = std::chrono::milliseconds(std::max(c.stallMs, 1000 / c.fps));
    {
        std::lock_guard lock(gaps->mutex);
        EXPECT_LT(gaps->longest, quiet + 1500ms)
            << std::chrono::duration_cast<std::chrono::milliseconds>(gaps->longest).count()
            << " ms between two pictures";
    }
    session.StopSession();
}

INSTANTIATE_TEST_SUITE_P(
    Streams, LiveQuietStream,
    ::testing::Values(QuietStreamCase{"stall_then_burst", 25, 0, 75, 40, 1500, 1000},
                      QuietStreamCase{"one_picture_a_second", 1, 30, 6, 0, 0, 500},
                      QuietStreamCase{"one_key_picture_stall", 25, 1000, 90, 30, 1200, 1000}),
    [](const auto& info) { return std::string(info.param.name); });

// Refusals and version checks of the recorder, each with its code.
TEST(LiveEndToEnd, RecorderRefusalsReachTheWindow) {
    struct Case {
        const char* name;
        std::function<void(standin::LiveFaults&)> set;
        WPARAM code;
        LPARAM value;
    };
    const Case cases[] = {
        {"client too old", [](auto& f) { f.clientMinVersion = 258; }, kSessionClientTooOld, 0},
        {"DLERRORCODE 100", [](auto& f) { f.dataflowErrorCode = 100; }, kSessionRefused100, 0},
        {"DLERRORCODE 200", [](auto& f) { f.dataflowErrorCode = 200; }, kSessionRefused200, 0},
        {"DLERRORCODE 500", [](auto& f) { f.dataflowErrorCode = 500; }, kSessionDataflowFailed, 1},
        {"hello 500", [](auto& f) { f.helloStatus = 500; }, kSessionHelloFailed, 1},
        {"hello without token", [](auto& f) { f.helloWithoutAuth = true; }, kSessionHelloFailed, 1},
    };
    Recorder recorder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        standin::LiveFaults faults;
        c.set(faults);
        recorder.live->setFaults(faults);
        LiveSession session;
        session.setRetryPause(50);
        WindowThread window(session);
        ASSERT_TRUE(session.start(settingsFor(recorder)));
        EXPECT_TRUE(window.pumpUntil([&] { return window.has(c.code, c.value); }, 20s));
        session.StopSession();
        EXPECT_FALSE(window.has(kSessionDataflowOpened));
    }
}

// Channel config codes: a non-zero code marks the channel not available; a failed config, a
// format other than "MPG4" and a refused play report the channel as not opened; the others play.
TEST(LiveEndToEnd, ChannelConfigCodes) {
    Recorder recorder;
    standin::LiveFaults faults;
    faults.configCode[1] = 2;
    faults.configCode[2] = -1;
    faults.configVideo[3] = "H264";
    faults.playRefused[4] = true;
    recorder.live->setFaults(faults);
    LiveSession session;
    WindowThread window(session);
    ASSERT_TRUE(play(session, settingsFor(recorder), firstChannels(6)));
    // The channels' requests go at once: each failure comes in its own time.
    ASSERT_TRUE(window.pumpUntil([&] {
        for (int ch = 1; ch <= 4; ++ch)
            if (!window.has(kSessionChannelFailed, ch)) return false;
        return session.channel(0).state == kChannelPlaying &&
               session.channel(5).state == kChannelPlaying;
    }));
    for (int ch = 1; ch <= 4; ++ch) {
        EXPECT_TRUE(window.has(kSessionChannelFailed, ch)) << ch;
        EXPECT_EQ(session.channel(ch).state, kChannelIdle) << ch;
        EXPECT_FALSE(session.channel(ch).monitorRequested) << ch;
    }
    EXPECT_FALSE(session.channel(1).available);
    EXPECT_TRUE(session.channel(2).available);
}

// A recorder that never answers: the stop returns within a few seconds, whether the session is
// saying hello or closing a dataflow.
TEST(LiveEndToEnd, StopWhileTheRecorderNeverAnswers) {
    for (const char* prefix : {"/rmapi/qrm/hello", "/rmapi/qrm/dataflow/close"}) {
        SCOPED_TRACE(prefix);
        Recorder recorder;
        LiveSession session;
        WindowThread window(session);
        session.setMonitor(0, true);
        standin::Fault stall;
        stall.kind = standin::Fault::Kind::Stall;
        stall.stallMs = 600000;
        stall.pathPrefix = prefix;
        recorder.server.setFault(stall);
        ASSERT_TRUE(session.start(settingsFor(recorder)));
        if (std::string(prefix) == "/rmapi/qrm/hello")
            window.pumpFor(300ms);
        else
            ASSERT_TRUE(
                window.pumpUntil([&] { return session.channel(0).state == kChannelPlaying; }));
        auto begin = std::chrono::steady_clock::now();
        session.StopSession();
        auto took = std::chrono::steady_clock::now() - begin;
        EXPECT_LT(took, 10s);
        EXPECT_EQ(session.sessionState(), kSessionIdle);
    }
}

// A recorder that sends its records at sixteen times its cameras' pace: far more than one
// session thread can decode, on any machine (a fast one decodes twelve channels at eight times
// whole). Its cameras' one-second loops are made before the session starts: made on a channel's
// configuration they would hold the stream up meanwhile.
// The HTTP layer's receive time-out is the live wall's (it sets it when made), not the layer's
// 30 s default: a test machine busy enough can starve the stand-in's sending that long.
struct FloodingRecorder : Recorder {
    FloodingRecorder() : Recorder(options()) {
        for (int camera = 0; camera < kLiveChannels; ++camera) live->clip(camera);
        DWORD receiveMs = 1000000;
        InternetSetOption(nullptr, INTERNET_OPTION_RECEIVE_TIMEOUT, &receiveMs, sizeof receiveMs);
    }
    static standin::LiveOptions options() {
        standin::LiveOptions options;
        options.pace = 16;
        options.clipSeconds = 1;
        return options;
    }
};

// The live view's default post-processing: the decoder's full work.
SessionSettings floodSettings(const Recorder& recorder) {
    SessionSettings s = settingsFor(recorder);
    s.postProcessLevel = 8;
    return s;
}

int count(const std::vector<std::string>& log, const std::string& path) {
    return static_cast<int>(std::count_if(log.begin(), log.end(), [&](const std::string& line) {
        return line.find(path) != std::string::npos;
    }));
}

// The session has fallen well behind the recorder: many more records sent than decoded.
bool fallenBehind(const Recorder& recorder, const PictureCounts& pictures, int channels) {
    int sent = 0;
    int decoded = 0;
    for (int ch = 0; ch < channels; ++ch) {
        sent += recorder.live->framesSent(ch);
        decoded += pictures[ch];
    }
    return sent - decoded > 2000;
}

// What the channels and the window's notices were, for a failure's message.
std::string describe(const LiveSession& session, const PictureCounts& pictures,
                     const WindowThread& window) {
    std::string text;
    for (int ch = 0; ch < kLiveChannels; ++ch)
        text += "ch" + std::to_string(ch) + " state " + std::to_string(session.channel(ch).state) +
                " pictures " + std::to_string(pictures[ch]) + "; ";
    for (const auto& e : window.events())
        if (e.code >= 0x8000)
            text += "code " + std::to_string(e.code) + " " + std::to_string(e.value) + "; ";
    return text;
}

// While the stream overloads the decoder, a stop is still read at once: StopSession returns
// within the stop deadline and dataflow/close goes out.
TEST(LiveFlood, StopReturnsInTimeAndClosesTheDataflow) {
    FloodingRecorder recorder;
    LiveSession session;
    auto counts = countPictures(session);
    WindowThread window(session);
    ASSERT_TRUE(play(session, floodSettings(recorder), firstChannels(kLiveChannels)));
    // Every channel has shown a picture (none is being opened when the stop comes) and the
    // session is behind.
    ASSERT_TRUE(window.pumpUntil(
        [&] {
            for (int ch = 0; ch < kLiveChannels; ++ch)
                if (!session.channel(ch).hasPicture) return false;
            return fallenBehind(recorder, *counts, kLiveChannels);
        },
        std::chrono::minutes(2)))
        << describe(session, *counts, window);

    const auto asked = std::chrono::steady_clock::now();
    session.StopSession();
    const auto took = std::chrono::steady_clock::now() - asked;
    EXPECT_LT(took, 3500ms);
    EXPECT_EQ(session.sessionState(), kSessionIdle);
    // Sent before the stop returned; the recorder, as busy as the session, may log it later.
    EXPECT_TRUE(window.pumpUntil([&] {
        return count(recorder.server.requestLog(), "/rmapi/qrm/dataflow/close") == 1;
    })) << "the stop took "
        << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms; "
        << describe(session, *counts, window);
    EXPECT_TRUE(window.pumpUntil([&] { return window.has(kSessionStoppedOnRequest); }, 10s));
}

// Channels asked for while the stream overloads the decoder are configured and played, and the
// pictures of every channel keep moving (the session passes over what it cannot decode in time).
TEST(LiveFlood, ChannelsStartedLaterOpenAndPicturesKeepMoving) {
    constexpr int kFirst = 12;
    FloodingRecorder recorder;
    LiveSession session;
    auto counts = countPictures(session);
    PictureCounts& pictures = *counts;
    WindowThread window(session);
    ASSERT_TRUE(play(session, floodSettings(recorder), firstChannels(kFirst)));
    ASSERT_TRUE(window.pumpUntil([&] { return fallenBehind(recorder, pictures, kFirst); },
                                 std::chrono::minutes(2)));

    for (int ch = kFirst; ch < kLiveChannels; ++ch) session.setMonitor(ch, true);
    ASSERT_TRUE(window.pumpUntil([&] {
        for (int ch = kFirst; ch < kLiveChannels; ++ch)
            if (pictures[ch] == 0) return false;
        return true;
    })) << describe(session, pictures, window);
    const auto log = recorder.server.requestLog();
    EXPECT_EQ(count(log, "/rmapi/qrm/control/config"), kLiveChannels);
    // Each played once, and some maybe again: a channel that waits for a key picture far off
    // when the session has caught up is played again, which starts it with one.
    EXPECT_GE(count(log, "/rmapi/qrm/control/play"), kLiveChannels);

    for (int round = 0; round < 3; ++round) {
        std::array<int, kLiveChannels> before{};
        for (int ch = 0; ch < kLiveChannels; ++ch) before[ch] = pictures[ch];
        ASSERT_TRUE(window.pumpUntil([&] {
            for (int ch = 0; ch < kLiveChannels; ++ch)
                if (pictures[ch] < before[ch] + 3) return false;
            return true;
        })) << "round "
            << round;
    }
    // Each channel plays, or holds its last picture while it waits for its next key picture.
    for (int ch = 0; ch < kLiveChannels; ++ch) {
        const ChannelView view = session.channel(ch);
        EXPECT_TRUE(view.state == kChannelPlaying ||
                    (view.state == kChannelWaiting && view.hasPicture))
            << ch << " state " << view.state;
    }
    session.StopSession();
}

// The lag rule against the machine it runs on: each case first measures how many pictures of
// its cameras a second this machine decodes (and draws, or only decodes), and sizes the wall
// from that, so a case means the same on a slow busy machine and a fast one.
enum class Decode { Drawn, Undrawn };
// Pictures a second each of `threads` decoders decodes, each on a thread of its own through
// the clip in order, over several short rounds at the same time.
std::vector<std::vector<double>> decodeRounds(const standin::VideoClip& clip, Decode how,
                                              int threads, int rounds) {
    std::vector<std::vector<double>> rates(static_cast<std::size_t>(threads),
                                           std::vector<double>(static_cast<std::size_t>(rounds)));
    const auto decodeOn = [&](std::vector<double>& out) {
        QMSLib::CM4VDecoder decoder(1, clip.width, clip.height, 9000);  // the live view's level
        std::vector<unsigned char> picture(std::size_t(clip.width) * clip.height * 4);
        int decoded = 0;
        for (double& rate : out) {
            const auto started = std::chrono::steady_clock::now();
            std::chrono::duration<double> took{};
            int count = 0;
            for (; took < 80ms; took = std::chrono::steady_clock::now() - started, ++count) {
                std::vector<uint8_t> frame = clip.frames[decoded++ % clip.frames.size()];
                const int length = static_cast<int>(frame.size());
                if (how == Decode::Drawn)
                    decoder.decode(frame.data(), length, picture.data());
                else
                    decoder.decodeWithoutPicture(frame.data(), length);
            }
            rate = count / took.count();
        }
    };
    std::vector<std::thread> running;
    for (int t = 1; t < threads; ++t)
        running.emplace_back(decodeOn, std::ref(rates[std::size_t(t)]));
    decodeOn(rates[0]);
    for (auto& t : running) t.join();
    return rates;
}
// What one decoder decodes a second: the best of several short rounds, what the machine
// decodes when nothing else runs, so that a case sized from it is loaded as meant or more,
// never less.
double decodeRate(const standin::VideoClip& clip, Decode how) {
    const auto rounds = decodeRounds(clip, how, 1, 6).front();
    return *std::max_element(rounds.begin(), rounds.end());
}
// A wall of cameras on the stand-in, the lag rule on or off, with pictures and their gaps
// counted on the decoding threads.
struct WallRun {
    std::chrono::steady_clock::duration longestGap{};
    LiveSession::RecordCounts counts;
    std::int64_t sent = 0;
    bool complete = false;
    std::vector<double> lagMs;  // the shown pictures behind the recorder, every 100 ms
    std::int64_t drawn = 0;
};
WallRun runWall(const standin::LiveOptions& options, const standin::LiveFaults& faults,
                int channels, bool ruleOn, std::chrono::milliseconds streamed) {
    Recorder recorder(options);
    for (int ch = 0; ch < channels; ++ch) recorder.live->clip(ch);
    recorder.live->setFaults(faults);
    LiveSession session;
    if (!ruleOn) session.setLagLimit(0ms);
    testing::ShownLag lag;
    session.setLinkFactory(lag.linkFactory());
    auto gaps = std::make_shared<PictureGaps>();
    session.setPictureObserver([gaps, &lag](int channel, std::chrono::steady_clock::time_point) {
        gaps->picture(channel);
        lag.decoded(channel);
        lag.drawn(channel);
    });
    WindowThread window(session);
    for (int ch = 0; ch < channels; ++ch) session.setMonitor(ch, true);
    WallRun run;
    if (!session.start(floodSettings(recorder))) return run;
    const int frames = faults.framesPerChannel;
    auto sampled = std::chrono::steady_clock::now();
    run.complete = window.pumpUntil(
        [&] {
            if (std::chrono::steady_clock::now() - sampled >= 100ms) {
                sampled = std::chrono::steady_clock::now();
                lag.sample(channels);
            }
            // Every record handled (a session behind on a busy machine draws fewer).
            return frames >= 0 && session.recordCounts().handled >= std::int64_t(channels) * frames;
        },
        frames < 0 ? streamed : streamed + 30s);
    // The records queued when the last was handled are decoded before the stop, which would
    // drop them: a wall that keeps up has drawn every record it did not pass over within
    // moments (one that draws fewer never has; it waits the 2 s out).
    const auto drawnAll = [&] {
        const auto counts = session.recordCounts();
        std::lock_guard lock(gaps->mutex);
        std::int64_t drawn = 0;
        for (int ch = 0; ch < channels; ++ch) drawn += gaps->pictures[ch];
        return drawn >= counts.handled - counts.passedOver;
    };
    if (run.complete) window.pumpUntil(drawnAll, 2s);
    run.lagMs = lag.samples();
    run.counts = session.recordCounts();
    for (int ch = 0; ch < channels; ++ch) run.sent += recorder.live->framesSent(ch);
    session.StopSession();
    std::lock_guard lock(gaps->mutex);
    run.longestGap = gaps->longest;
    for (int ch = 0; ch < channels; ++ch) run.drawn += gaps->pictures[ch];
    return run;
}

// The 99th percentile of a run's shown lags (0 for none).
double p99(std::vector<double> lags) {
    if (lags.empty()) return 0.0;
    std::sort(lags.begin(), lags.end());
    return lags[lags.size() * 99 / 100];
}

std::int64_t ms(std::chrono::steady_clock::duration d) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}

// A rule-on/rule-off pair sized from the decode rate measured just before it. The rate is
// measured again after each pair; a pair whose verdict fails is run again, sized anew, only
// when that rate moved by more than kLoadChange (the machine's load changed under it, which
// explains the failure), or when the pair's own run without the rule shows that the machine
// did not carry the load it was sized for (loadHeld false: the one thread measured decodes
// faster than the session's threads get beside the other tests of a busy machine), then sized
// at kLighter of that rate; otherwise, or when the second pair fails too, the test fails with
// the figures of every pair run. A rule that misfires in some runs fails whenever the load
// held.
constexpr double kLoadChange = 0.25;
constexpr double kLighter = 0.6;
struct PairVerdict {
    bool ok = false;
    bool loadHeld = true;
    std::string figures;
};
void judgePairs(const std::function<double()>& measureRate,
                const std::function<PairVerdict(double rate)>& runPair) {
    double rate = measureRate();
    std::string all;
    for (int pair = 0; pair < 2; ++pair) {
        const PairVerdict verdict = runPair(rate);
        const double after = measureRate();
        const std::string line =
            figureText("pair %d, sized at %.0f decoded/s, %.0f after: ", pair, rate, after) +
            verdict.figures;
        all += line + "\n";
        reportFigures("%s", line.c_str());
        if (verdict.ok) return;
        if (!verdict.loadHeld) {
            rate = std::min(rate, after) * kLighter;
            continue;
        }
        if (std::abs(after / rate - 1.0) <= kLoadChange) break;
        rate = after;
    }
    ADD_FAILURE() << all;
}

// Sixteen cameras (fewer on a slow machine) with key pictures every 4 s, at about half of what
// this machine decodes, over a network that stalls: catching up after a stall is never falling
// behind, so with the rule on nothing is passed over and no pane stands still much longer than
// the stream did, as with the rule off.
struct StallCase {
    const char* name;
    bool random;  // stalls of 200 to 900 ms every 2 to 5 s; else one of 1.5 s
};
void PrintTo(const StallCase& c, std::ostream* os) { *os << c.name; }
class LiveWallAtHalfLoad : public ::testing::TestWithParam<StallCase> {};

TEST_P(LiveWallAtHalfLoad, NothingIsPassedOver) {
    standin::LiveOptions base;
    base.clipSeconds = 4;
    base.keyInterval = 1000;  // one key picture a loop
    const auto clip = Recorder(base).live->clip(0);
    // Sized from what one thread decodes: the decoding threads carry at least that much.
    judgePairs(
        [&] { return decodeRate(*clip, Decode::Drawn); },
        [&](double rate) {
            standin::LiveOptions options = base;
            options.pace = std::max(1, int(rate / 2 / (kLiveChannels * options.fps)));
            const int channels =
                std::clamp(int(rate / 2 / (options.pace * options.fps)), 2, kLiveChannels);
            const int perSecond = options.fps * options.pace;  // records a second per channel
            standin::LiveFaults faults;
            faults.framesPerChannel = perSecond * 8;
            std::mt19937 random(58);
            std::chrono::milliseconds stalled{0};
            std::chrono::milliseconds longestStall{0};
            for (double t = 2; t < 7; t += std::uniform_real_distribution<double>(2, 5)(random)) {
                const int stallMs =
                    GetParam().random ? std::uniform_int_distribution<int>(200, 900)(random) : 1500;
                faults.stalls.push_back({int(t * perSecond * channels), stallMs});
                stalled += std::chrono::milliseconds(stallMs);
                longestStall = std::max(longestStall, std::chrono::milliseconds(stallMs));
                if (!GetParam().random) break;
            }
            const auto streamed = 8s + stalled;
            const WallRun on = runWall(options, faults, channels, true, streamed);
            const WallRun off = runWall(options, faults, channels, false, streamed);
            const std::int64_t all = std::int64_t(channels) * faults.framesPerChannel;
            PairVerdict v;
            v.figures = std::to_string(channels) + " channels at " + std::to_string(perSecond) +
                        "/s; on: complete " + std::to_string(on.complete) + " handled " +
                        std::to_string(on.counts.handled) + " of " + std::to_string(all) +
                        " passed " + std::to_string(on.counts.passedOver) + " longest gap " +
                        std::to_string(ms(on.longestGap)) + " ms; off: complete " +
                        std::to_string(off.complete) + " longest gap " +
                        std::to_string(ms(off.longestGap)) + " ms";
            v.ok = on.complete && off.complete && on.counts.passedOver == 0 &&
                   on.counts.handled == all &&
                   on.longestGap <
                       std::max<std::chrono::steady_clock::duration>(off.longestGap, longestStall) +
                           500ms;
            return v;
        });
}

INSTANTIATE_TEST_SUITE_P(Stalls, LiveWallAtHalfLoad,
                         ::testing::Values(StallCase{"one_stall_of_1500_ms", false},
                                           StallCase{"random_short_stalls", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The largest pictures the live view follows at the coarsest quantiser: much decoding for few
// records and bytes, so that decoding, not the stand-in sending in this process or the HTTP
// layer, limits the session, also on a busy two-core machine.
standin::LiveOptions heavyPictures(int clipSeconds, int keyInterval) {
    standin::LiveOptions options;
    options.clipSeconds = clipSeconds;
    options.keyInterval = keyInterval;
    options.width = 1920;
    options.height = 1088;
    options.quant = 31;
    return options;
}

// The recorder sends twice as fast as its stamps say (the client told the stamps' rate only:
// the stream sped up without notice), at about two thirds of what this machine decodes: the
// machine keeps up, so every record should be decoded and drawn, as with the rule off.
TEST(LiveLagRuleBreak, StreamFasterThanItsStampsAtTwoThirdsLoad) {
    standin::LiveOptions base;
    base.clipSeconds = 4;
    base.keyInterval = 100;
    const auto clip = Recorder(base).live->clip(0);
    // Sized from what one thread decodes, at two thirds of it: the machine keeps up, which the
    // run without the rule shows (its pictures stay within a second of the recorder). Then
    // the rule is to pass nothing over and draw every record as that run does. A run without
    // the rule that falls behind means the machine was busier than measured: the pair is run
    // again, lighter (two thirds of one thread's rate was more than the session's decoding
    // threads got beside the suite's other tests on two cores: 1.2 s behind without the rule).
    judgePairs(
        [&] { return decodeRate(*clip, Decode::Drawn); },
        [&](double rate) {
            standin::LiveOptions options = base;
            options.pace =
                std::max(2, int(std::lround(rate * 0.7 / (kLiveChannels * options.fps))));
            options.stampFps = options.fps * options.pace / 2;  // the stamps say half the pace
            standin::LiveFaults faults;
            faults.framesPerChannel = -1;
            const WallRun on = runWall(options, faults, kLiveChannels, true, 12s);
            const WallRun off = runWall(options, faults, kLiveChannels, false, 12s);
            PairVerdict v;
            v.figures = figureText(
                "pace %d (stamped %.1f): on handled %lld passed %lld drawn %lld p99 %.0f "
                "ms; off handled %lld drawn %lld p99 %.0f ms",
                options.pace, double(options.stampFps) / options.fps, (long long)on.counts.handled,
                (long long)on.counts.passedOver, (long long)on.drawn, p99(on.lagMs),
                (long long)off.counts.handled, (long long)off.drawn, p99(off.lagMs));
            // Without the rule the pictures stay within a second of the recorder where the
            // machine keeps up; further behind, it did not.
            v.loadHeld = p99(off.lagMs) < 1000;
            v.ok = v.loadHeld && on.counts.passedOver == 0 && on.drawn >= 0.9 * on.counts.handled &&
                   on.counts.handled >= 0.9 * off.counts.handled;
            return v;
        });
}

// Every picture a key picture, one channel sent at more than twice what one decoding thread
// decodes (a channel is decoded by one thread at a time): with the rule on the pictures shown
// stay within 2 s of the recorder (p99), with it off they fall further and further behind.
TEST(LiveLagRule, AllKeyOverloadIsBounded) {
    const auto clip = Recorder(heavyPictures(1, 1)).live->clip(0);
    // The median of a third of the samples.
    const auto third = [](const WallRun& run, int which) {
        const std::size_t n = run.lagMs.size();
        std::vector<double> part(run.lagMs.begin() + std::ptrdiff_t(n * which / 3),
                                 run.lagMs.begin() + std::ptrdiff_t(n * (which + 1) / 3));
        if (part.empty()) return 0.0;
        std::nth_element(part.begin(), part.begin() + std::ptrdiff_t(part.size() / 2), part.end());
        return part[part.size() / 2];
    };
    judgePairs([&] { return decodeRate(*clip, Decode::Drawn); },
               [&](double rate) {
                   standin::LiveOptions options = heavyPictures(1, 1);
                   options.pace = std::max(1, int(std::ceil(2 * rate / options.fps)));
                   const WallRun on = runWall(options, {}, 1, true, 15s);
                   const WallRun off = runWall(options, {}, 1, false, 15s);
                   std::vector<double> onLag = on.lagMs;
                   std::sort(onLag.begin(), onLag.end());
                   const double onP99 = onLag.empty() ? 1e9 : onLag[onLag.size() * 99 / 100];
                   PairVerdict v;
                   v.figures = figureText(
                       "%d records/s; on p99 %.0f ms, late third %.0f ms; off late third %.0f "
                       "ms, middle %.0f ms",
                       options.fps * options.pace, onP99, third(on, 2), third(off, 2),
                       third(off, 1));
                   // Off must have fallen behind (the overload was real) and kept falling.
                   v.ok = onP99 < 2000 && third(off, 2) > 2000 && third(off, 2) > third(off, 1);
                   return v;
               });
}

// A channel that passes records over holds its last picture in its waiting state (its pane
// shows "Waiting ..." over that picture, and a snapshot of it is refused) until its next key
// picture, and then plays again. The stream is sent at three times what this machine decodes
// without drawing, so that records must be passed over.
TEST(LiveLagRule, AChannelWaitingForItsKeyPictureSaysSo) {
    constexpr int kChannels = 2;
    standin::LiveOptions options = heavyPictures(2, 25);
    const double rate = decodeRate(*Recorder(options).live->clip(0), Decode::Undrawn);
    options.pace = std::max(1, int(std::ceil(3 * rate / (kChannels * options.fps))));
    Recorder recorder(options);
    for (int ch = 0; ch < kChannels; ++ch) recorder.live->clip(ch);
    LiveSession session;
    WindowThread window(session);
    ASSERT_TRUE(play(session, floodSettings(recorder), firstChannels(kChannels)));
    bool waited = false;
    const bool playedAgain = window.pumpUntil(
        [&] {
            const ChannelView view = session.channel(0);
            if (view.state == kChannelWaiting && view.hasPicture) waited = true;
            return waited && view.state == kChannelPlaying;
        },
        60s);
    EXPECT_TRUE(waited) << "pace " << options.pace << ", passed over "
                        << session.recordCounts().passedOver;
    EXPECT_TRUE(playedAgain);
    EXPECT_GT(session.recordCounts().passedOver, 0);
    session.StopSession();
}

// Every 4th pixel of every 4th row of a pane picture, its colours: enough to tell a picture
// decoded from a reference it lacked (smears) from the pictures of the camera's loop, and small
// enough to keep every picture a run draws.
constexpr int kSampleStep = 4;
std::vector<uint8_t> sampled(const uint8_t* pixels) {
    std::vector<uint8_t> out;
    out.reserve(std::size_t(kPictureWidth / kSampleStep) * (kPictureHeight / kSampleStep) * 3);
    for (int y = 0; y < kPictureHeight; y += kSampleStep)
        for (int x = 0; x < kPictureWidth; x += kSampleStep)
            for (int c = 0; c < 3; ++c)
                out.push_back(pixels[(std::size_t(y) * kPictureWidth + x) * 4 + c]);
    return out;
}

double sampledPsnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    if (a.size() != b.size() || a.empty()) return 0;
    double sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const double d = double(a[i]) - double(b[i]);
        sum += d * d;
    }
    if (sum == 0) return 99;
    return 10 * std::log10(255.0 * 255.0 / (sum / double(a.size())));
}

// ffmpeg's decode of the first `count` frames of the camera's loop (of the pane's size), each
// picture sampled; empty when ffmpeg failed. The decoded file (300 KB a picture) is removed.
std::vector<std::vector<uint8_t>> ffmpegSampledLoop(const standin::VideoClip& clip, int count,
                                                    const std::string& name) {
    std::vector<std::vector<uint8_t>> pictures;
    const std::string out = ffmpegDecode(clip, count, name);
    if (out.empty()) return pictures;
    if (clip.width == kPictureWidth && clip.height == kPictureHeight) {
        std::ifstream f(out, std::ios::binary);
        std::vector<uint8_t> picture(kPictureBytes);
        while (f.read(reinterpret_cast<char*>(picture.data()), kPictureBytes))
            pictures.push_back(sampled(picture.data()));
    }
    std::remove(out.c_str());
    return pictures;
}

// An overload that ends: the decoding threads are held back for 3 s (the picture observer,
// which runs on them, waits), so the stream backs up in the connection and the recorder, and
// once they go on, the lag rule passes records over. Once the session has caught up, every
// channel plays again within 3 s of the overload's end: cameras with a key picture every second
// wait for their own; one with a key picture every 30 s and one that sends a single key picture
// are played again, which the stand-in starts from its loop's first frame. A recorder that
// refuses to play one of them again twice is asked again after the session's pause between
// attempts, and the channel waits meanwhile. Every picture drawn is one of ffmpeg's decode of
// the camera's loop (none is decoded from a reference passed over), and each channel's last is
// its last frame sent.
TEST(LiveLagRule, EveryChannelPlaysAgainSoonAfterAnOverload) {
    constexpr int kChannels = 6;
    constexpr int kFrames = 250;  // sent per play of a channel: 10 s
    constexpr auto kHeld = 3s;
    constexpr int kRefusing = 5;  // refuses twice to play the channel again
    constexpr auto kRetryPause = 750ms;
    standin::LiveOptions options;
    options.clipSeconds = kFrames / options.fps;
    options.keyInterval = options.fps;
    options.cameraKeyInterval = {
        {2, 30 * options.fps}, {3, 30 * options.fps}, {4, 1000000}, {kRefusing, 1000000}};
    const auto playedAgain = [](int ch) { return ch >= 2; };
    Recorder recorder(options);
    standin::LiveFaults faults;
    faults.framesPerChannel = kFrames;
    faults.playAgainRefused[kRefusing] = 2;
    recorder.live->setFaults(faults);
    std::vector<std::vector<std::vector<uint8_t>>> loops;
    for (int ch = 0; ch < kChannels; ++ch) {
        loops.push_back(
            ffmpegSampledLoop(*recorder.live->clip(ch), kFrames, "overload" + std::to_string(ch)));
        ASSERT_EQ(loops.back().size(), std::size_t(kFrames)) << "ffmpeg failed";
    }

    // The observer keeps each picture drawn, sampled, and holds its decoding thread while held.
    struct Drawn {
        std::mutex mutex;
        std::condition_variable released;
        bool held = false;
        std::array<std::vector<std::vector<uint8_t>>, kLiveChannels> pictures;
    };
    auto drawn = std::make_shared<Drawn>();
    LiveSession session;
    session.setPictureObserver(
        [&session, drawn](int channel, std::chrono::steady_clock::time_point) {
            std::vector<uint8_t> picture;
            session.withPicture(channel,
                                [&](HDC, const uint8_t* pixels) { picture = sampled(pixels); });
            std::unique_lock lock(drawn->mutex);
            drawn->pictures[channel].push_back(std::move(picture));
            drawn->released.wait(lock, [&] { return !drawn->held; });
        });
    const auto hold = [drawn](bool held) {
        {
            std::lock_guard lock(drawn->mutex);
            drawn->held = held;
        }
        drawn->released.notify_all();
    };
    session.setRetryPause(int(kRetryPause.count()));
    WindowThread window(session);
    // Released before the window stops the session, whatever fails.
    const std::unique_ptr<Drawn, std::function<void(Drawn*)>> releaseAtEnd(
        drawn.get(), [hold](Drawn*) { hold(false); });
    ASSERT_TRUE(play(session, settingsFor(recorder), firstChannels(kChannels)));
    ASSERT_TRUE(window.pumpUntil(
        [&] {
            for (int ch = 0; ch < kChannels; ++ch)
                if (session.channel(ch).state != kChannelPlaying) return false;
            return true;
        },
        30s));
    window.pumpFor(1500ms);
    hold(true);
    window.pumpFor(kHeld);
    hold(false);
    const auto released = std::chrono::steady_clock::now();

    // Each channel seen waiting, and when it was last seen playing again after that.
    std::array<bool, kChannels> waited{};
    std::array<std::chrono::steady_clock::time_point, kChannels> playing{};
    const auto watch = [&] {
        for (int ch = 0; ch < kChannels; ++ch) {
            const int state = session.channel(ch).state;
            if (state == kChannelWaiting) {
                waited[ch] = true;
                playing[ch] = {};
            } else if (state == kChannelPlaying && waited[ch] &&
                       playing[ch] == decltype(released){}) {
                playing[ch] = std::chrono::steady_clock::now();
            }
        }
    };
    const auto lastFrameShown = [&] {
        std::lock_guard lock(drawn->mutex);
        for (int ch = 0; ch < kChannels; ++ch) {
            const auto& pictures = drawn->pictures[ch];
            if (pictures.empty() || sampledPsnr(pictures.back(), loops[ch].back()) < 40)
                return false;
        }
        return true;
    };
    // A safety net only: each channel sends for 10 s after it was last played.
    const bool ended = window.pumpUntil(
        [&] {
            watch();
            return lastFrameShown();
        },
        60s);
    EXPECT_TRUE(ended) << "a channel's last frame sent was not shown";
    EXPECT_GT(session.recordCounts().passedOver, 0);
    for (int ch = 0; ch < kChannels; ++ch) {
        SCOPED_TRACE("channel " + std::to_string(ch));
        // Played again: more than one play's frames were sent.
        EXPECT_EQ(recorder.live->framesSent(ch) > kFrames, playedAgain(ch));
        // A camera with a key picture every second may have met the overload's end at one.
        if (!waited[ch]) {
            EXPECT_FALSE(playedAgain(ch)) << "never waited: the overload passed nothing over";
            continue;
        }
        if (playing[ch] == decltype(released){}) {
            ADD_FAILURE() << "still waiting, " << recorder.live->framesSent(ch) << " records sent";
            continue;
        }
        const auto after = playing[ch] - released;
        reportFigures("channel %d: playing %lld ms after the overload, %d records sent", ch,
                      (long long)ms(after), recorder.live->framesSent(ch));
        if (ch == kRefusing) {
            EXPECT_GE(after, 2 * kRetryPause);
            EXPECT_LT(after, 2 * kRetryPause + 3s);
        } else {
            EXPECT_LT(after, 3s);
        }
    }
    session.StopSession();

    // Every picture drawn is one of the loop's, searched from the one before (pictures come in
    // order; a channel played again starts its loop anew).
    std::lock_guard lock(drawn->mutex);
    for (int ch = 0; ch < kChannels; ++ch) {
        int at = 0;
        std::vector<int> strange;  // pictures that are none of the loop's
        const auto& pictures = drawn->pictures[ch];
        for (std::size_t p = 0; p < pictures.size(); ++p) {
            int found = -1;
            for (int i = 0; i < kFrames && found < 0; ++i) {
                const int frame = (at + i) % kFrames;
                if (sampledPsnr(pictures[p], loops[ch][frame]) >= 40) found = frame;
            }
            if (found >= 0)
                at = found;
            else
                strange.push_back(int(p));
        }
        EXPECT_TRUE(strange.empty())
            << "channel " << ch << ": " << strange.size() << " of " << pictures.size()
            << " pictures drawn are none of the loop's, the first picture " << strange.front();
    }
}

// Holds the decoding threads while held: the picture observer, which runs on them, waits.
struct DecodeHold {
    std::mutex mutex;
    std::condition_variable released;
    bool held = false;
    void set(bool on) {
        {
            std::lock_guard lock(mutex);
            held = on;
        }
        released.notify_all();
    }
    void wait() {
        std::unique_lock lock(mutex);
        released.wait(lock, [&] { return !held; });
    }
};

// Cameras that send one key picture a play (their loop outlasts a test), overloaded as in the
// test above (the decoding threads held for 3 s): every channel passes records over and waits,
// and is played again once the session has caught up. The HTTP layer may hold as many
// connections to the recorder as the live wall lets it (it sets that when made).
struct PlayAgainWall {
    static constexpr int kCameras = 8;
    static constexpr auto kHeld = 3s;
    static constexpr auto kRetryPause = 750ms;
    using Clock = std::chrono::steady_clock;

    explicit PlayAgainWall(const standin::LiveFaults& faults) : recorder(options()) {
        for (int camera = 0; camera < kCameras; ++camera) recorder.live->clip(camera);
        recorder.live->setFaults(faults);
        DWORD connections = 20;
        InternetSetOption(nullptr, INTERNET_OPTION_MAX_CONNS_PER_SERVER, &connections,
                          sizeof connections);
        session.setPictureObserver(
            [hold = hold](int, std::chrono::steady_clock::time_point) { hold->wait(); });
        session.setRetryPause(int(kRetryPause.count()));
    }
    ~PlayAgainWall() {
        hold->set(false);
        session.StopSession();
    }
    static standin::LiveOptions options() {
        standin::LiveOptions options;
        options.clipSeconds = 20;
        options.keyInterval = 1000000;
        return options;
    }

    // Plays the channels, waits until each plays, overloads the session; the overload's end.
    Clock::time_point overload(const std::vector<int>& channels) {
        EXPECT_TRUE(play(session, settingsFor(recorder), channels));
        EXPECT_TRUE(window.pumpUntil(
            [&] {
                for (int ch : channels)
                    if (session.channel(ch).state != kChannelPlaying) return false;
                return true;
            },
            30s));
        window.pumpFor(1500ms);
        hold->set(true);
        window.pumpFor(kHeld);
        hold->set(false);
        return Clock::now();
    }

    // Serves the window until each channel has waited and plays again (or `limit` passed);
    // how long after `from` each one played again (none for one that did not).
    std::map<int, Clock::duration> playingAgain(const std::vector<int>& channels,
                                                Clock::time_point from,
                                                std::chrono::milliseconds limit) {
        std::map<int, bool> waited;
        std::map<int, Clock::duration> after;
        window.pumpUntil(
            [&] {
                for (int ch : channels) {
                    const int state = session.channel(ch).state;
                    if (state == kChannelWaiting) waited[ch] = true;
                    if (state == kChannelPlaying && waited[ch] && !after.count(ch))
                        after[ch] = Clock::now() - from;
                }
                return after.size() == channels.size();
            },
            limit);
        for (int ch : channels)
            if (!waited[ch]) ADD_FAILURE() << "channel " << ch << " never waited";
        return after;
    }

    Recorder recorder;
    std::shared_ptr<DecodeHold> hold = std::make_shared<DecodeHold>();
    LiveSession session;
    WindowThread window{session};
};

// A recorder that never answers a play-again holds no other request: the other channels are
// played again, a channel the user closes meanwhile closes and one the user opens plays, at
// once; the request that got no answer fails at its deadline, and the channel is asked again
// after the pause. Stop returns at once.
TEST(LivePlayAgain, ARequestNeverAnsweredHoldsNoOther) {
    standin::LiveFaults faults;
    faults.playAgainLateMs[0] = -1;
    PlayAgainWall wall(faults);
    LiveSession& session = wall.session;
    const auto released = wall.overload({0, 1, 2, 3, 4});
    const auto again = wall.playingAgain({1, 2, 3, 4}, released, 20s);
    for (int ch = 1; ch <= 4; ++ch) {
        SCOPED_TRACE("channel " + std::to_string(ch));
        ASSERT_TRUE(again.count(ch)) << "still waiting";
        reportFigures("channel %d: playing %lld ms after the overload", ch,
                      (long long)ms(again.at(ch)));
        EXPECT_LT(again.at(ch), 3s);
    }
    EXPECT_EQ(session.channel(0).state, kChannelWaiting);
    EXPECT_GE(wall.recorder.live->playRequests(0), 2);

    // The user's changes while channel 0's request gets no answer.
    const auto changed = std::chrono::steady_clock::now();
    session.setMonitor(4, false);
    session.setMonitor(5, true);
    std::chrono::steady_clock::duration closed{}, opened{};
    wall.window.pumpUntil(
        [&] {
            const auto now = std::chrono::steady_clock::now();
            if (closed == closed.zero() && session.channel(4).state == kChannelIdle)
                closed = now - changed;
            if (opened == opened.zero() && session.channel(5).state == kChannelPlaying)
                opened = now - changed;
            return closed != closed.zero() && opened != opened.zero();
        },
        20s);
    reportFigures("closed after %lld ms, opened after %lld ms", (long long)ms(closed),
                  (long long)ms(opened));
    EXPECT_GT(closed, closed.zero()) << "channel 4 never closed";
    EXPECT_LT(closed, 1s);
    EXPECT_GT(opened, opened.zero()) << "channel 5 never played";
    EXPECT_LT(opened, 2s);
    // The recorder was told: channel 4 sends no more.
    const int sent = wall.recorder.live->framesSent(4);
    wall.window.pumpFor(500ms);
    EXPECT_EQ(wall.recorder.live->framesSent(4), sent);

    // Channel 0's request failed at its deadline; it is asked again after the pause, and waits.
    EXPECT_TRUE(
        wall.window.pumpUntil([&] { return wall.recorder.live->playRequests(0) >= 3; }, 20s));
    EXPECT_EQ(session.channel(0).state, kChannelWaiting);

    const auto begin = std::chrono::steady_clock::now();
    session.StopSession();
    const auto took = std::chrono::steady_clock::now() - begin;
    reportFigures("stop took %lld ms", (long long)ms(took));
    EXPECT_LT(took, 2s);
}

// A recorder that answers each play-again in 1 s, eight channels waiting: the requests go at
// once, so no channel waits much beyond the answer.
TEST(LivePlayAgain, RecorderAnsweringLateKeepsEveryWaitShort) {
    standin::LiveFaults faults;
    std::vector<int> channels;
    for (int ch = 0; ch < PlayAgainWall::kCameras; ++ch) {
        faults.playAgainLateMs[ch] = 1000;
        channels.push_back(ch);
    }
    PlayAgainWall wall(faults);
    const auto released = wall.overload(channels);
    const auto again = wall.playingAgain(channels, released, 30s);
    for (int ch : channels) {
        SCOPED_TRACE("channel " + std::to_string(ch));
        ASSERT_TRUE(again.count(ch)) << "still waiting";
        reportFigures("channel %d: playing %lld ms after the overload", ch,
                      (long long)ms(again.at(ch)));
        EXPECT_GE(again.at(ch), 1s);
        EXPECT_LT(again.at(ch), 4s);
    }
}

}  // namespace
}  // namespace nvr::live
