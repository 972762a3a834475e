// The pixels behind a bitmap, a window's back buffer or a surface: a QImage over memory in the
// order the owner sees it. A bottom-up store keeps its rows bottom-up in memory (row 0 of the
// QImage is the bottom row of the picture), as device-independent bitmaps and decoders have
// them; drawing flips coordinates so that callers always address pixels top-down.
//
// Contract: the store's mutex guards its pixels; hold it while reading or writing image().
// A drawing call never waits for another thread while holding it. changed() is called after a
// drawing call while the mutex is still held; it must not block (a window posts a repaint).
#pragma once

#include <QImage>
#include <QPainter>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace nvr {

class PixelStore {
public:
    // A store over its own zeroed memory of height rows of stride bytes.
    PixelStore(int width, int height, QImage::Format format, int stride, bool bottomUp);
    PixelStore(const PixelStore&) = delete;
    PixelStore& operator=(const PixelStore&) = delete;

    std::recursive_mutex& mutex() { return mutex_; }
    QImage& image() { return image_; }
    const QImage& image() const { return image_; }
    bool bottomUp() const { return bottomUp_; }
    int width() const { return image_.width(); }
    int height() const { return image_.height(); }
    int stride() const { return stride_; }
    int bitsPerPixel() const { return image_.depth(); }
    // Start of the pixel memory (the bottom row for a bottom-up store).
    unsigned char* bits() { return memory_.data(); }

    // A painter whose coordinates are top-down picture coordinates.
    void beginPainting(QPainter& painter);
    // Draws src (rectangle srcRect in its top-down coordinates) into dstRect of painter.
    static void drawFrom(QPainter& painter, const QRectF& dstRect, const PixelStore& src,
                         const QRect& srcRect);
    static void drawFrom(QPainter& painter, const QRectF& dstRect, const QImage& srcImage,
                         bool srcBottomUp, const QRect& srcRect);
    // Copies srcRect of src into dstRect of this store with nearest-pixel sampling (a pixel centre
    // exactly between two source pixels takes the upper or left one), clipped to clip and to this
    // store, top-down picture coordinates throughout. These are the painter's pixels, unsmoothed in
    // Source mode (it may break such exact ties the other way when stretching rows stored
    // bottom-up), but copied row by row: a flipped or stretched picture otherwise takes the
    // painter's general path, several times slower and spread over its thread pool. Only into a
    // 32-bit store from another store of its format or from a 24-bit one into RGB32, and from a
    // source rectangle inside src; returns false when it does not apply (the caller paints then).
    bool copyFrom(const QRect& dstRect, const QRect& clip, const PixelStore& src,
                  const QRect& srcRect);
    // Pixel at top-down (x, y) as 0x00RRGGBB, 0 outside.
    std::uint32_t pixel(int x, int y) const;

    // Reallocates to a new size (back buffers); old pixels are kept top-left, the rest is 0.
    void resize(int width, int height);

    void setChangedHandler(std::function<void()> handler) { changed_ = std::move(handler); }
    void changed() {
        if (changed_) changed_();
    }

private:
    std::recursive_mutex mutex_;
    std::vector<unsigned char> memory_;
    QImage image_;
    int stride_;
    bool bottomUp_;
    std::function<void()> changed_;
};

// Row stride of a bitmap: width * bits per pixel, rounded up to 4 bytes.
inline int dibStride(int width, int bitsPerPixel) { return ((width * bitsPerPixel + 31) / 32) * 4; }

}  // namespace nvr
