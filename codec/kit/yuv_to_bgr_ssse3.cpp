// The row loop built for SSSE3 (this file is compiled with -mssse3); called only when the
// processor has it.
#include "codec/kit/yuv_to_bgr_steps.h"

namespace deckit {

void convertRowsSsse3(const PlanarPicture& in, int width, int height, int bpp, uint8_t* out) {
    convertRows<true>(in, width, height, bpp, out);
}

}  // namespace deckit
