// The conversion's inner steps, shared by the baseline (SSE2), SSSE3 and AVX2 builds of the row
// loop; internal to the decoder kit. Each including file gets its own copies (anonymous
// namespace), compiled for its own instruction set; they call no out-of-line library template
// (such as std::clamp), whose one copy the linker keeps could come from a file built for a
// wider instruction set than the processor has.
#pragma once

#include <cstdint>

#include "codec/kit/yuv_to_bgr.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__SSSE3__)
#include <tmmintrin.h>
#endif
#if defined(__AVX2__)
#include <immintrin.h>
#endif

namespace deckit {
namespace {

// Fixed point with 6 fractional bits, in 16-bit lanes (BT.601, studio range):
//   y = (Y - 16) x 74 + 32 (1.164, and the rounding half)
//   R = y + (V - 128) x 102            (1.596)
//   G = y - (U - 128) x 25 - (V - 128) x 52   (0.391, 0.813)
//   B = y + (U - 128) x 129 (2.018; the sum may pass 32767, so it saturates there)
// each shifted right by 6 and clamped to 0..255. Chroma is sampled once per 2 x 2 pixels.

constexpr int kLumaScale = 74;
constexpr int kLumaOffset = 32 - 16 * kLumaScale;
constexpr int kRv = 102;
constexpr int kGu = 25;
constexpr int kGv = 52;
constexpr int kBu = 129;

inline uint8_t clampByte(int v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); }

inline void convertPixelsPlain(const uint8_t* y, const uint8_t* u, const uint8_t* v, int from,
                               int to, int bpp, uint8_t* dst) {
    for (int x = from; x < to; ++x) {
        const int luma = y[x] * kLumaScale + kLumaOffset;
        const int cu = u[x / 2] - 128;
        const int cv = v[x / 2] - 128;
        uint8_t* p = dst + x * bpp;
        const int blue = luma + cu * kBu;
        p[0] = clampByte((blue < 32767 ? blue : 32767) >> 6);
        p[1] = clampByte((luma - cu * kGu - cv * kGv) >> 6);
        p[2] = clampByte((luma + cv * kRv) >> 6);
        if (bpp == 4) p[3] = 0;
    }
}

#if defined(__SSE2__)

// Four B,G,R,0 pixels to their 12 B,G,R bytes, in bytes 0..11 (12..15 zero).
inline __m128i dropFourthBytes(__m128i bgra) {
#if defined(__SSSE3__)
    return _mm_shuffle_epi8(bgra,
                            _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1));
#else
    const __m128i low24 = _mm_set1_epi64x(0x0000000000FFFFFFLL);
    const __m128i next24 = _mm_set1_epi64x(0x0000FFFFFF000000LL);
    // In each 64-bit half: pixel 0's three bytes, then pixel 1's (its zero byte dropped).
    const __m128i halves =
        _mm_or_si128(_mm_and_si128(bgra, low24), _mm_and_si128(_mm_srli_epi64(bgra, 8), next24));
    // The upper half's six bytes move down next to the lower half's.
    const __m128i upper = _mm_srli_si128(_mm_and_si128(halves, _mm_set_epi64x(-1, 0)), 2);
    const __m128i lower = _mm_and_si128(halves, _mm_set_epi64x(0, -1));
    return _mm_or_si128(lower, upper);
#endif
}

// 16 B,G,R,0 pixels stored as their 48 B,G,R bytes, exactly.
inline void storeBgr48(__m128i p0, __m128i p1, __m128i p2, __m128i p3, uint8_t* dst) {
    const __m128i q0 = dropFourthBytes(p0);
    const __m128i q1 = dropFourthBytes(p1);
    const __m128i q2 = dropFourthBytes(p2);
    const __m128i q3 = dropFourthBytes(p3);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_or_si128(q0, _mm_slli_si128(q1, 12)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 16),
                     _mm_or_si128(_mm_srli_si128(q1, 4), _mm_slli_si128(q2, 8)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 32),
                     _mm_or_si128(_mm_srli_si128(q2, 8), _mm_slli_si128(q3, 4)));
}

