// Post-processing of the decoder kit: deblocking and deringing of a decoded 4:2:0 picture,
// driven by the quantiser of each 16 x 16 macroblock.
//
// The codec decodes without post-processing and lends its planes, which are its reference
// pictures; the filter copies them into planes of its own and filters those. The filters, each
// switched on separately:
//
// Deblocking, across every horizontal and then every vertical 8 x 8 block edge inside the
// picture. Ten samples v0..v9 across the edge (the edge between v4 and v5), QP the quantiser of
// the block holding v5:
//   eq = how many of the nine neighbour pairs differ by at most 2.
//   eq >= 6 (a smooth run): when max - min of v1..v8 is below 2 QP, v1..v8 are replaced by a
//     9-tap low-pass (1 1 2 2 4 2 2 1 1) / 16 of the run, padded at its ends with v0 (v9) when
//     it is within QP of v1 (v8), else with v1 (v8).
//   otherwise: a0 = (2 v3 - 5 v4 + 5 v5 - 2 v6) / 8, and a1, a2 the same on v1..v4 and v5..v8
//     (divisions rounded to nearest, halves away from zero). When |a0| < QP, the edge step
//     d = 5 (a0' - a0) / 8, a0' being a0 with the magnitude of the smallest of |a0|, |a1|, |a2|,
//     is clipped to between 0 and (v4 - v5) / 2, taken from v4 and added to v5.
// Edges are taken in picture order, so an edge reads its outer samples as the edge before it
// left them.
//
// Deringing, per 8 x 8 block of the deblocked picture: threshold (max + min + 1) / 2 and range
// max - min of the block. In the four luma blocks of a macroblock, a block whose range is below
// 32 takes the threshold of the macroblock's block of the largest range when that range is 64 or
// more; when the largest range is below 64 every threshold is 0. A chroma block alone is its own
// group. A sample inside the picture (not on its outer border) whose 3 x 3 neighbourhood lies
// wholly on one side of its block's threshold is replaced by the 3 x 3 low-pass
// (1 2 1 / 2 4 2 / 1 2 1) / 16 of the deblocked picture, kept within QP / 2 of its old value.
//
// The filters run on vectors: 16 samples at a time with AVX2, 8 with the baseline instruction
// set, chosen at run time; both give the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "codec/kit/yuv_to_bgr.h"

namespace deckit {

// Which filters a post-processing level (0..100) switches on: levels 1..25 deblock luma, 26..50
// also chroma, 51..75 also dering luma, 76..100 also chroma.
struct PostFilterSet {
    bool deblockLuma = false;
    bool deblockChroma = false;
    bool deringLuma = false;
    bool deringChroma = false;

    bool any() const { return deblockLuma || deblockChroma || deringLuma || deringChroma; }
};
PostFilterSet postFiltersForLevel(int level);

// The vector builds of the filters.
enum class FilterPath { kBaseline, kAvx2 };
bool filterPathSupported(FilterPath path);

// The quantisers of a picture: one per 16 x 16 macroblock, rows of `stride` entries.
struct QuantiserMap {
    const int* values = nullptr;
    int stride = 0;
};

// One sample plane with room around it: a row above, rows padded to whole vectors with room
// for a vector beyond, and a vector's worth of spare rows below, so that the filters read and
// write whole vectors and neighbours without checks.
class FilterPlane {
public:
    void resize(int width, int height);
    // Copies width x height samples and repeats the last column and row into the padding.
    void fill(const uint8_t* source, int sourceStride);

    uint8_t* row(int y) { return storage_.data() + kMargin + size_t(y + 1) * size_t(stride_); }
    const uint8_t* row(int y) const {
        return storage_.data() + kMargin + size_t(y + 1) * size_t(stride_);
    }
    int stride() const { return stride_; }
    int width() const { return width_; }
    int height() const { return height_; }
    int paddedWidth() const { return paddedWidth_; }
    int paddedHeight() const { return paddedHeight_; }

private:
    static constexpr int kMargin = 32;
    static constexpr int kSpareRows = 16;
    std::vector<uint8_t> storage_;
    int width_ = 0;
    int height_ = 0;
    int paddedWidth_ = 0;   // a multiple of 16: whole vectors of either build, whole tiles
    int paddedHeight_ = 0;  // a multiple of 16, for the transposition's tiles
    int stride_ = 0;
};

// The filters of one decoder: planes kept from picture to picture, so that nothing is
// allocated per picture once the size is known.
class PostFilter {
public:
    // Filters the picture and returns its planes, valid until the next call or the filter's
    // end; `in` itself is only read. Returns `in` when the set is empty.
    PlanarPicture apply(const PlanarPicture& in, int width, int height, QuantiserMap quantisers,
                        PostFilterSet set);
    // The same on one given build of the filters, which must be supported.
    PlanarPicture applyOn(FilterPath path, const PlanarPicture& in, int width, int height,
                          QuantiserMap quantisers, PostFilterSet set);

private:
    struct Component {
        FilterPlane plane;             // deblocked in place
        FilterPlane deringed;          // the deringing's output
        std::vector<uint8_t> blockQp;  // per 8 x 8 block, rows of blocksWide
        int blocksWide = 0;
        int blocksHigh = 0;
    };
    void prepare(Component& c, const uint8_t* source, int sourceStride, int width, int height,
                 QuantiserMap quantisers, int blockPerMacroblock);
    void deblock(FilterPath path, Component& c);
    const uint8_t* dering(FilterPath path, Component& c, bool luma);

    Component luma_;
    Component chroma_[2];
    FilterPlane transposed_;
    std::vector<uint8_t> transposedQp_;
    std::vector<int16_t> laneQp_;  // the deblocking's quantiser per column of an edge
    std::vector<int16_t> laneThreshold_;
    std::vector<int16_t> laneLimit_;
    std::vector<uint8_t> blockMax_;
    std::vector<uint8_t> blockMin_;
    std::vector<uint8_t> blockThreshold_;
    std::vector<uint8_t> blockRange_;
};

}  // namespace deckit
