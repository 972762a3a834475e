// A memory device context with its own 32-bit bottom-up bitmap selected into it: the pictures the
// grid editors compose and copy. Owns both and deletes them (bitmap deselected first).
// Contract: one owner; any thread, as platform/window's drawing calls are.
#pragma once

#include <cstdint>

#include "platform/window/gdi.h"

namespace zones {

class MemoryBitmap {
public:
    MemoryBitmap(int width, int height);
    ~MemoryBitmap();
    MemoryBitmap(const MemoryBitmap&) = delete;
    MemoryBitmap& operator=(const MemoryBitmap&) = delete;

    HDC dc() const { return dc_; }
    int width() const { return width_; }
    int height() const { return height_; }
    // Sets the pixel at (x, y), top-down picture coordinates, to 0xRRGGBB.
    void setPixel(int x, int y, std::uint32_t rgb);

private:
    int width_;
    int height_;
    HDC dc_ = 0;
    HBITMAP bitmap_ = 0;
    HGDIOBJ previous_ = 0;
    std::uint8_t* bits_ = nullptr;
};

}  // namespace zones
