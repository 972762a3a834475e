#include "platform/window/pixel_store.h"

#include <algorithm>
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
