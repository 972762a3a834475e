// The properties every visual control of the form kit shares: `Tag` (an integer of the form's
// own, never shown), fixed pixel geometry (`Left`, `Top`, `Width`, `Height` in the parent's
// client coordinates, never scaled by the platform's layouts) and `Align`, of which the forms use
// only alClient: the control then fills its parent's client area and follows its resizes.
//
// Contract: GUI thread only. The control is the QWidget it is mixed into; Qt's parent owns it.
#pragma once

#include <QObject>
#include <QPointer>

class QWidget;

namespace nvr::forms {

enum class TAlign { alNone, alClient };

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

private:
    class ParentWatch;
    void fillParent();

    QWidget* self_;
    TAlign align_ = TAlign::alNone;
    QPointer<QObject> watch_;  // a ParentWatch owned by the parent widget's object tree
};

}  // namespace nvr::forms
