// Colour conversion of the decoder kit: planar YUV 4:2:0 (studio range, BT.601) to the kit's
// packed outputs, 3-byte B,G,R or 4-byte B,G,R,0, rows bottom-up with a stride of exactly the
// width. SIMD for blocks of 32 pixels (AVX2) and 16 pixels (SSE2, SSSE3), each build chosen at run
// time by what the processor has, plain code for the rest; all give the same bytes.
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

// The builds of the conversion, by instruction set.
enum class ConversionPath { kPlain, kSse2, kSsse3, kAvx2 };

// Whether this processor runs the path: kPlain always, kSse2 on every x86-64, the others when
// the processor reports them.
bool conversionPathSupported(ConversionPath path);

// The path convertToBgrBottomUp takes on this processor: AVX2 where there is AVX2, else SSSE3
// for 3-byte pixels where there is SSSE3 (its byte shuffle packs them faster), else SSE2.
ConversionPath fastestConversionPath(int bytesPerPixel);

// Writes width x height pixels of bytesPerPixel (3 or 4) bytes to out, picture row r at buffer
// row height - 1 - r. The planes must hold height rows of width luma samples and
// (height + 1) / 2 rows of (width + 1) / 2 chroma samples.
void convertToBgrBottomUp(const PlanarPicture& in, int width, int height, int bytesPerPixel,
                          uint8_t* out);

// The same on one given path, which must be supported: the tests hold every vector path to
// kPlain, and the benchmark times each.
void convertToBgrBottomUpOn(ConversionPath path, const PlanarPicture& in, int width, int height,
                            int bytesPerPixel, uint8_t* out);

}  // namespace deckit
