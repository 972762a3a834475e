// The properties every visual control of the form kit shares: `Tag` (an integer of the form's
// own, never shown), fixed pixel geometry (`Left`, `Top`, `Width`, `Height` in the parent's
// client coordinates, never scaled by the platform's layouts) and `Align`. Aligned controls are
// laid out as the form library does, in its order over the parent's client area: top ones from
// the top down, bottom ones from the bottom up, then left and right ones in the band between,
// and a client one fills what is left; each group in the order its controls were aligned. The
// layout runs again when the parent resizes or an aligned control's size is set.
// resized() follows every size change.
//
// A size change asked in code (SetBounds, SetWidth, SetHeight) first asks canResize(), which a
// control may override to veto or amend it; alignment itself is not vetoed.
//
// Contract: GUI thread only. The control is the QWidget it is mixed into; Qt's parent owns it.
#pragma once

#include <QObject>
#include <QPointer>
#include <QSize>

class QWidget;

namespace nvr::forms {

enum class TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };

class TControl {
public:
    explicit TControl(QWidget* self);
    virtual ~TControl();
    TControl(const TControl&) = delete;
    TControl& operator=(const TControl&) = delete;

    int Tag = 0;

    void SetBounds(int left, int top, int width, int height);
    int Left() const;
    int Top() const;
    int Width() const;
    int Height() const;
    void SetWidth(int width);
    void SetHeight(int height);

    TAlign Align() const { return align_; }
    void SetAlign(TAlign align);

    QWidget* widget() const { return self_; }

protected:
    // Asked before a size change made in code; false keeps the old bounds.
    virtual bool canResize(int& /*newWidth*/, int& /*newHeight*/) { return true; }
    // Called once for every change of the size, shown or not (Qt defers the resize events of
    // hidden widgets; the form library's OnResize does not wait). Widgets call noteResize()
    // from their resizeEvent too, for sizes set by the window system.
    virtual void resized() {}
    void noteResize();

private:
    class AlignLayout;
    friend class AlignLayout;

    QWidget* self_;
    TAlign align_ = TAlign::alNone;
    QPointer<QObject> layout_;  // the parent's AlignLayout, owned by the parent
    QSize notified_;            // the size resized() last reported
};

}  // namespace nvr::forms
