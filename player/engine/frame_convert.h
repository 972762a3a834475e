// Conversion of a planar 4:2:0 picture (Y, then Cb, then Cr) into the pixel formats the
// presentation asks for: 0 the planes as they are, 1 RGB 5-5-5 and 2 RGB 5-6-5 (one 16-bit word
// per pixel, red in the high bits), 3 RGB 24 (bytes red, green, blue). BT.601 studio-range
// coefficients in integer arithmetic.
#pragma once

#include <cstdint>

// destination holds the whole picture (row stride width, 2 x width or 3 x width). False for an
// unknown format or a size that is not positive and even.
bool convertFrame(const uint8_t* yuv, int width, int height, int format, uint8_t* destination);
