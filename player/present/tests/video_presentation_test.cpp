// Layout tables of the video view, what a repaint paints, the picture handed between threads,
// and captures read back with identify and djpeg.
#include "player/present/video_presentation.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/tests/run_command.h"
#include "player/present/video_layout.h"

namespace {

using nvr::present::PaintPlan;
using nvr::present::Rect;
using nvr::present::VideoPresentation;

std::string scratch(const std::string& name) {
    const char* dir = std::getenv("SUITE_TEST_SCRATCH");
    return std::string(dir && *dir ? dir : "/tmp") + "/" + name;
}

std::string run(const std::string& command, int* status = nullptr) {
    return nvr::testing::commandOutput(command, status);
}

struct LayoutCase {
    const char* name;
    int videoWidth, videoHeight;
    Rect client;
    double zoom;
    Rect expected;
};
void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

class VideoLayoutTable : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(VideoLayoutTable, Destination) {
    const LayoutCase c = GetParam();
    EXPECT_EQ(nvr::present::videoLayout(c.videoWidth, c.videoHeight, c.client, c.zoom), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VideoLayoutTable,
    ::testing::Values(
        // 640 x 240 shown as 640 x 480, fitted into 780 x 580: 773 x 580, left 10 + 7 / 2.
        LayoutCase{"half_height_fit", 640, 240, {0, 0, 800, 600}, 0, {13, 10, 786, 590}},
        // Zoom 2 of 352 x 288 does not fit 480 x 380: fitted to 464 x 380.
        LayoutCase{"zoom2_too_big", 352, 288, {0, 0, 500, 400}, 2, {18, 10, 482, 390}},
        LayoutCase{"zoom_half", 352, 288, {0, 0, 500, 400}, 0.5, {162, 128, 338, 272}},
        LayoutCase{"zoom1_fits", 352, 288, {0, 0, 500, 400}, 1, {74, 56, 426, 344}},
        LayoutCase{"zoom1_half_height", 640, 240, {0, 0, 800, 600}, 1, {80, 60, 720, 540}},
        // Fitting enlarges; a tall area fits by width (280 / (352 / 288) = 229.09 -> 229).
        LayoutCase{"fit_by_width", 352, 288, {0, 0, 300, 600}, 0, {10, 185, 290, 414}},
        LayoutCase{"same_aspect", 400, 300, {0, 0, 420, 320}, 0, {10, 10, 410, 310}},
        // The client rectangle may lie anywhere (screen coordinates).
        LayoutCase{"offset_client", 640, 240, {100, 50, 900, 650}, 0, {113, 60, 886, 640}},
        // No room inside the margin, or no video size: nothing to show.
        LayoutCase{"client_20x20", 352, 288, {0, 0, 20, 20}, 0, {}},
        LayoutCase{"client_20_wide", 352, 288, {0, 0, 20, 400}, 1, {}},
        LayoutCase{"no_video", 0, 0, {0, 0, 800, 600}, 0, {}},
        LayoutCase{"client_21x21", 352, 288, {0, 0, 21, 21}, 0, {10, 10, 11, 10}}),
    [](const auto& info) { return std::string(info.param.name); });

std::vector<uint8_t> picture(int width, int height, uint8_t value) {
    return std::vector<uint8_t>(size_t(width) * height * 3, value);
}

// Bands and picture cover the area exactly once.
TEST(VideoPresentation, PaintPlanCoversTheAreaOnce) {
    VideoPresentation view;
    view.setVideoSize(352, 288);
    view.setClientRect({0, 0, 500, 400});
    ASSERT_TRUE(view.setZoom(0.5));
    const auto pic = picture(352, 288, 7);
    ASSERT_TRUE(view.storeFrame(pic.data(), 352, 288));
    for (const Rect area : {Rect{0, 0, 500, 400}, Rect{150, 100, 200, 300}, Rect{0, 0, 50, 50}}) {
        const PaintPlan plan = view.plan(area);
        std::vector<int> covered(size_t(area.width()) * area.height(), 0);
        auto mark = [&](const Rect& r) {
            const Rect c = nvr::present::intersect(r, area);
            for (int y = c.top; y < c.bottom; ++y)
                for (int x = c.left; x < c.right; ++x)
                    ++covered[size_t(y - area.top) * area.width() + (x - area.left)];
        };
        for (const Rect& r : plan.background) mark(r);
        mark(plan.destination);
        for (int n : covered) ASSERT_EQ(n, 1);
    }
    const Rect whole{0, 0, 500, 400};
    EXPECT_EQ(view.plan(whole).destination, (Rect{162, 128, 338, 272}));
}

// Background only: a client of 20 x 20 or less, no picture yet, or after a stop.
TEST(VideoPresentation, BackgroundOnlyWithoutRoomOrPicture) {
    VideoPresentation view;
    view.setVideoSize(352, 288);
    view.setClientRect({0, 0, 800, 600});
    const Rect area{0, 0, 800, 600};
    PaintPlan plan = view.plan(area);
    EXPECT_TRUE(plan.destination.empty());
    EXPECT_EQ(plan.background, std::vector<Rect>{area});
    EXPECT_EQ(view.captureFrame(scratch("none.jpg").c_str()), 0);

    const auto pic = picture(352, 288, 7);
    ASSERT_TRUE(view.storeFrame(pic.data(), 352, 288));
    EXPECT_FALSE(view.plan(area).destination.empty());

    const Rect small{0, 0, 20, 20};
    view.setClientRect(small);
    plan = view.plan(small);
    EXPECT_TRUE(plan.destination.empty());
    EXPECT_TRUE(plan.picture.empty());
    EXPECT_EQ(plan.background, std::vector<Rect>{small});

    view.setClientRect({0, 0, 800, 600});
    view.clearFrame();
    EXPECT_FALSE(view.hasFrame());
    EXPECT_EQ(view.plan(area).background, std::vector<Rect>{area});
    EXPECT_EQ(view.captureFrame(scratch("stopped.jpg").c_str()), 0);
}

TEST(VideoPresentation, ZoomValuesAndFramesOfAnotherSize) {
    VideoPresentation view;
    for (double z : {0.0, 0.5, 1.0, 2.0}) EXPECT_TRUE(view.setZoom(z)) << z;
    for (double z : {-1.0, 0.25, 3.0}) EXPECT_FALSE(view.setZoom(z)) << z;
    EXPECT_EQ(view.zoom(), 2.0);
    view.setVideoSize(176, 144);
    const auto big = picture(352, 288, 1);
    EXPECT_FALSE(view.storeFrame(big.data(), 352, 288));
    EXPECT_FALSE(view.hasFrame());
}

// The timer thread stores pictures while the window thread plans paints: every plan carries
// one whole picture, never a mix of two.
TEST(VideoPresentation, PicturesHandedBetweenThreadsStayWhole) {
    VideoPresentation view;
    view.setVideoSize(64, 48);
    view.setClientRect({0, 0, 200, 200});
    std::atomic<bool> stop{false};
    std::thread timer([&] {
        for (int i = 0; !stop.load(); ++i) {
            const auto pic = picture(64, 48, uint8_t(i));
            view.storeFrame(pic.data(), 64, 48);
        }
    });
    // The first picture comes once the thread runs (bounded: a hang fails instead of waiting).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!view.hasFrame() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    int plans = 0;
    for (int i = 0; i < 2000; ++i) {
        const PaintPlan plan = view.plan({0, 0, 200, 200});
        if (plan.picture.empty()) continue;
        ++plans;
        ASSERT_EQ(plan.picture.size(), size_t(64 * 48 * 3));
        for (uint8_t b : plan.picture) ASSERT_EQ(b, plan.picture[0]);
    }
    stop = true;
    timer.join();
    EXPECT_GT(plans, 0);
}

// identify's view of a JPEG: "width height sampling".
std::string identify(const std::string& path) {
    return run("identify -format '%w %h %[jpeg:sampling-factor]' '" + path + "' 2>&1");
}

// djpeg's decoding as PPM pixels (after the header).
std::vector<uint8_t> decode(const std::string& path, int* width, int* height) {
    const std::string ppm = run("djpeg -pnm '" + path + "'");
    int w = 0, h = 0, max = 0, consumed = 0;
    if (std::sscanf(ppm.c_str(), "P6 %d %d %d%n", &w, &h, &max, &consumed) != 3) return {};
    *width = w;
    *height = h;
    return std::vector<uint8_t>(ppm.begin() + consumed + 1, ppm.end());
}

// Horizontal bands of colour 8 rows high, alternating red, green and blue.
std::vector<uint8_t> bands(int width, int height) {
    std::vector<uint8_t> p(size_t(width) * height * 3, 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) p[(size_t(y) * width + x) * 3 + (y / 8) % 3] = 255;
    return p;
}

struct CaptureCase {
    const char* name;
    int width, height;
    int outHeight;
};
void PrintTo(const CaptureCase& c, std::ostream* os) { *os << c.name; }

class Captures : public ::testing::TestWithParam<CaptureCase> {};

// The JPEG has the shown size (640 x 240 doubled), the writer's sampling, and the picture
// upright and unskewed also where a row is not a multiple of 4 bytes.
TEST_P(Captures, SizeSamplingAndPixels) {
    const CaptureCase c = GetParam();
    VideoPresentation view;
    view.setVideoSize(c.width, c.height);
    view.setClientRect({0, 0, 800, 600});
    const auto pic = bands(c.width, c.height);
    ASSERT_TRUE(view.storeFrame(pic.data(), c.width, c.height));
    const std::string path = scratch(std::string(c.name) + ".jpg");
    ASSERT_NE(view.captureFrame(path.c_str()), 0);
    EXPECT_EQ(identify(path),
              std::to_string(c.width) + " " + std::to_string(c.outHeight) + " 2x1,1x1,1x1");
    int w = 0, h = 0;
    const std::vector<uint8_t> pixels = decode(path, &w, &h);
    ASSERT_EQ(w, c.width);
    ASSERT_EQ(h, c.outHeight);
    ASSERT_EQ(pixels.size(), size_t(w) * h * 3);
    const int scale = c.outHeight / c.height;
    // Away from band edges every pixel's strongest channel is its band's colour.
    int wrong = 0;
    for (int y = 0; y < h; ++y) {
        const int sourceRow = y / scale;
        if (sourceRow % 8 < 2 || sourceRow % 8 > 5) continue;
        const int channel = (sourceRow / 8) % 3;
        for (int x = 0; x < w; ++x) {
            const uint8_t* px = &pixels[(size_t(y) * w + x) * 3];
            if (px[channel] < 150 || px[(channel + 1) % 3] > 100 || px[(channel + 2) % 3] > 100)
                ++wrong;
        }
    }
    EXPECT_EQ(wrong, 0);
}

INSTANTIATE_TEST_SUITE_P(Sizes, Captures,
                         ::testing::Values(CaptureCase{"half_height", 640, 240, 480},
                                           CaptureCase{"cif", 352, 288, 288},
                                           CaptureCase{"odd_row_bytes", 90, 60, 60},
                                           CaptureCase{"odd_width", 175, 40, 40}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Captures, WriterFailureIsReported) {
    const auto pic = bands(32, 16);
    EXPECT_EQ(
        nvr::present::saveCapture(scratch("no/such/folder/x.jpg").c_str(), pic.data(), 32, 16), 0);
    EXPECT_EQ(nvr::present::saveCapture(scratch("x.jpg").c_str(), nullptr, 32, 16), 0);
}

}  // namespace
