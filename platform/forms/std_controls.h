// Standard controls of the form kit with the change-event rules the forms rely on:
// - TCheckBox: setting `Checked` in code to a new value raises OnClick, as a user's click does;
//   setting the value it already has raises nothing.
// - TTrackBar: OnChange is raised only when `Position` really changes (by code or by the user);
//   a position is kept within Min..Max.
// - TTreeView: OnChange is raised when the selected node changes, whether the user picks it,
//   code sets `Selected`, or `Clear` removes the selection with the nodes.
// - TPanel: a plain container with a caption, a `Tag` and the OnCanResize veto; TLabel: a text;
// TSpeedButton: a flat
//   button whose OnClick is raised by the user's click only.
//
// Contract: GUI thread only; every control is a QWidget owned by its Qt parent.
#pragma once

#include <QCheckBox>
#include <QLabel>
#include <QSlider>
#include <QString>
#include <QToolButton>
#include <QTreeWidget>
#include <QWidget>
#include <functional>
#include <string>

#include "platform/forms/control.h"
#include "platform/forms/events.h"

namespace nvr::forms {

class TPanel : public QWidget, public TControl, public TObject {
public:
    explicit TPanel(QWidget* parent);
    // The caption is the panel's own text; it is never the Tag and never the object's name.
    std::string Caption;
    TNotifyEvent OnClick;
    TNotifyEvent OnResize;
    // Asked before a size change made in code; clearing `resize` refuses it.
    std::function<void(TObject* sender, int& newWidth, int& newHeight, bool& resize)> OnCanResize;

protected:
    bool canResize(int& newWidth, int& newHeight) override;
    void resized() override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
};

class TLabel : public QLabel, public TControl, public TObject {
public:
    explicit TLabel(QWidget* parent);
    std::string Caption() const { return text().toStdString(); }
    void SetCaption(const std::string& caption) { setText(QString::fromStdString(caption)); }
};

class TSpeedButton : public QToolButton, public TControl, public TObject {
public:
    explicit TSpeedButton(QWidget* parent);
    TNotifyEvent OnClick;
};

class TCheckBox : public QCheckBox, public TControl, public TObject {
public:
    explicit TCheckBox(QWidget* parent);
    bool Checked() const { return isChecked(); }
    void SetChecked(bool checked) { setChecked(checked); }
    std::string Caption() const { return text().toStdString(); }
    void SetCaption(const std::string& caption) { setText(QString::fromStdString(caption)); }
    TNotifyEvent OnClick;
};

class TTrackBar : public QSlider, public TControl, public TObject {
public:
    explicit TTrackBar(QWidget* parent);
    int Position() const { return value(); }
    void SetPosition(int position) { setValue(position); }
    int Min() const { return minimum(); }
    int Max() const { return maximum(); }
    void SetMin(int min) { setMinimum(min); }
    void SetMax(int max) { setMaximum(max); }
    TNotifyEvent OnChange;
};

class TTreeView : public QTreeWidget, public TControl, public TObject {
public:
    explicit TTreeView(QWidget* parent);
    QTreeWidgetItem* Selected() const { return currentItem(); }
    // Selects the node (null: none) and raises OnChange when the selection changed.
    void SetSelected(QTreeWidgetItem* node);
    // Removes every node; raises OnChange when a node was selected.
    void Clear();
    TNotifyEvent OnChange;

private:
    void selectionMoved(QTreeWidgetItem* current);
    QTreeWidgetItem* notified_ = nullptr;  // the selection OnChange last reported
};

}  // namespace nvr::forms
