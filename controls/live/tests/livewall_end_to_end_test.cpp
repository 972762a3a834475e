// The live wall against the stand-in recorder's live API on 127.0.0.1: 16 cameras in the 4 x 4
// layout, each pane compared with ffmpeg's decode (an independent peer) of the frames its
// camera sent, and a recorder fault reaching the page as its error code.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QFileDialog>
#include <QPushButton>
#include <QRadioButton>
#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "controls/live/session/tests/process_sockets.h"
#include "controls/live/tests/modal_helper.h"
#include "controls/live/tests/wall_fixture.h"
#include "platform/forms/tests/file_dialog_answer.h"
#include "tools/recorder/live/live_api.h"
#include "tools/recorder/standin_recorder.h"

namespace {

using livewall::testing::Event;
using livewall::testing::useScratchRegistry;
using livewall::testing::Wall;

constexpr int kFramesPerChannel = 12;
constexpr int kCellsX = 40;  // thumbnails of kCellsX x kCellsY blocks
constexpr int kCellsY = 30;

struct Recorder {
    explicit Recorder(const standin::LiveFaults& faults) {
        live = std::make_shared<standin::LiveService>();
        live->setFaults(faults);
        live->install(server);
        port = server.start();
    }
    ~Recorder() { server.stop(); }
    std::string page() const { return "http://127.0.0.1:" + std::to_string(port) + "/live.html"; }

