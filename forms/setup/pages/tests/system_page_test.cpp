// The system page end to end, offscreen against the stand-in recorder: the watchdog and the
// voice dialer edited, saved into the recorder's files and shown again after the reload; the
// read-only groups filled from the configuration.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

#include "forms/setup/pages/tests/page_session.h"

namespace {

using configdesk::testing_support::PageSession;
using configdesk::testing_support::xpath;

TEST(SystemPageTest, EditsSavesAndReloads) {
    PageSession session("system", "1.31");
    // Each checkpoint asserts this empty; when it is not, the failure prints the first message.
    std::vector<std::string>& messages = session.messages;
    {
        QWidget* form = session.form();
        ASSERT_NE(form, nullptr) << session.error;
        auto& recorder = session.recorder();
        auto* tabs = form->findChild<QTabWidget*>("PAGECONTROL_Main");
        auto* watchdog = form->findChild<QComboBox*>("COMBOBOX_Watchdog");
        auto* mode = form->findChild<QComboBox*>("COMBOBOX_DialMode");
        auto* number = form->findChild<QLineEdit*>("EDIT_DialNumber1");
        auto* save = form->findChild<QPushButton*>("BUTTON_Save");
        auto* tvout = form->findChild<QLabel*>("LABEL_Tvout");
        auto* com1 = form->findChild<QLabel*>("LABEL_COM1");
        ASSERT_TRUE(tabs && watchdog && mode && number && save && tvout && com1);
        // The watchdog combo sits two levels below its tab sheet, so the grandparent is the page
        // whose index selects the system tab.
        QWidget* sheet = watchdog->parentWidget()->parentWidget();
        tabs->setCurrentIndex(tabs->indexOf(sheet));
        ASSERT_TRUE(messages.empty()) << messages.front();
        EXPECT_FALSE(tvout->text().isEmpty());
        EXPECT_TRUE(com1->text().startsWith("COM1:  "));

        // The save writes this choice as the watchdog element's timeout attribute, checked as "30"
        // below.
        watchdog->setCurrentIndex(4);  // "30"
        mode->setCurrentIndex(1);
        number->clear();
        // Unlike setText, insert goes through the edit's filter as typed text does, so the spaces
        // and parentheses are dropped.
        number->insert("+49 (30) 1234");  // as a paste does; the filter keeps digits and '+'
        EXPECT_EQ(number->text().toStdString(), "+49301234");
        save->click();
        ASSERT_TRUE(messages.empty()) << messages.front();
        EXPECT_EQ(xpath(recorder.config().configPath(), "string(//watchdog/@timeout)"), "30");
        bool numberStored = false;
        // No one file is named for the dial number, so every file the recorder holds is searched
        // for its text.
        for (const auto& [path, text] : recorder.files())
            numberStored = numberStored || text.find("+49301234") != std::string::npos;
        EXPECT_TRUE(numberStored) << "the dial number is in the recorder's files";

        // The reload shows what was stored.
        watchdog->setCurrentIndex(0);
        number->clear();
        mode->setCurrentIndex(0);
        // Leaving the tab and coming back makes the page store its reset controls, so the check
        // below sees index 0, not the saved 4.
        tabs->setCurrentIndex(0);
        tabs->setCurrentIndex(tabs->indexOf(sheet));
        EXPECT_EQ(watchdog->currentIndex(), 0) << "the page left stored its controls";
        // The values are set again and saved; the save reloads the page, so the checks after it
        // show what the reload brings back.
        watchdog->setCurrentIndex(4);
        number->setText("+49301234");
        mode->setCurrentIndex(1);
        save->click();
        EXPECT_EQ(watchdog->currentIndex(), 4);
        EXPECT_EQ(mode->currentIndex(), 1);
        EXPECT_EQ(number->text().toStdString(), "+49301234");
    }
}

}  // namespace