// 16 pixels of one row from x (even), with their 8 chroma samples.
inline void convert16(const uint8_t* y, const uint8_t* u, const uint8_t* v, int bpp, uint8_t* dst) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i bias = _mm_set1_epi16(128);
    const __m128i cu = _mm_sub_epi16(
        _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(u)), zero), bias);
    const __m128i cv = _mm_sub_epi16(
        _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(v)), zero), bias);
    const __m128i cr = _mm_mullo_epi16(cv, _mm_set1_epi16(kRv));
    const __m128i cg = _mm_add_epi16(_mm_mullo_epi16(cu, _mm_set1_epi16(kGu)),
                                     _mm_mullo_epi16(cv, _mm_set1_epi16(kGv)));
    const __m128i cb = _mm_mullo_epi16(cu, _mm_set1_epi16(kBu));

    const __m128i luma8 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y));
    const __m128i scale = _mm_set1_epi16(kLumaScale);
    const __m128i offset = _mm_set1_epi16(kLumaOffset);
    const __m128i yl =
        _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(luma8, zero), scale), offset);
    const __m128i yh =
        _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(luma8, zero), scale), offset);

    // Each chroma term serves two neighbouring pixels.
    const __m128i rl = _mm_srai_epi16(_mm_add_epi16(yl, _mm_unpacklo_epi16(cr, cr)), 6);
    const __m128i rh = _mm_srai_epi16(_mm_add_epi16(yh, _mm_unpackhi_epi16(cr, cr)), 6);
    const __m128i gl = _mm_srai_epi16(_mm_sub_epi16(yl, _mm_unpacklo_epi16(cg, cg)), 6);
    const __m128i gh = _mm_srai_epi16(_mm_sub_epi16(yh, _mm_unpackhi_epi16(cg, cg)), 6);
    const __m128i bl = _mm_srai_epi16(_mm_adds_epi16(yl, _mm_unpacklo_epi16(cb, cb)), 6);
    const __m128i bh = _mm_srai_epi16(_mm_adds_epi16(yh, _mm_unpackhi_epi16(cb, cb)), 6);
    const __m128i r = _mm_packus_epi16(rl, rh);
    const __m128i g = _mm_packus_epi16(gl, gh);
    const __m128i b = _mm_packus_epi16(bl, bh);

    const __m128i bgLow = _mm_unpacklo_epi8(b, g);
    const __m128i bgHigh = _mm_unpackhi_epi8(b, g);
    const __m128i r0Low = _mm_unpacklo_epi8(r, zero);
    const __m128i r0High = _mm_unpackhi_epi8(r, zero);
    const __m128i p0 = _mm_unpacklo_epi16(bgLow, r0Low);
    const __m128i p1 = _mm_unpackhi_epi16(bgLow, r0Low);
    const __m128i p2 = _mm_unpacklo_epi16(bgHigh, r0High);
    const __m128i p3 = _mm_unpackhi_epi16(bgHigh, r0High);
    if (bpp == 4) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), p0);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 16), p1);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 32), p2);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 48), p3);
    } else {
        storeBgr48(p0, p1, p2, p3, dst);
    }
}

#endif

#if defined(__AVX2__)

