// Planar 4:2:0 to 24-bit bitmap rows and the vertical cubic resize.
#include "player/avi/picture_convert.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

using nvr::avi::dibRowBytes;

struct Colour {
    const char* name;
    uint8_t y, u, v;
    uint8_t b, g, r;  // expected, within 2
};
void PrintTo(const Colour& c, std::ostream* os) { *os << c.name; }

class PictureColours : public ::testing::TestWithParam<Colour> {};

TEST_P(PictureColours, StudioRangeToBlueGreenRed) {
    const Colour c = GetParam();
    const int w = 6, h = 4;
    std::vector<uint8_t> planes(size_t(w) * h * 3 / 2);
    std::fill(planes.begin(), planes.begin() + w * h, c.y);
    std::fill(planes.begin() + w * h, planes.begin() + w * h * 5 / 4, c.u);
    std::fill(planes.begin() + w * h * 5 / 4, planes.end(), c.v);
    std::vector<uint8_t> dib(size_t(dibRowBytes(w)) * h, 0xEE);
    nvr::avi::i420ToDib24(planes.data(), w, h, dib.data());
    for (int y = 0; y < h; ++y) {
        const uint8_t* px = dib.data() + y * dibRowBytes(w);
        for (int x = 0; x < w; ++x) {
            EXPECT_NEAR(px[3 * x], c.b, 2) << c.name;
            EXPECT_NEAR(px[3 * x + 1], c.g, 2) << c.name;
            EXPECT_NEAR(px[3 * x + 2], c.r, 2) << c.name;
        }
        // Row padding: 6 pixels are 18 bytes, rows are 20.
        EXPECT_EQ(px[18], 0);
        EXPECT_EQ(px[19], 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Colours, PictureColours,
                         ::testing::Values(Colour{"black", 16, 128, 128, 0, 0, 0},
                                           Colour{"white", 235, 128, 128, 255, 255, 255},
                                           Colour{"red", 81, 90, 240, 0, 0, 255},
                                           Colour{"green", 145, 54, 34, 0, 255, 0},
                                           Colour{"blue", 41, 240, 110, 255, 0, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// The top picture row is the bitmap's last row, and each pixel's chroma is its 2x2 block's.
TEST(PictureConvert, BottomRowFirstAndChromaPerBlock) {
    const int w = 4, h = 4;
    std::vector<uint8_t> planes(size_t(w) * h * 3 / 2, 128);
    for (int x = 0; x < w; ++x) planes[x] = 235;  // top row white, the rest grey
    for (int i = w; i < w * h; ++i) planes[size_t(i)] = 16;
    // Right half of the chroma red-ish.
    planes[size_t(w * h + 1)] = 90;
    planes[size_t(w * h + 3)] = 90;
    planes[size_t(w * h * 5 / 4 + 1)] = 240;
    planes[size_t(w * h * 5 / 4 + 3)] = 240;
    std::vector<uint8_t> dib(size_t(dibRowBytes(w)) * h);
    nvr::avi::i420ToDib24(planes.data(), w, h, dib.data());
    const uint8_t* top = dib.data() + 3 * dibRowBytes(w);  // last bitmap row
    EXPECT_GT(top[1], 200);                                // top-left: white, green high
    EXPECT_LT(dib[1], 10);                                 // bottom-left: black
    EXPECT_LT(top[3 * 2], top[3 * 2 + 2]);                 // top-right: more red than blue
}

TEST(PictureConvert, VerticalResizeKeepsFlatPicturesAndDoublesRamps) {
    const int w = 3, h = 4, factor = 2;
    const int row = dibRowBytes(w);
    std::vector<uint8_t> flat(size_t(row) * h, 77);
    std::vector<uint8_t> out(size_t(row) * h * factor, 0xEE);
    nvr::avi::resizeDib24Vertical(flat.data(), w, h, factor, out.data());
    for (int y = 0; y < h * factor; ++y)
        for (int i = 0; i < w * 3; ++i) EXPECT_EQ(out[size_t(y * row + i)], 77) << y;
    std::vector<uint8_t> ramp(size_t(row) * h, 0);
    for (int y = 0; y < h; ++y)
        for (int i = 0; i < w * 3; ++i) ramp[size_t(y * row + i)] = uint8_t(40 * y + 20);
    nvr::avi::resizeDib24Vertical(ramp.data(), w, h, factor, out.data());
    // Away from the edges a linear ramp stays on its line: output rows 3 and 4 lie at source
    // rows 1.25 and 1.75.
    EXPECT_NEAR(out[size_t(3 * row)], 70, 1);
    EXPECT_NEAR(out[size_t(4 * row)], 90, 1);
    for (int y = 0; y + 1 < h * factor; ++y)
        EXPECT_LE(out[size_t(y * row)], out[size_t((y + 1) * row)]) << y;
    EXPECT_EQ(out[size_t(row - 1)], 0);  // padding
}

}  // namespace
