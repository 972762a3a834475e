// The row-by-row copy between stores gives the pixels of nearest-pixel sampling, clipped, and the
// very pixels the painter draws (unsmoothed, Source mode) across flips, stretches, shrinks and
// clipping; only where a stretch of rows stored bottom-up meets an exact tie may the painter pick
// the other row.
#include "platform/window/pixel_store.h"

#include <gtest/gtest.h>

#include <QPainter>
#include <cstring>
#include <random>
#include <string>

namespace nvr {
namespace {

struct CopyCase {
    std::string name;
    QImage::Format sourceFormat;
    QSize source;
    bool sourceBottomUp;
    QSize target;
    bool targetBottomUp;
    QRect dst;
    QRect clip;
    QRect src;
};

void PrintTo(const CopyCase& c, std::ostream* os) { *os << c.name; }

// Every byte random, the unused alpha byte included: a copy must not change any of them.
void fillRandom(PixelStore& store, unsigned seed) {
    std::mt19937 random(seed);
    for (int i = 0; i < store.stride() * store.height(); ++i)
        store.bits()[i] = static_cast<unsigned char>(random());
}

// What nearest-pixel sampling shows at top-down (x, y) of the target: the source pixel under the
// pixel's centre (an exact tie takes the upper or left one), or the old pixel outside the copy.
std::uint32_t expectedPixel(const CopyCase& c, PixelStore& source, PixelStore& before, int x,
                            int y) {
    const QRect visible = c.dst & c.clip & QRect(QPoint(0, 0), c.target);
    const auto stored = [](PixelStore& store, int px, int py) {
        const int row = store.bottomUp() ? store.height() - 1 - py : py;
        const unsigned char* p = store.bits() + static_cast<std::size_t>(row) * store.stride() +
                                 px * (store.bitsPerPixel() / 8);
        if (store.bitsPerPixel() == 24)
            return 0xFF000000u | std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0];
        std::uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
    };
    if (!visible.contains(x, y)) return stored(before, x, y);
    const auto sample = [](int d, int dstLength, int srcLength) {
        const double centre = (d + 0.5) * srcLength / dstLength;
        const int below = static_cast<int>(centre);
        return centre == below ? below - 1 : below;
    };
    return stored(source, c.src.x() + sample(x - c.dst.x(), c.dst.width(), c.src.width()),
                  c.src.y() + sample(y - c.dst.y(), c.dst.height(), c.src.height()));
}

std::vector<std::uint32_t> rawPixels(PixelStore& store) {
    std::vector<std::uint32_t> out(static_cast<std::size_t>(store.width() * store.height()));
    for (int y = 0; y < store.height(); ++y)
        std::memcpy(out.data() + static_cast<std::size_t>(y) * store.width(),
                    store.bits() + static_cast<std::size_t>(y) * store.stride(),
                    static_cast<std::size_t>(store.width()) * 4);
    return out;
}

class PixelStoreCopy : public ::testing::TestWithParam<CopyCase> {};

TEST_P(PixelStoreCopy, GivesThePaintersPixels) {
    const CopyCase& c = GetParam();
    const auto make = [](QSize size, bool bottomUp, QImage::Format format) {
        const int bits = format == QImage::Format_BGR888 ? 24 : 32;
        return std::make_unique<PixelStore>(size.width(), size.height(), format,
                                            dibStride(size.width(), bits), bottomUp);
    };
    auto source = make(c.source, c.sourceBottomUp, c.sourceFormat);
    fillRandom(*source, 1);
    auto painted = make(c.target, c.targetBottomUp, QImage::Format_RGB32);
    auto copied = make(c.target, c.targetBottomUp, QImage::Format_RGB32);
    auto before = make(c.target, c.targetBottomUp, QImage::Format_RGB32);
    fillRandom(*painted, 2);
    fillRandom(*copied, 2);
    fillRandom(*before, 2);

    QPainter painter;
    painted->beginPainting(painter);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.setClipRect(c.clip);
    PixelStore::drawFrom(painter, QRectF(c.dst), *source, c.src);
    painter.end();
    ASSERT_TRUE(copied->copyFrom(c.dst, c.clip, *source, c.src));

    for (int y = 0; y < c.target.height(); ++y) {
        for (int x = 0; x < c.target.width(); ++x) {
            const int row = c.targetBottomUp ? c.target.height() - 1 - y : y;
            std::uint32_t got;
            std::memcpy(
                &got, copied->bits() + static_cast<std::size_t>(row) * copied->stride() + x * 4, 4);
            ASSERT_EQ(got, expectedPixel(c, *source, *before, x, y)) << "pixel " << x << "," << y;
        }
    }
    const bool stretched = c.dst.size() != c.src.size();
    if (c.sourceBottomUp && stretched) return;
    const auto want = rawPixels(*painted);
    const auto got = rawPixels(*copied);
    for (std::size_t i = 0; i < want.size(); ++i) {
        ASSERT_EQ(got[i], want[i]) << "painted differently: stored pixel " << i % c.target.width()
                                   << "," << i / c.target.width();
    }
}

// One case to a line.
// clang-format off
const CopyCase kCases[] = {
    // A frame from a bottom-up bitmap onto a top-down surface, and the other ways round.
    {"FrameFlippedOneToOne", QImage::Format_RGB32, {352, 240}, true, {352, 240}, false, {0, 0, 352, 240}, {0, 0, 352, 240}, {0, 0, 352, 240}},
    {"TopDownOntoBottomUp", QImage::Format_RGB32, {40, 30}, false, {40, 30}, true, {0, 0, 40, 30}, {0, 0, 40, 30}, {0, 0, 40, 30}},
    {"BothBottomUp", QImage::Format_RGB32, {40, 30}, true, {40, 30}, true, {0, 0, 40, 30}, {0, 0, 40, 30}, {0, 0, 40, 30}},
    // The surface onto a window one pixel larger each way, and the window's edge clipping it.
    {"StretchOnePixelLarger", QImage::Format_RGB32, {352, 240}, false, {353, 241}, false, {0, 0, 353, 241}, {0, 0, 353, 241}, {0, 0, 352, 240}},
    {"StretchClippedByTheWindow", QImage::Format_RGB32, {352, 240}, false, {352, 240}, false, {0, 0, 353, 241}, {0, 0, 352, 240}, {0, 0, 352, 240}},
    {"DoubleSize", QImage::Format_RGB32, {16, 12}, true, {32, 24}, false, {0, 0, 32, 24}, {0, 0, 32, 24}, {0, 0, 16, 12}},
    {"ShrinkOddSizes", QImage::Format_RGB32, {100, 37}, false, {37, 100}, false, {0, 0, 37, 13}, {0, 0, 37, 100}, {0, 0, 100, 37}},
    // Parts of both, placed off the origin, and a target partly outside the store.
    {"SubRectangles", QImage::Format_RGB32, {64, 48}, true, {80, 60}, false, {10, 7, 21, 17}, {0, 0, 80, 60}, {5, 9, 30, 20}},
    {"PartlyOutside", QImage::Format_RGB32, {20, 20}, false, {30, 30}, false, {-5, 22, 20, 20}, {0, 0, 30, 30}, {0, 0, 20, 20}},
    {"ClipInside", QImage::Format_RGB32, {20, 20}, true, {30, 30}, false, {0, 0, 30, 30}, {4, 6, 9, 11}, {0, 0, 20, 20}},
    // Decoded frames are 24-bit bottom-up bitmaps: onto a surface, as is and stretched.
    {"Frame24OneToOne", QImage::Format_BGR888, {352, 240}, true, {352, 240}, false, {0, 0, 352, 240}, {0, 0, 352, 240}, {0, 0, 352, 240}},
    {"Frame24Stretched", QImage::Format_BGR888, {30, 20}, true, {61, 41}, false, {0, 0, 61, 41}, {0, 0, 61, 41}, {0, 0, 30, 20}},
    {"Frame24OddWidthClipped", QImage::Format_BGR888, {13, 9}, false, {20, 20}, false, {3, 2, 13, 9}, {5, 0, 20, 8}, {0, 0, 13, 9}},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Cases, PixelStoreCopy, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return info.param.name; });

TEST(PixelStore, CopyLeavesWhatItCannotDoExactlyToThePainter) {
    PixelStore rgb(8, 8, QImage::Format_RGB32, 32, false);
    PixelStore other(8, 8, QImage::Format_BGR888, 24, false);
    const QRect all(0, 0, 8, 8);
    EXPECT_FALSE(other.copyFrom(all, all, rgb, all));  // into 24 bits
    EXPECT_FALSE(rgb.copyFrom(all, all, rgb, all));    // one store both ways
    PixelStore small(4, 4, QImage::Format_RGB32, 16, false);
    EXPECT_FALSE(rgb.copyFrom(all, all, small, QRect(0, 0, 5, 4)));  // source out of range
    EXPECT_TRUE(rgb.copyFrom(QRect(20, 20, 4, 4), all, small, QRect(0, 0, 4, 4)));  // nothing shows
}

}  // namespace
}  // namespace nvr
