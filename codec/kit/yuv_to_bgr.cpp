/*
 * Picks the colour conversion build for this processor and runs it. conversionPathSupported
 * answers from the cached processor features, and fastestConversionPath ranks the paths by them.
 * convertToBgrBottomUp fixes one choice per pixel size on its first call, then hands off to
 * convertToBgrBottomUpOn, which dispatches to a row loop built in another file or to this file's
 * own convertRows instances.
 */
#include "codec/kit/yuv_to_bgr.h"

#include "codec/kit/processor_features.h"
#include "codec/kit/yuv_to_bgr_steps.h"

namespace deckit {

// Built for SSSE3 in yuv_to_bgr_ssse3.cpp and for AVX2 in yuv_to_bgr_avx2.cpp; called only when
// the processor has the instructions.
void convertRowsSsse3(const PlanarPicture& in, int width, int height, int bpp, uint8_t* out);
void convertRowsAvx2(const PlanarPicture& in, int width, int height, int bpp, uint8_t* out);

bool conversionPathSupported(ConversionPath path) {
    switch (path) {
        case ConversionPath::kPlain:
            return true;
        case ConversionPath::kSse2:
#if defined(__SSE2__)
            return processorFeatures().sse2;
#else
            return false;
#endif
        case ConversionPath::kSsse3:
            return processorFeatures().ssse3;
        case ConversionPath::kAvx2:
            return processorFeatures().avx2;
    }
    // Reached only for a value outside the enum's four names.
    return false;
}

ConversionPath fastestConversionPath(int bytesPerPixel) {
    if (conversionPathSupported(ConversionPath::kAvx2)) return ConversionPath::kAvx2;
    // Picks SSSE3 only for 3-byte pixels, where its byte shuffle packs them. For example, 4-byte
    // pixels with SSSE3 but no AVX2 get kSse2.
    if (bytesPerPixel == 3 && conversionPathSupported(ConversionPath::kSsse3)) {
        return ConversionPath::kSsse3;
    }
    if (conversionPathSupported(ConversionPath::kSse2)) return ConversionPath::kSse2;
    return ConversionPath::kPlain;
}

void convertToBgrBottomUpOn(ConversionPath path, const PlanarPicture& in, int width, int height,
                            int bytesPerPixel, uint8_t* out) {
    switch (path) {
        case ConversionPath::kAvx2:
            convertRowsAvx2(in, width, height, bytesPerPixel, out);
            return;
        case ConversionPath::kSsse3:
            convertRowsSsse3(in, width, height, bytesPerPixel, out);
            return;
        case ConversionPath::kSse2:
            convertRows<true>(in, width, height, bytesPerPixel, out);
            return;
        case ConversionPath::kPlain:
            convertRows<false>(in, width, height, bytesPerPixel, out);
            return;
    }
}

void convertToBgrBottomUp(const PlanarPicture& in, int width, int height, int bytesPerPixel,
                          uint8_t* out) {
    // Function-local statics are initialised once, thread-safely, on the first call. Any
    // bytesPerPixel other than 3 takes the 4-byte path.
    static const ConversionPath threeBytes = fastestConversionPath(3);
    static const ConversionPath fourBytes = fastestConversionPath(4);
    convertToBgrBottomUpOn(bytesPerPixel == 3 ? threeBytes : fourBytes, in, width, height,
                           bytesPerPixel, out);
}

}  // namespace deckit
