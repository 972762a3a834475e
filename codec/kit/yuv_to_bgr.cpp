#include "codec/kit/yuv_to_bgr.h"

#include "codec/kit/yuv_to_bgr_steps.h"

namespace deckit {

// Built for SSSE3 in yuv_to_bgr_ssse3.cpp: its byte shuffle packs 3-byte pixels faster.
void convertRowsSsse3(const PlanarPicture& in, int width, int height, int bpp, uint8_t* out);

void convertToBgrBottomUp(const PlanarPicture& in, int width, int height, int bytesPerPixel,
                          uint8_t* out) {
#if defined(__x86_64__) || defined(__i386__)
    static const bool ssse3 = __builtin_cpu_supports("ssse3");
#else
    constexpr bool ssse3 = false;
#endif
    if (bytesPerPixel == 3 && ssse3) {
        convertRowsSsse3(in, width, height, bytesPerPixel, out);
    } else {
        convertRows<true>(in, width, height, bytesPerPixel, out);
    }
}

void convertToBgrBottomUpBaseline(const PlanarPicture& in, int width, int height, int bytesPerPixel,
                                  uint8_t* out) {
    convertRows<true>(in, width, height, bytesPerPixel, out);
}

void convertToBgrBottomUpPlain(const PlanarPicture& in, int width, int height, int bytesPerPixel,
                               uint8_t* out) {
    convertRows<false>(in, width, height, bytesPerPixel, out);
}

}  // namespace deckit
