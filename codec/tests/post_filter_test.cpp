// The decoder kit's post-processing filters against a plain, sample-by-sample statement of the
// same rules, on pictures made to hit every branch: smooth runs, steps, ringing around edges,
// flat blocks beside busy ones, sizes that are not whole blocks, and every quantiser.

#include "codec/kit/post_filter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace {

// A row-major plane of int samples with no padding between rows; at(x, y) reads index y*width + x,
// computed in size_t.
struct Plane {
    int width = 0;
    int height = 0;
    std::vector<int> samples;
    int& at(int x, int y) { return samples[size_t(y) * size_t(width) + size_t(x)]; }
    int at(int x, int y) const { return samples[size_t(y) * size_t(width) + size_t(x)]; }
};

// ---- the rules, one sample at a time ----

int divideBy8Rounded(int x) { return x >= 0 ? (x + 4) / 8 : -((-x + 4) / 8); }

// v[0..9] across one edge; changes v[1..8].
void filterRun(int* v, int qp) {
    // Counts the 9 neighbouring pairs of v[0..9] that differ by at most 2. Six or more sends the
    // run to the smoothing branch; fewer sends it to the edge branch, which changes only v[4] and
    // v[5].
    int even = 0;
    for (int i = 0; i < 9; ++i) even += std::abs(v[i] - v[i + 1]) <= 2;
    if (even >= 6) {
        const int high = *std::max_element(v + 1, v + 9);
        const int low = *std::min_element(v + 1, v + 9);
        // The run is left as it is when v[1..8] spans 2*qp or more; with qp 4, spreads up to 7 are
        // smoothed.
        if (high - low >= 2 * qp) return;
        // Taps reaching past v[1] or v[8] use the outer sample v[0] or v[9] only when it lies
        // within qp of the end sample; otherwise the end sample repeats.
        const int first = std::abs(v[1] - v[0]) < qp ? v[0] : v[1];
        const int last = std::abs(v[8] - v[9]) < qp ? v[9] : v[8];
        auto at = [&](int m) { return m < 1 ? first : (m > 8 ? last : v[m]); };
        // The taps sum to 16, so +8 then >>4 rounds the weighted mean to nearest; a run of all
        // 100s gives (8 + 1600) >> 4 = 100.
        static const int taps[9] = {1, 1, 2, 2, 4, 2, 2, 1, 1};
        int out[9];
        for (int n = 1; n <= 8; ++n) {
            int sum = 8;
            for (int k = -4; k <= 4; ++k) sum += taps[k + 4] * at(n + k);
            out[n] = sum >> 4;
        }
        std::copy(out + 1, out + 9, v + 1);
        return;
    }
    // a0 measures the step between v[4] and v[5] with the 2,-5,5,-2 pattern, and a1 and a2 measure
    // the same on each side. With v[3..6] = 10,10,20,20, a0 = divideBy8Rounded(30) = 4.
    const int a0 = divideBy8Rounded(2 * v[3] - 5 * v[4] + 5 * v[5] - 2 * v[6]);
    const int a1 = divideBy8Rounded(2 * v[1] - 5 * v[2] + 5 * v[3] - 2 * v[4]);
    const int a2 = divideBy8Rounded(2 * v[5] - 5 * v[6] + 5 * v[7] - 2 * v[8]);
    // A step of qp or more across the edge is kept.
    if (std::abs(a0) >= qp) return;
    const int smallest = std::min({std::abs(a0), std::abs(a1), std::abs(a2)});
    // kept is the smallest of the three magnitudes with a0's sign, so 5*(kept - a0)/8 pulls the
    // edge measure toward its sides.
    const int kept = a0 < 0 ? -smallest : smallest;
    // half is truncated toward zero, and step is clamped between 0 and half so the two samples
    // move toward each other without crossing. With a0 = 4 and kept = 0, divideBy8Rounded(-20) =
    // -3; with v[4] = 10 and v[5] = 20, half is -5, so the samples become 13 and 17.
    const int half = (v[4] - v[5]) / 2;
    const int step =
        std::clamp(divideBy8Rounded(5 * (kept - a0)), std::min(0, half), std::max(0, half));
    v[4] -= step;
    v[5] += step;
}

