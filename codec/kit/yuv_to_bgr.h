// Colour conversion of the decoder kit: planar YUV 4:2:0 (studio range, BT.601) to the kit's
// packed outputs, 3-byte B,G,R or 4-byte B,G,R,0, rows bottom-up with a stride of exactly the
// width. SIMD for blocks of 16 pixels (SSE2, or SSSE3 where the processor has it), plain code
// for the rest; all give the same bytes.
//
// The codec's own converters run at about a quarter of its decoding speed on x86-64, so the
// kit takes the decoded planes from the codec and converts them here.
#pragma once

#include <cstdint>

namespace deckit {

struct PlanarPicture {
    const uint8_t* y;
    const uint8_t* u;
    const uint8_t* v;
    int yStride;
    int uvStride;
};

// Writes width x height pixels of bytesPerPixel (3 or 4) bytes to out, picture row r at buffer
// row height - 1 - r. The planes must hold height rows of width luma samples and
// (height + 1) / 2 rows of (width + 1) / 2 chroma samples.
void convertToBgrBottomUp(const PlanarPicture& in, int width, int height, int bytesPerPixel,
                          uint8_t* out);

// The same on the baseline instruction set (SSE2) whatever the processor has.
void convertToBgrBottomUpBaseline(const PlanarPicture& in, int width, int height, int bytesPerPixel,
                                  uint8_t* out);

// The same without SIMD: the reference the tests hold the fast paths to.
void convertToBgrBottomUpPlain(const PlanarPicture& in, int width, int height, int bytesPerPixel,
                               uint8_t* out);

}  // namespace deckit
