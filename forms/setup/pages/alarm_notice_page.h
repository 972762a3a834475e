// AlarmNoticePage: the setup form's "Alarm Notice" page (index 3). Its upper part edits the
// three delivery channels (mail server, FTP server, SMS modem); its lower part lists the alarm
// notices with Add, Modify and Delete, which go through the alarm notice dialog
// (alarm_notice_dialog.h). Every source belongs to at most one notice: a source another notice
// uses is offered disabled and greyed. Everything is read from and written to the form's
// configuration copy; the recorder gets it with the next save.
//
// Kept apart from the original on purpose: a stored baud rate the list cannot show is written
// back unchanged unless the user picks another rate; when the recorder names no input count the
// input rows are all offered (a notice's inputs are not dropped by a Modify); a notice's mail
// addresses and SMS numbers are filtered as the dialog's boxes filter them before they are
// written.
//
// Contract: GUI thread; lives as long as the form. The open dialog is currentDialog() while it
// is shown.
#pragma once

#include <memory>
#include <string>

#include "forms/setup/pages/alarm_notice_rules.h"
#include "forms/setup/pages/config_page.h"

class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTreeWidget;

namespace nvr::forms {
class TCheckBox;
}

namespace configdesk {

class TFORM_Alarm;

class AlarmNoticePage : public ConfigPage {
public:
    AlarmNoticePage(TConfigDesk& form, QWidget* sheet);
    ~AlarmNoticePage() override;

    void Show() override;   // TabSheet4Show (the form disables and enables around it)
    bool Store() override;  // StoreAlarmSetting

    void ShowAlarmNoticeList();
    void ShowAlarmSources();
    void StoreAlarmNotice(int index);
    void StoreAlarmSetting();
    void BUTTON_AddNewAlarmClick();
    void BUTTON_ModAlarmClick();
    void BUTTON_DelAlarmClick();

    // The dialog of the Add or Modify under way (null between them).
    TFORM_Alarm* currentDialog() const { return dialog_.get(); }
    // The sources some notice uses, as the list last found them.
    const AlarmSourceFlags& sourceFlags() const { return flags_; }
    // The recorder's input count as the list last read it.
    int inputCount() const { return inputCount_; }

    QTreeWidget* LISTVIEW_Alarm;
    QPushButton *BUTTON_AddNewAlarm, *BUTTON_ModAlarm, *BUTTON_DelAlarm;
    QLineEdit *EDIT_emailsrvip, *EDIT_SMTPUser, *EDIT_SMTPPassword, *EDIT_Sender;
    nvr::forms::TCheckBox* CHECKBOX_SMTP;
    QLineEdit *EDIT_ftpip, *EDIT_FTPUser, *EDIT_FTPPassword, *EDIT_FTPDir;
    nvr::forms::TCheckBox* CHECKBOX_PassiveMode;
    QComboBox* COMBOBOX_SMSBaud;
    QPlainTextEdit* MEMO_Subject;

private:
    // Creates the dialog as the current dialog: owner, language, voice dialer box by firmware.
    void openDialog();
    // Runs the current dialog modally; frees it and refills the list afterwards.
    bool runDialog();
    void readInputCount();
    void showNoticeSources(const std::string& marks, bool cameras);
    int selectedNumber() const;  // the selected row's "Alarm No.", 0 without a selection

    TConfigDesk& form_;
    QWidget* sheet_;
    AlarmSourceFlags flags_;
    int inputCount_ = 0;
    std::string shownBaud_;
    bool baudUnshown_ = false;  // the shown baud rate is not the stored one
    std::unique_ptr<TFORM_Alarm> dialog_;
};

}  // namespace configdesk
