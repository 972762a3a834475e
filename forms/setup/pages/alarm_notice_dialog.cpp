/*
 * Builds the fixed-size alarm-notice dialog by hand. A duration spinner is mirrored into a label.
 * Sixteen motion and sixteen DI source panels toggle a mark when clicked, and two ticks select
 * system events. Of the four action ticks, E-mail and SMS each enable a panel of three filtered
 * address boxes. A panel's Tag holds its mark (1 marked), and drawMark restyles the panel from
 * that Tag, so each change of Tag here is followed by drawMark. OK gathers the counted panels and
 * the ticks into an AlarmNoticeChoice and accepts only when AlarmNoticeRefusal returns an empty
 * string. Otherwise the dialog shows the translated refusal and stays open.
 */
#include "forms/setup/pages/alarm_notice_dialog.h"

#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>

#include "forms/setup/input_filters.h"
#include "forms/setup/pages/alarm_notice_rules.h"
#include "forms/setup/pages/page_widgets.h"
#include "platform/window/message_box.h"

namespace configdesk {

namespace {

// Side of a square source panel. Panels sit kPanelSize + 4 = 34 pixels apart within a row, and
// rows sit kPanelSize + 2 = 32 pixels apart.
constexpr int kPanelSize = 30;

nvr::forms::TLabel* label(QWidget* parent, const char* name, const char* caption, QRect at) {
    auto* text = new nvr::forms::TLabel(parent);
    text->setObjectName(name);
    text->setText(caption);
    text->setGeometry(at);
    return text;
}

// Finds the panel's first QLabel child, the number caption made by makeSourcePanel. drawMark and
// PaintCaption rely on that child existing.
QLabel* captionOf(const nvr::forms::TPanel* panel) { return panel->findChild<QLabel*>(); }

// Draws a source panel by its mark: lowered and bold when marked, raised and regular when not,
// in the active-border colour with a bevel of 3.
void drawMark(nvr::forms::TPanel* panel) {
    // The selector names the panel by object name, so the border and background apply to the panel
    // itself and do not cascade to its caption label.
    const bool marked = panel->Tag == 1;
    panel->setStyleSheet(marked ? "#" + panel->objectName() +
                                      " { border: 3px inset rgb(180,180,180);"
                                      " background: rgb(180,180,180); }"
                                : "#" + panel->objectName() +
                                      " { border: 3px outset rgb(180,180,180);"
                                      " background: rgb(180,180,180); }");
    QLabel* caption = captionOf(panel);
    QFont font = caption->font();
    font.setBold(marked);
    caption->setFont(font);
}

// A panel and its three boxes follow the tick: enabled and white, or disabled and grey.
void followTick(bool ticked, nvr::forms::TPanel* panel, const std::array<QLineEdit*, 3>& boxes) {
    // Disabling the panel also disables the three boxes, which are its children; the style sheet
    // only changes their colour.
    panel->setEnabled(ticked);
    for (QLineEdit* box : boxes)
        box->setStyleSheet(ticked ? "background-color: rgb(255,255,255)"
                                  : "background-color: rgb(128,128,128)");
}

}  // namespace

DurationUpDown::DurationUpDown(QWidget* parent) : QSpinBox(parent) {}

void DurationUpDown::stepBy(int steps) {
    // OnChanging runs before the base class steps, so a handler that reads value() sees the value
    // from before the step.
    if (OnChanging) OnChanging();
    QSpinBox::stepBy(steps);
}

void DurationUpDown::mouseReleaseEvent(QMouseEvent* event) {
    QSpinBox::mouseReleaseEvent(event);
    // OnMouseUp fires only when the release lands inside the spinner, and only after the base
    // class has handled the release.
    if (OnMouseUp && rect().contains(event->position().toPoint())) OnMouseUp();
}

TFORM_Alarm::TFORM_Alarm(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowStaysOnTopHint |
                         Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      siLang1(this, TranslationTable::compiled("addalarm")) {
    setObjectName("FORM_Alarm");
    setWindowTitle("Alarm Notice Setup");
    setFixedSize(573, 585);

    PANEL_Title = new QLabel("Add Alarm Notice", this);
    PANEL_Title->setObjectName("PANEL_Title");
    PANEL_Title->setAlignment(Qt::AlignCenter);
    PANEL_Title->setFrameStyle(QFrame::Panel | QFrame::Raised);
    QFont large = PANEL_Title->font();
    large.setPointSize(large.pointSize() + 6);
    large.setBold(true);
    PANEL_Title->setFont(large);
    PANEL_Title->setGeometry(0, 0, 573, 40);

    label(this, "LABEL_AlarmNumber", "Alarm Number", {16, 52, 100, 18});
    LABEL_No = label(this, "LABEL_No", "1", {120, 52, 40, 18});
    label(this, "LABEL_DurationTitle", "Duration", {200, 52, 80, 18});
    LABEL_Duration = label(this, "LABEL_Duration", "1", {290, 52, 40, 18});
    UPDOWN_Duration = new DurationUpDown(this);
    UPDOWN_Duration->setObjectName("UPDOWN_Duration");
    // The range is 1 to 1440 minutes without wrapping, so stepping past either end stops at that
    // end.
    UPDOWN_Duration->setRange(1, 1440);
    UPDOWN_Duration->setValue(1);
    UPDOWN_Duration->setWrapping(false);
    UPDOWN_Duration->setGeometry(330, 48, 18, 24);
    UPDOWN_Duration->OnChanging = [this] { UPDOWN_DurationChanging(); };
    UPDOWN_Duration->OnMouseUp = [this] { UPDOWN_DurationMouseUp(); };
    label(this, "LABEL_Minutes", "Minutes", {356, 52, 80, 18});

    buildSources(this);
    buildActions(this);

    BitBtn1 = new QPushButton("OK", this);
    BitBtn1->setObjectName("BitBtn1");
    BitBtn1->setDefault(true);
    BitBtn1->setGeometry(370, 548, 90, 28);
    BitBtn2 = new QPushButton("Cancel", this);
    BitBtn2->setObjectName("BitBtn2");
    BitBtn2->setGeometry(470, 548, 90, 28);
    QObject::connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
    QObject::connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
    siLang1.SetActiveLanguage(languageNumber(Language::English));

    // Centres on the owner's top-level window in global coordinates, or on the primary screen's
    // free area when there is no owner. For an owner at (100, 50) sized 800 x 600, the centre is
    // (499, 349). Subtracting the dialog rect's centre (286, 292) puts the dialog's corner at
    // (213, 57).
    const QWidget* centreOn = owner ? owner->window() : nullptr;
    const QRect area = centreOn ? QRect(centreOn->mapToGlobal(QPoint(0, 0)), centreOn->size())
                                : QGuiApplication::primaryScreen()->availableGeometry();
    move(area.center() - rect().center());
}

nvr::forms::TPanel* TFORM_Alarm::makeSourcePanel(QWidget* row, const QString& name, int number,
                                                 int col) {
    auto* panel = new nvr::forms::TPanel(row);
    panel->setObjectName(name);
    // Column col places the panel at x = col * 34, so columns 0 to 3 sit at 0, 34, 68 and 102 in a
    // row 136 pixels wide.
    panel->SetBounds(col * (kPanelSize + 4), 0, kPanelSize, kPanelSize);
    auto* caption = new QLabel(QString::number(number), panel);
    caption->setAlignment(Qt::AlignCenter);
    caption->setGeometry(0, 0, kPanelSize, kPanelSize);
    // The caption lets mouse events pass through, so clicks reach the panel's OnClick.
    caption->setAttribute(Qt::WA_TransparentForMouseEvents);
    panel->OnClick = [this, panel](nvr::forms::TObject*) {
        // The enabled check keeps a panel greyed by ShowUsedElsewhere from being toggled by
        // clicks.
        if (panel->isEnabled()) PANEL_MOTION1Click(panel);
    };
    drawMark(panel);
    PaintCaption(panel, false);
    return panel;
}

void TFORM_Alarm::buildSources(QWidget* parent) {
    QGroupBox* source = MakeGroup(parent, "GROUPBOX_Source", "Source", {8, 80, 557, 292});
    label(source, "LABEL_Motion", "Motion Event", {12, 24, 110, 18});
    label(source, "LABEL_SelectCameras", "Select Cameras", {12, 44, 110, 18});
    for (int row = 0; row < 4; ++row) {
        PANEL_Row[row] = new nvr::forms::TPanel(source);
        PANEL_Row[row]->setObjectName(QString("PANEL_%1").arg(row + 1));
        PANEL_Row[row]->SetBounds(130, 20 + row * (kPanelSize + 2), 4 * (kPanelSize + 4),
                                  kPanelSize);
        for (int col = 0; col < 4; ++col) {
            // n runs from 1 to 16 row by row. Row 2, column 3 gives 2 * 4 + 3 + 1 = 12, stored at
            // index 11.
            const int n = row * 4 + col + 1;
            PANEL_MOTION[n - 1] =
                makeSourcePanel(PANEL_Row[row], QString("PANEL_MOTION%1").arg(n), n, col);
        }
    }
    PANEL_DIEVENT = new nvr::forms::TPanel(source);
    PANEL_DIEVENT->setObjectName("PANEL_DIEVENT");
    // Placed below the motion grid, whose fourth row ends at 20 + 3 * 32 + 30 = 146.
    PANEL_DIEVENT->SetBounds(0, 152, 300, 136);
    label(PANEL_DIEVENT, "LABEL_DIEvent", "DI  Event", {12, 4, 110, 18});
    label(PANEL_DIEVENT, "LABEL_SelectDI", "Select DI", {12, 24, 110, 18});
    for (int row = 0; row < 4; ++row) {
        PANEL_D[row] = new nvr::forms::TPanel(PANEL_DIEVENT);
        PANEL_D[row]->setObjectName(QString("PANEL_D%1").arg(row + 1));
        PANEL_D[row]->SetBounds(130, row * (kPanelSize + 2), 4 * (kPanelSize + 4), kPanelSize);
        for (int col = 0; col < 4; ++col) {
            const int n = row * 4 + col + 1;
            PANEL_DI[n - 1] = makeSourcePanel(PANEL_D[row], QString("PANEL_DI%1").arg(n), n, col);
        }
    }
    label(source, "LABEL_System", "System  Event", {320, 24, 200, 18});
    CHECKBOX_Syserr = MakeCheckBox(source, "CHECKBOX_Syserr", "System Error", {320, 48, 200, 20});
    CHECKBOX_Syswarn =
        MakeCheckBox(source, "CHECKBOX_Syswarn", "System Warning", {320, 72, 200, 20});
}

void TFORM_Alarm::buildActions(QWidget* parent) {
    QGroupBox* action = MakeGroup(parent, "GROUPBOX_Action", "Action", {8, 378, 557, 162});
    CHECKBOX_EMAIL = MakeCheckBox(action, "CHECKBOX_EMAIL", "E-mail", {12, 24, 110, 20});
    CHECKBOX_FTP = MakeCheckBox(action, "CHECKBOX_FTP", "FTP", {12, 50, 110, 20});
    CHECKBOX_SMS = MakeCheckBox(action, "CHECKBOX_SMS", "SMS", {12, 76, 110, 20});
    CHECKBOX_VoiceDialer =
        MakeCheckBox(action, "CHECKBOX_VoiceDialer", "Voice Dialer", {12, 102, 110, 20});
    // Makes three numbered labels and boxes per panel, 28 pixels apart. Their names,
    // EDIT_<prefix>1 to 3, match entries of the filters' length table: EDIT_mailto1 takes 50
    // characters, EDIT_smsto1 takes 200.
    const auto boxes = [](nvr::forms::TPanel* panel, const char* prefix, InputFilter filter,
                          std::array<QLineEdit*, 3>& into) {
        for (int i = 0; i < 3; ++i) {
            label(panel, QString("LABEL_%1No%2").arg(prefix).arg(i + 1).toUtf8().constData(),
                  std::to_string(i + 1).c_str(), {4, 26 + i * 28, 14, 18});
            const QByteArray name = QString("EDIT_%1%2").arg(prefix).arg(i + 1).toUtf8();
            into[static_cast<std::size_t>(i)] =
                MakeEdit(panel, name.constData(), filter, {20, 24 + i * 28, 180, 22});
        }
    };
    PANEL_EMAIL = new nvr::forms::TPanel(action);
    PANEL_EMAIL->setObjectName("PANEL_EMAIL");
    PANEL_EMAIL->SetBounds(130, 16, 206, 112);
    label(PANEL_EMAIL, "LABEL_MailTo", "E-mail to", {4, 4, 190, 18});
    boxes(PANEL_EMAIL, "mailto", InputFilter::OnCheckTypeC, EDIT_mailto);
    PANEL_SMS = new nvr::forms::TPanel(action);
    PANEL_SMS->setObjectName("PANEL_SMS");
    PANEL_SMS->SetBounds(344, 16, 206, 112);
    label(PANEL_SMS, "LABEL_SmsTo", "SMS", {4, 4, 190, 18});
    boxes(PANEL_SMS, "smsto", InputFilter::OnCheckTypeE, EDIT_smsto);
    // Only E-mail and SMS have address panels. The FTP and Voice Dialer ticks get no click handler
    // here.
    CHECKBOX_EMAIL->OnClick = [this](nvr::forms::TObject*) { CHECKBOX_EMAILClick(); };
    CHECKBOX_SMS->OnClick = [this](nvr::forms::TObject*) { CHECKBOX_SMSClick(); };
}

void TFORM_Alarm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // FormShow runs on every show, after the base event, so each address panel matches its tick
    // however the tick was set before showing.
    FormShow();
}

void TFORM_Alarm::FormShow() {
    CHECKBOX_EMAILClick();
    CHECKBOX_SMSClick();
}

void TFORM_Alarm::PANEL_MOTION1Click(nvr::forms::TPanel* panel) {
    if (!panel) return;
    // Toggles the mark: Tag 1 becomes 0, and any other value becomes 1.
    panel->Tag = panel->Tag == 1 ? 0 : 1;
    drawMark(panel);
}

void TFORM_Alarm::UPDOWN_DurationChanging() {
    LABEL_Duration->setText(QString::number(UPDOWN_Duration->value()));
}

void TFORM_Alarm::UPDOWN_DurationMouseUp() {
    LABEL_Duration->setText(QString::number(UPDOWN_Duration->value()));
}

void TFORM_Alarm::CHECKBOX_EMAILClick() {
    followTick(CHECKBOX_EMAIL->Checked(), PANEL_EMAIL, EDIT_mailto);
}

void TFORM_Alarm::CHECKBOX_SMSClick() {
    followTick(CHECKBOX_SMS->Checked(), PANEL_SMS, EDIT_smsto);
}

bool TFORM_Alarm::Chosen(const nvr::forms::TPanel* panel) {
    // A mark counts only on an enabled panel, so a panel greyed by ShowUsedElsewhere is never
    // counted.
    return panel->Tag == 1 && panel->isEnabled();
}

void TFORM_Alarm::PaintCaption(nvr::forms::TPanel* panel, bool grey) {
    captionOf(panel)->setStyleSheet(grey ? "color: rgb(128,128,128)" : "color: rgb(0,0,0)");
}

void TFORM_Alarm::ShowUsedElsewhere(nvr::forms::TPanel* panel) {
    panel->setEnabled(false);
    // Setting Tag to 0 and then toggling leaves the panel at Tag 1, drawn lowered and bold.
    // Because the panel is disabled with a grey caption, Chosen still rejects it.
    panel->Tag = 0;
    PANEL_MOTION1Click(panel);
    PaintCaption(panel, true);
}

void TFORM_Alarm::BitBtn1Click() {
    AlarmNoticeChoice choice;
    // Counts chosen panels across both arrays of sixteen, so chosenPanels runs from 0 to 32.
    for (const auto* panels : {&PANEL_MOTION, &PANEL_DI})
        for (const nvr::forms::TPanel* panel : *panels)
            if (Chosen(panel)) ++choice.chosenPanels;
    choice.sysError = CHECKBOX_Syserr->Checked();
    choice.sysWarning = CHECKBOX_Syswarn->Checked();
    choice.mail = CHECKBOX_EMAIL->Checked();
    choice.ftp = CHECKBOX_FTP->Checked();
    choice.sms = CHECKBOX_SMS->Checked();
    choice.voiceDialer = CHECKBOX_VoiceDialer->Checked();
    const std::string refusal = AlarmNoticeRefusal(choice);
    if (refusal.empty()) {
        accept();
        return;
    }
    // The refusal is a table key and is translated together with the caption. The dialog is not
    // closed, so the user can correct the choice.
    siLang1.ShowMessage(siLang1.GetText(refusal), siLang1.GetText("Warning"), MB_OK);
}

}  // namespace configdesk
