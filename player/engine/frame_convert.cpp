/*
 * Walks the picture pixel by pixel. Each luma sample is paired with the chroma sample shared by
 * its 2x2 block, converted to RGB, and handed to a writer for the requested format.
 */
#include "player/engine/frame_convert.h"

#include <algorithm>
#include <cstring>

namespace {

struct Rgb {
    uint8_t r, g, b;
};

inline uint8_t clampByte(int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

inline Rgb toRgb(int y, int cb, int cr) {
    // Fixed point with 8 fractional bits; adding 128 rounds before the shift. Example: y=235,
    // cb=cr=128 gives c=65262, and each channel is (65262+128)>>8 = 255, which is white.
    const int c = 298 * (y - 16), d = cb - 128, e = cr - 128;
    return {clampByte((c + 409 * e + 128) >> 8), clampByte((c - 100 * d - 208 * e + 128) >> 8),
            clampByte((c + 516 * d + 128) >> 8)};
}

template <typename Put>
void forEachPixel(const uint8_t* yuv, int width, int height, Put put) {
    const size_t luma = static_cast<size_t>(width) * height;
    const uint8_t* cbPlane = yuv + luma;
    // Cr follows the quarter-size Cb plane. For a 4x2 picture, luma takes 8 bytes, Cb starts at 8
    // and Cr starts at 10.
    const uint8_t* crPlane = yuv + luma * 5 / 4;
    for (int row = 0; row < height; ++row) {
        const uint8_t* y = yuv + static_cast<size_t>(row) * width;
        // Chroma rows are width/2 long, and each one serves two luma rows.
        const uint8_t* cb = cbPlane + static_cast<size_t>(row / 2) * (width / 2);
        const uint8_t* cr = crPlane + static_cast<size_t>(row / 2) * (width / 2);
        for (int x = 0; x < width; ++x) put(row, x, toRgb(y[x], cb[x / 2], cr[x / 2]));
    }
}

}  // namespace

bool convertFrame(const uint8_t* yuv, int width, int height, int format, uint8_t* destination) {
    // Odd sizes are refused because chroma is halved in both directions.
    if (!yuv || !destination || width <= 0 || height <= 0 || width % 2 || height % 2) return false;
    switch (format) {
        case 0:
            // The planes take 1.5 bytes per pixel.
            std::memcpy(destination, yuv, static_cast<size_t>(width) * height * 3 / 2);
            return true;
        case 1:
        case 2: {
            auto* out = reinterpret_cast<uint16_t*>(destination);
            const bool wideGreen = format == 2;
            forEachPixel(yuv, width, height, [&](int row, int x, Rgb p) {
                // In 5-6-5, pure yellow (255,255,0) packs to (31<<11)|(63<<5) = 0xFFE0. In 5-5-5
                // the top bit stays 0.
                const uint16_t word =
                    wideGreen
                        ? static_cast<uint16_t>(((p.r >> 3) << 11) | ((p.g >> 2) << 5) | (p.b >> 3))
                        : static_cast<uint16_t>(((p.r >> 3) << 10) | ((p.g >> 3) << 5) |
                                                (p.b >> 3));
                std::memcpy(out + static_cast<size_t>(row) * width + x, &word, sizeof(word));
            });
            return true;
        }
        case 3:
            forEachPixel(yuv, width, height, [&](int row, int x, Rgb p) {
                uint8_t* px = destination + (static_cast<size_t>(row) * width + x) * 3;
                px[0] = p.r;
                px[1] = p.g;
                px[2] = p.b;
            });
            return true;
        default:
            return false;
    }
}
