/*
 * Edits the alarm page: the mail, FTP and SMS delivery settings in the upper boxes, and the list
 * of alarm notices below them, all through the configuration control. Show fills the boxes and the
 * list, and Store writes the boxes back. ShowAlarmNoticeList clears flags_, rereads inputCount_
 * and hands both to AlarmRowFor for each notice. Add and Modify then open dialog_ and call
 * ShowAlarmSources, which needs those flags_ and so relies on the list having been filled first.
 * After the dialog, an accepted dialog goes to StoreAlarmNotice, then the list is refilled and
 * dialog_ is freed. shownBaud_ and baudUnshown_ carry the stored SMS rate from Show to
 * StoreAlarmSetting.
 */
#include "forms/setup/pages/alarm_notice_page.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <algorithm>
#include <vector>

#include "forms/setup/configdesk_form.h"
#include "forms/setup/input_filters.h"
#include "forms/setup/pages/alarm_notice_dialog.h"
#include "forms/setup/pages/config_access.h"
#include "forms/setup/pages/page_values.h"
#include "forms/setup/pages/page_widgets.h"
#include "platform/com/bstr.h"
#include "platform/forms/std_controls.h"

namespace configdesk {

namespace {

// Compared with form_.ApiVersion. At or above it, Show swaps in the longer baud list and shows the
// passive mode box, and StoreAlarmSetting writes ftp passive_mode; below it that key is never
// written.
constexpr int kApiPassiveMode = 131;  // the passive mode box and the long baud list from here

// The notice calls of the configuration control; results are ignored, as the page does, and a
// value the control cannot give reads as "".
class NoticeAccess {
public:
    // control may be null; every call then does nothing, and Count, Get and Add give 0, "" and -1.
    explicit NoticeAccess(IVovuraDadiv* control) : control_(control) {}

