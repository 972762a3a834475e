// A channel's picture: a memory DC with a 320 x 240 32-bit bottom-up DIB section selected into
// it, whose pixels the decoder writes straight into. Pictures are exchanged by swapping their
// handles and pixel pointers, never copied.
#pragma once

#include <cstdint>

#include "platform/window/window_types.h"

namespace nvr::live {

class ChannelPicture {
public:
    ChannelPicture();  // black
    ~ChannelPicture();
    ChannelPicture(const ChannelPicture&) = delete;
    ChannelPicture& operator=(const ChannelPicture&) = delete;

    bool valid() const { return pixels_ != nullptr; }
    HDC dc() const { return dc_; }
    std::uint8_t* pixels() const { return pixels_; }
    void swap(ChannelPicture& other) noexcept;

private:
    HDC dc_ = 0;
    HBITMAP bitmap_ = 0;
    HGDIOBJ previous_ = 0;
    std::uint8_t* pixels_ = nullptr;
};

}  // namespace nvr::live
