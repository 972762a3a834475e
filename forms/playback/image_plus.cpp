/*
 * Shows one picture through one slot. A change of the picture rebuilds the slot and redraws; Draw
 * applies AutoSize and then paints the slot, stretched or not.
 */
#include "forms/playback/image_plus.h"

namespace nvr::forms {

TImagePlus::TImagePlus(QWidget* parent) : PicturePanel(parent) {
    picture_.OnChange = [this](TObject*) {
        slot_.rebuild(picture_);
        Draw();
    };
    OnResize = [this](TObject* sender) { FResize(sender); };
    OnMouseLeave = [this](TObject* sender) { FMouseLeave(sender); };
}

void TImagePlus::SetAutoSize(bool value) {
    autoSize_ = value;
    if (!value) return;
    SetBounds(Left(), Top(), picture_.Width(), picture_.Height());
    if (stretch_) {
        stretch_ = false;
        Draw();
    }
}

void TImagePlus::SetNormalImage(const TPicture& picture) {
    picture_.Assign(picture);
    Draw();
    // Here the redraw comes before the AutoSize resize to the new picture.
    if (autoSize_) SetBounds(Left(), Top(), picture_.Width(), picture_.Height());
}

void TImagePlus::SetStretch(bool value) {
    if (value == stretch_) return;
    stretch_ = value;
    Draw();
}

void TImagePlus::FResize(TObject*) { Draw(); }
void TImagePlus::FMouseLeave(TObject*) { Draw(); }

void TImagePlus::Draw() {
    if (autoSize_ && picture_.HasGraphic()) {
        SetBounds(Left(), Top(), picture_.Width(), picture_.Height());
        if (stretch_) {
            stretch_ = false;
            // stretch_ is already false in the nested call, so it recurses at most once.
            Draw();
        }
    }
    drawInto();
    update();
}

// Paints whatever the slot holds, including pixels the host wrote through DibBits.
void TImagePlus::drawInto() { slot_.paint(screen(), stretch_); }

}  // namespace nvr::forms
