// The record setup page: its rules as tables (rate lists, the rate rule, pairing, the preview),
// and end to end offscreen against the stand-in recorder: show a camera, edit the controls,
// leave the page, save; the recorder's configuration file holds the change (xmllint) and the
// reload shows it. A stored rate the old layout's list lacks survives a save unchanged.
#include "forms/setup/pages/record_page.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "controls/link/vovura_dadiv.h"
#include "forms/playback/image_btn.h"
#include "forms/setup/configdesk_form.h"
#include "forms/setup/pages/copy_camera.h"
#include "forms/setup/pages/record_rules.h"
#include "forms/setup/pages/tests/page_session.h"
#include "platform/com/bstr.h"
#include "platform/window/message_box.h"
#include "tools/pagehost/page_host.h"

namespace {

using namespace configdesk;

TEST(RecordRules, RateListsAndTheRateRule) {
    EXPECT_EQ(RatesForFormat(0).size(), 15u);
    EXPECT_EQ(RatesForFormat(2).size(), 15u);
    EXPECT_EQ(RatesForFormat(1).size(), 16u);
    EXPECT_EQ(RatesForFormat(-1).size(), 16u);
    EXPECT_EQ(RatesForFormat(1)[14], "25.0");
    EXPECT_EQ(OldLayoutRates().size(), 14u);
    struct Case {
        const std::vector<std::string>* list;
        const char* value;
        int entry;
    };
    const std::vector<std::string> pal = RatesForFormat(0);
    const Case cases[] = {
        {&pal, "5.0", 6},
        {&pal, "5", -1},
        {&pal, "0", 14},
        {&pal, "0.0", 14},
        {&pal, "20.0", 13},
        {&pal, "", -1},
        {&pal, "MAX", -1},
        {&OldLayoutRates(), "20.0", -1},
        {&OldLayoutRates(), "15.0", 12},
        {&OldLayoutRates(), "0.0", 13},
    };
    for (const Case& c : cases) EXPECT_EQ(RateEntry(*c.list, c.value), c.entry) << c.value;
    EXPECT_EQ(StoredRate(pal, 14), "0.0");
    EXPECT_EQ(StoredRate(pal, 13), "20.0");
    EXPECT_EQ(StoredRate(pal, -1), "");
}

TEST(RecordRules, PairingAndPreview) {
    struct Pair {
        int high, low, lowAfterHigh, highAfterLow;
    };
    for (const Pair& p : {Pair{3, 5, 3, 5}, Pair{5, 3, 3, 5}, Pair{4, 4, 4, 4}}) {
        EXPECT_EQ(PairedLowRate(p.high, p.low), p.lowAfterHigh);
        EXPECT_EQ(PairedHighRate(p.high, p.low), p.highAfterLow);
    }
    EXPECT_EQ(PreviewCameraLabel(0, "door"), "[1] door");
    EXPECT_EQ(PreviewCameraLabel(3, "abcdefghijklmn"), "[4] abcdefghijklmn");
    EXPECT_EQ(PreviewCameraLabel(3, "abcdefghijklmnopq"), "[4] abcdefghijklmno...");
    struct Place {
        int time, name, timeSlot, nameSlot;
    };
    // Slots: 0 LT1, 1 RT1, 2 LT2, 3 RT2, 4 LB1, 5 RB1, 6 LB2, 7 RB2.
    for (const Place& p :
         {Place{0, 0, 0, 2}, Place{1, 1, 1, 3}, Place{2, 2, 6, 4}, Place{3, 3, 7, 5},
          Place{0, 3, 0, 7}, Place{2, 1, 6, 1}, Place{-1, 0, -1, 0}}) {
        const PreviewSlots s = PreviewPlacement(p.time, p.name);
        EXPECT_EQ(s.time, p.timeSlot) << p.time << " " << p.name;
        EXPECT_EQ(s.camera, p.nameSlot) << p.time << " " << p.name;
    }
}

using testing_support::xmlValue;

// The setup form of a session.
TConfigDesk* deskOf(QWidget* form) {
    TConfigDesk* desk = dynamic_cast<TConfigDesk*>(form);
    for (QWidget* w : form->findChildren<QWidget*>())
        if (!desk) desk = dynamic_cast<TConfigDesk*>(w);
    return desk;
}

struct RecordRun {
    const char* rmapi;
    bool newLayout;
};

class RecordPageTest : public testing::TestWithParam<RecordRun> {};

TEST_P(RecordPageTest, EditsLeavesSavesAndReloads) {
    const RecordRun run = GetParam();
    testing_support::PageSession session(std::string("record-root-") + run.rmapi, run.rmapi);
    ASSERT_NE(session.form(), nullptr) << session.error;
    std::vector<std::string>& messages = session.messages;
    {
        const std::string root = session.recorder().root();
        TConfigDesk* desk = deskOf(session.form());
        ASSERT_NE(desk, nullptr);
        auto* page = dynamic_cast<RecordPage*>(desk->page(0));
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(desk->NewLayout, run.newLayout);
        // The old layout names its event brush after the motion sensor.
        EXPECT_EQ(page->LABEL_eventrec->text(),
                  run.newLayout ? "Event Recording" : "Motion Sensor Recording");
        const std::string file = root + "/env/kestrelwing.xml";

        // Camera 2 through the camera list.
        desk->COMBOBOX_Camno->setCurrentIndex(1);
        desk->COMBOBOX_Camno->activated(1);
        ASSERT_EQ(desk->CurrentCamera, 1);
        page->EDIT_Cameraname->setText("Back door");
        page->COMBOBOX_CamStatus->setCurrentIndex(2);
        page->COMBOBOX_Sensitivity->setCurrentIndex(6);  // "70"
        page->COMBOBOX_DS->setCurrentIndex(1);
        page->COMBOBOX_TimePos->setCurrentIndex(3);
        page->COMBOBOX_CamnamePos->setCurrentIndex(3);
        EXPECT_EQ(page->Preview[7]->text().isEmpty(), false);
        EXPECT_EQ(page->Preview[5]->text().toStdString(), "[2] Back door");
        // Typing into the name rebuilds the preview at once, filtered and cut as shown.
        page->EDIT_Cameraname->setFocus();
        QTest::keyClicks(page->EDIT_Cameraname, " #2 of the yard");
        EXPECT_EQ(page->Preview[5]->text().toStdString(), "[2] Back door 2 of ...");
        page->EDIT_Cameraname->setText("Back door");
        EXPECT_EQ(page->Preview[5]->text().toStdString(), "[2] Back door");
        if (run.newLayout) {
            page->COMBOBOX_Quality_new->setCurrentIndex(4);
            page->COMBOBOX_FPS->setCurrentIndex(page->COMBOBOX_FPS->count() - 1);  // MAX
            page->COMBOBOX_lFPS->setCurrentIndex(8);
            page->COMBOBOX_hFPS->setCurrentIndex(5);  // pulls the low rate down to 5
            EXPECT_EQ(page->COMBOBOX_lFPS->currentIndex(), 5);
            page->CHECKBOX_enable->SetChecked(true);
            page->CHECKBOX_enableClick();
            EXPECT_FALSE(page->COMBOBOX_lFPS->isEnabled());
            page->COMBOBOX_preRec->setCurrentIndex(3);
            page->COMBOBOX_postRec->setCurrentIndex(8);  // "15"
            page->CHECKBOX_Motion->SetChecked(false);
            page->COMBOBOX_SDS->setCurrentIndex(1);
        } else {
            page->COMBOBOX_FPS2->setCurrentIndex(6);  // "5.0"
            page->COMBOBOX_postRec2->setCurrentIndex(8);
        }
        desk->PAGECONTROL_Main->setCurrentIndex(4);  // leave the page
        desk->BUTTON_Save->click();
        EXPECT_TRUE(messages.empty()) << testing::PrintToString(messages);

        auto stored = [&](const char* attr) {
            return xmlValue(file, std::string("//cam[@no=\"2\"]/@") + attr);
        };
        EXPECT_EQ(stored("name"), "Back door");
        EXPECT_EQ(stored("enable"), "2");
        EXPECT_EQ(stored("srate"), "70");
        EXPECT_EQ(stored("sign"), "1");
        EXPECT_EQ(stored("postrec"), "15");
        if (run.newLayout) {
            EXPECT_EQ(stored("quality"), "4");
            EXPECT_EQ(stored("event_high_frate"), page->COMBOBOX_hFPS->itemText(5).toStdString());
            EXPECT_EQ(stored("event_low_frate"), page->COMBOBOX_hFPS->itemText(5).toStdString());
            EXPECT_EQ(stored("event_rec_mode"), "pre-post_rec");
            EXPECT_EQ(stored("prerec"), "3");
            EXPECT_EQ(stored("motion"), "disable");
            EXPECT_EQ(stored("save_disk_space"), "enable");
        } else {
            // A quality the old list cannot show ("2") goes back as it was.
            EXPECT_EQ(stored("quality"), "2");
            EXPECT_EQ(stored("frate"), "5.0");
        }

        // The reload shows it.
        desk->PAGECONTROL_Main->setCurrentIndex(0);
        EXPECT_EQ(page->EDIT_Cameraname->text(), "Back door");
        EXPECT_EQ(page->COMBOBOX_CamStatus->currentIndex(), 2);
        EXPECT_EQ(page->COMBOBOX_Sensitivity->currentText(), "70");
        if (run.newLayout) {
            EXPECT_EQ(page->COMBOBOX_FPS->currentText(), "MAX");
            EXPECT_EQ(page->COMBOBOX_hFPS->currentIndex(), 5);
            EXPECT_EQ(page->COMBOBOX_postRec->currentText(), "15");
        } else {
            EXPECT_EQ(page->COMBOBOX_FPS2->currentText(), "5.0");
            EXPECT_EQ(page->COMBOBOX_postRec2->currentText(), "15");
        }
    }
}

// The old layout's list has no "20.0": a camera recording at 20 frames keeps its rate through a
// show, a page change and a save (it was written back as "0.0", the maximum).
TEST(RecordPageOldLayout, KeepsARateItsListLacks) {
    testing_support::PageSession session("record-root-rate", "1.29");
    ASSERT_NE(session.form(), nullptr) << session.error;
    std::vector<std::string>& messages = session.messages;
    {
        const std::string root = session.recorder().root();
        TConfigDesk* desk = deskOf(session.form());
        ASSERT_NE(desk, nullptr);
        IVovuraDadiv* control = desk->VovuraDadiv1.control();
        ASSERT_NE(control, nullptr);
        control->SetCam(2, nvr::Bstr("frate").get(), nvr::Bstr("20.0").get());
        desk->COMBOBOX_Camno->setCurrentIndex(2);
        desk->COMBOBOX_Camno->activated(2);
        auto* page = dynamic_cast<RecordPage*>(desk->page(0));
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->COMBOBOX_FPS2->currentIndex(), -1);
        desk->PAGECONTROL_Main->setCurrentIndex(4);
        desk->BUTTON_Save->click();
        EXPECT_TRUE(messages.empty()) << testing::PrintToString(messages);
        EXPECT_EQ(xmlValue(root + "/env/kestrelwing.xml", "//cam[@no=\"3\"]/@frate"), "20.0");
    }
}

