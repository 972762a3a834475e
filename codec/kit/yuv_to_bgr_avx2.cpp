// The row loop built for AVX2 (this file is compiled with -mavx2): blocks of 32 pixels, then of
// 16; called only when the processor has AVX2.
#include "codec/kit/yuv_to_bgr_steps.h"

namespace deckit {

void convertRowsAvx2(const PlanarPicture& in, int width, int height, int bpp, uint8_t* out) {
    convertRows<true>(in, width, height, bpp, out);
}

}  // namespace deckit
