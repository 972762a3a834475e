// The alarm notice page and its dialog, offscreen: notices added, modified and deleted through
// the dialog and the channel settings edited reach the recorder's alarm file when the form saves
// (read back with xmllint) and show again after the reload; sources of other notices are offered
// greyed; the dialog's refusals and looks; the old API's baud list and the firmware without a
// voice dialer.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <string>
#include <vector>

#include "controls/link/vovura_dadiv.h"
#include "forms/setup/pages/tests/alarm_notice_session.h"
#include "platform/com/bstr.h"

namespace {

using configdesk::AlarmNoticePage;
using configdesk::TConfigDesk;
using configdesk::TFORM_Alarm;
using configdesk::testing_support::alarmFile;
using configdesk::testing_support::alarmRows;
using configdesk::testing_support::PageSession;
using configdesk::testing_support::selectAlarmRow;
using configdesk::testing_support::withAlarmDialog;
using configdesk::testing_support::xpath;
using nvr::forms::TPanel;
using Rows = std::vector<std::string>;

bool grey(const TPanel* panel) {
    return panel->findChild<QLabel*>()->styleSheet().contains("128,128,128");
}
bool bold(const TPanel* panel) { return panel->findChild<QLabel*>()->font().bold(); }
bool lowered(const TPanel* panel) { return panel->styleSheet().contains("inset"); }

// A panel another notice uses: disabled, marked, drawn selected and greyed.
void expectUsedElsewhere(const TPanel* panel) {
    EXPECT_FALSE(panel->isEnabled()) << panel->objectName().toStdString();
    EXPECT_EQ(panel->Tag, 1) << panel->objectName().toStdString();
    EXPECT_TRUE(lowered(panel) && bold(panel) && grey(panel)) << panel->objectName().toStdString();
}

class AlarmPage {
public:
    AlarmPage(const char* name, const char* api) : session(name, api) {
        desk = configdesk::testing_support::deskOf(session.form());
        page = configdesk::testing_support::alarmPageOf(desk);
    }
    bool ready() const { return desk && page; }
    void show() {
        desk->PAGECONTROL_Main->setCurrentIndex(0);
        desk->PAGECONTROL_Main->setCurrentIndex(configdesk::testing_support::kAlarmPageIndex);
    }
    void save() {
        ASSERT_TRUE(desk->BUTTON_Save->isEnabled());
        desk->BUTTON_Save->click();
    }
    std::string stored(const std::string& path) {
        return xpath(alarmFile(session.recorder()), "string(" + path + ")");
    }
    IVovuraDadiv* control() { return desk->VovuraDadiv1.control(); }
    void setAlarm(const char* type, const char* attr, const char* value) {
        control()->SetAlarm(nvr::Bstr(type).get(), nvr::Bstr(attr).get(), nvr::Bstr(value).get());
    }