// 32 pixels of one row from x (even), with their 16 chroma samples: the steps of convert16 on
// 256-bit registers. AVX2 unpacks and packs within each 128-bit half, so the halves hold
// pixels 0..7 and 16..23 (low unpack) or 8..15 and 24..31 (high unpack) until the final
// cross-half permute puts them in order.
inline void convert32(const uint8_t* y, const uint8_t* u, const uint8_t* v, int bpp, uint8_t* dst) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i bias = _mm256_set1_epi16(128);
    // Chroma samples 0..7 in the low half, 8..15 in the high half.
    const __m256i cu = _mm256_sub_epi16(
        _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(u))), bias);
    const __m256i cv = _mm256_sub_epi16(
        _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(v))), bias);
    const __m256i cr = _mm256_mullo_epi16(cv, _mm256_set1_epi16(kRv));
    const __m256i cg = _mm256_add_epi16(_mm256_mullo_epi16(cu, _mm256_set1_epi16(kGu)),
                                        _mm256_mullo_epi16(cv, _mm256_set1_epi16(kGv)));
    const __m256i cb = _mm256_mullo_epi16(cu, _mm256_set1_epi16(kBu));

    const __m256i luma8 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(y));
    const __m256i scale = _mm256_set1_epi16(kLumaScale);
    const __m256i offset = _mm256_set1_epi16(kLumaOffset);
    const __m256i yl =
        _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(luma8, zero), scale), offset);
    const __m256i yh =
        _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(luma8, zero), scale), offset);

    const __m256i rl = _mm256_srai_epi16(_mm256_add_epi16(yl, _mm256_unpacklo_epi16(cr, cr)), 6);
    const __m256i rh = _mm256_srai_epi16(_mm256_add_epi16(yh, _mm256_unpackhi_epi16(cr, cr)), 6);
    const __m256i gl = _mm256_srai_epi16(_mm256_sub_epi16(yl, _mm256_unpacklo_epi16(cg, cg)), 6);
    const __m256i gh = _mm256_srai_epi16(_mm256_sub_epi16(yh, _mm256_unpackhi_epi16(cg, cg)), 6);
    const __m256i bl = _mm256_srai_epi16(_mm256_adds_epi16(yl, _mm256_unpacklo_epi16(cb, cb)), 6);
    const __m256i bh = _mm256_srai_epi16(_mm256_adds_epi16(yh, _mm256_unpackhi_epi16(cb, cb)), 6);
    // Bytes of pixels 0..31 in order (each half packs its own low and high unpack).
    const __m256i r = _mm256_packus_epi16(rl, rh);
    const __m256i g = _mm256_packus_epi16(gl, gh);
    const __m256i b = _mm256_packus_epi16(bl, bh);

    const __m256i bgLow = _mm256_unpacklo_epi8(b, g);   // pixels 0..7 | 16..23
    const __m256i bgHigh = _mm256_unpackhi_epi8(b, g);  // pixels 8..15 | 24..31
    const __m256i r0Low = _mm256_unpacklo_epi8(r, zero);
    const __m256i r0High = _mm256_unpackhi_epi8(r, zero);
    const __m256i p0 = _mm256_unpacklo_epi16(bgLow, r0Low);      // 0..3 | 16..19
    const __m256i p1 = _mm256_unpackhi_epi16(bgLow, r0Low);      // 4..7 | 20..23
    const __m256i p2 = _mm256_unpacklo_epi16(bgHigh, r0High);    // 8..11 | 24..27
    const __m256i p3 = _mm256_unpackhi_epi16(bgHigh, r0High);    // 12..15 | 28..31
    const __m256i o0 = _mm256_permute2x128_si256(p0, p1, 0x20);  // 0..7
    const __m256i o1 = _mm256_permute2x128_si256(p2, p3, 0x20);  // 8..15
    const __m256i o2 = _mm256_permute2x128_si256(p0, p1, 0x31);  // 16..23
    const __m256i o3 = _mm256_permute2x128_si256(p2, p3, 0x31);  // 24..31
    if (bpp == 4) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), o0);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 32), o1);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 64), o2);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 96), o3);
        return;
    }
    // Eight pixels' 24 bytes at the bottom of each register: the fourth bytes dropped in each
    // half, then the halves' 12 bytes joined.
    const __m256i drop = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1, 0,
                                          1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    const __m256i join = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7);
    const __m256i q0 = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(o0, drop), join);
    const __m256i q1 = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(o1, drop), join);
    const __m256i q2 = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(o2, drop), join);
    const __m256i q3 = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(o3, drop), join);
    // 96 bytes: each 32-byte store's last 8 bytes are overwritten by the next; the last block
    // is stored as 16 + 8 bytes so that nothing past the 96 is written.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), q0);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 24), q1);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 48), q2);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 72), _mm256_castsi256_si128(q3));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + 88), _mm256_extracti128_si256(q3, 1));
}

#endif

// The row loop: SIMD blocks of 32 pixels (AVX2) and 16 pixels while they fit, plain code for
// the rest.
template <bool kSimd>
void convertRows(const PlanarPicture& in, int width, int height, int bpp, uint8_t* out) {
    const size_t rowBytes = size_t(width) * size_t(bpp);
    for (int row = 0; row < height; ++row) {
        const uint8_t* y = in.y + size_t(row) * size_t(in.yStride);
        const uint8_t* u = in.u + size_t(row / 2) * size_t(in.uvStride);
        const uint8_t* v = in.v + size_t(row / 2) * size_t(in.uvStride);
        uint8_t* dst = out + size_t(height - 1 - row) * rowBytes;
        int x = 0;
#if defined(__AVX2__)
        if constexpr (kSimd) {
            for (; x + 32 <= width; x += 32)
                convert32(y + x, u + x / 2, v + x / 2, bpp, dst + x * bpp);
        }
#endif
#if defined(__SSE2__)
        if constexpr (kSimd) {
            for (; x + 16 <= width; x += 16)
                convert16(y + x, u + x / 2, v + x / 2, bpp, dst + x * bpp);
        }
#endif
        convertPixelsPlain(y, u, v, x, width, bpp, dst);
    }
}

}  // namespace
}  // namespace deckit
