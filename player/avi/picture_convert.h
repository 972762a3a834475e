// Picture conversions of the AVI conversion: planar 4:2:0 to 24-bit device-independent bitmap
// rows (blue, green, red; bottom row first) and a vertical cubic resize of such a picture.
#pragma once

#include <cstdint>

namespace nvr::avi {

// Bytes of one bitmap row of `width` 24-bit pixels: rounded up to a multiple of 4.
constexpr int dibRowBytes(int width) { return (width * 3 + 3) & ~3; }

// Converts a planar 4:2:0 picture of even width and height (Y width x height, then U and V of
// (width/2) x (height/2), BT.601 studio range) into a 24-bit bitmap: rows of dibRowBytes(width),
// the bottom row first, each pixel blue, green, red. The same as converting to red-first rows top
// to bottom, then mirroring about the horizontal axis and swapping the first and third byte of each
// pixel.
void i420ToDib24(const uint8_t* planes, int width, int height, uint8_t* dib);

// Resizes a 24-bit bitmap vertically by a whole factor with cubic interpolation (Catmull-Rom,
// edges repeated); the width stays. Rows are dibRowBytes(width) in both pictures.
void resizeDib24Vertical(const uint8_t* src, int width, int height, int factor, uint8_t* dst);

}  // namespace nvr::avi
