// TPicture, the picture a skinned widget shows, and DibSlot, the 32-bit picture a widget draws
// from. A DibSlot holds the pixels as the form library's 32-bit device-independent bitmaps do:
// one 32-bit word per pixel, blue in the low byte, rows bottom-up; a host may write them through
// bits() and the widget's next paint shows them.
//
// Contract: GUI thread only.
#pragma once

#include <QImage>
#include <cstdint>
#include <vector>

#include "platform/forms/events.h"

namespace nvr::forms {

class TPicture : public TObject {
public:
    // The graphic, null when the picture has none.
    const QImage& Graphic() const { return graphic_; }
    bool HasGraphic() const { return !graphic_.isNull(); }
    int Width() const { return graphic_.width(); }
    int Height() const { return graphic_.height(); }
    // Takes the other picture's graphic (copy) and raises OnChange.
    void Assign(const TPicture& other);
    void Assign(const QImage& graphic);
    TNotifyEvent OnChange;

private:
    QImage graphic_;
};

class DibSlot {
public:
    // Rebuilds the slot from a picture's graphic; a picture without a graphic empties it.
    void rebuild(const TPicture& picture);
    bool empty() const { return width_ == 0 || height_ == 0; }
    int width() const { return width_; }
    int height() const { return height_; }
    uint32_t* bits() { return pixels_.empty() ? nullptr : pixels_.data(); }
    // Copies the slot into the screen image: stretched over all of it, or unscaled at its origin.
    void paint(QImage& screen, bool stretch) const;

private:
    int width_ = 0;
    int height_ = 0;
    std::vector<uint32_t> pixels_;  // bottom-up rows of width_ words
};

// A widget's own picture of its window: what its last drawing left there. Keeps the old pixels
// where nothing new is drawn, as a window that is only painted by its control does.
void resizeScreen(QImage& screen, int width, int height);

}  // namespace nvr::forms
