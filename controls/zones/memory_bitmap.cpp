/*
 * Creates a 32-bit bottom-up DIB section and a memory device context, and selects the bitmap into
 * it so that GDI calls on dc() draw into it. setPixel writes straight into the section's bits,
 * turning top-down rows into bottom-up ones. The destructor puts back the object that was selected
 * before and then deletes both.
 */
#include "controls/zones/memory_bitmap.h"

namespace zones {

MemoryBitmap::MemoryBitmap(int width, int height) : width_(width), height_(height) {
    BITMAPINFO info{};
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;  // positive: bottom-up
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    // If creation fails, bits_ stays null and setPixel does nothing.
    bitmap_ = CreateDIBSection(0, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    bits_ = static_cast<std::uint8_t*>(bits);
    dc_ = CreateCompatibleDC(0);
    if (dc_ && bitmap_) previous_ = SelectObject(dc_, bitmap_);
}

MemoryBitmap::~MemoryBitmap() {
    if (dc_ && previous_) SelectObject(dc_, previous_);
    if (dc_) DeleteDC(dc_);
    if (bitmap_) DeleteObject(bitmap_);
}

void MemoryBitmap::setPixel(int x, int y, std::uint32_t rgb) {
    if (!bits_ || x < 0 || y < 0 || x >= width_ || y >= height_) return;
    // The row is flipped: with height 8, y = 0 is the last row in memory. Rows are 4 bytes per
    // pixel with no padding.
    std::uint8_t* p = bits_ + (static_cast<std::size_t>(height_ - 1 - y) * width_ + x) * 4;
    // The bytes in memory are blue, green, red, then a zero byte.
    p[0] = rgb & 0xFF;
    p[1] = (rgb >> 8) & 0xFF;
    p[2] = (rgb >> 16) & 0xFF;
    p[3] = 0;
}

}  // namespace zones
