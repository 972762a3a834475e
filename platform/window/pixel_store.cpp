#include "platform/window/pixel_store.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace nvr {

PixelStore::PixelStore(int width, int height, QImage::Format format, int stride, bool bottomUp)
    : memory_(static_cast<std::size_t>(stride) * static_cast<std::size_t>(height), 0),
      image_(memory_.data(), width, height, stride, format),
      stride_(stride),
      bottomUp_(bottomUp) {}

void PixelStore::beginPainting(QPainter& painter) {
    painter.begin(&image_);
    if (bottomUp_) {
        painter.translate(0, image_.height());
        painter.scale(1, -1);
    }
}

void PixelStore::drawFrom(QPainter& painter, const QRectF& dstRect, const PixelStore& src,
                          const QRect& srcRect) {
    drawFrom(painter, dstRect, src.image_, src.bottomUp_, srcRect);
}

void PixelStore::drawFrom(QPainter& painter, const QRectF& dstRect, const QImage& srcImage,
                          bool srcBottomUp, const QRect& srcRect) {
    if (!srcBottomUp) {
        painter.drawImage(dstRect, srcImage, QRectF(srcRect));
        return;
    }
    // The source rows are stored bottom-up: take the mirrored rows and flip them into place.
    const QRectF raw(srcRect.x(), srcImage.height() - srcRect.y() - srcRect.height(),
                     srcRect.width(), srcRect.height());
    painter.save();
    painter.translate(dstRect.x(), dstRect.y() + dstRect.height());
    painter.scale(1, -1);
    painter.drawImage(QRectF(0, 0, dstRect.width(), dstRect.height()), srcImage, raw);
    painter.restore();
}

namespace {

// Nearest-pixel sampling of `count` destination positions from `first` on, over a destination
// run of `dstLength` starting at `dstStart` that shows `srcLength` source positions from
// `srcStart`: position d samples the source under its centre, and a centre exactly on a boundary
// takes the lower position (the painter's rule for pictures stored top-down).
std::vector<int> nearestSamples(int first, int count, int dstStart, int dstLength, int srcStart,
                                int srcLength) {
    std::vector<int> samples(static_cast<std::size_t>(count));
    const std::int64_t den = 2 * static_cast<std::int64_t>(dstLength);
    for (int i = 0; i < count; ++i) {
        const std::int64_t d = first + i - dstStart;
        samples[static_cast<std::size_t>(i)] =
            srcStart + static_cast<int>(((2 * d + 1) * srcLength - 1) / den);
    }
    return samples;
}

// A run of destination pixels [at, at + length) showing consecutive source columns from `column`.
struct Run {
    std::size_t at;
    std::size_t column;
    std::size_t length;
};

std::vector<Run> consecutiveRuns(const std::vector<int>& columns) {
    std::vector<Run> runs;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (!runs.empty() &&
            static_cast<std::size_t>(columns[i]) == runs.back().column + runs.back().length) {
            ++runs.back().length;
        } else {
            runs.push_back({i, static_cast<std::size_t>(columns[i]), 1});
        }
    }
    return runs;
}

// count 24-bit pixels (blue, green, red) as opaque 32-bit ones, four at a time from three 32-bit
// words; the last pixels are read byte by byte, so that nothing past them is touched.
void opaqueFrom24(const unsigned char* from, std::uint32_t* to, std::size_t count) {
    static_assert(std::endian::native == std::endian::little, "32-bit pixels are 0xAARRGGBB");
    constexpr std::uint32_t kOpaque = 0xFF000000u;
    std::size_t x = 0;
    for (; x + 4 <= count; x += 4, from += 12) {
        std::uint32_t w[3];
        std::memcpy(w, from, 12);
        to[x] = w[0] | kOpaque;
        to[x + 1] = (w[0] >> 24) | (w[1] << 8) | kOpaque;
        to[x + 2] = (w[1] >> 16) | (w[2] << 16) | kOpaque;
        to[x + 3] = (w[2] >> 8) | kOpaque;
    }
    for (; x < count; ++x, from += 3)
        to[x] = kOpaque | std::uint32_t{from[2]} << 16 | std::uint32_t{from[1]} << 8 | from[0];
}

}  // namespace

