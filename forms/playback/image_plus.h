// TImagePlus, the picture panel whose 32-bit picture a host may paint into: DibBits() gives the
// slot's pixels (one word a pixel, blue in the low byte, rows bottom-up, the picture's width and
// height); after writing them the host calls Invalidate() and the next paint shows them.
// Assigning the picture again rebuilds the slot from it, losing what was painted. OnResize is
// bound to its own redraw; OnMouseLeave is published but never raised. A picture without a
// graphic gives no pixels (DibBits() is null) and paints nothing.
//
// Contract: GUI thread only; a QWidget owned by its Qt parent.
#pragma once

#include <cstdint>

#include "forms/playback/picture.h"
#include "forms/playback/picture_panel.h"

namespace nvr::forms {

class TImagePlus : public PicturePanel {
public:
    explicit TImagePlus(QWidget* parent);

    bool AutoSize() const { return autoSize_; }
    void SetAutoSize(bool value);
    const TPicture& Picture() const { return picture_; }
    void SetNormalImage(const TPicture& picture);
    bool Stretch() const { return stretch_; }
    void SetStretch(bool value);
    uint32_t* DibBits() { return slot_.bits(); }
    void Invalidate() { update(); }

    void FResize(TObject* sender);
    void FMouseLeave(TObject* sender);
    void Draw();

protected:
    void drawInto() override;

private:
    TPicture picture_;
    DibSlot slot_;
    bool autoSize_ = false;
    bool stretch_ = false;
};

}  // namespace nvr::forms
