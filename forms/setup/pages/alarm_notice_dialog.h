// TFORM_Alarm: the modal "Alarm Notice Setup" dialog in which one alarm notice is entered or
// changed: its sources (16 camera panels, 16 input panels, system error, system warning), its
// actions (e-mail, FTP, SMS, voice dialer) with three mail addresses and three SMS numbers, and
// its duration in minutes. The alarm notice page prepares, fills and reads it; the dialog only
// refuses a notice without a source or without an action and never writes the configuration.
//
// A source panel counts as chosen only when it is marked (Tag 1) and enabled; the page disables
// the panels of sources other notices use and hides the rows the recorder lacks.
//
// Contract: GUI thread; created for one Add or Modify and freed after the page read it back.
#pragma once

#include <QDialog>
#include <QSpinBox>
#include <array>
#include <functional>

#include "forms/setup/translation_component.h"
#include "platform/forms/std_controls.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace configdesk {

// The duration's spin button: `OnChanging` comes before a step is applied (so a label set from
// it shows the position before the step), `OnMouseUp` when the mouse is released over it.
class DurationUpDown : public QSpinBox {
public:
    explicit DurationUpDown(QWidget* parent);
    void stepBy(int steps) override;
    std::function<void()> OnChanging;
    std::function<void()> OnMouseUp;

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
};

class TFORM_Alarm : public QDialog {
public:
    explicit TFORM_Alarm(QWidget* owner);

    void FormShow();
    // Inverts the panel's mark and draws it: marked lowered and bold, unmarked raised and
    // regular. A click with the mouse reaches it only while the panel is enabled.
    void PANEL_MOTION1Click(nvr::forms::TPanel* panel);
    void UPDOWN_DurationChanging();
    void UPDOWN_DurationMouseUp();
    void CHECKBOX_EMAILClick();
    void CHECKBOX_SMSClick();
    void BitBtn1Click();

    // Marked and enabled.
    static bool Chosen(const nvr::forms::TPanel* panel);
    // A source another notice uses: disabled, marked and drawn selected through the click
    // handler, its caption grey.
    void ShowUsedElsewhere(nvr::forms::TPanel* panel);
    // The caption's colour: grey (128, 128, 128) or black.
    static void PaintCaption(nvr::forms::TPanel* panel, bool grey);

    QLabel* PANEL_Title;
    nvr::forms::TLabel* LABEL_No;
    nvr::forms::TLabel* LABEL_Duration;
    DurationUpDown* UPDOWN_Duration;
    std::array<nvr::forms::TPanel*, 16> PANEL_MOTION{};
    std::array<nvr::forms::TPanel*, 16> PANEL_DI{};
    std::array<nvr::forms::TPanel*, 4> PANEL_Row{};  // PANEL_1 .. PANEL_4 (cameras)
    std::array<nvr::forms::TPanel*, 4> PANEL_D{};    // PANEL_D1 .. PANEL_D4 (inputs)
    nvr::forms::TPanel* PANEL_DIEVENT;
    nvr::forms::TCheckBox* CHECKBOX_Syserr;
    nvr::forms::TCheckBox* CHECKBOX_Syswarn;
    nvr::forms::TCheckBox* CHECKBOX_EMAIL;
    nvr::forms::TCheckBox* CHECKBOX_FTP;
    nvr::forms::TCheckBox* CHECKBOX_SMS;
    nvr::forms::TCheckBox* CHECKBOX_VoiceDialer;
    nvr::forms::TPanel* PANEL_EMAIL;
    nvr::forms::TPanel* PANEL_SMS;
    std::array<QLineEdit*, 3> EDIT_mailto{};
    std::array<QLineEdit*, 3> EDIT_smsto{};
    QPushButton* BitBtn1;
    QPushButton* BitBtn2;
    TranslationComponent siLang1;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void buildSources(QWidget* parent);
    void buildActions(QWidget* parent);
    nvr::forms::TPanel* makeSourcePanel(QWidget* row, const QString& name, int number, int col);
};

}  // namespace configdesk
