/*
 * Makes a channel's picture a 32-bit DIB section selected into a memory DC, so decoded pixels land
 * in memory that GDI can draw from directly. The destructor puts back the DC's previous object
 * before deleting the DC and the bitmap. swap exchanges all four members, so both pictures stay
 * whole.
 */
#include "controls/live/session/channel_picture.h"

#include <cstring>
#include <utility>

#include "controls/live/session/live_session.h"
#include "platform/window/gdi.h"

namespace nvr::live {

ChannelPicture::ChannelPicture() {
    dc_ = CreateCompatibleDC(0);
    if (!dc_) return;
    BITMAPINFO info{};
    info.bmiHeader.biWidth = kPictureWidth;
    info.bmiHeader.biHeight = kPictureHeight;  // bottom-up
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    // On either failure pixels_ stays null, so valid() is false, while the destructor still frees
    // whatever was made.
    if (!bitmap_ || !bits) return;
    previous_ = SelectObject(dc_, bitmap_);
    pixels_ = static_cast<std::uint8_t*>(bits);
    std::memset(pixels_, 0, kPictureBytes);
}

ChannelPicture::~ChannelPicture() {
    if (dc_) {
        if (previous_) SelectObject(dc_, previous_);
        DeleteDC(dc_);
    }
    if (bitmap_) DeleteObject(bitmap_);
}

void ChannelPicture::swap(ChannelPicture& other) noexcept {
    std::swap(dc_, other.dc_);
    std::swap(bitmap_, other.bitmap_);
    std::swap(previous_, other.previous_);
    std::swap(pixels_, other.pixels_);
}

}  // namespace nvr::live
