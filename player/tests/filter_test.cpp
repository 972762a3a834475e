/*
 * Tests the 4:2:0 picture buffer, the in-place image filters, the filter list and the frame
 * converter. makePicture fills a 16 x 16 picture whose chroma rows carry their plane and row
 * number, so a test can see which chroma rows a filter moved. Filters come from factory functions
 * and run through their apply pointer, with the filter itself as first argument. Most checks
 * compare whole buffers with a copy taken before the filter ran.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "player/engine/frame_convert.h"
#include "player/filters/image_filter.h"

namespace {

// A 16 x 16 picture: luma from a function of (row, column), chroma rows numbered.
PicturePtr makePicture(int (*luma)(int row, int col)) {
    // The buffer holds 16*16*3/2 = 384 bytes: 256 of luma, then two chroma planes of 64 bytes
    // each.
    PicturePtr p = picture_new(16, 16);
    uint8_t* y = p->data.get();
    for (int r = 0; r < 16; ++r)
        for (int c = 0; c < 16; ++c) y[r * 16 + c] = static_cast<uint8_t>(luma(r, c));
    // Chroma follows the luma at once; plane 0 rows hold 0..7 and plane 1 rows hold 100..107.
    uint8_t* chroma = y + 256;
    for (int plane = 0; plane < 2; ++plane)
        for (int r = 0; r < 8; ++r)
            for (int c = 0; c < 8; ++c)
                chroma[plane * 64 + r * 8 + c] = static_cast<uint8_t>(plane * 100 + r);
    return p;
}

std::vector<uint8_t> bytes(const picture_t& p) {
    // Copies capacity bytes, so each comparison covers luma and both chroma planes.
    return std::vector<uint8_t>(p.data.get(), p.data.get() + p.capacity);
}

TEST(ImageFilterTest, PictureSizes) {
    struct Case {
        int w, h;
        bool ok;
    };
    // Every accepted case has both sides a multiple of 16, from 16 to 2048; each refused one
    // breaks that, e.g. 242, 8, 2052 or 12.
    const Case cases[] = {{640, 240, true},   {640, 242, false}, {8, 8, false},   {16, 16, true},
                          {2048, 2048, true}, {2052, 16, false}, {12, 16, false}, {704, 480, true}};
    for (const Case& c : cases) {
        PicturePtr p = picture_new(c.w, c.h);
        EXPECT_EQ(p != nullptr, c.ok) << c.w << "x" << c.h;
        if (p) {
            // For example, 640x240 gives 640*240*3/2 = 230400 bytes.
            EXPECT_EQ(p->capacity, c.w * c.h * 3 / 2);
        }
    }
}

TEST(ImageFilterTest, EvenOnlyDoublesEvenRowsOfEveryPlane) {
    PicturePtr p = makePicture([](int r, int c) { return r * 10 + c; });
    FilterPtr f = filter_deinterlace_new(0);
    EXPECT_STREQ(f->name, "deinterlace even only");
    f->apply(f.get(), p.get(), nullptr);
    const uint8_t* y = p->data.get();
    for (int r = 0; r < 16; ++r)
        for (int c = 0; c < 16; ++c)
            EXPECT_EQ(y[r * 16 + c], (r / 2 * 2) * 10 + c) << r << "," << c;
    for (int plane = 0; plane < 2; ++plane)
        for (int r = 0; r < 8; ++r)
            EXPECT_EQ(y[256 + plane * 64 + r * 8 + 3], plane * 100 + r / 2 * 2)
                << plane << " " << r;
}

TEST(ImageFilterTest, WeaveAveragesWithTheUnfilteredRowBelow) {
    // Rows alternate 0 and 255: every row but the last becomes 127.
    PicturePtr p = makePicture([](int r, int) { return r % 2 ? 255 : 0; });
    const std::vector<uint8_t> before = bytes(*p);
    FilterPtr f = filter_deinterlace_new(1);
    EXPECT_STREQ(f->name, "deinterlace weave");
    f->apply(f.get(), p.get(), nullptr);
    const uint8_t* y = p->data.get();
    // Each row is averaged with the original row below and truncated: (0+255)/2 = 127, and row 1
    // (255) with row 2 (0) gives the same.
    for (int r = 0; r < 15; ++r) EXPECT_EQ(y[r * 16 + 5], 127) << r;
    EXPECT_EQ(y[15 * 16 + 5], 255);  // the last row stays
    // Chroma, from byte 256 on, must be untouched, because weave changes luma only.
    EXPECT_TRUE(std::equal(before.begin() + 256, before.end(), bytes(*p).begin() + 256));
    // Rows 10, 20, 30, ...: each row is the mean of itself and the original row below.
    PicturePtr ramp = makePicture([](int r, int) { return r * 10 + 1; });
    f->apply(f.get(), ramp.get(), nullptr);
    // Row 3 gives (31+41)/2 = 36. Every row reads the unfiltered row below, so no result depends
    // on the row filtered before it.
    for (int r = 0; r < 15; ++r) EXPECT_EQ(ramp->data[r * 16], (r * 10 + 1 + (r + 1) * 10 + 1) / 2);
}

TEST(ImageFilterTest, SharpenLeavesTheBorderAndChromaAlone) {
    // A single bright pixel in grey: the kernel (16 x centre - 8 neighbours) / 8.
    PicturePtr p = makePicture([](int r, int c) { return r == 5 && c == 6 ? 120 : 40; });
    // A bright border pixel whose neighbours inside would change if the border were filtered.
    p->data[0 * 16 + 3] = 200;
    const std::vector<uint8_t> before = bytes(*p);
    FilterPtr f = filter_sharpen_new();
    EXPECT_STREQ(f->name, "sharpen");
    f->apply(f.get(), p.get(), nullptr);
    const uint8_t* y = p->data.get();
    EXPECT_EQ(y[5 * 16 + 6], 200);  // (16*120 - 8*40) / 8
    // Above the bright pixel: seven grey neighbours and the 120 one.
    EXPECT_EQ(y[4 * 16 + 6], 30);   // (16*40 - 7*40 - 120) / 8
    EXPECT_EQ(y[8 * 16 + 8], 40);   // flat area unchanged
    // The border pixel is read as a neighbour of row 1 even though the border itself is never
    // written.
    EXPECT_EQ(y[1 * 16 + 3], 20);   // (16*40 - 7*40 - 200) / 8, the border pixel read
    for (int i = 0; i < 16; ++i) {  // the border: rows 0 and 15, columns 0 and 15
        EXPECT_EQ(y[i], before[i]);
        EXPECT_EQ(y[15 * 16 + i], before[15 * 16 + i]);
        EXPECT_EQ(y[i * 16], before[i * 16]);
        EXPECT_EQ(y[i * 16 + 15], before[i * 16 + 15]);
    }
    EXPECT_TRUE(std::equal(before.begin() + 256, before.end(), bytes(*p).begin() + 256));
}

TEST(ImageFilterTest, RefusedArgumentsChangeNothing) {
    PicturePtr p = makePicture([](int r, int c) { return r * 7 + c; });
    PicturePtr other = picture_new(16, 16);
    const std::vector<uint8_t> before = bytes(*p);
    FilterPtr filters[] = {filter_deinterlace_new(0), filter_deinterlace_new(1),
                           filter_sharpen_new()};
    for (FilterPtr& f : filters) {
        // A non-null destination or a null picture must leave p as it was for all three filters.
        f->apply(f.get(), p.get(), other.get());  // a destination: these filters are in place only
        f->apply(f.get(), nullptr, nullptr);
        EXPECT_EQ(bytes(*p), before) << f->name;
    }
}

TEST(ImageFilterTest, ListRunsInOrderAndIgnoresNullNodes) {
    FilterListPtr list = filter_list_new();
    // Adding null leaves the list empty.
    filter_list_add(list.get(), nullptr);
    EXPECT_EQ(list->first, nullptr);
    filter_list_add(list.get(), filter_deinterlace_new(0));
    filter_list_add(list.get(), filter_sharpen_new());
    ASSERT_NE(list->first, nullptr);
    EXPECT_STREQ(list->first->name, "deinterlace even only");
    EXPECT_STREQ(list->first->next->name, "sharpen");

    // Deinterlace first, then sharpen the doubled lines: same as applying them by hand.
    auto luma = [](int r, int c) { return (r * 37 + c * 11) % 251; };
    PicturePtr viaList = makePicture(luma);
    PicturePtr byHand = makePicture(luma);
    // The list runs its filters from first, in the order they were added.
    filter_list_apply(list.get(), viaList.get());
    FilterPtr even = filter_deinterlace_new(0), sharpen = filter_sharpen_new();
    even->apply(even.get(), byHand.get(), nullptr);
    sharpen->apply(sharpen.get(), byHand.get(), nullptr);
    EXPECT_EQ(bytes(*viaList), bytes(*byHand));
    filter_list_free(std::move(list));
    filter_list_free(filter_list_new());  // an empty list frees only itself
}

TEST(FrameConvertTest, FormatsFromKnownColours) {
    // 2 x 2 picture per colour: Y, then one Cb and one Cr sample.
    struct Case {
        uint8_t y, cb, cr;
        uint8_t r, g, b;
    };
    const Case cases[] = {{16, 128, 128, 0, 0, 0},
                          {235, 128, 128, 255, 255, 255},
                          {81, 90, 240, 255, 0, 0},
                          {145, 54, 34, 0, 255, 0},
                          {41, 240, 110, 0, 0, 255}};
    for (const Case& c : cases) {
        // A 2 x 2 picture in 4:2:0: four luma bytes, then one Cb byte and one Cr byte.
        const uint8_t yuv[6] = {c.y, c.y, c.y, c.y, c.cb, c.cr};
        uint8_t rgb[12];
        // Format 3 writes 3 bytes per pixel, 12 in all; rgb[9..11] is the last pixel. Y 16 and 235
        // with neutral chroma must give black and white.
        ASSERT_TRUE(convertFrame(yuv, 2, 2, 3, rgb));
        EXPECT_NEAR(rgb[9], c.r, 2) << int(c.y);
        EXPECT_NEAR(rgb[10], c.g, 2) << int(c.y);
        EXPECT_NEAR(rgb[11], c.b, 2) << int(c.y);
        uint16_t w555[4], w565[4];
        ASSERT_TRUE(convertFrame(yuv, 2, 2, 1, reinterpret_cast<uint8_t*>(w555)));
        ASSERT_TRUE(convertFrame(yuv, 2, 2, 2, reinterpret_cast<uint8_t*>(w565)));
        // Format 1 packs 5-5-5 and leaves the top bit clear; format 2 packs 5-6-5. Both are built
        // from the top bits of the RGB result.
        EXPECT_EQ(w555[3], ((rgb[9] >> 3) << 10) | ((rgb[10] >> 3) << 5) | (rgb[11] >> 3));
        EXPECT_EQ(w565[3], ((rgb[9] >> 3) << 11) | ((rgb[10] >> 2) << 5) | (rgb[11] >> 3));
        EXPECT_EQ(w555[3] & 0x8000, 0);
        uint8_t copy[6];
        // Format 0 copies the planar input unchanged.
        ASSERT_TRUE(convertFrame(yuv, 2, 2, 0, copy));
        EXPECT_EQ(std::memcmp(copy, yuv, 6), 0);
    }
    uint8_t out[16];
    const uint8_t yuv[6] = {};
    // Refused: format 4, a zero width and a null output.
    EXPECT_FALSE(convertFrame(yuv, 2, 2, 4, out));
    EXPECT_FALSE(convertFrame(yuv, 0, 2, 3, out));
    EXPECT_FALSE(convertFrame(yuv, 2, 2, 3, nullptr));
}

}  // namespace