// Horizontal edges are filtered first over every column; vertical edges are then filtered over
// every row, reading the first pass's output. Each run reads the 10 samples from edge-5 to edge+4
// and writes back the middle 8.
void deblock(Plane& p, const std::vector<int>& blockQp, int blocksWide) {
    int v[10];
    // edge+4 must lie inside the plane. A height of 29 filters the edges at 8, 16 and 24, while a
    // height of 24 filters only 8 and 16.
    for (int y0 = 8; y0 + 4 < p.height; y0 += 8) {
        for (int x = 0; x < p.width; ++x) {
            for (int i = 0; i < 10; ++i) v[i] = p.at(x, y0 - 5 + i);
            // The quantiser is that of the block just below the edge in column x/8; the vertical
            // pass takes the block just right of the edge in row y/8.
            filterRun(v, blockQp[size_t((y0 / 8) * blocksWide + x / 8)]);
            for (int i = 1; i <= 8; ++i) p.at(x, y0 - 5 + i) = v[i];
        }
    }
    for (int x0 = 8; x0 + 4 < p.width; x0 += 8) {
        for (int y = 0; y < p.height; ++y) {
            for (int i = 0; i < 10; ++i) v[i] = p.at(x0 - 5 + i, y);
            filterRun(v, blockQp[size_t((y / 8) * blocksWide + x0 / 8)]);
            for (int i = 1; i <= 8; ++i) p.at(x0 - 5 + i, y) = v[i];
        }
    }
}

// Works in three stages. First it finds each 8x8 block's threshold and range. Next each block
// takes the widest block of its group: 2x2 blocks for luma, one block for chroma. Last it applies
// a 3x3 smoothing pass to every interior sample.
Plane dering(const Plane& p, const std::vector<int>& blockQp, int blocksWide, bool luma) {
    const int blocksHigh = (p.height + 7) / 8;
    std::vector<int> threshold(blockQp.size()), range(blockQp.size());
    for (int by = 0; by < blocksHigh; ++by) {
        for (int bx = 0; bx < blocksWide; ++bx) {
            // These starting values assume samples in 0..255.
            int high = 0, low = 255;
            for (int y = by * 8; y < by * 8 + 8; ++y) {
                for (int x = bx * 8; x < bx * 8 + 8; ++x) {
                    // A block past the picture's edge repeats its last row and column.
                    const int s = p.at(std::min(x, p.width - 1), std::min(y, p.height - 1));
                    high = std::max(high, s);
                    low = std::min(low, s);
                }
            }
            // The threshold is the midpoint rounded up; high 200 and low 51 give a threshold of
            // 126 and a range of 149.
            threshold[size_t(by * blocksWide + bx)] = (high + low + 1) / 2;
            range[size_t(by * blocksWide + bx)] = high - low;
        }
    }
    const int group = luma ? 2 : 1;
    std::vector<int> used = threshold;
    for (int by = 0; by < blocksHigh; ++by) {
        for (int bx = 0; bx < blocksWide; ++bx) {
            // gy and gx round down to the group's first block, and the min bounds clip groups cut
            // by the bottom or right edge.
            const int gy = by / group * group, gx = bx / group * group;
            int widest = gy * blocksWide + gx;
            for (int y = gy; y < std::min(gy + group, blocksHigh); ++y)
                for (int x = gx; x < std::min(gx + group, blocksWide); ++x)
                    if (range[size_t(y * blocksWide + x)] > range[size_t(widest)])
                        widest = y * blocksWide + x;
            const size_t i = size_t(by * blocksWide + bx);
            // When the widest range in the group is below 64, the threshold becomes 0, so every
            // sample counts as above it and the whole block is smoothed. Otherwise a block whose
            // range is below 32 borrows the widest block's threshold.
            if (range[size_t(widest)] < 64)
                used[i] = 0;
            else if (range[i] < 32)
                used[i] = threshold[size_t(widest)];
        }
    }
    Plane out = p;
    // Only interior samples are filtered: the outer rows and columns keep their values. Every read
    // comes from p, so neighbours are always unfiltered.
    for (int y = 1; y + 1 < p.height; ++y) {
        for (int x = 1; x + 1 < p.width; ++x) {
            const size_t block = size_t((y / 8) * blocksWide + x / 8);
            int above = 0, sum = 8;
            static const int taps[3][3] = {{1, 2, 1}, {2, 4, 2}, {1, 2, 1}};
            for (int j = -1; j <= 1; ++j) {
                for (int i = -1; i <= 1; ++i) {
                    above += p.at(x + i, y + j) >= used[block];
                    sum += taps[j + 1][i + 1] * p.at(x + i, y + j);
                }
            }
            // A sample is smoothed only when all 9 samples of its neighbourhood lie on one side of
            // the threshold.
            if (above != 0 && above != 9) continue;
            const int limit = blockQp[block] / 2;
            // The change is limited to qp/2 either way. A result of 110 on a sample of 100 with qp
            // 5 gives 102, and qp 1 allows no change.
            out.at(x, y) = std::clamp(sum >> 4, p.at(x, y) - limit, p.at(x, y) + limit);
        }
    }
    return out;
}