    int Count() const {
        LONG count = 0;
        // A failed call resets the count, so the list is shown empty instead of using whatever the
        // call left in count.
        if (control_ && FAILED(control_->GetAlarmNoticeCount(&count))) count = 0;
        return static_cast<int>(count);
    }
    std::string Get(int index, const char* attr) const {
        nvr::Bstr value;
        // The call's result is not checked; when it leaves value null, Get returns an empty
        // string.
        if (control_) control_->GetAlarmNotice(index, nvr::Bstr(attr).get(), value.out());
        return value.get() ? nvr::bstrToUtf8Len(value.get()) : std::string();
    }
    void Set(int index, const char* attr, const std::string& value) const {
        if (control_)
            control_->SetAlarmNotice(index, nvr::Bstr(attr).get(), nvr::Bstr(value).get());
    }
    // The new notice's index; -1 when the configuration has no alarm section.
    int Add() const {
        LONG index = -1;
        if (!control_ || FAILED(control_->AddAlarmNotice(&index))) return -1;
        return static_cast<int>(index);
    }
    void Delete(int index) const {
        if (control_) control_->DeleteAlarmNotice(index);
    }

private:
    IVovuraDadiv* control_;
};

// Rows of four shown for a camera or input count: 4, 8 and 12 hide the rows above them; any
// other count shows all four.
int rowsShown(int count) {
    switch (count) {
        case 4:
            return 1;
        case 8:
            return 2;
        case 12:
            return 3;
        default:
            return 4;
    }
}

std::string text(const QLineEdit* box) { return box->text().toStdString(); }

}  // namespace

// Builds the mail, FTP and SMS boxes, the three buttons and the notice list; the buttons' handlers
// run on the sheet's behalf and go through this page.
AlarmNoticePage::AlarmNoticePage(TConfigDesk& form, QWidget* sheet) : form_(form), sheet_(sheet) {
    QGroupBox* mail = MakeGroup(sheet, "GROUPBOX_MailServer", "Mail Server", {8, 8, 264, 204});
    MakeLabel(mail, "LABEL_emailsrvip", "IP", {10, 26, 86, 16});
    EDIT_emailsrvip =
        MakeEdit(mail, "EDIT_emailsrvip", InputFilter::OnCheckTypeIP, {100, 22, 154, 21});
    CHECKBOX_SMTP = MakeCheckBox(mail, "CHECKBOX_SMTP", "Authorization SMTP", {10, 50, 240, 20});
    MakeLabel(mail, "LABEL_SMTPUser", "Username", {10, 80, 86, 16});
    EDIT_SMTPUser = MakeEdit(mail, "EDIT_SMTPUser", InputFilter::OnCheckTypeC, {100, 76, 154, 21});
    MakeLabel(mail, "LABEL_SMTPPassword", "Password", {10, 106, 86, 16});
    EDIT_SMTPPassword =
        MakeEdit(mail, "EDIT_SMTPPassword", InputFilter::OnCheckTypeC, {100, 102, 154, 21});
    EDIT_SMTPPassword->setEchoMode(QLineEdit::Password);
    MakeLabel(mail, "LABEL_Sender", "Sender Email Address", {10, 134, 244, 16});
    EDIT_Sender = MakeEdit(mail, "EDIT_Sender", InputFilter::OnCheckTypeC, {10, 152, 244, 21});

    QGroupBox* ftp = MakeGroup(sheet, "GROUPBOX_FtpServer", "Ftp Server", {280, 8, 264, 204});
    MakeLabel(ftp, "LABEL_ftpip", "IP", {10, 26, 86, 16});
    EDIT_ftpip = MakeEdit(ftp, "EDIT_ftpip", InputFilter::OnCheckTypeIP, {100, 22, 154, 21});
    MakeLabel(ftp, "LABEL_FTPUser", "Username", {10, 52, 86, 16});
    EDIT_FTPUser = MakeEdit(ftp, "EDIT_FTPUser", InputFilter::OnCheckTypeC, {100, 48, 154, 21});
    MakeLabel(ftp, "LABEL_FTPPassword", "Password", {10, 78, 86, 16});
    EDIT_FTPPassword =
        MakeEdit(ftp, "EDIT_FTPPassword", InputFilter::OnCheckTypeC, {100, 74, 154, 21});
    EDIT_FTPPassword->setEchoMode(QLineEdit::Password);
    MakeLabel(ftp, "LABEL_FTPDir", "Directory", {10, 104, 86, 16});
    EDIT_FTPDir = MakeEdit(ftp, "EDIT_FTPDir", InputFilter::OnCheckTypeC, {100, 100, 154, 21});
    CHECKBOX_PassiveMode =
        MakeCheckBox(ftp, "CHECKBOX_PassiveMode", "Passive Mode", {10, 130, 240, 20});
    // Stays hidden until Show finds an ApiVersion at or above kApiPassiveMode.
    CHECKBOX_PassiveMode->hide();

    QGroupBox* sms = MakeGroup(sheet, "GROUPBOX_SMS", "SMS", {552, 8, 240, 204});
    MakeLabel(sms, "LABEL_SMSBaud", "Baudrate", {10, 26, 70, 16});
    COMBOBOX_SMSBaud = MakeList(sms, "COMBOBOX_SMSBaud", {}, {80, 22, 90, 21});
    // The starting list comes from SmsBaudItems(0); Show replaces it only while it holds exactly
    // three items, so the swap happens at most once.
    for (const std::string& rate : SmsBaudItems(0))
        COMBOBOX_SMSBaud->addItem(QString::fromStdString(rate));
    COMBOBOX_SMSBaud->setCurrentIndex(0);
    // activated fires only on a user's choice, even of the item already shown, so any pick makes
    // StoreAlarmSetting write the list's text instead of shownBaud_.
    QObject::connect(COMBOBOX_SMSBaud, &QComboBox::activated, sms,
                     [this](int) { baudUnshown_ = false; });
    MakeLabel(sms, "LABEL_BitsSec", "bits/sec", {176, 26, 60, 16});
    MakeLabel(sms, "LABEL_Subject", "Subject", {10, 56, 220, 16});
    MEMO_Subject = new QPlainTextEdit(sms);
    MEMO_Subject->setObjectName("MEMO_Subject");
    MEMO_Subject->setGeometry(10, 74, 220, 116);
    bindFilter(MEMO_Subject, InputFilter::OnCheckTypeF);

    BUTTON_AddNewAlarm = MakeButton(sheet, "BUTTON_AddNewAlarm", "Add", {8, 224, 90, 28});
    BUTTON_ModAlarm = MakeButton(sheet, "BUTTON_ModAlarm", "Modify", {8, 260, 90, 28});
    BUTTON_DelAlarm = MakeButton(sheet, "BUTTON_DelAlarm", "Delete", {8, 296, 90, 28});
    QObject::connect(BUTTON_AddNewAlarm, &QPushButton::clicked, sheet,
                     [this] { BUTTON_AddNewAlarmClick(); });
    QObject::connect(BUTTON_ModAlarm, &QPushButton::clicked, sheet,
                     [this] { BUTTON_ModAlarmClick(); });
    QObject::connect(BUTTON_DelAlarm, &QPushButton::clicked, sheet,
                     [this] { BUTTON_DelAlarmClick(); });

    LISTVIEW_Alarm = new QTreeWidget(sheet);
    LISTVIEW_Alarm->setObjectName("LISTVIEW_Alarm");
    LISTVIEW_Alarm->setGeometry(106, 224, 686, 290);
    LISTVIEW_Alarm->setHeaderLabels(
        {"NO.", "Alarm No.", "Camera", "DI", "SysError", "Sys Warming"});
    LISTVIEW_Alarm->setRootIsDecorated(false);
    LISTVIEW_Alarm->setSelectionBehavior(QAbstractItemView::SelectRows);
    LISTVIEW_Alarm->setSelectionMode(QAbstractItemView::SingleSelection);
    LISTVIEW_Alarm->setEditTriggers(QAbstractItemView::NoEditTriggers);
    LISTVIEW_Alarm->header()->setSectionsClickable(false);
    LISTVIEW_Alarm->header()->setStretchLastSection(false);
    // Grid lines; the selected row keeps the highlight colours (and shows without focus).
    LISTVIEW_Alarm->setStyleSheet(
        "QTreeView::item { border: 1px solid #d0d0d0; }"
        "QTreeView::item:selected { background: palette(highlight);"
        " color: palette(highlighted-text); }");
    // A minimum of 1 lets column 0 shrink to one pixel; it holds the notice index k, while column
    // 1 holds the number Modify and Delete read.
    LISTVIEW_Alarm->header()->setMinimumSectionSize(1);
    LISTVIEW_Alarm->setColumnWidth(0, 1);  // the index column, practically hidden
    LISTVIEW_Alarm->setColumnWidth(1, 128);
    for (int column = 2; column < 6; ++column) LISTVIEW_Alarm->setColumnWidth(column, 126);
}

AlarmNoticePage::~AlarmNoticePage() = default;

void AlarmNoticePage::Show() {
    const ConfigAccess config(form_.VovuraDadiv1.control());
    if (form_.ApiVersion >= kApiPassiveMode) {
        // Cleared to no current item, so when the stored rate is not found below, currentIndex
        // stays -1 and StoreAlarmSetting keeps shownBaud_.
        if (COMBOBOX_SMSBaud->count() == 3) {
            COMBOBOX_SMSBaud->clear();
            for (const std::string& rate : SmsBaudItems(form_.ApiVersion))
                COMBOBOX_SMSBaud->addItem(QString::fromStdString(rate));
            COMBOBOX_SMSBaud->setCurrentIndex(-1);
        }
        CHECKBOX_PassiveMode->show();
        CHECKBOX_PassiveMode->SetChecked(LeadingInt(config.Alarm("ftp", "passive_mode")) != 0);
    }
    const auto show = [](QLineEdit* box, const std::string& value) {
        box->setText(QString::fromStdString(value));
    };
    show(EDIT_emailsrvip, config.Alarm("email", "srvip"));
    show(EDIT_ftpip, config.Alarm("ftp", "ip"));
    CHECKBOX_SMTP->SetChecked(LeadingInt(config.Alarm("email", "smtp")) != 0);
    show(EDIT_SMTPUser, config.Alarm("email", "user"));
    show(EDIT_SMTPPassword, config.Alarm("email", "passwd"));
    show(EDIT_FTPUser, config.Alarm("ftp", "user"));
    show(EDIT_FTPPassword, config.Alarm("ftp", "passwd"));
    show(EDIT_FTPDir, config.Alarm("ftp", "dir"));
    // Matched exactly and case-sensitively. Example: stored "9600" present in the list selects it
    // and baudUnshown_ becomes false; a stored rate absent from the list leaves the previous
    // selection and sets baudUnshown_.
    shownBaud_ = config.Alarm("sms", "baudrate");
    const int item = COMBOBOX_SMSBaud->findText(QString::fromStdString(shownBaud_),
                                                Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (item >= 0) COMBOBOX_SMSBaud->setCurrentIndex(item);
    baudUnshown_ = item < 0;
    MEMO_Subject->setPlainText(QString::fromStdString(config.Alarm("sms", "subject")));
    show(EDIT_Sender, config.Alarm("email", "sender"));
    // A key without a translation is shown as the key itself; "NO." is never translated.
    const auto header = [this](const char* key) {
        const std::string translated = form_.Text(key);
        return QString::fromStdString(translated.empty() ? key : translated);
    };
    LISTVIEW_Alarm->setHeaderLabels({"NO.", header("Alarm No."), header("Camera"), header("DI"),
                                     header("SysError"), header("Sys Warming")});
    ShowAlarmNoticeList();
    sheet_->setFocus();
}

// Never refuses: the page has no checks that could stop a save.
bool AlarmNoticePage::Store() {
    StoreAlarmSetting();
    return true;
}

void AlarmNoticePage::StoreAlarmSetting() {
    const ConfigAccess config(form_.VovuraDadiv1.control());
    config.SetAlarm("email", "srvip", text(EDIT_emailsrvip));
    config.SetAlarm("ftp", "ip", text(EDIT_ftpip));
    config.SetAlarm("email", "smtp", CHECKBOX_SMTP->Checked() ? "1" : "0");
    config.SetAlarm("email", "user", text(EDIT_SMTPUser));
    config.SetAlarm("email", "passwd", text(EDIT_SMTPPassword));
    config.SetAlarm("email", "sender", text(EDIT_Sender));
    config.SetAlarm("ftp", "user", text(EDIT_FTPUser));
    // Written only when the passive mode box was shown, so older recorders never get the key.
    if (form_.ApiVersion >= kApiPassiveMode)
        config.SetAlarm("ftp", "passive_mode", CHECKBOX_PassiveMode->Checked() ? "1" : "0");
    config.SetAlarm("ftp", "passwd", text(EDIT_FTPPassword));
    config.SetAlarm("ftp", "dir", text(EDIT_FTPDir));
    // A rate the list could not show stays as stored until the user picks one.
    const bool picked = COMBOBOX_SMSBaud->currentIndex() >= 0 && !baudUnshown_;
    config.SetAlarm("sms", "baudrate",
                    picked ? COMBOBOX_SMSBaud->currentText().toStdString() : shownBaud_);
    config.SetAlarm("sms", "subject", MEMO_Subject->toPlainText().toStdString());
}

void AlarmNoticePage::readInputCount() {
    LONG inputs = 0, outputs = 0;
    IVovuraDadiv* control = form_.VovuraDadiv1.control();
    // Without a count from the recorder every input row is offered, so a Modify keeps the
    // notice's inputs.
    if (!control || FAILED(control->GetDIDO(&inputs, &outputs)))
        inputCount_ = kSourceCount;
    else
        inputCount_ = static_cast<int>(inputs);
}

void AlarmNoticePage::ShowAlarmNoticeList() {
    const NoticeAccess notices(form_.VovuraDadiv1.control());
    // Cleared before the rebuild so sources of a deleted or changed notice are no longer reported
    // as used.
    flags_ = {};
    const int count = notices.Count();
    LISTVIEW_Alarm->clear();
    // Read before the loop because AlarmRowFor takes inputCount_ for every row.
    readInputCount();
    for (int k = 0; k < count; ++k) {
        AlarmNoticeValues values;
        values.cam = notices.Get(k, "cam");
        values.di = notices.Get(k, "di");
        values.syserr = notices.Get(k, "syserr");
        values.syswarn = notices.Get(k, "syswarn");
        const AlarmNoticeRow row = AlarmRowFor(k, values, inputCount_, flags_);
        auto* item = new QTreeWidgetItem(LISTVIEW_Alarm);
        item->setText(0, QString::number(k));
        // Modify and Delete take this number minus one as the notice index.
        item->setText(1, QString::number(row.number));
        item->setText(2, QString::fromStdString(row.cameras));
        item->setText(3, QString::fromStdString(row.inputs));
        item->setText(4, QString::fromStdString(row.sysError));
        item->setText(5, QString::fromStdString(row.sysWarning));
        for (int column = 1; column < 6; ++column) item->setTextAlignment(column, Qt::AlignCenter);
    }
    // The first row is made current and focused, so Modify and Delete act on it without a click.
    if (LISTVIEW_Alarm->topLevelItemCount() > 0) {
        LISTVIEW_Alarm->setFocus();
        LISTVIEW_Alarm->setCurrentItem(LISTVIEW_Alarm->topLevelItem(0));
    }
}

// Hides camera and input rows the recorder lacks and disables every source flagged in flags_; for
// a Modify this includes the notice's own sources, which showNoticeSources enables again. Example:
// CameraCount 8 leaves rows 0 and 1 visible.
void AlarmNoticePage::ShowAlarmSources() {
    TFORM_Alarm* dialog = dialog_.get();
    if (!dialog) return;
    const int cameraRows = rowsShown(form_.CameraCount);
    for (int row = 0; row < 4; ++row) dialog->PANEL_Row[row]->setVisible(row < cameraRows);
    readInputCount();
    // No inputs hides the whole input group, since rowsShown(0) would otherwise show all four
    // rows.
    dialog->PANEL_DIEVENT->setVisible(inputCount_ != 0);
    const int inputRows = rowsShown(inputCount_);
    for (int row = 0; row < 4; ++row) dialog->PANEL_D[row]->setVisible(row < inputRows);
    for (std::size_t i = 0; i < kSourceCount; ++i) {
        if (flags_.motion[i]) dialog->ShowUsedElsewhere(dialog->PANEL_MOTION[i]);
        if (flags_.input[i]) dialog->ShowUsedElsewhere(dialog->PANEL_DI[i]);
    }
    if (flags_.sysError) dialog->CHECKBOX_Syserr->setEnabled(false);
    if (flags_.sysWarning) dialog->CHECKBOX_Syswarn->setEnabled(false);
}

void AlarmNoticePage::StoreAlarmNotice(int index) {
    TFORM_Alarm* dialog = dialog_.get();
    // Index -1 comes from a failed Add; nothing is written then.
    if (!dialog || index < 0) return;
    const NoticeAccess notices(form_.VovuraDadiv1.control());
    // The duration is taken from the label's text, not from the spin box value.
    notices.Set(index, "duration", dialog->LABEL_Duration->text().toStdString());
    Marks16 cameras{}, inputs{};
    for (std::size_t i = 0; i < kSourceCount; ++i) {
        // Chosen also requires the panel to be enabled, so a panel marked by ShowUsedElsewhere is
        // never written into this notice.
        cameras[i] = TFORM_Alarm::Chosen(dialog->PANEL_MOTION[i]);
        inputs[i] = TFORM_Alarm::Chosen(dialog->PANEL_DI[i]);
    }
    notices.Set(index, "cam", TextFromMarks(cameras));
    notices.Set(index, "di", TextFromMarks(inputs));
    const auto flag = [](const nvr::forms::TCheckBox* box) {
        return std::string(box->Checked() ? "1" : "0");
    };
    notices.Set(index, "syserr", flag(dialog->CHECKBOX_Syserr));
    notices.Set(index, "syswarn", flag(dialog->CHECKBOX_Syswarn));
    notices.Set(index, "ftp", flag(dialog->CHECKBOX_FTP));
    notices.Set(index, "sms", flag(dialog->CHECKBOX_SMS));
    notices.Set(index, "voicedialer", flag(dialog->CHECKBOX_VoiceDialer));
    notices.Set(index, "mail", flag(dialog->CHECKBOX_EMAIL));
    static const char* const kMail[] = {"mailto1", "mailto2", "mailto3"};
    static const char* const kSms[] = {"smsto1", "smsto2", "smsto3"};
    for (std::size_t i = 0; i < 3; ++i)
        notices.Set(index, kMail[i], FilterNoticeText(kMail[i], text(dialog->EDIT_mailto[i])));
    for (std::size_t i = 0; i < 3; ++i)
        notices.Set(index, kSms[i], FilterNoticeText(kSms[i], text(dialog->EDIT_smsto[i])));
}

void AlarmNoticePage::openDialog() {
    // Replaces any earlier dialog; the form is the owner, and the form's active language is copied
    // over.
    dialog_ = std::make_unique<TFORM_Alarm>(&form_);
    dialog_->siLang1.SetActiveLanguage(form_.siLang1.ActiveLanguage());
    // Firmware text starting with "36" hides the voice dialer box; its stored value is still read
    // and written.
    if (form_.DvrVersionText.starts_with("36")) dialog_->CHECKBOX_VoiceDialer->hide();
}

// Blocks in exec until the dialog closes; freeing it and refilling the list are left to the
// callers.
bool AlarmNoticePage::runDialog() { return dialog_->exec() == QDialog::Accepted; }

int AlarmNoticePage::selectedNumber() const {
    const QTreeWidgetItem* item = LISTVIEW_Alarm->currentItem();
    // A current item that is not selected also counts as no selection.
    if (!item || !item->isSelected()) return 0;
    return LeadingInt(item->text(1).toStdString());
}

void AlarmNoticePage::BUTTON_AddNewAlarmClick() {
    openDialog();
    dialog_->PANEL_Title->setText(QString::fromStdString(form_.Text("Add Alarm Notice")));
    // Only the numbers are filled in; NextAlarmNoticeNumber reads nothing else from these rows.
    std::vector<AlarmNoticeRow> rows;
    for (int i = 0; i < LISTVIEW_Alarm->topLevelItemCount(); ++i) {
        AlarmNoticeRow row;
        row.number = LeadingInt(LISTVIEW_Alarm->topLevelItem(i)->text(1).toStdString());
        rows.push_back(row);
    }
    dialog_->LABEL_No->setText(QString::number(NextAlarmNoticeNumber(rows)));
    ShowAlarmSources();
    if (runDialog()) {
        // The notice is created only after acceptance, so Cancel leaves the configuration
        // unchanged; its index comes from the control, not from LABEL_No.
        const int index = NoticeAccess(form_.VovuraDadiv1.control()).Add();
        if (index >= 0) StoreAlarmNotice(index);
    }
    // Runs after either outcome, then the dialog is freed.
    ShowAlarmNoticeList();
    dialog_.reset();
}

void AlarmNoticePage::showNoticeSources(const std::string& marks, bool cameras) {
    TFORM_Alarm& dialog = *dialog_;
    const int length = static_cast<int>(marks.size());
    // Inputs are also capped at inputCount_. Example: marks "1010" with two inputs set only panels
    // 0 and 1; later panels keep the state ShowAlarmSources gave them.
    const int limit = std::min(kSourceCount, cameras ? length : std::min(length, inputCount_));
    for (int i = 0; i < limit; ++i) {
        const auto at = static_cast<std::size_t>(i);
        nvr::forms::TPanel* panel = cameras ? dialog.PANEL_MOTION[at] : dialog.PANEL_DI[at];
        const bool used = cameras ? flags_.motion[at] : flags_.input[at];
        // Set through the click handler, so the panel's look follows its mark.
        panel->Tag = MarkAt(marks, i) ? 0 : 1;
        dialog.PANEL_MOTION1Click(panel);
        // Enables the panel and restores a black caption, undoing ShowAlarmSources for this
        // notice's own sources; a source used only by another notice is disabled again on the next
        // line.
        panel->setEnabled(true);
        TFORM_Alarm::PaintCaption(panel, false);
        if (used && LeadingInt(marks.substr(at, 1)) != 1) dialog.ShowUsedElsewhere(panel);
    }
}

void AlarmNoticePage::BUTTON_ModAlarmClick() {
    const int number = selectedNumber();
    // Nothing selected means no dialog is opened.
    if (number <= 0) return;
    openDialog();
    // Runs before the notice's values are shown, so showNoticeSources and the system lambda can
    // re-enable what this notice itself uses.
    ShowAlarmSources();
    const int index = number - 1;
    dialog_->LABEL_No->setText(QString::number(index + 1));
    const NoticeAccess notices(form_.VovuraDadiv1.control());
    const std::string duration = notices.Get(index, "duration");
    // The spin box gets the leading number while the label keeps the stored text unchanged.
    dialog_->UPDOWN_Duration->setValue(LeadingInt(duration));
    dialog_->LABEL_Duration->setText(QString::fromStdString(duration));
    showNoticeSources(notices.Get(index, "cam"), true);
    showNoticeSources(notices.Get(index, "di"), false);
    // A box used by another notice stays disabled unless this notice has it set to 1, in which
    // case it is enabled and checked.
    const auto system = [&](nvr::forms::TCheckBox* box, bool used, const char* attr) {
        if (used) box->setEnabled(false);
        if (LeadingInt(notices.Get(index, attr)) == 1) {
            box->setEnabled(true);
            box->SetChecked(true);
        } else {
            box->SetChecked(false);
        }
    };
    system(dialog_->CHECKBOX_Syserr, flags_.sysError, "syserr");
    system(dialog_->CHECKBOX_Syswarn, flags_.sysWarning, "syswarn");
    const auto tick = [&](nvr::forms::TCheckBox* box, const char* attr) {
        box->SetChecked(LeadingInt(notices.Get(index, attr)) == 1);
    };
    tick(dialog_->CHECKBOX_FTP, "ftp");
    tick(dialog_->CHECKBOX_SMS, "sms");
    tick(dialog_->CHECKBOX_VoiceDialer, "voicedialer");
    tick(dialog_->CHECKBOX_EMAIL, "mail");
    static const char* const kMail[] = {"mailto1", "mailto2", "mailto3"};
    static const char* const kSms[] = {"smsto1", "smsto2", "smsto3"};
    for (std::size_t i = 0; i < 3; ++i) {
        dialog_->EDIT_mailto[i]->setText(QString::fromStdString(notices.Get(index, kMail[i])));
        dialog_->EDIT_smsto[i]->setText(QString::fromStdString(notices.Get(index, kSms[i])));
    }
    dialog_->PANEL_Title->setText(QString::fromStdString(form_.Text("Modify Alarm Notice")));
    // LABEL_No was set to index + 1 above, so this writes back to the same notice.
    if (runDialog()) StoreAlarmNotice(LeadingInt(dialog_->LABEL_No->text().toStdString()) - 1);
    ShowAlarmNoticeList();
    dialog_.reset();
}

void AlarmNoticePage::BUTTON_DelAlarmClick() {
    const int number = selectedNumber();
    if (number <= 0) return;
    // Deleted at once, without a question; the refilled list renumbers the remaining rows and
    // recomputes flags_.
    NoticeAccess(form_.VovuraDadiv1.control()).Delete(number - 1);
    delete LISTVIEW_Alarm->currentItem();
    ShowAlarmNoticeList();
}

}  // namespace configdesk
