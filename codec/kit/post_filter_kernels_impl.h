// The post-processing filters' inner loops (post_filter.h says what they compute), written once
// with the compiler's vector types and built twice: for AVX2 on 32-byte vectors (16 samples at
// 16 bits) in post_filter_kernels_avx2.cpp, and for the baseline instruction set on 16-byte
// vectors (8 samples) in post_filter_kernels.cpp. Both give the same bytes. The including file
// names the function that hands out its build, POST_FILTER_KERNELS_GETTER, and its vector size
// in bytes, POST_FILTER_VECTOR_BYTES.
//
// Rows are reached as base + y * stride; every kernel reads and writes whole vectors, so the
// planes are padded to whole vectors (FilterPlane).
#pragma once

#if !defined(POST_FILTER_KERNELS_GETTER) || !defined(POST_FILTER_VECTOR_BYTES)
#error "define POST_FILTER_KERNELS_GETTER and POST_FILTER_VECTOR_BYTES before including this file"
#endif
#if POST_FILTER_VECTOR_BYTES != 16 && POST_FILTER_VECTOR_BYTES != 32
#error "POST_FILTER_VECTOR_BYTES is 16 or 32"
#endif

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "codec/kit/post_filter_kernels.h"

namespace deckit {

namespace {

constexpr int kVectorBytes = POST_FILTER_VECTOR_BYTES;
constexpr int kLanes = kVectorBytes / 2;  // 16-bit samples per vector
using Lanes = int16_t __attribute__((vector_size(kVectorBytes)));
using Bytes = uint8_t __attribute__((vector_size(kLanes)));

inline Lanes load(const uint8_t* p) {
    Bytes b;
    std::memcpy(&b, p, sizeof b);
    return __builtin_convertvector(b, Lanes);
}

inline void store(uint8_t* p, Lanes v) {
    const Bytes b = __builtin_convertvector(v, Bytes);
    std::memcpy(p, &b, sizeof b);
}

inline Lanes loadLanes(const int16_t* p) {
    Lanes v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline Lanes lanesMin(Lanes a, Lanes b) { return a < b ? a : b; }
inline Lanes lanesMax(Lanes a, Lanes b) { return a > b ? a : b; }
inline Lanes lanesAbs(Lanes a) { return a < 0 ? -a : a; }

// x / 8 rounded to the nearest integer, halves away from zero.
inline Lanes divideBy8Rounded(Lanes x) {
    const Lanes magnitude = (lanesAbs(x) + 4) >> 3;
    return x < 0 ? -magnitude : magnitude;
}

// [2 -5 5 -2] . (a, b, c, d) / 8
inline Lanes edgeMeasure(Lanes a, Lanes b, Lanes c, Lanes d) {
    return divideBy8Rounded(2 * (a - d) + 5 * (c - b));
}

inline bool anyLane(Lanes mask) {
    uint64_t words[kVectorBytes / 8];
    std::memcpy(words, &mask, sizeof words);
    uint64_t any = 0;
    for (uint64_t w : words) any |= w;
    return any != 0;
}

// One edge, 16 columns wide: p points at v0 (five rows above the edge).
inline void deblockSegment(uint8_t* p, ptrdiff_t stride, Lanes qp) {
    Lanes v[10];
    for (int i = 0; i < 10; ++i) v[i] = load(p + i * stride);

    Lanes even = {};
    for (int i = 0; i < 9; ++i) even -= (lanesAbs(v[i] - v[i + 1]) <= 2);  // a true lane is -1
    const Lanes smooth = even >= 6;

    // Not smooth: move the two samples at the edge towards each other.
    const Lanes a0 = edgeMeasure(v[3], v[4], v[5], v[6]);
    const Lanes stepped = ~smooth & (lanesAbs(a0) < qp);
    const bool anyStepped = anyLane(stepped);
    if (anyStepped) {
        const Lanes a1 = edgeMeasure(v[1], v[2], v[3], v[4]);
        const Lanes a2 = edgeMeasure(v[5], v[6], v[7], v[8]);
        const Lanes smallest = lanesMin(lanesAbs(a0), lanesMin(lanesAbs(a1), lanesAbs(a2)));
        const Lanes a0Kept = a0 < 0 ? -smallest : smallest;
        const Lanes half = (v[4] - v[5]) / 2;
        Lanes step = divideBy8Rounded(5 * (a0Kept - a0));
        step = lanesMin(lanesMax(step, lanesMin(half, Lanes{})), lanesMax(half, Lanes{}));
        step &= stepped;
        v[4] -= step;
        v[5] += step;
    }

    // Smooth: the 9-tap low-pass, when the run's spread is below 2 QP.
    Lanes high = v[1];
    Lanes low = v[1];
    for (int i = 2; i <= 8; ++i) {
        high = lanesMax(high, v[i]);
        low = lanesMin(low, v[i]);
    }
    const Lanes lowPass = smooth & ((high - low) < 2 * qp);
    if (anyLane(lowPass)) {
        const Lanes first = lanesAbs(v[1] - v[0]) < qp ? v[0] : v[1];
        const Lanes last = lanesAbs(v[8] - v[9]) < qp ? v[9] : v[8];
        // Run positions -3..12 (index + 3): the padding, v1..v8, the padding.
        Lanes run[16];
        for (int m = -3; m <= 12; ++m) run[m + 3] = m < 1 ? first : (m > 8 ? last : v[m]);
        // Taps 1 1 2 2 4 2 2 1 1 = a 9-wide box + a 5-wide box + 2 at the centre; the boxes
        // slide along the run.
        Lanes box9 = run[0];
        for (int i = 1; i < 9; ++i) box9 += run[i];               // positions -3..5
        Lanes box5 = run[2] + run[3] + run[4] + run[5] + run[6];  // positions -1..3
        for (int n = 1; n <= 8; ++n) {
            const Lanes filtered = (box9 + box5 + 2 * run[n + 3] + 8) >> 4;
            store(p + n * stride, lowPass ? filtered : v[n]);
            if (n < 8) {
                box9 += run[n + 8] - run[n - 1];
                box5 += run[n + 6] - run[n + 1];
            }
        }
    } else if (anyStepped) {
        store(p + 4 * stride, v[4]);
        store(p + 5 * stride, v[5]);
    }
}

void deblockHorizontalEdges(uint8_t* base, ptrdiff_t stride, int paddedWidth, int height,
                            const uint8_t* blockQp, int blocksWide, int16_t* laneQp) {
    // An edge is filtered when its ten samples lie inside the picture.
    for (int y = 8; y + 4 < height; y += 8) {
        const uint8_t* qpRow = blockQp + size_t(y / 8) * size_t(blocksWide);
        for (int block = 0; block * 8 < paddedWidth; ++block) {
            const int16_t qp = block < blocksWide ? qpRow[block] : 0;
            for (int i = 0; i < 8; ++i) laneQp[block * 8 + i] = qp;
        }
        uint8_t* v0 = base + (y - 5) * stride;
        for (int x = 0; x < paddedWidth; x += kLanes) {
            deblockSegment(v0 + x, stride, loadLanes(laneQp + x));
        }
    }
}

// What the deringing needs of one row for one output row next to it.
struct RingRow {
    Lanes allAbove;  // the sample and its left and right neighbours at or above the threshold
    Lanes anyAbove;
    Lanes sum;  // left + 2 middle + right
    Lanes middle;
};

inline RingRow ringRow(const uint8_t* p, Lanes threshold) {
    const Lanes left = load(p - 1);
    const Lanes middle = load(p);
    const Lanes right = load(p + 1);
    const Lanes l = left >= threshold, m = middle >= threshold, r = right >= threshold;
    return RingRow{l & m & r, l | m | r, left + 2 * middle + right, middle};
}

void deringRows(const uint8_t* in, uint8_t* out, ptrdiff_t stride, int paddedWidth, int yBegin,
                int yEnd, const int16_t* laneThreshold, const int16_t* laneLimit) {
    // Down a column of 16 samples, each row's neighbourhood read once for the three output
    // rows that use it.
    for (int x = 0; x < paddedWidth; x += kLanes) {
        const Lanes threshold = loadLanes(laneThreshold + x);
        const Lanes limit = loadLanes(laneLimit + x);
        RingRow above = ringRow(in + (yBegin - 1) * stride + x, threshold);
        RingRow centre = ringRow(in + yBegin * stride + x, threshold);
        for (int y = yBegin; y < yEnd; ++y) {
            const RingRow below = ringRow(in + (y + 1) * stride + x, threshold);
            const Lanes all = above.allAbove & centre.allAbove & below.allAbove;
            const Lanes any = above.anyAbove | centre.anyAbove | below.anyAbove;
            Lanes filtered = (above.sum + 2 * centre.sum + below.sum + 8) >> 4;
            filtered = lanesMin(lanesMax(filtered, centre.middle - limit), centre.middle + limit);
            store(out + y * stride + x, (all | ~any) ? filtered : centre.middle);
            above = centre;
            centre = below;
        }
    }
}

// Lane i of the result: the largest of lane i's group of 8.
inline Lanes groupMax(Lanes v) {
#if POST_FILTER_VECTOR_BYTES == 32
    v = lanesMax(
        v, __builtin_shufflevector(v, v, 4, 5, 6, 7, 0, 1, 2, 3, 12, 13, 14, 15, 8, 9, 10, 11));
    v = lanesMax(
        v, __builtin_shufflevector(v, v, 2, 3, 0, 1, 6, 7, 4, 5, 10, 11, 8, 9, 14, 15, 12, 13));
    return lanesMax(
        v, __builtin_shufflevector(v, v, 1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14));
#else
    v = lanesMax(v, __builtin_shufflevector(v, v, 4, 5, 6, 7, 0, 1, 2, 3));
    v = lanesMax(v, __builtin_shufflevector(v, v, 2, 3, 0, 1, 6, 7, 4, 5));
    return lanesMax(v, __builtin_shufflevector(v, v, 1, 0, 3, 2, 5, 4, 7, 6));
#endif
}

void blockExtremes(const uint8_t* base, ptrdiff_t stride, int paddedWidth, int y, uint8_t* blockMax,
                   uint8_t* blockMin) {
    for (int x = 0; x < paddedWidth; x += kLanes) {
        Lanes high = load(base + y * stride + x);
        Lanes low = high;
        for (int r = 1; r < 8; ++r) {
            const Lanes v = load(base + (y + r) * stride + x);
            high = lanesMax(high, v);
            low = lanesMin(low, v);
        }
        high = groupMax(high);
        low = -groupMax(-low);
        for (int group = 0; group < kLanes / 8; ++group) {
            blockMax[x / 8 + group] = uint8_t(high[group * 8]);
            blockMin[x / 8 + group] = uint8_t(low[group * 8]);
        }
    }
}

using Row = uint8_t __attribute__((vector_size(kVectorBytes)));

// Interleaves the bytes of a and b within each 16-byte half, as the unpack instructions do.
inline Row interleaveLow(Row a, Row b) {
#if POST_FILTER_VECTOR_BYTES == 32
    return __builtin_shufflevector(a, b, 0, 32, 1, 33, 2, 34, 3, 35, 4, 36, 5, 37, 6, 38, 7, 39, 16,
                                   48, 17, 49, 18, 50, 19, 51, 20, 52, 21, 53, 22, 54, 23, 55);
#else
    return __builtin_shufflevector(a, b, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
#endif
}
inline Row interleaveHigh(Row a, Row b) {
#if POST_FILTER_VECTOR_BYTES == 32
    return __builtin_shufflevector(a, b, 8, 40, 9, 41, 10, 42, 11, 43, 12, 44, 13, 45, 14, 46, 15,
                                   47, 24, 56, 25, 57, 26, 58, 27, 59, 28, 60, 29, 61, 30, 62, 31,
                                   63);
#else
    return __builtin_shufflevector(a, b, 8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15,
                                   31);
#endif
}

constexpr int rotateRight4(int value, int by) { return ((value >> by) | (value << (4 - by))) & 15; }

// 16 rows of a vector's width: one 16 x 16 tile, or two side by side. Tile t is transposed to
// dst's rows 16 t..16 t + 15. Interleaving row k with row k + 8 four times over transposes a
// tile; done in place, round j finds logical row L in register rotateRight4(L, j).
inline void transposeTiles(const uint8_t* src, ptrdiff_t srcStride, uint8_t* dst,
                           ptrdiff_t dstStride) {
    Row r[16];
    for (int i = 0; i < 16; ++i) std::memcpy(&r[i], src + i * srcStride, sizeof r[i]);
        // Unrolled whole, so that every register index is a constant.
#pragma GCC unroll 4
    for (int round = 0; round < 4; ++round) {
#pragma GCC unroll 8
        for (int k = 0; k < 8; ++k) {
            const int a = rotateRight4(k, round);
            const int b = rotateRight4(k + 8, round);
            const Row low = interleaveLow(r[a], r[b]);
            r[b] = interleaveHigh(r[a], r[b]);
            r[a] = low;
        }
    }
    for (int tile = 0; tile < kVectorBytes / 16; ++tile) {
        for (int i = 0; i < 16; ++i) {
            std::memcpy(dst + (tile * 16 + i) * dstStride,
                        reinterpret_cast<const uint8_t*>(&r[i]) + tile * 16, 16);
        }
    }
}

void transposePlane(const uint8_t* src, ptrdiff_t srcStride, uint8_t* dst, ptrdiff_t dstStride,
                    int paddedWidth, int paddedHeight) {
    // With two tiles at a time, a lone right-hand tile is transposed with its right neighbour,
    // which the stride holds; its rows land in dst's spare rows below the padded height.
    for (int y = 0; y < paddedHeight; y += 16) {
        for (int x = 0; x < paddedWidth; x += kVectorBytes) {
            transposeTiles(src + y * srcStride + x, srcStride, dst + x * dstStride + y, dstStride);
        }
    }
}

}  // namespace

const FilterKernels& POST_FILTER_KERNELS_GETTER() {
    static const FilterKernels kernels{deblockHorizontalEdges, deringRows, blockExtremes,
                                       transposePlane};
    return kernels;
}

}  // namespace deckit
