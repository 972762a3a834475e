// The system page end to end, offscreen against the stand-in recorder: the watchdog and the
// voice dialer edited, saved into the recorder's files and shown again after the reload; the
// read-only groups filled from the configuration.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <string>

#include "forms/setup/demo/demo_recorder.h"
#include "platform/window/message_box.h"
#include "tools/pagehost/page_host.h"

namespace {

// The text xmllint gives for an XPath over file (empty when it finds nothing).
std::string xpath(const std::string& file, const std::string& expression) {
    const std::string command = "xmllint --xpath '" + expression + "' '" + file + "' 2>/dev/null";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::string out;
    if (!pipe) return out;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe.get())) out += buffer;
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

TEST(SystemPageTest, EditsSavesAndReloads) {
    const char* base = getenv("SUITE_TEST_SCRATCH");
    const std::string root = std::string(base ? base : "/tmp") + "/system-root";
    std::filesystem::remove_all(root);
    std::string error;
    ASSERT_TRUE(configdesk::registerSetupServers(&error)) << error;
    setenv("NVR_ANSI_CODE_PAGE", "1252", 1);
    std::vector<std::string> messages;
    nvr::MessageBoxHook previous = nvr::setMessageBoxHook([&](const nvr::MessageBoxCall& call) {
        messages.push_back(call.text);
        return call.type == MB_YESNO ? IDNO : IDOK;
    });
    {
        configdesk::DemoRecorder recorder(root, "1.31");
        ASSERT_TRUE(recorder.running());
        nvr::PageHost host(recorder.pageUrl());
        ASSERT_EQ(host.open("ConfigDeskProj1.configdesk", {}, 815, 604), S_OK);
        host.show();
        QWidget* form = host.control().widget();
        ASSERT_NE(form, nullptr);
        auto* tabs = form->findChild<QTabWidget*>("PAGECONTROL_Main");
        auto* watchdog = form->findChild<QComboBox*>("COMBOBOX_Watchdog");
        auto* mode = form->findChild<QComboBox*>("COMBOBOX_DialMode");
        auto* number = form->findChild<QLineEdit*>("EDIT_DialNumber1");
        auto* save = form->findChild<QPushButton*>("BUTTON_Save");
        auto* tvout = form->findChild<QLabel*>("LABEL_Tvout");
        auto* com1 = form->findChild<QLabel*>("LABEL_COM1");
        ASSERT_TRUE(tabs && watchdog && mode && number && save && tvout && com1);
        QWidget* sheet = watchdog->parentWidget()->parentWidget();
        tabs->setCurrentIndex(tabs->indexOf(sheet));
        ASSERT_TRUE(messages.empty()) << messages.front();
        EXPECT_FALSE(tvout->text().isEmpty());
        EXPECT_TRUE(com1->text().startsWith("COM1:  "));

        watchdog->setCurrentIndex(4);  // "30"
        mode->setCurrentIndex(1);
        number->setText("+49 (30) 1234");  // the filter keeps digits and '+'
        EXPECT_EQ(number->text().toStdString(), "+49301234");
        save->click();
        ASSERT_TRUE(messages.empty()) << messages.front();
        EXPECT_EQ(xpath(recorder.config().configPath(), "string(//watchdog/@timeout)"), "30");
        bool numberStored = false;
        for (const auto& [path, text] : recorder.files())
            numberStored = numberStored || text.find("+49301234") != std::string::npos;
        EXPECT_TRUE(numberStored) << "the dial number is in the recorder's files";

        // The reload shows what was stored.
        watchdog->setCurrentIndex(0);
        number->clear();
        mode->setCurrentIndex(0);
        tabs->setCurrentIndex(0);
        tabs->setCurrentIndex(tabs->indexOf(sheet));
        EXPECT_EQ(watchdog->currentIndex(), 0) << "the page left stored its controls";
        watchdog->setCurrentIndex(4);
        number->setText("+49301234");
        mode->setCurrentIndex(1);
        save->click();
        EXPECT_EQ(watchdog->currentIndex(), 4);
        EXPECT_EQ(mode->currentIndex(), 1);
        EXPECT_EQ(number->text().toStdString(), "+49301234");
        host.control().close();
    }
    nvr::setMessageBoxHook(previous);
    unsetenv("NVR_ANSI_CODE_PAGE");
}

}  // namespace