std::vector<int> chosenAfter(const std::string& model, int count, std::vector<int> clicks) {
    std::array<bool, kCopyCameras> chosen{};
    for (int n : clicks) {
        chosen[n - 1] = !chosen[n - 1];
        CoupleCameras(model, count, n, chosen[n - 1], chosen);
    }
    std::vector<int> out;
    for (int i = 0; i < kCopyCameras; ++i)
        if (chosen[i]) out.push_back(i + 1);
    return out;
}

TEST(CopyCamera, CouplingByModel) {
    using V = std::vector<int>;
    EXPECT_EQ(chosenAfter("kw", 16, {6}), (V{5, 6, 7, 8}));
    EXPECT_EQ(chosenAfter("kw", 16, {6, 7}), V{});
    EXPECT_EQ(chosenAfter("rx-5256", 16, {13}), (V{13, 14, 15, 16}));
    EXPECT_EQ(chosenAfter("kw+", 8, {2}), (V{2, 6}));
    EXPECT_EQ(chosenAfter("kw+", 16, {10}), (V{6, 10}));
    EXPECT_EQ(chosenAfter("kw+", 16, {10, 6}), V{});
    EXPECT_EQ(chosenAfter("other", 16, {3}), V{3});
    EXPECT_EQ(CopiedAttributes(false, true, false, 131, true), std::vector<std::string>{"sensor"});
    const auto basic = CopiedAttributes(true, false, true, 132, false);
    EXPECT_EQ(std::count(basic.begin(), basic.end(), "format"), 0);
    EXPECT_EQ(std::count(basic.begin(), basic.end(), "name"), 0);
    EXPECT_EQ(basic.back(), "week_hour");
    EXPECT_EQ(CopiedAttributes(true, false, false, 131, true).size(), 17u);
}

