/*
 * Converts decoded 4:2:0 pictures into 24-bit bitmap rows and stretches such bitmaps vertically.
 * The colour conversion reads fixed-point BT.601 terms from lazily built tables, adds one luma
 * term to a chroma term per channel, shifts out the 16 fraction bits and clamps through a lookup
 * table. The resize builds each output row from four neighbouring source rows with cubic weights.
 * Both functions zero each row's padding up to dibRowBytes.
 */
#include "player/avi/picture_convert.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace nvr::avi {

namespace {

inline uint8_t clampByte(int v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); }

}  // namespace

namespace {

// BT.601 studio range in 16.16 fixed point, as tables: the luma term per Y value, the chroma
// terms per U and V value, and a clamp over every sum they can give.
struct YuvTables {
    int y[256];
    int rv[256];
    int gu[256];
    int gv[256];
    int bu[256];
    uint8_t clamp[1024];  // index: value + 384

    YuvTables() {
        for (int i = 0; i < 256; ++i) {
            // The rounding half is added once here, so each later >> 16 rounds to nearest: Y 16
            // gives 32768, which shifts to 0, and Y 235 gives 16744439, which shifts to 255.
            y[i] = (i - 16) * 76309 + 32768;  // 1.164, with the rounding half
            rv[i] = (i - 128) * 104597;       // 1.596
            gu[i] = (i - 128) * 25675;        // 0.391
            gv[i] = (i - 128) * 53279;        // 0.813
            bu[i] = (i - 128) * 132201;       // 2.018
        }
        // Covers sums from -384 to 639, wider than any luma term plus one chroma term gives once
        // shifted, so each pixel clamps without a comparison.
        for (int i = 0; i < 1024; ++i) clamp[i] = clampByte(i - 384);
    }
};

const YuvTables& yuvTables() {
    static const YuvTables tables;
    return tables;
}

}  // namespace

void i420ToDib24(const uint8_t* planes, int width, int height, uint8_t* dib) {
    const YuvTables& t = yuvTables();
    const uint8_t* clamp = t.clamp + 384;
    const int row = dibRowBytes(width);
    const int cw = width / 2;
    const uint8_t* yPlane = planes;
    const uint8_t* uPlane = planes + size_t(width) * height;
    const uint8_t* vPlane = uPlane + size_t(cw) * (height / 2);
    for (int y = 0; y < height; ++y) {
        const uint8_t* ys = yPlane + size_t(y) * width;
        const uint8_t* us = uPlane + size_t(y / 2) * cw;
        const uint8_t* vs = vPlane + size_t(y / 2) * cw;
        // Source row y lands in bitmap row height-1-y, since bitmap rows are stored bottom first.
        uint8_t* out = dib + size_t(height - 1 - y) * row;
        // Two pixels share one chroma sample.
        for (int x = 0; x + 1 < width; x += 2) {
            const int u = us[x / 2];
            const int v = vs[x / 2];
            const int r = t.rv[v];
            const int g = -t.gu[u] - t.gv[v];
            const int b = t.bu[u];
            for (int k = 0; k < 2; ++k) {
                const int c = t.y[ys[x + k]];
                out[0] = clamp[(c + b) >> 16];
                out[1] = clamp[(c + g) >> 16];
                out[2] = clamp[(c + r) >> 16];
                out += 3;
            }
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
        // At t = 0 the weights are 0, 1, 0, 0, so the row is copied; the negative weights can push
        // sums outside 0..255, hence clampByte.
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
