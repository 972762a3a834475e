/*
 * Draws one of three pictures chosen from the pointer state and the Down flag. Each picture's
 * change rebuilds its slot and redraws. The inherited resize and mouse slots are bound to the F*
 * reactions, which set the pointer state and redraw; Qt's move and leave events feed the same
 * state. Draw applies AutoSize, drawInto picks a picture and paints its slot, and update()
 * schedules the repaint.
 */
#include "forms/playback/image_btn.h"

#include <QMouseEvent>

#include "platform/forms/mouse_state.h"

namespace nvr::forms {

TImageBtn::TImageBtn(QWidget* parent) : PicturePanel(parent) {
    setMouseTracking(true);
    // Each picture's OnChange rebuilds only its own slot, so the other two keep their prepared
    // pixels.
    pictures_[kNormal].OnChange = [this](TObject*) { pictureChanged(kNormal); };
    pictures_[kOver].OnChange = [this](TObject*) { pictureChanged(kOver); };
    pictures_[kDown].OnChange = [this](TObject*) { pictureChanged(kDown); };
    OnResize = [this](TObject* sender) { FResize(sender); };
    OnMouseDown = [this](TObject* s, TMouseButton b, TShiftState sh, int x, int y) {
        FMouseDown(s, b, sh, x, y);
    };
    OnMouseUp = [this](TObject* s, TMouseButton b, TShiftState sh, int x, int y) {
        FMouseUp(s, b, sh, x, y);
    };
    OnMouseLeave = [this](TObject* sender) { FMouseLeave(sender); };
}

void TImageBtn::SetAutoSize(bool value) {
    autoSize_ = value;
    if (!value) return;
    // Turning AutoSize on takes the normal picture's size at once and switches Stretch off,
    // redrawing only when Stretch was on.
    SetBounds(Left(), Top(), pictures_[kNormal].Width(), pictures_[kNormal].Height());
    if (stretch_) {
        stretch_ = false;
        Draw();
    }
}

void TImageBtn::SetStretch(bool value) {
    if (value == stretch_) return;
    stretch_ = value;
    Draw();
}

void TImageBtn::SetNormalImage(const TPicture& picture) {
    pictures_[kNormal].Assign(picture);
    if (autoSize_)
        SetBounds(Left(), Top(), pictures_[kNormal].Width(), pictures_[kNormal].Height());
}
void TImageBtn::SetOverImage(const TPicture& picture) { pictures_[kOver].Assign(picture); }
void TImageBtn::SetDownImage(const TPicture& picture) { pictures_[kDown].Assign(picture); }

void TImageBtn::SetDown(bool value) {
    down_ = value;
    Draw();
}

void TImageBtn::FResize(TObject*) { Draw(); }

void TImageBtn::FMouseDown(TObject*, TMouseButton, TShiftState, int, int) {
    // A repeated press changes nothing and skips the redraw.
    if (state_ == psPressed) return;
    state_ = psPressed;
    Draw();
}

void TImageBtn::FMouseUp(TObject*, TMouseButton, TShiftState, int, int) {
    // Normal even with the pointer still over the button: the next move brings back "over".
    state_ = psNormal;
    Draw();
}

void TImageBtn::FMouseLeave(TObject*) {
    state_ = psLeft;
    Draw();
}

void TImageBtn::pictureChanged(Slot slot) {
    slots_[slot].rebuild(pictures_[slot]);
    Draw();
}

void TImageBtn::Draw() {
    // The nested Draw runs with stretch_ already false, so it recurses at most once.
    if (autoSize_ && pictures_[kNormal].HasGraphic()) {
        SetBounds(Left(), Top(), pictures_[kNormal].Width(), pictures_[kNormal].Height());
        if (stretch_) {
            stretch_ = false;
            Draw();
        }
    }
    drawInto();
    update();
}

void TImageBtn::drawInto() {
    Slot slot = kNormal;
    // Down wins over the pointer, so a held button shows its down picture even with the pointer
    // over it. psNormal and psLeft both show the normal picture.
    if (down_) {
        slot = kDown;
    } else if (state_ == psOver) {
        slot = kOver;
    } else if (state_ == psPressed) {
        slot = kDown;
    }
    const TPicture& picture = pictures_[slot];
    if (picture.Width() == 0 || picture.Height() == 0) return;
    slots_[slot].paint(screen(), stretch_);
}

void TImageBtn::mouseMoveEvent(QMouseEvent* event) {
    // A move while pressed keeps the down picture; any other move switches to the over picture.
    if (state_ != psOver && state_ != psPressed) {
        state_ = psOver;  // Qt reports the leave by itself (leaveEvent)
        Draw();
    }
    // Positions are the message's 16-bit halves taken unsigned, as the form library reads them.
    const QPoint pos = event->position().toPoint();
    // For example, a move at x = -3 reports 65533.
    fire(OnMouseMove, this, shiftStateOf(*event), pos.x() & 0xffff, pos.y() & 0xffff);
}

void TImageBtn::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    // The leave goes through the OnMouseLeave slot, so it reaches FMouseLeave only while the form
    // has not replaced that handler.
    fire(OnMouseLeave, this);
}

}  // namespace nvr::forms