// The dialog shows its title, the "Select Setting" and "Copy To " labels, the three group
// buttons and OK / Cancel in the language it is given, and its warning's button too.
TEST(CopyCamera, TextsInEveryLanguage) {
    struct Case {
        int language;
        const char* title;
        const char* select;
        const char* copyTo;
        const char* cancel;
        const char* warningOk;
    };
    const Case cases[] = {
        {1, "Copy Camera Setting", "Select Setting", "Copy To ", "Cancel", "OK"},
        {3,
         "\xE5\xA4\x8D\xE5\x88\xB6\xE6\x91\x84\xE5\x83\x8F\xE6\x9C\xBA\xE8\xAE\xBE"
         "\xE7\xBD\xAE",
         "\xE9\x80\x89\xE6\x8B\xA9\xE8\xAE\xBE\xE7\xBD\xAE",
         "\xE5\xA4\x8D\xE5\x88\xB6\xE5\x88\xB0 ", "\xE5\x8F\x96\xE6\xB6\x88",
         "\xE7\xA1\xAE\xE5\xAE\x9A"},
        {5, "Copier les r\xC3\xA9glages de cam\xC3\xA9ra", "Choisir les r\xC3\xA9glages",
         "Copier vers ", "Annuler", "OK"},
        {6, "Kameraeinstellung kopieren", "Einstellung w\xC3\xA4hlen", "Kopieren nach ",
         "Abbrechen", "OK"},
        {8, "Copiar ajustes de c\xC3\xA1mara", "Seleccionar ajuste", "Copiar a ", "Cancelar",
         "Aceptar"},
    };
    std::vector<nvr::MessageBoxCall> calls;
    auto previous = nvr::setMessageBoxHook([&](const nvr::MessageBoxCall& call) {
        calls.push_back(call);
        return IDOK;
    });
    for (const Case& c : cases) {
        TFORM_CopyCam dialog(nullptr, "", 16);
        dialog.siLang1.SetActiveLanguage(c.language);
        EXPECT_EQ(dialog.windowTitle().toStdString(), c.title) << c.language;
        EXPECT_EQ(dialog.LABEL_Title->text().toStdString(), c.title) << c.language;
        EXPECT_EQ(dialog.LABEL_Select->text().toStdString(), c.select) << c.language;
        EXPECT_EQ(dialog.LABEL_CopyTo->text().toStdString(), c.copyTo) << c.language;
        EXPECT_EQ(dialog.BitBtn2->text().toStdString(), c.cancel) << c.language;
        EXPECT_EQ(dialog.BitBtn1->text().toStdString(), c.warningOk) << c.language;
        for (QPushButton* group : dialog.IMAGEBTN)
            EXPECT_FALSE(group->text().isEmpty())
                << c.language << " " << group->objectName().toStdString();
        calls.clear();
        dialog.BitBtn1Click();  // no group chosen: the warning
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].buttons.ok, c.warningOk) << c.language;
        EXPECT_EQ(calls[0].text, dialog.siLang1.GetText("Nothing to copy, Select Setting"));
    }
    nvr::setMessageBoxHook(previous);
}