// Gives each 8x8 block its macroblock's quantiser. perMacroblock is 2 for luma and 1 for the
// half-size chroma planes, so luma block (bx 3, by 5) reads map row 2, column 1. mbStride may
// exceed the macroblock width.
std::vector<int> blockQuantisers(const std::vector<int>& mb, int mbStride, int blocksWide,
                                 int blocksHigh, int perMacroblock) {
    std::vector<int> q(size_t(blocksWide * blocksHigh));
    for (int by = 0; by < blocksHigh; ++by)
        for (int bx = 0; bx < blocksWide; ++bx)
            q[size_t(by * blocksWide + bx)] =
                mb[size_t(by / perMacroblock * mbStride + bx / perMacroblock)];
    return q;
}

// Takes the plane by value and applies deblocking before deringing, as the filter set orders them.
Plane filtered(Plane p, const std::vector<int>& mb, int mbStride, bool luma, bool deblockOn,
               bool deringOn) {
    const int per = luma ? 2 : 1;
    // Block counts round up, so a width of 37 gives 5 blocks and partial blocks still get a
    // quantiser.
    const int bw = (p.width + 7) / 8, bh = (p.height + 7) / 8;
    const std::vector<int> q = blockQuantisers(mb, mbStride, bw, bh, per);
    if (deblockOn) deblock(p, q, bw);
    if (deringOn) p = dering(p, q, bw, luma);
    return p;
}

// ---- pictures ----

// Blocks of a flat level with a little or a lot of noise, some with a sharp step through them
// (ringing material), some gradients.
Plane makePlane(int width, int height, std::mt19937& random) {
    // Draws base, other, kind and amplitude once per 8x8 block. Only kinds 1 to 3 change the
    // shape, so kinds 0, 4 and 5 are flat. Blocks cut by the edge are filled only inside the
    // plane, and every sample is clamped to 0..255.
    Plane p{width, height, std::vector<int>(size_t(width * height))};
    std::uniform_int_distribution<int> level(0, 255), kind(0, 5), noise(0, 2);
    for (int by = 0; by < (height + 7) / 8; ++by) {
        for (int bx = 0; bx < (width + 7) / 8; ++bx) {
            const int base = level(random), other = level(random), k = kind(random);
            const int amplitude = std::array<int, 3>{0, 2, 25}[size_t(noise(random))];
            for (int y = by * 8; y < std::min(height, by * 8 + 8); ++y) {
                for (int x = bx * 8; x < std::min(width, bx * 8 + 8); ++x) {
                    int s = base;
                    if (k == 1 && x - bx * 8 > 3) s = other;                   // vertical step
                    if (k == 2 && (x - bx * 8) + (y - by * 8) > 7) s = other;  // diagonal step
                    if (k == 3) s = base + (x - bx * 8) * 3;                   // gradient
                    if (amplitude > 0)
                        s += std::uniform_int_distribution<int>(-amplitude, amplitude)(random);
                    p.at(x, y) = std::clamp(s, 0, 255);
                }
            }
        }
    }
    return p;
}

