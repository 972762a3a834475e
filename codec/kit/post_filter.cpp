/*
 * Runs the post-processing on a decoded picture. Each plane it needs is copied into a padded
 * FilterPlane of its own, that copy is filtered, and a PlanarPicture comes back whose filtered
 * plane pointers and strides point into those planes. For each component, prepare fills the plane
 * and builds a per-8 x 8-block quantiser table. deblock then filters horizontal edges in place,
 * transposes into transposed_, filters the former vertical edges as horizontal ones and transposes
 * back. dering reads the deblocked plane and writes the component's second plane. All scratch
 * vectors and planes are members kept between pictures, so calls on one PostFilter must not
 * overlap.
 */
#include "codec/kit/post_filter.h"

#include <algorithm>
#include <cstring>

#include "codec/kit/post_filter_kernels.h"
#include "codec/kit/processor_features.h"

namespace deckit {

namespace {

constexpr int kVector = 16;
constexpr int kBlock = 8;

// Rounds up to a multiple of step, assuming positive values: roundUp(100, 16) = 115 / 16 * 16 =
// 112.
int roundUp(int value, int step) { return (value + step - 1) / step * step; }

// Where the AVX2 kernels are not built (off x86), every path falls back to the baseline ones.
const FilterKernels& kernelsFor(FilterPath path) {
#if defined(__x86_64__) || defined(__i386__)
    if (path == FilterPath::kAvx2) return avx2Kernels();
#endif
    (void)path;
    return baselineKernels();
}

// Transposes the padded area of `from` into `to`, whose padded size is the transposed one.
void transpose(const FilterKernels& k, const FilterPlane& from, FilterPlane& to) {
    k.transposePlane(from.row(0), from.stride(), to.row(0), to.stride(), from.paddedWidth(),
                     from.paddedHeight());
}

}  // namespace

// Each filter switches on at a fixed level: level 0 or below gives an empty set, and level 60
// deblocks luma and chroma and derings luma.
PostFilterSet postFiltersForLevel(int level) {
    PostFilterSet set;
    set.deblockLuma = level >= 1;
    set.deblockChroma = level >= 26;
    set.deringLuma = level >= 51;
    set.deringChroma = level >= 76;
    return set;
}

// The baseline build runs everywhere; AVX2 needs the processor to report it.
bool filterPathSupported(FilterPath path) {
    return path == FilterPath::kBaseline || processorFeatures().avx2;
}

void FilterPlane::resize(int width, int height) {
    width_ = width;
    height_ = height;
    // A zero size still gets one vector of padding, so the kernels never see an empty plane.
    paddedWidth_ = roundUp(std::max(width, 1), kVector);
    paddedHeight_ = roundUp(std::max(height, 1), kVector);
    // Room right of the padded width for a vector's neighbour, rows whole vectors apart.
    stride_ = roundUp(paddedWidth_ + kVector, 32);
    // A row above the padded rows, a vector's worth below, and a margin at each end.
    const size_t bytes =
        2 * size_t(kMargin) + size_t(paddedHeight_ + 1 + kSpareRows) * size_t(stride_);
    // Reallocation and zeroing happen only when the byte count changes; a same-sized picture
    // reuses the storage without clearing it. For 176 x 144 the padded size is 176 x 144, the
    // stride roundUp(192, 32) = 192, and the bytes 64 + 161 * 192 = 30976.
    if (storage_.size() != bytes) storage_.assign(bytes, 0);
}

void FilterPlane::fill(const uint8_t* source, int sourceStride) {
    // Columns are filled up to the padded width plus one vector, which the kernels read beyond the
    // padded width, but never past the stride.
    const int filled = std::min(paddedWidth_ + kVector, stride_);
    for (int y = 0; y < height_; ++y) {
        uint8_t* r = row(y);
        std::memcpy(r, source + ptrdiff_t(y) * sourceStride, size_t(width_));
        // This needs width >= 1. The last copied sample is repeated to the right and is read only
        // after the memcpy has put it there.
        std::memset(r + width_, r[width_ - 1], size_t(filled - width_));
    }
    // Rows height..paddedHeight, one past the padded rows, repeat the last picture row. Row -1
    // repeats row 0, so the first rows have upper neighbours.
    for (int y = height_; y <= paddedHeight_; ++y)
        std::memcpy(row(y), row(height_ - 1), size_t(stride_));
    std::memcpy(row(-1), row(0), size_t(stride_));
}

void PostFilter::prepare(Component& c, const uint8_t* source, int sourceStride, int width,
                         int height, QuantiserMap quantisers, int blocksPerMacroblock) {
    c.plane.resize(width, height);
    c.plane.fill(source, sourceStride);
    // Blocks are rounded up, so a width of 175 gives 22 blocks.
    c.blocksWide = (width + kBlock - 1) / kBlock;
    c.blocksHigh = (height + kBlock - 1) / kBlock;
    c.blockQp.resize(size_t(c.blocksWide) * size_t(c.blocksHigh));
    for (int by = 0; by < c.blocksHigh; ++by) {
        // Luma passes 2 blocks per macroblock and chroma passes 1, so luma block (5, 3) reads
        // macroblock (2, 1)'s quantiser. Values are clamped to 0..31 to fit a byte.
        const int* q = quantisers.values + ptrdiff_t(by / blocksPerMacroblock) * quantisers.stride;
        for (int bx = 0; bx < c.blocksWide; ++bx) {
            c.blockQp[size_t(by) * size_t(c.blocksWide) + size_t(bx)] =
                uint8_t(std::clamp(q[bx / blocksPerMacroblock], 0, 31));
        }
    }
}

void PostFilter::deblock(FilterPath path, Component& c) {
    const FilterKernels& k = kernelsFor(path);
    FilterPlane& p = c.plane;
    // Sized for the larger padded side, because the transposed plane's padded width is this
    // plane's padded height.
    laneQp_.resize(size_t(std::max(p.paddedWidth(), p.paddedHeight())));
    // Horizontal edges, then the vertical ones as horizontal edges of the transposed plane.
    k.deblockHorizontalEdges(p.row(0), p.stride(), p.paddedWidth(), p.height(), c.blockQp.data(),
                             c.blocksWide, laneQp_.data());
    // The transposed plane has a swapped size: its rows are this plane's columns.
    transposed_.resize(p.height(), p.width());
    transpose(k, p, transposed_);
    transposedQp_.resize(c.blockQp.size());
    // The block table is transposed too, into rows of blocksHigh, so that each former vertical
    // edge finds its block's quantiser.
    for (int by = 0; by < c.blocksHigh; ++by) {
        for (int bx = 0; bx < c.blocksWide; ++bx) {
            transposedQp_[size_t(bx) * size_t(c.blocksHigh) + size_t(by)] =
                c.blockQp[size_t(by) * size_t(c.blocksWide) + size_t(bx)];
        }
    }
    k.deblockHorizontalEdges(transposed_.row(0), transposed_.stride(), transposed_.paddedWidth(),
                             transposed_.height(), transposedQp_.data(), c.blocksHigh,
                             laneQp_.data());
    // Transposing back overwrites the plane with the result of both passes.
    transpose(k, transposed_, p);
}

const uint8_t* PostFilter::dering(FilterPath path, Component& c, bool luma) {
    const FilterKernels& k = kernelsFor(path);
    const FilterPlane& p = c.plane;
    FilterPlane& out = c.deringed;
    out.resize(p.width(), p.height());
    const int bw = c.blocksWide;
    const int bh = c.blocksHigh;
    const size_t blocks = size_t(bw) * size_t(bh);
    blockThreshold_.resize(blocks);
    blockRange_.resize(blocks);
    blockMax_.resize(size_t(p.paddedWidth() / kBlock));
    blockMin_.resize(size_t(p.paddedWidth() / kBlock));

    // Each block's threshold and range (the padding repeats the picture's last row and column).
    for (int by = 0; by < bh; ++by) {
        // Fills paddedWidth / 8 entries for block row by, of which only the first bw are used. For
        // example, max 200 and min 50 give threshold 125 and range 150.
        k.blockExtremes(p.row(0), p.stride(), p.paddedWidth(), by * kBlock, blockMax_.data(),
                        blockMin_.data());
        for (int bx = 0; bx < bw; ++bx) {
            const int high = blockMax_[size_t(bx)];
            const int low = blockMin_[size_t(bx)];
            blockThreshold_[size_t(by * bw + bx)] = uint8_t((high + low + 1) / 2);
            blockRange_[size_t(by * bw + bx)] = uint8_t(high - low);
        }
    }
    // Thresholds shared in a group: a luma macroblock's four blocks, or a chroma block alone.
    const int group = luma ? 2 : 1;
    for (int gy = 0; gy < bh; gy += group) {
        for (int gx = 0; gx < bw; gx += group) {
            int widest = gy * bw + gx;
            for (int y = gy; y < std::min(gy + group, bh); ++y) {
                for (int x = gx; x < std::min(gx + group, bw); ++x) {
                    // The strict comparison keeps the first block on ties, so the shared threshold
                    // comes from the earliest block of the largest range.
                    if (blockRange_[size_t(y * bw + x)] > blockRange_[size_t(widest)])
                        widest = y * bw + x;
                }
            }
            const int maxRange = blockRange_[size_t(widest)];
            const uint8_t shared = blockThreshold_[size_t(widest)];
            for (int y = gy; y < std::min(gy + group, bh); ++y) {
                for (int x = gx; x < std::min(gx + group, bw); ++x) {
                    const size_t i = size_t(y * bw + x);
                    // A threshold of 0 puts every sample at or above it, so deringRows smooths
                    // every sample of such a group, still within QP / 2.
                    if (maxRange < 64)
                        blockThreshold_[i] = 0;
                    else if (blockRange_[i] < 32)
                        blockThreshold_[i] = shared;
                }
            }
        }
    }

    const int width = p.width();
    const int height = p.height();
    // Lanes past the last block keep a threshold and limit of 0.
    laneThreshold_.assign(size_t(p.paddedWidth()), 0);
    laneLimit_.assign(size_t(p.paddedWidth()), 0);
    for (int by = 0; by < bh; ++by) {
        for (int bx = 0; bx < bw; ++bx) {
            const size_t i = size_t(by * bw + bx);
            std::fill_n(laneThreshold_.begin() + bx * kBlock, kBlock, blockThreshold_[i]);
            std::fill_n(laneLimit_.begin() + bx * kBlock, kBlock, int16_t(c.blockQp[i] / 2));
        }
        // Row 0 and the last row are skipped because a sample needs rows above and below; with
        // height 144, block row 17 covers rows 136..142. With height <= 2 nothing is filtered.
        const int y0 = std::max(1, by * kBlock);
        const int y1 = std::min(height - 1, by * kBlock + kBlock);
        if (y0 < y1) {
            k.deringRows(p.row(0), out.row(0), p.stride(), p.paddedWidth(), y0, y1,
                         laneThreshold_.data(), laneLimit_.data());
        }
    }
    // The picture's outer border is kept as it is.
    std::memcpy(out.row(0), p.row(0), size_t(width));
    std::memcpy(out.row(height - 1), p.row(height - 1), size_t(width));
    for (int y = 1; y < height - 1; ++y) {
        out.row(y)[0] = p.row(y)[0];
        out.row(y)[width - 1] = p.row(y)[width - 1];
    }
    return out.row(0);
}

PlanarPicture PostFilter::apply(const PlanarPicture& in, int width, int height,
                                QuantiserMap quantisers, PostFilterSet set) {
    return applyOn(processorFeatures().avx2 ? FilterPath::kAvx2 : FilterPath::kBaseline, in, width,
                   height, quantisers, set);
}

PlanarPicture PostFilter::applyOn(FilterPath path, const PlanarPicture& in, int width, int height,
                                  QuantiserMap quantisers, PostFilterSet set) {
    // With no filter, no quantisers or an empty picture, `in` is returned as it is, its pointers
    // unchanged.
    if (!set.any() || quantisers.values == nullptr || width < 1 || height < 1) return in;
    // Planes that are not filtered keep in's pointers and stride.
    PlanarPicture result = in;
    if (set.deblockLuma || set.deringLuma) {
        prepare(luma_, in.y, in.yStride, width, height, quantisers, 2);
        if (set.deblockLuma) deblock(path, luma_);
        result.y = set.deringLuma ? dering(path, luma_, true) : luma_.plane.row(0);
        // The deringed plane was resized to the same size as the deblocked one, so both share this
        // stride.
        result.yStride = luma_.plane.stride();
    }
    if (set.deblockChroma || set.deringChroma) {
        // Chroma is half size rounded up: 175 x 144 gives 88 x 72.
        const int cw = (width + 1) / 2;
        const int ch = (height + 1) / 2;
        const uint8_t* sources[2] = {in.u, in.v};
        const uint8_t* filtered[2] = {};
        for (int i = 0; i < 2; ++i) {
            Component& c = chroma_[i];
            prepare(c, sources[i], in.uvStride, cw, ch, quantisers, 1);
            if (set.deblockChroma) deblock(path, c);
            filtered[i] = set.deringChroma ? dering(path, c, false) : c.plane.row(0);
        }
        result.u = filtered[0];
        result.v = filtered[1];
        // Both chroma planes have the same size and hence the same stride.
        result.uvStride = chroma_[0].plane.stride();
    }
    return result;
}

}  // namespace deckit
