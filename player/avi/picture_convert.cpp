#include "player/avi/picture_convert.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace nvr::avi {

namespace {

inline uint8_t clampByte(int v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); }

}  // namespace

void i420ToDib24(const uint8_t* planes, int width, int height, uint8_t* dib) {
    const int row = dibRowBytes(width);
    const int cw = width / 2;
    const uint8_t* yPlane = planes;
    const uint8_t* uPlane = planes + width * height;
    const uint8_t* vPlane = uPlane + cw * (height / 2);
    // BT.601 studio range in 16.16 fixed point.
    constexpr int kY = 76309;    // 1.164
    constexpr int kRv = 104597;  // 1.596
    constexpr int kGu = 25675;   // 0.391
    constexpr int kGv = 53279;   // 0.813
    constexpr int kBu = 132201;  // 2.018
    for (int y = 0; y < height; ++y) {
        const uint8_t* ys = yPlane + y * width;
        const uint8_t* us = uPlane + (y / 2) * cw;
        const uint8_t* vs = vPlane + (y / 2) * cw;
        uint8_t* out = dib + size_t(height - 1 - y) * row;
        for (int x = 0; x < width; ++x) {
            const int c = (ys[x] - 16) * kY;
            const int u = us[x / 2] - 128;
            const int v = vs[x / 2] - 128;
            out[0] = clampByte((c + kBu * u + 32768) >> 16);
            out[1] = clampByte((c - kGu * u - kGv * v + 32768) >> 16);
            out[2] = clampByte((c + kRv * v + 32768) >> 16);
            out += 3;
        }
        std::memset(out, 0, size_t(row - width * 3));
    }
}

void resizeDib24Vertical(const uint8_t* src, int width, int height, int factor, uint8_t* dst) {
    const int row = dibRowBytes(width);
    const int outHeight = height * factor;
    for (int y = 0; y < outHeight; ++y) {
        // Centre of output row y in source rows.
        const double s = (y + 0.5) / factor - 0.5;
        const int base = int(std::floor(s));
        const double t = s - base;
        // Catmull-Rom weights for rows base-1 .. base+2.
        const double w[4] = {((-0.5 * t + 1.0) * t - 0.5) * t, (1.5 * t - 2.5) * t * t + 1.0,
                             ((-1.5 * t + 2.0) * t + 0.5) * t, (0.5 * t - 0.5) * t * t};
        int weights[4];
        for (int k = 0; k < 4; ++k) weights[k] = int(std::lround(w[k] * 65536.0));
        const uint8_t* rows[4];
        for (int k = 0; k < 4; ++k)
            rows[k] = src + size_t(std::clamp(base - 1 + k, 0, height - 1)) * row;
        uint8_t* out = dst + size_t(y) * row;
        for (int i = 0; i < width * 3; ++i) {
            const int v = rows[0][i] * weights[0] + rows[1][i] * weights[1] +
                          rows[2][i] * weights[2] + rows[3][i] * weights[3];
            out[i] = clampByte((v + 32768) >> 16);
        }
        std::memset(out + width * 3, 0, size_t(row - width * 3));
    }
}

}  // namespace nvr::avi
