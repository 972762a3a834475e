/*
 * Checks the GDI-style calls against the pixel memory they work on. The checks cover the bottom-up
 * or top-down layout of DIB sections, the scaling and clipping of blits, the pixels that fills and
 * lines leave out, and the rule that a bitmap belongs to one DC at a time. Dib makes a DIB section
 * and selects it into a new memory DC, so each test can draw through the DC and read the raw
 * bytes.
 */
#include "platform/window/gdi.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// The destructor deletes the DC before the bitmap, because DeleteObject fails while the bitmap is
// still selected into a DC (see BitmapsBelongToOneDcAtATime).
struct Dib {
    HDC dc = 0;
    HBITMAP bitmap = 0;
    unsigned char* bits = nullptr;
    Dib(int width, int height, int bpp) {
        BITMAPINFO info{};
        info.bmiHeader.biWidth = width;
        info.bmiHeader.biHeight = height;
        info.bmiHeader.biBitCount = static_cast<WORD>(bpp);
        void* p = nullptr;
        bitmap = CreateDIBSection(0, &info, DIB_RGB_COLORS, &p, nullptr, 0);
        bits = static_cast<unsigned char*>(p);
        dc = CreateCompatibleDC(0);
        SelectObject(dc, bitmap);
    }
    ~Dib() {
        DeleteDC(dc);
        DeleteObject(bitmap);
    }
};

TEST(Gdi, DibSectionsExposeTheirMemoryAsLaidOutBottomUpOrTopDown) {
    struct Case {
        int height;
        int bpp;
        int stride;
    };
    // Expected strides are width times bits rounded up to 4 bytes: 5 * 24 = 120 bits gives 16
    // bytes and 5 * 32 = 160 bits gives 20. A positive height makes the section bottom-up and a
    // negative one top-down.
    const Case cases[] = {{3, 24, 16}, {-3, 24, 16}, {3, 32, 20}, {-3, 32, 20}};
    for (const Case& c : cases) {
        const bool bottomUp = c.height > 0;
        Dib dib(5, c.height, c.bpp);
        ASSERT_NE(dib.bitmap, 0u);
        ASSERT_NE(dib.bits, nullptr);
        BITMAP info;
        ASSERT_EQ(GetObject(dib.bitmap, sizeof info, &info), static_cast<int>(sizeof info));
        EXPECT_EQ(info.bmWidthBytes, c.stride);
        EXPECT_EQ(info.bmBits, dib.bits);
        // A decoder writes B, G, R at picture row 0, column 1.
        const int row = bottomUp ? 2 : 0;
        // In a bottom-up 3-row bitmap, picture row 0 is memory row 2. The column offset is bpp / 8
        // bytes per pixel, 3 or 4.
        unsigned char* px = dib.bits + row * c.stride + 1 * (c.bpp / 8);
        px[0] = 10;
        px[1] = 20;
        px[2] = 30;
        // The bytes are stored B, G, R, so reading the pixel back gives red 30, green 20, blue 10.
        EXPECT_EQ(GetPixel(dib.dc, 1, 0), RGB(30, 20, 10)) << c.height << " " << c.bpp;
        // Drawing at picture row 2 lands in memory row 0 of a bottom-up bitmap.
        SetPixel(dib.dc, 4, 2, RGB(1, 2, 3));
        const unsigned char* q = dib.bits + (bottomUp ? 0 : 2) * c.stride + 4 * (c.bpp / 8);
        EXPECT_EQ(q[0], 3);
        EXPECT_EQ(q[1], 2);
        EXPECT_EQ(q[2], 1);
    }
}

