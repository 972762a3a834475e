/*
 * Holds a picture's graphic and raises OnChange on each Assign. DibSlot turns that graphic into
 * bottom-up 32-bit words that a host may overwrite through bits(), and paint() copies them back
 * into a widget's screen image. resizeScreen keeps that image at the widget's size.
 */
#include "forms/playback/picture.h"

#include <QPainter>
#include <algorithm>

namespace nvr::forms {

// Goes through the QImage overload, so OnChange is raised once.
void TPicture::Assign(const TPicture& other) { Assign(other.graphic_); }

void TPicture::Assign(const QImage& graphic) {
    graphic_ = graphic;
    fire(OnChange, this);
}

void DibSlot::rebuild(const TPicture& picture) {
    // Emptied first, so a picture without a graphic leaves the slot empty and bits() null.
    width_ = 0;
    height_ = 0;
    pixels_.clear();
    if (!picture.HasGraphic()) return;
    const QImage rgb = picture.Graphic().convertToFormat(QImage::Format_RGB32);
    width_ = rgb.width();
    height_ = rgb.height();
    pixels_.resize(static_cast<size_t>(width_) * height_);
    // Format_RGB32 words are 0xffRRGGBB: blue in the low byte already; rows flip to bottom-up.
    for (int y = 0; y < height_; ++y) {
        const auto* src = reinterpret_cast<const uint32_t*>(rgb.constScanLine(y));
        // Source row y lands in stored row height-1-y; with height 3, row 0 is stored last.
        uint32_t* dst = pixels_.data() + static_cast<size_t>(height_ - 1 - y) * width_;
        // The mask clears the 0xff top byte, leaving 0x00RRGGBB.
        for (int x = 0; x < width_; ++x) dst[x] = src[x] & 0x00ffffffu;
    }
}

void DibSlot::paint(QImage& screen, bool stretch) const {
    if (empty() || screen.isNull()) return;
    // A view of the bottom-up words, flipped to Qt's top-down rows; the unused high byte is
    // ignored by Format_RGB32.
    const QImage bottomUp(reinterpret_cast<const uchar*>(pixels_.data()), width_, height_,
                          width_ * 4, QImage::Format_RGB32);
    // The flip turns the stored rows back into Qt's top-down order.
    const QImage picture = bottomUp.mirrored(false, true);
    QPainter painter(&screen);
    // Source mode replaces the screen's pixels instead of blending over them.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    if (stretch) {
        painter.drawImage(QRect(0, 0, screen.width(), screen.height()), picture);
    } else {
        // The unscaled copy is clipped to both sizes: an 800x600 slot on a 640x480 screen draws
        // its top-left 640x480.
        const int w = std::min(width_, screen.width());
        const int h = std::min(height_, screen.height());
        painter.drawImage(QPoint(0, 0), picture, QRect(0, 0, w, h));
    }
}

void resizeScreen(QImage& screen, int width, int height) {
    // A non-positive size gives a null image, which the paint then skips.
    if (width <= 0 || height <= 0) {
        screen = QImage();
        return;
    }
    if (screen.width() == width && screen.height() == height) return;
    // A new size gets a black image with the old one drawn at its origin: growing leaves black
    // margins, and shrinking crops the right and bottom.
    QImage grown(width, height, QImage::Format_RGB32);
    grown.fill(Qt::black);
    if (!screen.isNull()) {
        QPainter painter(&grown);
        painter.drawImage(QPoint(0, 0), screen);
    }
    screen = grown;
}

}  // namespace nvr::forms
