// The network page end to end, offscreen against the stand-in recorder: a refused port keeps
// the user on the page; the share and the remote settings are saved into the recorder's file
// and shown again after the reload; only a save that changed the port moves the form's first
// address.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include "forms/setup/configdesk_form.h"
#include "forms/setup/pages/tests/page_session.h"

namespace {

using configdesk::testing_support::PageSession;
using configdesk::testing_support::xpath;

TEST(NetworkPageTest, RefusesBadPortsSavesAndReloads) {
    PageSession session("network", "1.31");
    QWidget* form = session.form();
    ASSERT_NE(form, nullptr) << session.error;
    auto* tabs = form->findChild<QTabWidget*>("PAGECONTROL_Main");
    auto* port = form->findChild<QLineEdit*>("EDIT_Port");
    auto* pcName = form->findChild<QLineEdit*>("EDIT_PCName");
    auto* monitor = form->findChild<QComboBox*>("COMBOBOX_RemoteMonitor");
    auto* save = form->findChild<QPushButton*>("BUTTON_Save");
    auto* cell3 = form->findChild<QPushButton*>("PANEL_SAMBA3");
    ASSERT_TRUE(tabs && port && pcName && monitor && save && cell3);
    auto* desk = dynamic_cast<configdesk::TConfigDesk*>(form);
    session.showPageOf(port);
    const int networkIndex = tabs->currentIndex();
    ASSERT_TRUE(session.messages.empty()) << session.messages.front();
    const std::string shownPort = port->text().toStdString();
    EXPECT_FALSE(shownPort.empty());
    const std::string firstAddress = desk ? desk->FirstAddress : std::string();

    // Refused ports: the warning, the box back at "80", the page stays the current page.
    ASSERT_NE(desk, nullptr);
    for (const char* bad : {"79", "65536", ""}) {
        port->setText(bad);
        tabs->setCurrentIndex(0);
        ASSERT_EQ(session.messages.size(), 1u) << bad;
        EXPECT_EQ(session.messages.front(), "Port must be more than 80 less than 65535");
        session.messages.clear();
        EXPECT_EQ(port->text().toStdString(), "80");
        EXPECT_EQ(desk->CurrentPage, 5) << bad;
        EXPECT_EQ(tabs->currentIndex(), networkIndex) << bad;
        tabs->setCurrentIndex(networkIndex);
    }
    port->clear();
    QTest::keyClicks(port, "8O8O");  // the digit filter removes the typed letters
    EXPECT_EQ(port->text().toStdString(), "88");

    // Leaving with an accepted port does not rewrite the form's first address.
    port->setText(QString::fromStdString(shownPort));
    tabs->setCurrentIndex(0);
    EXPECT_TRUE(session.messages.empty());
    EXPECT_EQ(desk->FirstAddress, firstAddress);
    session.showPageOf(port);

    pcName->clear();
    QTest::keyClicks(pcName, "pc 1!");  // letters and digits only
    EXPECT_EQ(pcName->text().toStdString(), "pc1");
    monitor->setCurrentIndex(1);
    cell3->click();
    const bool marked = cell3->isChecked();
    save->click();
    ASSERT_TRUE(session.messages.empty()) << session.messages.front();
    const std::string file = session.recorder().config().configPath();
    EXPECT_EQ(xpath(file, "string(//samba/@pcname)"), "pc1");
    EXPECT_EQ(xpath(file, "string(//samba/@exports)").substr(2, 1), marked ? "1" : "0");
    EXPECT_EQ(xpath(file, "string(//rmapi/@port)"), shownPort);
    // The reload shows what was stored.
    EXPECT_EQ(pcName->text().toStdString(), "pc1");
    EXPECT_EQ(monitor->currentIndex(), 1);
    EXPECT_EQ(cell3->isChecked(), marked);
    EXPECT_EQ(desk->FirstAddress, firstAddress) << "the port did not change";
}

// The form's first address follows the recorder's API port only through a save that changed
// it: leaving the page with a new port, saving from another page with the port as loaded, or a
// save the recorder refuses, keeps it; the save of a new port moves it, and the next start-up under
// the old address asks the user to reopen the form.
TEST(NetworkPageTest, OnlyASavedNewPortMovesTheFirstAddress) {
    PageSession session("network-first-address", "1.31");
    QWidget* form = session.form();
    ASSERT_NE(form, nullptr) << session.error;
    auto* desk = dynamic_cast<configdesk::TConfigDesk*>(form);
    auto* port = form->findChild<QLineEdit*>("EDIT_Port");
    auto* save = form->findChild<QPushButton*>("BUTTON_Save");
    ASSERT_TRUE(desk && port && save);
    const std::string firstAddress = desk->FirstAddress;
    ASSERT_EQ(firstAddress, "http://127.0.0.1:" + std::to_string(session.recorder().port()));

    // A save that never showed the network page keeps the address.
    save->click();
    ASSERT_TRUE(session.messages.empty()) << session.messages.front();
    EXPECT_EQ(desk->FirstAddress, firstAddress);

    session.showPage(5);
    const std::string loadedPort = port->text().toStdString();
    const std::string newPort = loadedPort == "8123" ? "8124" : "8123";
    port->setText(QString::fromStdString(newPort));
    session.showPage(0);  // stored into the copy, not saved
    ASSERT_EQ(desk->CurrentPage, 0);
    EXPECT_EQ(desk->FirstAddress, firstAddress) << "leaving the page";
    session.showPage(5);
    EXPECT_EQ(port->text().toStdString(), newPort);
    EXPECT_EQ(desk->FirstAddress, firstAddress) << "coming back";

    // A save the recorder refuses keeps the address (the exit question is answered No).
    standin::ConfigKnobs refuse;
    refuse.pathPrefix = "/rmapi/config/set-config.php";
    refuse.httpStatus = 500;
    session.recorder().config().setKnobs(refuse);
    save->click();
    session.recorder().config().clearKnobs();
    ASSERT_FALSE(session.messages.empty());
    EXPECT_EQ(session.messages.back(), "Do you want to quit?");
    session.messages.clear();
    EXPECT_EQ(desk->FirstAddress, firstAddress) << "a refused save";
    EXPECT_EQ(port->text().toStdString(), newPort) << "the edit stays for the next save";

    save->click();
    ASSERT_TRUE(session.messages.empty()) << session.messages.front();
    const std::string file = session.recorder().config().configPath();
    EXPECT_EQ(xpath(file, "string(//rmapi/@port)"), newPort);
    EXPECT_EQ(desk->FirstAddress, "http://127.0.0.1:" + newPort);
    EXPECT_EQ(port->text().toStdString(), newPort) << "the reload shows the saved port";

    // Saved again unchanged: the address stays where the changed save put it.
    save->click();
    ASSERT_TRUE(session.messages.empty()) << session.messages.front();
    EXPECT_EQ(desk->FirstAddress, "http://127.0.0.1:" + newPort);

    // The next start-up under the old page address: the changed-address message.
    desk->ConnectOnShow(1);
    ASSERT_EQ(session.messages.size(), 1u);
    EXPECT_EQ(session.messages.front(), "IP Address changed , reopen Vovuradadiv again");
}

// The recorder's stored workgroup "DVR-GROUP" holds a character the box's filter refuses:
// entering the network page and saving writes it back unchanged; the same character typed by the
// user is still refused.
TEST(NetworkPageTest, StoredWorkgroupSurvivesTheFilter) {
    PageSession session("network-workgroup", "1.31");
    QWidget* form = session.form();
    ASSERT_NE(form, nullptr) << session.error;
    auto* group = form->findChild<QLineEdit*>("EDIT_WorkGroup");
    auto* save = form->findChild<QPushButton*>("BUTTON_Save");
    ASSERT_TRUE(group && save);
    const std::string file = session.recorder().config().configPath();
    ASSERT_EQ(xpath(file, "string(//samba/@group)"), "DVR-GROUP");

    session.showPageOf(group);
    EXPECT_EQ(group->text().toStdString(), "DVR-GROUP");
    session.showPage(0);
    session.showPageOf(group);
    save->click();
    ASSERT_TRUE(session.messages.empty()) << session.messages.front();
    EXPECT_EQ(xpath(file, "string(//samba/@group)"), "DVR-GROUP");
    EXPECT_EQ(group->text().toStdString(), "DVR-GROUP") << "the reload";

    // Typed by the user, the hyphen is refused and the filtered text is what is saved.
    group->end(false);
    QTest::keyClicks(group, "-B");
    EXPECT_EQ(group->text().toStdString(), "DVRGROUPB");
    save->click();
    ASSERT_TRUE(session.messages.empty()) << session.messages.front();
    EXPECT_EQ(xpath(file, "string(//samba/@group)"), "DVRGROUPB");
}

}  // namespace