bool PixelStore::copyFrom(const QRect& dstRect, const QRect& clip, const PixelStore& src,
                          const QRect& srcRect) {
    if (&src == this || image_.depth() != 32) return false;
    // 32-bit pixels are copied as they are; 24-bit ones (blue, green, red in memory, as
    // bitmaps and decoders store them) become opaque 32-bit ones.
    const bool fromRgb24 =
        src.image_.format() == QImage::Format_BGR888 && image_.format() == QImage::Format_RGB32;
    if (src.image_.format() != image_.format() && !fromRgb24) return false;
    if (srcRect.isEmpty() || !QRect(0, 0, src.width(), src.height()).contains(srcRect))
        return false;
    const QRect visible = dstRect & clip & QRect(0, 0, width(), height());
    if (dstRect.isEmpty() || visible.isEmpty()) return true;
    const std::vector<int> columns =
        nearestSamples(visible.left(), visible.width(), dstRect.left(), dstRect.width(),
                       srcRect.left(), srcRect.width());
    const std::vector<int> rows = nearestSamples(visible.top(), visible.height(), dstRect.top(),
                                                 dstRect.height(), srcRect.top(), srcRect.height());
    const std::vector<Run> runs = consecutiveRuns(columns);
    // Where a picture row starts in a store's memory, whichever way its rows are stored.
    const auto rowOffset = [](const PixelStore& store, int row) {
        const int stored = store.bottomUp_ ? store.height() - 1 - row : row;
        return static_cast<std::size_t>(stored) * static_cast<std::size_t>(store.stride_);
    };
    const std::size_t sourceBytes = fromRgb24 ? 3 : 4;
    // Short runs (a stretch to about twice or more) are copied pixel by pixel.
    const bool gather = !fromRgb24 && runs.size() * 4 > columns.size();
    for (std::size_t y = 0; y < rows.size(); ++y) {
        const int row = visible.top() + static_cast<int>(y);
        auto* to = reinterpret_cast<std::uint32_t*>(memory_.data() + rowOffset(*this, row)) +
                   visible.left();
        const unsigned char* from = src.memory_.data() + rowOffset(src, rows[y]);
        // The source is usually a frame another thread has just decoded: ask for its rows a
        // little ahead, so that waiting for them overlaps the copying.
        if (y + 2 < rows.size()) {
            const unsigned char* ahead = src.memory_.data() + rowOffset(src, rows[y + 2]);
            for (std::size_t b = 0; b < static_cast<std::size_t>(src.stride_); b += 64)
                __builtin_prefetch(ahead + b);
        }
        if (gather) {
            for (std::size_t x = 0; x < columns.size(); ++x)
                std::memcpy(to + x, from + 4 * static_cast<std::size_t>(columns[x]), 4);
            continue;
        }
        for (const Run& run : runs) {
            const unsigned char* first = from + sourceBytes * run.column;
            if (fromRgb24)
                opaqueFrom24(first, to + run.at, run.length);
            else
                std::memcpy(to + run.at, first, run.length * 4);
        }
    }
    return true;
}

std::uint32_t PixelStore::pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= image_.width() || y >= image_.height()) return 0;
    const int row = bottomUp_ ? image_.height() - 1 - y : y;
    return image_.pixel(x, row) & 0x00FFFFFF;
}

void PixelStore::resize(int width, int height) {
    width = std::max(width, 1);
    height = std::max(height, 1);
    if (width == image_.width() && height == image_.height()) return;
    const int depthBytes = image_.depth() / 8;
    const int stride = dibStride(width, image_.depth());
    std::vector<unsigned char> memory(static_cast<std::size_t>(stride) * height, 0);
    const int rows = std::min(height, image_.height());
    const int bytes = std::min(width, image_.width()) * depthBytes;
    for (int y = 0; y < rows; ++y) {
        // Keep the top-left of the picture, whichever way the rows are stored.
        const int srcRow = bottomUp_ ? image_.height() - 1 - y : y;
        const int dstRow = bottomUp_ ? height - 1 - y : y;
        std::memcpy(memory.data() + static_cast<std::size_t>(dstRow) * stride,
                    memory_.data() + static_cast<std::size_t>(srcRow) * stride_, bytes);
    }
    const QImage::Format format = image_.format();
    memory_ = std::move(memory);
    stride_ = stride;
    image_ = QImage(memory_.data(), width, height, stride_, format);
}

}  // namespace nvr