// Copy the motion area and the basic settings of camera 1 to cameras 2 and 3 through the
// dialog; OK with no group first warns and keeps the dialog open.
TEST(CopyCamera, CopiesTheChosenGroupsToTheChosenCameras) {
    testing_support::PageSession session("record-root-copy", "1.31");
    ASSERT_NE(session.form(), nullptr) << session.error;
    TConfigDesk* desk = deskOf(session.form());
    ASSERT_NE(desk, nullptr);
    auto* page = dynamic_cast<RecordPage*>(desk->page(0));
    ASSERT_NE(page, nullptr);
    IVovuraDadiv* control = desk->VovuraDadiv1.control();
    control->SetCam(0, nvr::Bstr("sensor").get(), nvr::Bstr(std::string(300, 'F')).get());
    page->COMBOBOX_Sensitivity->setCurrentIndex(8);  // "90"
    page->EDIT_Cameraname->setText("Source");
    bool shown = false;
    QTimer::singleShot(0, [&] {
        auto* dialog = dynamic_cast<TFORM_CopyCam*>(QApplication::activeModalWidget());
        if (!dialog) return;
        shown = true;
        EXPECT_FALSE(dialog->PANEL[0]->isEnabled()) << "the source";
        dialog->BitBtn1Click();
        EXPECT_EQ(session.messages, std::vector<std::string>{"Nothing to copy, Select Setting"});
        EXPECT_TRUE(dialog->isVisible());
        dialog->IMAGEBTN[0]->setChecked(true);
        dialog->IMAGEBTN[1]->setChecked(true);
        dialog->PANEL_Click(2);
        dialog->PANEL_Click(3);
        dialog->BitBtn1Click();
    });
    page->BUTTON_CopyCam->click();
    ASSERT_TRUE(shown);
    desk->PAGECONTROL_Main->setCurrentIndex(4);
    session.messages.clear();
    desk->BUTTON_Save->click();
    EXPECT_TRUE(session.messages.empty()) << ::testing::PrintToString(session.messages);
    const std::string file = session.recorder().root() + "/env/kestrelwing.xml";
    for (const char* no : {"2", "3"}) {
        const std::string cam = std::string("//cam[@no=\"") + no + "\"]/@";
        EXPECT_EQ(xmlValue(file, cam + "srate"), "90") << no;
        EXPECT_EQ(xmlValue(file, cam + "sensor"), xmlValue(file, "//cam[@no=\"1\"]/@sensor"));
        EXPECT_NE(xmlValue(file, cam + "name"), "Source");
    }
    EXPECT_NE(xmlValue(file, "//cam[@no=\"4\"]/@srate"), "90");

    // The page's texts follow the form's language (its own table merged into the form's).
    auto text = [&](const char* name) {
        auto* label = page->BUTTON_CopyCam->parentWidget()->findChild<QLabel*>(name);
        return label ? label->text().toStdString() : std::string("(none)");
    };
    EXPECT_EQ(text("LABEL_Camres"), "Resolution");
    desk->ShowLanguageList(6);
    EXPECT_EQ(page->BUTTON_CopyCam->text(), "Kameraeinstellung kopieren");
    EXPECT_EQ(page->COMBOBOX_DS->itemText(1), "Aktivieren");
    // The field captions and the grid editors' controls.
    EXPECT_EQ(text("LABEL_Camres"), "Auflösung");
    EXPECT_EQ(text("LABEL_Sign"), "Digitale Signatur");
    EXPECT_EQ(text("LABEL_Sun"), "So");
    EXPECT_EQ(page->BUTTON_Setall->text(), "Alle setzen");
    EXPECT_EQ(page->LABEL_eventrec->text(), "Ereignisaufnahme");
    desk->ShowLanguageList(1);
    EXPECT_EQ(page->COMBOBOX_DS->itemText(1), "Enable");
    EXPECT_EQ(text("LABEL_Sign"), "Digital Signature");
}