    PageSession session;
    TConfigDesk* desk = nullptr;
    AlarmNoticePage* page = nullptr;
};

TEST(AlarmNoticePageTest, AddsModifiesDeletesSavesAndReloads) {
    AlarmPage alarm("alarm-notices", "1.31");
    ASSERT_TRUE(alarm.ready()) << alarm.session.error;
    AlarmNoticePage& page = *alarm.page;
    alarm.control()->SetDIDO(16, 16);  // the stand-in's configuration names no inputs
    alarm.show();
    ASSERT_EQ(alarm.desk->CurrentPage, 3);
    EXPECT_TRUE(alarm.session.messages.empty());
    ASSERT_EQ(alarmRows(page), Rows{});

    // An empty list: Modify and Delete do nothing; Add numbers the new notice 1.
    EXPECT_FALSE(withAlarmDialog(page.BUTTON_ModAlarm, [](TFORM_Alarm&) {}));
    page.BUTTON_DelAlarm->click();
    ASSERT_TRUE(withAlarmDialog(page.BUTTON_AddNewAlarm, [](TFORM_Alarm& d) {
        EXPECT_EQ(d.PANEL_Title->text().toStdString(), "Add Alarm Notice");
        EXPECT_EQ(d.LABEL_No->text().toStdString(), "1");
        EXPECT_TRUE(d.CHECKBOX_VoiceDialer->isVisibleTo(&d));
        d.PANEL_MOTION1Click(d.PANEL_MOTION[1]);  // camera 2
        d.PANEL_MOTION1Click(d.PANEL_DI[0]);      // input 1
        d.CHECKBOX_Syserr->SetChecked(true);
        d.CHECKBOX_EMAIL->SetChecked(true);
        d.EDIT_mailto[0]->clear();
        QTest::keyClicks(d.EDIT_mailto[0], "ops team@site.example");  // the space is filtered out
        d.UPDOWN_Duration->setValue(15);
        d.UPDOWN_DurationMouseUp();
        d.BitBtn1Click();
    }));
    EXPECT_EQ(alarmRows(page), (Rows{"1|2|1|Y|N"}));

    // The second notice sees camera 2, input 1 and system error as another notice's.
    ASSERT_TRUE(withAlarmDialog(page.BUTTON_AddNewAlarm, [](TFORM_Alarm& d) {
        EXPECT_EQ(d.LABEL_No->text().toStdString(), "2");
        expectUsedElsewhere(d.PANEL_MOTION[1]);
        expectUsedElsewhere(d.PANEL_DI[0]);
        EXPECT_TRUE(d.PANEL_MOTION[2]->isEnabled());
        EXPECT_FALSE(d.CHECKBOX_Syserr->isEnabled());
        EXPECT_TRUE(d.CHECKBOX_Syswarn->isEnabled());
        d.PANEL_MOTION1Click(d.PANEL_MOTION[2]);  // camera 3
        d.CHECKBOX_Syswarn->SetChecked(true);
        d.CHECKBOX_SMS->SetChecked(true);
        d.CHECKBOX_FTP->SetChecked(true);
        d.EDIT_smsto[0]->clear();
        QTest::keyClicks(d.EDIT_smsto[0], "+886 (2) 1234");
        EXPECT_EQ(d.EDIT_smsto[0]->text().toStdString(), "+88621234");
        d.BitBtn1Click();
    }));
    EXPECT_EQ(alarmRows(page), (Rows{"1|2|1|Y|N", "2|3||N|Y"}));

    // Modifying notice 1 offers its own sources enabled and selected, notice 2's greyed.
    selectAlarmRow(page, 0);
    ASSERT_TRUE(withAlarmDialog(page.BUTTON_ModAlarm, [](TFORM_Alarm& d) {
        EXPECT_EQ(d.PANEL_Title->text().toStdString(), "Modify Alarm Notice");
        EXPECT_EQ(d.LABEL_No->text().toStdString(), "1");
        EXPECT_EQ(d.LABEL_Duration->text().toStdString(), "15");
        EXPECT_EQ(d.UPDOWN_Duration->value(), 15);
        EXPECT_TRUE(TFORM_Alarm::Chosen(d.PANEL_MOTION[1]));
        EXPECT_FALSE(grey(d.PANEL_MOTION[1]));
        EXPECT_TRUE(TFORM_Alarm::Chosen(d.PANEL_DI[0]));
        expectUsedElsewhere(d.PANEL_MOTION[2]);
        EXPECT_TRUE(d.CHECKBOX_Syserr->isEnabled() && d.CHECKBOX_Syserr->Checked());
        EXPECT_FALSE(d.CHECKBOX_Syswarn->isEnabled());
        EXPECT_TRUE(d.CHECKBOX_EMAIL->Checked());
        EXPECT_TRUE(d.PANEL_EMAIL->isEnabled());
        EXPECT_FALSE(d.PANEL_SMS->isEnabled());
        EXPECT_EQ(d.EDIT_mailto[0]->text().toStdString(), "opsteam@site.example");
        d.PANEL_MOTION1Click(d.PANEL_MOTION[3]);  // camera 4 as well
        d.PANEL_MOTION1Click(d.PANEL_DI[0]);      // input 1 no more
        d.CHECKBOX_VoiceDialer->SetChecked(true);
        d.EDIT_mailto[1]->setText("second@site.example");
        d.UPDOWN_Duration->setValue(1440);
        d.UPDOWN_DurationMouseUp();
        d.BitBtn1Click();
    }));
    EXPECT_EQ(alarmRows(page), (Rows{"1|2,4||Y|N", "2|3||N|Y"}));

    // A cancelled Modify changes nothing.
    selectAlarmRow(page, 1);
    ASSERT_TRUE(withAlarmDialog(page.BUTTON_ModAlarm, [](TFORM_Alarm& d) {
        d.PANEL_MOTION1Click(d.PANEL_MOTION[2]);
        d.reject();
    }));
    EXPECT_EQ(alarmRows(page), (Rows{"1|2,4||Y|N", "2|3||N|Y"}));

    // A third notice, then the second deleted: the former third is numbered 2.
    ASSERT_TRUE(withAlarmDialog(page.BUTTON_AddNewAlarm, [](TFORM_Alarm& d) {
        EXPECT_EQ(d.LABEL_No->text().toStdString(), "3");
        d.PANEL_MOTION1Click(d.PANEL_MOTION[15]);
        d.CHECKBOX_FTP->SetChecked(true);
        d.BitBtn1Click();
    }));
    selectAlarmRow(page, 1);
    page.BUTTON_DelAlarm->click();
    EXPECT_EQ(alarmRows(page), (Rows{"1|2,4||Y|N", "2|16||N|N"}));
    EXPECT_FALSE(alarm.page->sourceFlags().motion[2]) << "camera 3 is free again";

    // The channel settings, with their filters.
    page.EDIT_emailsrvip->clear();
    QTest::keyClicks(page.EDIT_emailsrvip, "mail_host.local");
    EXPECT_EQ(page.EDIT_emailsrvip->text().toStdString(), "mailhost.local");
    page.CHECKBOX_SMTP->SetChecked(true);
    page.EDIT_SMTPUser->clear();
    QTest::keyClicks(page.EDIT_SMTPUser, "smtp user");
    page.EDIT_SMTPPassword->clear();
    QTest::keyClicks(page.EDIT_SMTPPassword, "pw#1");
    page.EDIT_Sender->setText("dvr@site.example");
    page.EDIT_ftpip->setText("ftp.local");
    page.EDIT_FTPUser->setText("ftpuser");
    page.EDIT_FTPPassword->setText("ftppw");
    page.EDIT_FTPDir->setText("/clips/dvr1");
    page.CHECKBOX_PassiveMode->SetChecked(false);
    page.COMBOBOX_SMSBaud->setCurrentIndex(page.COMBOBOX_SMSBaud->findText("115200"));
    emit page.COMBOBOX_SMSBaud->activated(page.COMBOBOX_SMSBaud->currentIndex());
    page.MEMO_Subject->clear();
    page.MEMO_Subject->insertPlainText("Alarm at DVR-1!");  // as a paste does
    EXPECT_EQ(page.MEMO_Subject->toPlainText().toStdString(), "Alarm at DVR-1");

    alarm.save();
    ASSERT_TRUE(alarm.session.messages.empty()) << alarm.session.messages.front();
    EXPECT_EQ(alarm.stored("count(//alarm)"), "2");
    EXPECT_EQ(alarm.stored("//alarm[1]/@no"), "1");
    EXPECT_EQ(alarm.stored("//alarm[2]/@no"), "2");
    EXPECT_EQ(alarm.stored("//alarm[1]/@cam"), "0101000000000000");
    EXPECT_EQ(alarm.stored("//alarm[1]/@di"), "0000000000000000");
    EXPECT_EQ(alarm.stored("//alarm[1]/@duration"), "1440");
    EXPECT_EQ(alarm.stored("//alarm[1]/@syserr"), "1");
    EXPECT_EQ(alarm.stored("//alarm[1]/@mail"), "1");
    EXPECT_EQ(alarm.stored("//alarm[1]/@voicedialer"), "1");
    EXPECT_EQ(alarm.stored("//alarm[1]/@mailto1"), "opsteam@site.example");
    EXPECT_EQ(alarm.stored("//alarm[1]/@mailto2"), "second@site.example");
    EXPECT_EQ(alarm.stored("//alarm[2]/@cam"), "0000000000000001");
    EXPECT_EQ(alarm.stored("//alarm[2]/@ftp"), "1");
    EXPECT_EQ(alarm.stored("//alarm[2]/@duration"), "1");
    EXPECT_EQ(alarm.stored("//email/@srvip"), "mailhost.local");
    EXPECT_EQ(alarm.stored("//email/@smtp"), "1");
    EXPECT_EQ(alarm.stored("//email/@user"), "smtpuser");
    EXPECT_EQ(alarm.stored("//email/@passwd"), "pw1");
    EXPECT_EQ(alarm.stored("//email/@sender"), "dvr@site.example");
    EXPECT_EQ(alarm.stored("//ftp/@ip"), "ftp.local");
    EXPECT_EQ(alarm.stored("//ftp/@user"), "ftpuser");
    EXPECT_EQ(alarm.stored("//ftp/@passwd"), "ftppw");
    EXPECT_EQ(alarm.stored("//ftp/@dir"), "/clips/dvr1");
    EXPECT_EQ(alarm.stored("//ftp/@passive_mode"), "0");
    EXPECT_EQ(alarm.stored("//sms/@baudrate"), "115200");
    EXPECT_EQ(alarm.stored("//sms/@subject"), "Alarm at DVR-1");

    // The reload shows what the recorder holds.
    EXPECT_EQ(alarm.desk->CurrentPage, 3);
    EXPECT_EQ(alarmRows(page), (Rows{"1|2,4||Y|N", "2|16||N|N"}));
    EXPECT_EQ(page.EDIT_emailsrvip->text().toStdString(), "mailhost.local");
    EXPECT_TRUE(page.CHECKBOX_SMTP->Checked());
    EXPECT_EQ(page.EDIT_FTPDir->text().toStdString(), "/clips/dvr1");
    EXPECT_FALSE(page.CHECKBOX_PassiveMode->Checked());
    EXPECT_EQ(page.COMBOBOX_SMSBaud->currentText().toStdString(), "115200");
    EXPECT_EQ(page.MEMO_Subject->toPlainText().toStdString(), "Alarm at DVR-1");
    selectAlarmRow(page, 0);
    ASSERT_TRUE(withAlarmDialog(page.BUTTON_ModAlarm, [](TFORM_Alarm& d) {
        EXPECT_EQ(d.LABEL_Duration->text().toStdString(), "1440");
        EXPECT_TRUE(TFORM_Alarm::Chosen(d.PANEL_MOTION[3]));
        EXPECT_TRUE(d.CHECKBOX_VoiceDialer->Checked());
        EXPECT_EQ(d.EDIT_mailto[1]->text().toStdString(), "second@site.example");
    }));
}

// The dialog on its own: the two refusals in their order (the dialog stays open), a panel of
// another notice is no source, a disabled ticked system box is one.
TEST(AlarmNoticeDialogTest, RefusesWithoutSourceOrAction) {
    struct Case {
        const char* what;
        bool usedPanel, ownPanel, disabledSysError, action;
        const char* message;  // empty: accepted
    };
    const Case cases[] = {
        {"nothing", false, false, false, true, "Select Source Event"},
        {"only another notice's panel", true, false, false, true, "Select Source Event"},
        {"system error ticked but disabled", false, false, true, true, ""},
        {"a source without action", false, true, false, false,
         "Select Action EMAIL, FTP,  SMS or Voice Dialer"},
        {"a source and an action", true, true, false, true, ""},
    };
    std::vector<std::string> messages;
    const nvr::MessageBoxHook previous =
        nvr::setMessageBoxHook([&](const nvr::MessageBoxCall& call) {
            messages.push_back(call.caption + ": " + call.text);
            return IDOK;
        });
    for (const Case& c : cases) {
        messages.clear();
        TFORM_Alarm dialog(nullptr);
        dialog.show();
        if (c.usedPanel) dialog.ShowUsedElsewhere(dialog.PANEL_DI[4]);
        if (c.ownPanel) dialog.PANEL_MOTION1Click(dialog.PANEL_MOTION[0]);
        if (c.disabledSysError) {
            dialog.CHECKBOX_Syserr->SetChecked(true);
            dialog.CHECKBOX_Syserr->setEnabled(false);
        }
        if (c.action) dialog.CHECKBOX_FTP->SetChecked(true);
        dialog.BitBtn1Click();
        if (*c.message) {
            EXPECT_EQ(messages, std::vector<std::string>{std::string("Warning: ") + c.message})
                << c.what;
            EXPECT_TRUE(dialog.isVisible()) << c.what;
            EXPECT_EQ(dialog.result(), QDialog::Rejected) << c.what;
        } else {
            EXPECT_TRUE(messages.empty()) << c.what;
            EXPECT_EQ(dialog.result(), QDialog::Accepted) << c.what;
        }
    }
    nvr::setMessageBoxHook(previous);
}

TEST(AlarmNoticeDialogTest, PanelsBoxesAndDurationLook) {
    TFORM_Alarm dialog(nullptr);
    dialog.show();
    EXPECT_EQ(dialog.windowTitle().toStdString(), "Alarm Notice Setup");

    // A panel clicked twice is raised and regular again; a disabled panel takes no mouse click.
    TPanel* camera = dialog.PANEL_MOTION[5];
    EXPECT_FALSE(lowered(camera) || bold(camera));
    dialog.PANEL_MOTION1Click(camera);
    EXPECT_TRUE(lowered(camera) && bold(camera));
    dialog.PANEL_MOTION1Click(camera);
    EXPECT_FALSE(lowered(camera) || bold(camera));
    EXPECT_EQ(camera->Tag, 0);
    camera->setEnabled(false);
    if (camera->OnClick) camera->OnClick(camera);
    EXPECT_EQ(camera->Tag, 0);

    // E-mail not ticked: grey boxes, the panel takes no input; ticking turns them white.
    EXPECT_FALSE(dialog.PANEL_EMAIL->isEnabled());
    EXPECT_TRUE(dialog.EDIT_mailto[0]->styleSheet().contains("128,128,128"));
    dialog.CHECKBOX_EMAIL->SetChecked(true);
    EXPECT_TRUE(dialog.PANEL_EMAIL->isEnabled());
    EXPECT_TRUE(dialog.EDIT_mailto[2]->styleSheet().contains("255,255,255"));
    EXPECT_FALSE(dialog.PANEL_SMS->isEnabled());

    // SMS numbers keep digits and '+' in their order; 200 characters at most.
    dialog.EDIT_smsto[1]->clear();
    dialog.EDIT_smsto[1]->insert("+1 (555) 01-23");  // as a paste does
    EXPECT_EQ(dialog.EDIT_smsto[1]->text().toStdString(), "+15550123");
    EXPECT_EQ(dialog.EDIT_smsto[1]->maxLength(), 200);
    EXPECT_EQ(dialog.EDIT_mailto[1]->maxLength(), 50);

    // Holding the spin button up: the label trails by a step until the mouse is released.
    EXPECT_EQ(dialog.LABEL_Duration->text().toStdString(), "1");
    dialog.UPDOWN_Duration->stepBy(1);
    dialog.UPDOWN_Duration->stepBy(1);
    EXPECT_EQ(dialog.UPDOWN_Duration->value(), 3);
    EXPECT_EQ(dialog.LABEL_Duration->text().toStdString(), "2");
    dialog.UPDOWN_DurationMouseUp();
    EXPECT_EQ(dialog.LABEL_Duration->text().toStdString(), "3");
    dialog.UPDOWN_Duration->stepBy(5000);
    EXPECT_EQ(dialog.UPDOWN_Duration->value(), 1440);

    // The dialog's own table: captions and messages follow the language the page gives it.
    dialog.siLang1.SetActiveLanguage(6);
    EXPECT_EQ(dialog.CHECKBOX_Syserr->text().toStdString(), "Systemfehler");
    EXPECT_EQ(dialog.windowTitle().toStdString(), "Alarmmeldung einrichten");
    EXPECT_EQ(dialog.siLang1.GetText("Select Source Event"), "Wählen Sie ein Quellereignis");
}

// API 1.30 and firmware 36xx: three baud rates, no passive mode (neither read nor written), a
// stored rate the list lacks kept as stored, no voice dialer box; 8 inputs bound the DI column.
TEST(AlarmNoticePageTest, OldApiFirmwareAndInputCount) {
    AlarmPage alarm("alarm-old", "1.30");
    ASSERT_TRUE(alarm.ready()) << alarm.session.error;
    AlarmNoticePage& page = *alarm.page;
    alarm.setAlarm("sms", "baudrate", "19200");
    alarm.setAlarm("ftp", "passive_mode", "1");
    alarm.control()->SetDIDO(8, 4);
    LONG index = -1;
    ASSERT_EQ(alarm.control()->AddAlarmNotice(&index), S_OK);
    const auto set = [&](const char* attr, const char* value) {
        alarm.control()->SetAlarmNotice(index, nvr::Bstr(attr).get(), nvr::Bstr(value).get());
    };
    set("cam", "0100000000000000");
    set("di", "1111111111111111");
    set("syserr", "0");
    set("syswarn", "1");
    set("sms", "1");
    set("duration", "5");
    alarm.show();
    EXPECT_EQ(alarmRows(page), (Rows{"1|2|1,2,3,4,5,6,7,8|N|Y"}));
    EXPECT_EQ(page.COMBOBOX_SMSBaud->count(), 3);
    EXPECT_EQ(page.COMBOBOX_SMSBaud->currentText().toStdString(), "2400") << "the selection stays";
    EXPECT_FALSE(page.CHECKBOX_PassiveMode->isVisibleTo(page.LISTVIEW_Alarm->parentWidget()));

    alarm.desk->DvrVersionText = "3610R1000";
    ASSERT_TRUE(withAlarmDialog(page.BUTTON_AddNewAlarm, [](TFORM_Alarm& d) {
        EXPECT_FALSE(d.CHECKBOX_VoiceDialer->isVisibleTo(&d));
        EXPECT_TRUE(d.PANEL_D[1]->isVisibleTo(&d));
        EXPECT_FALSE(d.PANEL_D[2]->isVisibleTo(&d)) << "8 inputs: two rows";
        expectUsedElsewhere(d.PANEL_DI[7]);
        EXPECT_TRUE(d.PANEL_DI[8]->isEnabled()) << "input 9 does not exist, so no notice uses it";
        EXPECT_FALSE(d.CHECKBOX_Syswarn->isEnabled());
    }));
    // Modify keeps what the notice holds over the inputs the recorder has.
    selectAlarmRow(page, 0);
    ASSERT_TRUE(withAlarmDialog(page.BUTTON_ModAlarm, [](TFORM_Alarm& d) {
        EXPECT_EQ(d.LABEL_Duration->text().toStdString(), "5");
        EXPECT_TRUE(TFORM_Alarm::Chosen(d.PANEL_DI[7]));
        EXPECT_TRUE(d.CHECKBOX_Syswarn->isEnabled() && d.CHECKBOX_Syswarn->Checked());
        d.BitBtn1Click();
    }));
    alarm.save();
    ASSERT_TRUE(alarm.session.messages.empty()) << alarm.session.messages.front();
    EXPECT_EQ(alarm.stored("//sms/@baudrate"), "19200");
    EXPECT_EQ(alarm.stored("//ftp/@passive_mode"), "1");
    EXPECT_EQ(alarm.stored("//alarm[1]/@di"), "1111111100000000");
    EXPECT_EQ(alarm.stored("//alarm[1]/@cam"), "0100000000000000");
    EXPECT_EQ(alarm.stored("//alarm[1]/@syswarn"), "1");
    EXPECT_EQ(alarm.stored("//alarm[1]/@duration"), "5");
}

// API 1.31: eleven baud rates with none selected when the stored rate is not among them; the
// stored rate is written back unchanged until another is picked.
TEST(AlarmNoticePageTest, LongBaudListKeepsAnUnknownRate) {
    AlarmPage alarm("alarm-baud", "1.31");
    ASSERT_TRUE(alarm.ready()) << alarm.session.error;
    AlarmNoticePage& page = *alarm.page;
    alarm.setAlarm("sms", "baudrate", "14400");
    alarm.show();
    ASSERT_EQ(page.COMBOBOX_SMSBaud->count(), 11);
    EXPECT_EQ(page.COMBOBOX_SMSBaud->itemText(0).toStdString(), "1200");
    EXPECT_EQ(page.COMBOBOX_SMSBaud->itemText(10).toStdString(), "921600");
    EXPECT_EQ(page.COMBOBOX_SMSBaud->currentIndex(), -1);
    EXPECT_TRUE(page.CHECKBOX_PassiveMode->isVisibleTo(page.LISTVIEW_Alarm->parentWidget()));
    alarm.save();
    EXPECT_EQ(alarm.stored("//sms/@baudrate"), "14400");
    EXPECT_EQ(page.COMBOBOX_SMSBaud->currentIndex(), -1);
    page.COMBOBOX_SMSBaud->setCurrentIndex(2);
    emit page.COMBOBOX_SMSBaud->activated(2);
    alarm.save();
    EXPECT_EQ(alarm.stored("//sms/@baudrate"), "4800");
}

}  // namespace