    standin::StandinRecorder server;
    std::shared_ptr<standin::LiveService> live;
    int port = -1;
};

// Runs the page's events until each of the first `cameras` cameras has sent its frames.
bool pumpUntilEachCameraSent(Recorder& recorder, int cameras) {
    return nvr::pumpEventsUntil(
        [&] {
            for (int camera = 0; camera < cameras; ++camera)
                if (recorder.live->framesSent(camera) < kFramesPerChannel) return false;
            return true;
        },
        60000);
}

std::string scratch(const std::string& name) {
    const char* dir = std::getenv("SUITE_TEST_SCRATCH");
    return std::string(dir ? dir : "/tmp") + "/" + name;
}

// ffmpeg's decode of the first `count` frames of a camera's loop: the last picture, top-down
// RGB24, 320 x 240.
std::vector<uint8_t> ffmpegLastPicture(const standin::VideoClip& clip, int count, int camera) {
    const std::string in = scratch("livewall-cam" + std::to_string(camera) + ".m4v");
    const std::string out = scratch("livewall-cam" + std::to_string(camera) + ".rgb");
    {
        std::ofstream f(in, std::ios::binary);
        for (int i = 0; i < count; ++i)
            f.write(reinterpret_cast<const char*>(clip.frames[i].data()),
                    static_cast<std::streamsize>(clip.frames[i].size()));
    }
    const std::string command = "ffmpeg -nostdin -v error -y -f m4v -i '" + in +
                                "' -f rawvideo -pix_fmt rgb24 '" + out + "'";
    if (std::system(command.c_str()) != 0) return {};
    std::ifstream f(out, std::ios::binary);
    std::vector<uint8_t> all((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    const size_t picture = 320 * 240 * 3;
    if (all.size() < picture) return {};
    return std::vector<uint8_t>(all.end() - static_cast<std::ptrdiff_t>(picture), all.end());
}

using Thumbnail = std::array<double, kCellsX * kCellsY * 3>;

// Mean colour of each block of a width x height picture read through rgb(x, y).
template <class Rgb>
Thumbnail thumbnail(int width, int height, Rgb rgb) {
    Thumbnail t{};
    for (int cy = 0; cy < kCellsY; ++cy) {
        for (int cx = 0; cx < kCellsX; ++cx) {
            double sum[3] = {0, 0, 0};
            int n = 0;
            for (int y = cy * height / kCellsY; y < (cy + 1) * height / kCellsY; ++y) {
                for (int x = cx * width / kCellsX; x < (cx + 1) * width / kCellsX; ++x) {
                    const uint32_t p = rgb(x, y);
                    sum[0] += p >> 16 & 0xFF;
                    sum[1] += p >> 8 & 0xFF;
                    sum[2] += p & 0xFF;
                    ++n;
                }
            }
            for (int k = 0; k < 3; ++k) t[(cy * kCellsX + cx) * 3 + k] = n ? sum[k] / n : 0;
        }
    }
    return t;
}

double distance(const Thumbnail& a, const Thumbnail& b) {
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) sum += std::abs(a[i] - b[i]);
    return sum / static_cast<double>(a.size());
}

TEST(LivewallEndToEnd, SixteenPanesEachShowTheirOwnCamera) {
    useScratchRegistry();
    standin::LiveFaults faults;
    faults.framesPerChannel = kFramesPerChannel;  // the last picture of each channel stays
    Recorder recorder(faults);
    ASSERT_GT(recorder.port, 0);
    Wall wall(recorder.page());
    ASSERT_EQ(wall.monitor->ChangeScreenMode(7), S_OK);
    // A shuffled arrangement: every pane must follow its channel, not its position.
    ASSERT_EQ(wall.monitor->SetPosCH(0, 15), S_OK);
    ASSERT_EQ(wall.monitor->SetPosCH(5, 9), S_OK);
    ASSERT_EQ(wall.monitor->SetPosCH(10, 3), S_OK);
    for (int ch = 0; ch < 16; ++ch) ASSERT_EQ(wall.monitor->SetMonitorCH(ch, 1), S_OK);
    ASSERT_EQ(wall.monitor->Play(), S_OK);

    ASSERT_TRUE(pumpUntilEachCameraSent(recorder, 16));
    nvr::pumpEvents(1500);  // the last records are decoded and drawn
    for (const Event& e : wall.events) EXPECT_NE(e.id, livewall::DISPID_OnError) << e;

    std::vector<Thumbnail> expected;
    for (int camera = 0; camera < 16; ++camera) {
        const std::vector<uint8_t> picture =
            ffmpegLastPicture(*recorder.live->clip(camera), kFramesPerChannel, camera);
        ASSERT_FALSE(picture.empty()) << "ffmpeg could not decode camera " << camera;
        expected.push_back(thumbnail(320, 240, [&](int x, int y) {
            const uint8_t* p = &picture[(static_cast<size_t>(y) * 320 + x) * 3];
            return static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[2];
        }));
    }

    auto buffer = nvr::windowBackBuffer(wall.hwnd);
    ASSERT_TRUE(buffer);
    for (int position = 0; position < 16; ++position) {
        // The pane's picture inside its border lines (layout 7 of 640 x 480: 160 x 120 cells).
        const int left = (position % 4) * 160 + 1, top = (position / 4) * 120 + 1;
        Thumbnail shown;
        {
            std::lock_guard lock(buffer->mutex());
            shown =
                thumbnail(158, 118, [&](int x, int y) { return buffer->pixel(left + x, top + y); });
        }
        int best = -1;
        double bestDistance = 1e9;
        for (int camera = 0; camera < 16; ++camera) {
            const double d = distance(shown, expected[camera]);
            if (d < bestDistance) {
                bestDistance = d;
                best = camera;
            }
        }
        EXPECT_EQ(best, wall.channelAt(position))
            << "position " << position << ": distance " << bestDistance << " to camera " << best
            << ", " << distance(shown, expected[wall.channelAt(position)]) << " to camera "
            << wall.channelAt(position);
        EXPECT_LT(bestDistance, 12.0) << "position " << position;
    }
    EXPECT_EQ(wall.monitor->Stop(), S_OK);
    EXPECT_TRUE(nvr::pumpEventsUntil(
        [&] {
            return !wall.events.empty() && wall.events.back() == Event{2, 0x3001, 0};
        },
        10000));
}

// The sockets the process holds (the stand-in recorder's among them).
int openSockets() { return static_cast<int>(nvr::live::testing::processSockets().size()); }

// Stopping 16 channels and closing the control leaves no socket of the session open.
TEST(LivewallEndToEnd, StopAndCloseLeaveNoSocketOpen) {
    useScratchRegistry();
    standin::LiveFaults faults;
    faults.framesPerChannel = kFramesPerChannel;
    Recorder recorder(faults);
    ASSERT_GT(recorder.port, 0);
    int before = 0;
    {
        Wall wall(recorder.page());
        before = openSockets();
        ASSERT_EQ(wall.monitor->ChangeScreenMode(7), S_OK);
        for (int ch = 0; ch < 16; ++ch) ASSERT_EQ(wall.monitor->SetMonitorCH(ch, 1), S_OK);
        ASSERT_EQ(wall.monitor->Play(), S_OK);
        ASSERT_TRUE(pumpUntilEachCameraSent(recorder, 16));
        EXPECT_GT(openSockets(), before);
        EXPECT_EQ(wall.monitor->Stop(), S_OK);
        ASSERT_TRUE(nvr::pumpEventsUntil(
            [&] {
                return !wall.events.empty() && wall.events.back() == Event{2, 0x3001, 0};
            },
            30000));
    }
    // The stand-in recorder closes its side of each connection when it reads the client's
    // close: wait for that, with a bound against a leak only (generous: a busy machine).
    EXPECT_TRUE(nvr::pumpEventsUntil([&] { return openSockets() <= before; }, 30000))
        << openSockets() << " sockets, " << before
        << " before Play:" << nvr::live::testing::describe(nvr::live::testing::processSockets());
}

TEST(LivewallEndToEnd, AStreamThatEndsReachesThePageAsItsErrorAfterTheSessionStopped) {
    useScratchRegistry();
    standin::LiveFaults faults;
    faults.stream = standin::LiveFaults::Stream::UnknownType;
    faults.afterRecords = 20;
    Recorder recorder(faults);
    Wall wall(recorder.page());
    ASSERT_EQ(wall.monitor->SetMonitorCH(0, 1), S_OK);
    ASSERT_EQ(wall.monitor->Play(), S_OK);
    EXPECT_TRUE(nvr::pumpEventsUntil(
        [&] {
            for (const Event& e : wall.events)
                if (e.id == livewall::DISPID_OnError) return true;
            return false;
        },
        30000));
    std::vector<Event> errors;
    for (const Event& e : wall.events)
        if (e.id == livewall::DISPID_OnError) errors.push_back(e);
    EXPECT_EQ(errors, (std::vector<Event>{{1, 0x8003, 0}}));
    // The session was stopped before the event: a new Play starts a new one.
    EXPECT_EQ(wall.monitor->Play(), S_OK);
    EXPECT_EQ(wall.monitor->Stop(), S_OK);
}

}  // namespace

namespace {

using livewall::testing::whenModalShows;

// A wall playing cameras 0 to 3 in the 2 x 2 layout until each has sent its frames.
struct PlayingWall {
    PlayingWall() : recorder(faults()), wall(recorder.page()) {
        EXPECT_EQ(wall.monitor->ChangeScreenMode(1), S_OK);
        for (int ch = 0; ch < 4; ++ch) EXPECT_EQ(wall.monitor->SetMonitorCH(ch, 1), S_OK);
        EXPECT_EQ(wall.monitor->Play(), S_OK);
        EXPECT_TRUE(pumpUntilEachCameraSent(recorder, 4));
        nvr::pumpEvents(1000);
        wall.events.clear();
    }
    static standin::LiveFaults faults() {
        standin::LiveFaults f;
        f.framesPerChannel = kFramesPerChannel;
        return f;
    }
    Recorder recorder;
    Wall wall;
};

TEST(LivewallEndToEnd, GrabBufferSavesTheSelectedChannelAsJpeg) {
    useScratchRegistry();
    PlayingWall playing;
    Wall& wall = playing.wall;
    // No selection, then a selected channel that does not play.
    EXPECT_EQ(wall.monitor->GrabBuffer(), S_OK);
    EXPECT_EQ(wall.events, (std::vector<Event>{{2, 0x1001, 0}}));
    ASSERT_EQ(wall.monitor->SetPosCH(3, 5), S_OK);
    wall.click(500, 400);  // position 3, channel 5
    wall.events.clear();
    EXPECT_EQ(wall.monitor->GrabBuffer(), S_OK);
    EXPECT_EQ(wall.events, (std::vector<Event>{{2, 0x1002, 0}}));

    // Channel 2 at position 2: the snapshot dialog, then the save dialog; a name without an
    // extension gets ".jpg".
    wall.click(100, 400);
    wall.events.clear();
    const std::string base = scratch("livewall-snapshot");
    std::filesystem::remove(base + ".jpg");
    whenModalShows([&](QDialog* snapshot) {
        whenModalShows(
            [&](QDialog* save) {
                auto* files = static_cast<QFileDialog*>(save);
                nvr::forms::testing::typeFileName(files, QString::fromStdString(base));
                QMetaObject::invokeMethod(files, "accept", Qt::DirectConnection);
            },
            "QFileDialog");
        snapshot->findChild<QPushButton*>("1")->click();
    });
    EXPECT_EQ(wall.monitor->GrabBuffer(), S_OK);
    EXPECT_TRUE(wall.events.empty());
    QImage saved(QString::fromStdString(base + ".jpg"));
    ASSERT_FALSE(saved.isNull());
    ASSERT_EQ(saved.size(), QSize(320, 240));
    const std::vector<uint8_t> expected =
        ffmpegLastPicture(*playing.recorder.live->clip(2), kFramesPerChannel, 2);
    ASSERT_FALSE(expected.empty());
    const Thumbnail want = thumbnail(320, 240, [&](int x, int y) {
        const uint8_t* p = &expected[(static_cast<size_t>(y) * 320 + x) * 3];
        return static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[2];
    });
    const Thumbnail got =
        thumbnail(320, 240, [&](int x, int y) { return saved.pixel(x, y) & 0xFFFFFFu; });
    EXPECT_LT(distance(got, want), 6.0);
}

TEST(LivewallEndToEnd, PreferencesTakeEffectWithARestartedSession) {
    useScratchRegistry();
    PlayingWall playing;
    Wall& wall = playing.wall;
    whenModalShows([](QDialog* d) {
        d->findChild<QRadioButton*>("209")->click();
        d->findChild<QRadioButton*>("215")->click();
        d->findChild<QComboBox*>("222")->setCurrentIndex(5);
        d->findChild<QPushButton*>("1")->click();
    });
    EXPECT_EQ(wall.monitor->NetworkSetup(), S_OK);
    LONG value = 0;
    EXPECT_EQ(wall.monitor->get_VideoQuality(&value), S_OK);
    EXPECT_EQ(value, 11002);
    EXPECT_EQ(wall.monitor->get_NetworkBandwidth(&value), S_OK);
    EXPECT_EQ(value, 5);
    // Stopped, then started again.
    EXPECT_TRUE(nvr::pumpEventsUntil(
        [&] {
            for (const Event& e : wall.events)
                if (e == Event{2, 0x3005, 0}) return true;
            return false;
        },
        30000));
    ASSERT_GE(wall.events.size(), 2u);
    EXPECT_EQ(wall.events[0], (Event{2, 0x3001, 0}));
    EXPECT_EQ(wall.events[1], (Event{2, 0x3002, 0}));
    // Cancel changes nothing and restarts nothing.
    wall.events.clear();
    whenModalShows([](QDialog* d) { d->findChild<QPushButton*>("2")->click(); });
    EXPECT_EQ(wall.monitor->NetworkSetup(), S_OK);
    nvr::pumpEvents(300);
    EXPECT_TRUE(wall.events.empty());
}

}  // namespace