// ---- the grid editors on the page ----

// A drag with the left button over an editor's window, as the screen gives it.
void drag(QWidget* window, QPoint from, QPoint to) {
    QTest::mousePress(window, Qt::LeftButton, {}, from);
    QTest::mouseMove(window, to);
    QTest::mouseRelease(window, Qt::LeftButton, {}, to);
}

// Edit the zones and the schedule of camera 1 with the mouse, leave, save: the recorder's file
// holds both grids and the reload shows them. Each camera keeps its own grids across camera
// changes, and Set All and Clear All reach the configuration copy at once.
TEST(RecordPageGrids, EditsZonesAndScheduleThroughSaveAndReload) {
    testing_support::PageSession session("record-root-grids", "1.31");
    ASSERT_NE(session.form(), nullptr) << session.error;
    TConfigDesk* desk = deskOf(session.form());
    ASSERT_NE(desk, nullptr);
    auto* page = dynamic_cast<RecordPage*>(desk->page(0));
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(page->VCL_MotionSetup->hasEditor());
    ASSERT_TRUE(page->VCL_ScheduleSetup->hasEditor());
    EXPECT_TRUE(page->VCL_MotionSetup->isEnabled());
    IVovuraDadiv* control = desk->VovuraDadiv1.control();
    ASSERT_NE(control, nullptr);
    auto copyOf = [&](int camera, const char* attr) {
        nvr::Bstr value;
        control->GetCam(camera, nvr::Bstr(attr).get(), value.out());
        return nvr::bstrToUtf8(value.get());
    };
    const std::string file = session.recorder().root() + "/env/kestrelwing.xml";
    auto stored = [&](int camera, const char* attr) {
        return xmlValue(file, "//cam[@no=\"" + std::to_string(camera + 1) + "\"]/@" + attr);
    };
    const std::string storedSchedule1 = stored(0, "week_hour");
    const std::string storedSchedule2 = stored(1, "week_hour");
    ASSERT_EQ(storedSchedule1.size(), 168u);
    EXPECT_EQ(page->VCL_MotionSetup->xflags(), stored(0, "sensor"));
    EXPECT_EQ(page->VCL_ScheduleSetup->weekhours(), storedSchedule1);

    // Motion area: Clear All writes the empty mask into camera 1 at once; then a drag in the
    // "Set Detection Area" mode marks the cells its rectangle touches.
    page->BUTTON_ClearAll->click();
    EXPECT_EQ(copyOf(0, "sensor"), std::string(300, '0'));
    ASSERT_EQ(page->motionMethod(), 0);
    QWidget* grid = page->VCL_MotionSetup->editorWindow();
    ASSERT_NE(grid, nullptr);
    drag(grid, QPoint(5, 5), QPoint(20, 9));
    // Columns 0-2 of rows 0 and 1: the byte E0 at the start of both rows.
    const std::string rest(280, '0');
    EXPECT_EQ(page->VCL_MotionSetup->xflags(), "E000000000E000000000" + rest);
    // "Clear Detection Area" clears what a drag touches.
    page->RADIOGROUP_MotionMethod->findChild<QRadioButton*>("RADIOGROUP_MotionMethod_Clear")
        ->click();
    EXPECT_EQ(page->motionMethod(), 1);
    drag(grid, QPoint(17, 12), QPoint(18, 13));
    const std::string mask1 = "E000000000C000000000" + rest;  // cell (2, 1) cleared
    EXPECT_EQ(page->VCL_MotionSetup->xflags(), mask1);

    // Schedule: a brush's label acts as its button; the full-recording brush over day 0,
    // hours 0-2 (the stored schedule records events only).
    QTest::mouseClick(page->LABEL_eventrec, Qt::LeftButton, {}, QPoint(4, 4));
    EXPECT_TRUE(page->IMAGEBTN_Motion->Down());
    EXPECT_FALSE(page->IMAGEBTN_Full->Down());
    QTest::mouseClick(page->LABEL_eventrec->parentWidget()->findChild<QWidget*>("LABEL_Full"),
                      Qt::LeftButton, {}, QPoint(4, 4));
    EXPECT_TRUE(page->IMAGEBTN_Full->Down());
    EXPECT_FALSE(page->IMAGEBTN_Motion->Down());
    QWidget* week = page->VCL_ScheduleSetup->editorWindow();
    ASSERT_NE(week, nullptr);
    drag(week, QPoint(2, 2), QPoint(40, 4));
    std::string schedule1 = storedSchedule1;
    schedule1.replace(0, 3, "OOO");
    ASSERT_NE(schedule1, storedSchedule1);
    // The no-recording brush on Saturday 23:00.
    page->IMAGEBTN_NoRec->OnClick(page->IMAGEBTN_NoRec);
    EXPECT_TRUE(page->IMAGEBTN_NoRec->Down());
    drag(week, QPoint(17 * 23 + 3, 13 * 6 + 2), QPoint(17 * 23 + 4, 13 * 6 + 3));
    schedule1[167] = 'X';
    EXPECT_EQ(page->VCL_ScheduleSetup->weekhours(), schedule1);

    // Camera 2 shows its own grids; Set All marks all of its cells at once.
    desk->COMBOBOX_Camno->setCurrentIndex(1);
    desk->COMBOBOX_Camno->activated(1);
    ASSERT_EQ(desk->CurrentCamera, 1);
    EXPECT_EQ(copyOf(0, "sensor"), mask1) << "camera 1 was stored on the change";
    EXPECT_EQ(copyOf(0, "week_hour"), schedule1);
    EXPECT_EQ(page->VCL_MotionSetup->xflags(), stored(1, "sensor"));
    EXPECT_EQ(page->VCL_ScheduleSetup->weekhours(), storedSchedule2);
    page->BUTTON_Setall->click();
    EXPECT_EQ(copyOf(1, "sensor"), std::string(300, 'F'));
    drag(week, QPoint(3, 13 + 3), QPoint(3, 13 + 3));  // day 1, hour 0: no recording
    std::string schedule2 = storedSchedule2;
    schedule2[24] = 'X';
    ASSERT_NE(schedule2, storedSchedule2);
    EXPECT_EQ(page->VCL_ScheduleSetup->weekhours(), schedule2);
    desk->COMBOBOX_Camno->setCurrentIndex(0);
    desk->COMBOBOX_Camno->activated(0);
    EXPECT_EQ(page->VCL_MotionSetup->xflags(), mask1);
    EXPECT_EQ(page->VCL_ScheduleSetup->weekhours(), schedule1);

    // Leave (another page), save; the file holds both cameras' grids.
    desk->PAGECONTROL_Main->setCurrentIndex(4);
    session.messages.clear();
    desk->BUTTON_Save->click();
    EXPECT_TRUE(session.messages.empty()) << testing::PrintToString(session.messages);
    EXPECT_EQ(stored(0, "sensor"), mask1);
    EXPECT_EQ(stored(0, "week_hour"), schedule1);
    EXPECT_EQ(stored(1, "sensor"), std::string(300, 'F'));
    EXPECT_EQ(stored(1, "week_hour"), schedule2);

    // The reload shows them, and entering the page brings back the full-recording brush.
    desk->PAGECONTROL_Main->setCurrentIndex(0);
    EXPECT_EQ(page->VCL_MotionSetup->xflags(), mask1);
    EXPECT_EQ(page->VCL_ScheduleSetup->weekhours(), schedule1);
    EXPECT_TRUE(page->IMAGEBTN_Full->Down());
    EXPECT_FALSE(page->IMAGEBTN_NoRec->Down());
    desk->COMBOBOX_Camno->setCurrentIndex(1);
    desk->COMBOBOX_Camno->activated(1);
    EXPECT_EQ(page->VCL_MotionSetup->xflags(), std::string(300, 'F'));
    EXPECT_EQ(page->VCL_ScheduleSetup->weekhours(), schedule2);
}