// Narrows each sample to a byte, so comparing byte vectors compares samples exactly while they
// stay in 0..255.
std::vector<uint8_t> bytesOf(const Plane& p) {
    return std::vector<uint8_t>(p.samples.begin(), p.samples.end());
}

// Reads width bytes from each stride-long row, skipping any padding between rows.
Plane planeOf(const uint8_t* data, int stride, int width, int height) {
    Plane p{width, height, std::vector<int>(size_t(width * height))};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) p.at(x, y) = data[size_t(y) * size_t(stride) + size_t(x)];
    return p;
}

struct Case {
    std::string name;
    int width;
    int height;
    int level;
    int quantiser;  // 0: each macroblock its own, 1..31
};

// Lets gtest print a case by its name in failure messages.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class PostFilterRules : public ::testing::TestWithParam<Case> {};

TEST_P(PostFilterRules, EveryBuildGivesTheRulesSamples) {
    const Case& c = GetParam();
    // The seed comes from the case's numbers, so each case's pictures and map repeat from run to
    // run.
    std::mt19937 random(uint32_t(c.width * 131 + c.height * 7 + c.level + c.quantiser));
    // Chroma sizes round up; 37x29 gives 19x15.
    const int cw = (c.width + 1) / 2, ch = (c.height + 1) / 2;
    const Plane y = makePlane(c.width, c.height, random);
    const Plane u = makePlane(cw, ch, random);
    const Plane v = makePlane(cw, ch, random);
    const int mbWide = (c.width + 15) / 16, mbHigh = (c.height + 15) / 16;
    const int mbStride = mbWide + 3;  // rows of the map may be longer than the picture's
    std::vector<int> mb(size_t(mbStride * mbHigh));
    std::uniform_int_distribution<int> anyQp(1, 31);
    // With quantiser 0, each macroblock draws 1..31 from the same generator, after the planes'
    // draws.
    for (int& q : mb) q = c.quantiser != 0 ? c.quantiser : anyQp(random);

    // One filter set drives both the reference and the filter under test.
    const deckit::PostFilterSet set = deckit::postFiltersForLevel(c.level);
    const Plane wantY = filtered(y, mb, mbStride, true, set.deblockLuma, set.deringLuma);
    const Plane wantU = filtered(u, mb, mbStride, false, set.deblockChroma, set.deringChroma);
    const Plane wantV = filtered(v, mb, mbStride, false, set.deblockChroma, set.deringChroma);

    // The source planes with strides wider than their rows, as the codec lends them.
    const std::vector<uint8_t> yBytes = bytesOf(y), uBytes = bytesOf(u), vBytes = bytesOf(v);
    // Copies each row into a stride-wide row and fills the gap with 0xEE.
    auto widen = [](const std::vector<uint8_t>& b, int w, int h, int stride) {
        std::vector<uint8_t> out(size_t(stride * h), 0xEE);
        for (int r = 0; r < h; ++r) std::copy_n(b.data() + r * w, w, out.data() + r * stride);
        return out;
    };
    const int yStride = c.width + 48, uvStride = cw + 24;
    const std::vector<uint8_t> ySrc = widen(yBytes, c.width, c.height, yStride);
    const std::vector<uint8_t> uSrc = widen(uBytes, cw, ch, uvStride);
    const std::vector<uint8_t> vSrc = widen(vBytes, cw, ch, uvStride);
    const deckit::PlanarPicture in{ySrc.data(), uSrc.data(), vSrc.data(), yStride, uvStride};

    // A path the machine does not support is skipped.
    for (deckit::FilterPath path : {deckit::FilterPath::kBaseline, deckit::FilterPath::kAvx2}) {
        if (!deckit::filterPathSupported(path)) continue;
        SCOPED_TRACE(path == deckit::FilterPath::kAvx2 ? "AVX2" : "baseline");
        deckit::PostFilter filter;
        // Twice: the second run reuses the filter's planes.
        for (int run = 0; run < 2; ++run) {
            // The result's planes are read back through their own strides before they are
            // compared.
            const deckit::PlanarPicture out =
                filter.applyOn(path, in, c.width, c.height, {mb.data(), mbStride}, set);
            EXPECT_EQ(bytesOf(planeOf(out.y, out.yStride, c.width, c.height)), bytesOf(wantY));
            EXPECT_EQ(bytesOf(planeOf(out.u, out.uvStride, cw, ch)), bytesOf(wantU));
            EXPECT_EQ(bytesOf(planeOf(out.v, out.uvStride, cw, ch)), bytesOf(wantV));
        }
        // The lent planes are only read.
        EXPECT_EQ(ySrc, widen(yBytes, c.width, c.height, yStride));
        EXPECT_EQ(uSrc, widen(uBytes, cw, ch, uvStride));
    }
}