TEST(Gdi, StretchBltScalesAndKeepsOrientation) {
    Dib src(2, 2, 24);  // bottom-up
    SetPixel(src.dc, 0, 0, RGB(255, 0, 0));
    SetPixel(src.dc, 1, 0, RGB(0, 255, 0));
    SetPixel(src.dc, 0, 1, RGB(0, 0, 255));
    SetPixel(src.dc, 1, 1, RGB(255, 255, 255));
    // The source is written with SetPixel in picture coordinates, so each source pixel must become
    // a 2x2 block in the same place whether the target is bottom-up (4) or top-down (-4).
    for (int dstHeight : {4, -4}) {
        Dib dst(4, dstHeight, 32);
        ASSERT_TRUE(StretchBlt(dst.dc, 0, 0, 4, 4, src.dc, 0, 0, 2, 2, SRCCOPY));
        const COLORREF expected[2][2] = {{RGB(255, 0, 0), RGB(0, 255, 0)},
                                         {RGB(0, 0, 255), RGB(255, 255, 255)}};
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                EXPECT_EQ(GetPixel(dst.dc, x, y), expected[y / 2][x / 2]) << x << "," << y;
    }
    // A plain copy of a part at an offset.
    Dib dst(3, 3, 24);
    ASSERT_TRUE(BitBlt(dst.dc, 1, 1, 1, 1, src.dc, 1, 1, SRCCOPY));
    EXPECT_EQ(GetPixel(dst.dc, 1, 1), RGB(255, 255, 255));
    // Only the 1x1 rectangle is copied; the rest of dst stays black.
    EXPECT_EQ(GetPixel(dst.dc, 0, 0), RGB(0, 0, 0));
    // A raster operation the blit does not handle makes it return FALSE.
    EXPECT_FALSE(BitBlt(dst.dc, 0, 0, 1, 1, src.dc, 0, 0, 0x00EE0086));  // unsupported ROP
}

TEST(Gdi, FillRectLinesAndTextDrawWhereWindowsDraws) {
    Dib dib(8, 8, 32);
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    RECT r{1, 1, 3, 3};
    ASSERT_TRUE(FillRect(dib.dc, &r, red));
    EXPECT_EQ(GetPixel(dib.dc, 1, 1), RGB(255, 0, 0));
    EXPECT_EQ(GetPixel(dib.dc, 2, 2), RGB(255, 0, 0));
    EXPECT_EQ(GetPixel(dib.dc, 3, 3), RGB(0, 0, 0));  // right and bottom are excluded
    HPEN green = CreatePen(PS_SOLID, 1, RGB(0, 255, 0));
    const HGDIOBJ oldPen = SelectObject(dib.dc, green);
    // A new memory DC starts with the stock black pen selected.
    EXPECT_EQ(oldPen, GetStockObject(BLACK_PEN));
    MoveToEx(dib.dc, 0, 6, nullptr);
    ASSERT_TRUE(LineTo(dib.dc, 4, 6));
    EXPECT_EQ(GetPixel(dib.dc, 0, 6), RGB(0, 255, 0));
    EXPECT_EQ(GetPixel(dib.dc, 3, 6), RGB(0, 255, 0));
    EXPECT_EQ(GetPixel(dib.dc, 4, 6), RGB(0, 0, 0));  // the end point is not drawn
    SelectObject(dib.dc, oldPen);
    DeleteObject(green);
    DeleteObject(red);

    Dib text(60, 20, 32);
    SetBkMode(text.dc, TRANSPARENT);
    SetTextColor(text.dc, RGB(255, 255, 255));
    ASSERT_TRUE(TextOut(text.dc, 2, 2, "V2.0", -1));
    // Only the count of changed pixels is checked, not the shapes of the glyphs.
    int lit = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 60; ++x) lit += GetPixel(text.dc, x, y) != RGB(0, 0, 0);
    EXPECT_GT(lit, 10);
}

TEST(Gdi, BitmapsBelongToOneDcAtATime) {
    HBITMAP bitmap = CreateCompatibleBitmap(0, 4, 4);
    HDC a = CreateCompatibleDC(0);
    HDC b = CreateCompatibleDC(0);
    // While the bitmap is selected into a, selecting it into b returns 0 and deleting it fails.
    // Once a is deleted, the bitmap can be deleted.
    EXPECT_NE(SelectObject(a, bitmap), 0u);
    EXPECT_EQ(SelectObject(b, bitmap), 0u);
    EXPECT_FALSE(DeleteObject(bitmap));
    EXPECT_TRUE(DeleteDC(a));
    EXPECT_TRUE(DeleteObject(bitmap));
    EXPECT_TRUE(DeleteDC(b));
    // A zero width gives no bitmap.
    EXPECT_EQ(CreateCompatibleBitmap(0, 0, 4), 0u);
    // An 8-bit DIB section request is refused with 0.
    BITMAPINFO bad{};
    bad.bmiHeader.biWidth = 4;
    bad.bmiHeader.biHeight = 4;
    bad.bmiHeader.biBitCount = 8;
    EXPECT_EQ(CreateDIBSection(0, &bad, DIB_RGB_COLORS, nullptr, nullptr, 0), 0u);
}

}  // namespace