// The snapshot hands each picture to the motion editor, which shows it under the grid: the
// black picture of a new editor gives way to the camera's.
TEST(RecordPageGrids, TheCameraPictureLiesUnderTheGrid) {
    testing_support::PageSession session("record-root-picture", "1.31");
    ASSERT_NE(session.form(), nullptr) << session.error;
    TConfigDesk* desk = deskOf(session.form());
    ASSERT_NE(desk, nullptr);
    auto* page = dynamic_cast<RecordPage*>(desk->page(0));
    ASSERT_NE(page, nullptr);
    EXPECT_FALSE(desk->DVRSnapshot1->ShowFlag);
    page->BUTTON_ClearAll->click();  // no crosses over the picture
    QWidget* grid = page->VCL_MotionSetup->editorWindow();
    ASSERT_NE(grid, nullptr);
    auto lit = [&] {
        const QImage shot = grid->grab().toImage();
        for (int y = 0; y < shot.height(); y += 7)
            for (int x = 0; x < shot.width(); x += 7)
                if ((shot.pixel(x, y) & 0xFFFFFF) != 0) return true;
        return false;
    };
    // Bounds a hang only: pictures come once a second.
    EXPECT_TRUE(processEventsUntil(lit, 20000));
}

// The wrappers alone: with the zone_editor server registered the text properties go through
// IDispatch (a lower-case mask reads back in upper case, the schedule as written); without it
// they show nothing, read empty and ignore every call, so the page has nothing to write back.
TEST(GridEditors, ReachTheEditorsOrNothing) {
    {
        QWidget parent;
        auto* motion = new TCmotionsetup(&parent);
        auto* week = new TCrecordmodesetup(&parent);
        EXPECT_FALSE(motion->hasEditor());
        EXPECT_FALSE(week->hasEditor());
        EXPECT_EQ(motion->editorWindow(), nullptr);
        motion->Setxflags(std::string(300, 'F'));
        motion->SetAllFlag(1);
        motion->SetMode(1);
        motion->SetPicture(0);
        week->Setweekhours(std::string(168, 'O'));
        week->SetMode(2);
        EXPECT_EQ(motion->xflags(), "");
        EXPECT_EQ(week->weekhours(), "");
    }
    std::string error;
    ASSERT_TRUE(registerSetupServers(&error)) << error;
    QWidget parent;
    auto* motion = new TCmotionsetup(&parent);
    auto* week = new TCrecordmodesetup(&parent);
    ASSERT_TRUE(motion->hasEditor());
    ASSERT_TRUE(week->hasEditor());
    EXPECT_EQ(motion->xflags(), std::string(300, '0'));
    motion->Setxflags("ff" + std::string(297, '0') + "a");
    EXPECT_EQ(motion->xflags(), "FF" + std::string(297, '0') + "A");
    motion->SetAllFlag(1);
    EXPECT_EQ(motion->xflags(), std::string(300, 'F'));
    const std::string schedule =
        std::string(24, 'O') + std::string(120, '*') + std::string(24, 'X');
    week->Setweekhours(schedule);
    EXPECT_EQ(week->weekhours(), schedule);
}

INSTANTIATE_TEST_SUITE_P(Layouts, RecordPageTest,
                         testing::Values(RecordRun{"1.31", true}, RecordRun{"1.29", false}),
                         [](const testing::TestParamInfo<RecordRun>& info) {
                             return info.param.newLayout ? "NewLayout" : "OldLayout";
                         });

}  // namespace