// Sizes include ones smaller than a block and ones that are not multiples of 8 or 16. The lambda
// at the end turns each case's name into its test name.
INSTANTIATE_TEST_SUITE_P(Pictures, PostFilterRules,
                         ::testing::Values(Case{"Cif_Level90_MixedQuantisers", 352, 288, 90, 0},
                                           Case{"Qvga_Level100_Quantiser31", 320, 240, 100, 31},
                                           Case{"Qvga_Level90_Quantiser2", 320, 240, 90, 2},
                                           Case{"Odd_37x29_Level90", 37, 29, 90, 0},
                                           Case{"NotWholeVectors_40x24_Level90", 40, 24, 90, 0},
                                           Case{"OneMacroblock_16x16_Level90", 16, 16, 90, 0},
                                           Case{"Tiny_3x2_Level90", 3, 2, 90, 0},
                                           Case{"LumaDeblockOnly_Level10", 64, 48, 10, 0},
                                           Case{"DeblockBoth_Level40", 64, 48, 40, 0},
                                           Case{"LumaDering_Level60", 64, 48, 60, 0},
                                           Case{"Level80", 96, 64, 80, 5}),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return info.param.name;
                         });

// Checks the level on each side of every boundary: luma deblocking starts at 1, chroma deblocking
// at 26, luma deringing at 51 and chroma deringing at 76; level 0 switches every filter off.
TEST(PostFilter, LevelsSwitchFiltersOnInTurn) {
    struct Row {
        int level;
        bool deblockLuma, deblockChroma, deringLuma, deringChroma;
    } rows[] = {{0, false, false, false, false}, {1, true, false, false, false},
                {25, true, false, false, false}, {26, true, true, false, false},
                {50, true, true, false, false},  {51, true, true, true, false},
                {75, true, true, true, false},   {76, true, true, true, true},
                {100, true, true, true, true}};
    for (const Row& r : rows) {
        const deckit::PostFilterSet s = deckit::postFiltersForLevel(r.level);
        EXPECT_EQ(s.deblockLuma, r.deblockLuma) << r.level;
        EXPECT_EQ(s.deblockChroma, r.deblockChroma) << r.level;
        EXPECT_EQ(s.deringLuma, r.deringLuma) << r.level;
        EXPECT_EQ(s.deringChroma, r.deringChroma) << r.level;
    }
}

// Both with level 0 and with an empty quantiser map, the returned luma pointer must be the lent
// one, compared as a pointer.
TEST(PostFilter, NoFilterOrNoQuantisersLeavesThePictureAsLent) {
    std::vector<uint8_t> plane(64 * 64, 100);
    const deckit::PlanarPicture in{plane.data(), plane.data(), plane.data(), 64, 64};
    deckit::PostFilter filter;
    // Zero quantisers, used only with the level that switches every filter off.
    int qp[16] = {};
    const auto none = filter.apply(in, 64, 64, {qp, 4}, deckit::postFiltersForLevel(0));
    EXPECT_EQ(none.y, in.y);
    const auto noMap = filter.apply(in, 64, 64, {}, deckit::postFiltersForLevel(90));
    EXPECT_EQ(noMap.y, in.y);
}

}  // namespace
