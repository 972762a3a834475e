// TImageBtn, the skinned picture button of both forms: shows its normal picture at rest, its
// over picture while the pointer is over it, its down picture while pressed or held `Down`.
// Its own reactions to resize, press, release and leave sit in the inherited event slots
// (OnResize, OnMouseDown, OnMouseUp, OnMouseLeave); a form that assigns one replaces that
// reaction for the button. A chosen picture without a graphic paints nothing: the button keeps
// what it showed last.
//
// Contract: GUI thread only; a QWidget owned by its Qt parent.
#pragma once

#include <array>

#include "forms/playback/picture.h"
#include "forms/playback/picture_panel.h"

namespace nvr::forms {

class TImageBtn : public PicturePanel {
public:
    enum PointerState { psNormal = 0, psOver = 1, psLeft = 2, psPressed = 3 };

    explicit TImageBtn(QWidget* parent);

    bool AutoSize() const { return autoSize_; }
    void SetAutoSize(bool value);
    bool Stretch() const { return stretch_; }
    void SetStretch(bool value);
    const TPicture& OverPic() const { return pictures_[kOver]; }
    const TPicture& NormalPic() const { return pictures_[kNormal]; }
    const TPicture& DownPic() const { return pictures_[kDown]; }
    void SetOverImage(const TPicture& picture);
    void SetNormalImage(const TPicture& picture);
    void SetDownImage(const TPicture& picture);
    bool Down() const { return down_; }
    void SetDown(bool value);
    PointerState pointerState() const { return state_; }

    // The built-in reactions, bound into the inherited slots at construction.
    void FResize(TObject* sender);
    void FMouseDown(TObject* sender, TMouseButton button, TShiftState shift, int x, int y);
    void FMouseUp(TObject* sender, TMouseButton button, TShiftState shift, int x, int y);
    void FMouseLeave(TObject* sender);

    void Draw();

protected:
    void drawInto() override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    enum Slot { kNormal = 0, kOver = 1, kDown = 2 };
    void pictureChanged(Slot slot);

    std::array<TPicture, 3> pictures_;
    std::array<DibSlot, 3> slots_;
    PointerState state_ = psNormal;
    bool autoSize_ = false;
    bool stretch_ = false;
    bool down_ = false;
};

}  // namespace nvr::forms
