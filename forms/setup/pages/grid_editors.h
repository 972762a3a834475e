// The record page's two grid editors as form controls: TCmotionsetup hosts the motion grid
// editor (zone_editor's Cmotionsetup, the 40 x 30 motion mask over the camera's picture) and
// TCrecordmodesetup the week schedule editor (Crecordmodesetup, 7 days of 24 hours). Each creates
// its control by class identifier through the registry when it is made and shows it over its own
// area; methods go through the editor's interface, the text properties (xflags, weekhours,
// dispatch identifier 2) through IDispatch. A wrapper whose editor could not be created shows
// nothing, reads empty and ignores writes (hasEditor() says which).
//
// GridLabel is a caption that acts as a click on the control it names.
//
// Contract: GUI thread; Qt's parent owns each wrapper.
#pragma once

#include <QWidget>
#include <functional>
#include <string>

#include "controls/zones/zone_editor.h"
#include "platform/com/host.h"
#include "platform/forms/control.h"
#include "platform/forms/events.h"
#include "platform/forms/std_controls.h"

namespace configdesk {

// A hosted control over the wrapper's whole area.
class GridEditorHost : public QWidget, public nvr::forms::TControl, public nvr::forms::TObject {
public:
    GridEditorHost(QWidget* parent, const char* clsid, int width, int height);
    ~GridEditorHost() override;

    bool hasEditor() const { return dispatch() != nullptr; }
    // The editor's own window (null without an editor): where the mouse edits the grid.
    QWidget* editorWindow() const { return control_.widget(); }

protected:
    IDispatch* dispatch() const { return control_.dispatch(); }
    template <class I>
    nvr::ComPtr<I> editor() const {
        return control_.as<I>();
    }
    // The text property at dispatch identifier 2; empty without an editor.
    std::string textProperty() const;
    // Writes the text property and repaints the editor.
    void setTextProperty(const std::string& text);
    void repaintEditor();
    void resizeEvent(QResizeEvent* event) override;

private:
    nvr::HostedControl control_;
};

class TCmotionsetup : public GridEditorHost {
public:
    explicit TCmotionsetup(QWidget* parent);

    // What a drag does: non-zero sets cells, 0 clears them.
    void SetMode(int flag);
    // The motion mask, 300 hexadecimal digits.
    std::string xflags() const { return textProperty(); }
    void Setxflags(const std::string& mask) { setTextProperty(mask); }
    void SetAllFlag(int flag);
    // Copies the 320 x 240 picture of a device context under the grid.
    void SetPicture(long hdc);
};

class TCrecordmodesetup : public GridEditorHost {
public:
    explicit TCrecordmodesetup(QWidget* parent);

    // The brush: 0 full recording ('O'), 1 event recording ('*'), 2 no recording ('X').
    void SetMode(int mode);
    // The week schedule, 168 marks from Sunday 00 on.
    std::string weekhours() const { return textProperty(); }
    void Setweekhours(const std::string& schedule) { setTextProperty(schedule); }
};

class GridLabel : public nvr::forms::TLabel {
public:
    using TLabel::TLabel;
    nvr::forms::TNotifyEvent OnClick;

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
};

}  // namespace configdesk