// Every field of the page has its caption, on the field's row at its left, in the form's language,
// and wide enough for its text in each language.
TEST(NetworkPageTest, EveryFieldHasItsCaptionInEveryLanguage) {
    PageSession session("network-captions", "1.31");
    QWidget* form = session.form();
    ASSERT_NE(form, nullptr) << session.error;
    auto* desk = dynamic_cast<configdesk::TConfigDesk*>(form);
    ASSERT_NE(desk, nullptr);
    session.showPageOf(form->findChild<QLineEdit*>("EDIT_Port"));
    ASSERT_TRUE(session.messages.empty()) << session.messages.front();

    struct Case {
        const char* field;
        const char* caption;
        const char* english;
        const char* french;
    };
    const Case cases[] = {
        {"LABEL_IP", "LABEL_IPCaption", "IP Address", "Adresse IP"},
        {"LABEL_NetMask", "LABEL_NetMaskCaption", "Subnet Mask", "Masque de sous-réseau"},
        {"LABEL_Gateway", "LABEL_GatewayCaption", "Gateway", "Passerelle"},
        {"LABEL_DNS", "LABEL_DNSCaption", "DNS Server", "Serveur DNS"},
        {"LABEL_DDNS", "LABEL_DomainName", "Domain Name", "Nom de domaine"},
        {"COMBOBOX_RemoteMonitor", "LABEL_RemoteMonitor", "Monitor Mode", "Mode de surveillance"},
        {"EDIT_Port", "LABEL_Port", "Port", "Port"},
        {"COMBOBOX_MonitorFrameRate", "LABEL_MonitorFrameRate", "Frame Rate", "Images/s"},
        {"EDIT_PCName", "LABEL_PCName", "PC Name", "Nom du PC"},
        {"EDIT_WorkGroup", "LABEL_WorkGroup", "Workgroup", "Groupe de travail"},
        {"EDIT_NetPassword", "LABEL_NetPassword", "Password", "Mot de passe"},
    };
    for (int language = 1; language <= configdesk::kLanguageCount; ++language) {
        desk->ShowLanguageList(static_cast<WPARAM>(language));
        QCoreApplication::processEvents();  // the groups lay their rows out again
        for (QGroupBox* group : form->findChildren<QGroupBox*>())
            if (group->layout()) group->layout()->activate();
        for (const Case& c : cases) {
            auto* field = form->findChild<QWidget*>(c.field);
            auto* caption = form->findChild<QLabel*>(c.caption);
            ASSERT_TRUE(field && caption) << c.caption;
            EXPECT_TRUE(caption->isVisibleTo(form)) << c.caption;
            if (language == 1) {
                EXPECT_EQ(caption->text().toStdString(), c.english);
            }
            if (language == 5) {
                EXPECT_EQ(caption->text().toStdString(), c.french);
            }
            EXPECT_FALSE(caption->text().isEmpty()) << c.caption << " " << language;
            const QRect at = caption->geometry();
            EXPECT_TRUE(caption->parentWidget()->isAncestorOf(field))
                << c.caption << ": in the field's group";
            const QRect fieldAt(field->mapTo(caption->parentWidget(), QPoint(0, 0)), field->size());
            EXPECT_LE(at.right(), fieldAt.left()) << c.caption << " " << language;
            EXPECT_TRUE(at.top() < fieldAt.bottom() && fieldAt.top() < at.bottom())
                << c.caption << ": on the field's row, language " << language;
            // Whole on one line, or wrapped into lines that all show.
            const bool fits =
                caption->wordWrap()
                    ? at.height() >= caption->heightForWidth(at.width())
                    : at.width() >= caption->fontMetrics().horizontalAdvance(caption->text());
            EXPECT_TRUE(fits) << c.caption << " is cut in language " << language;
        }
    }
}
