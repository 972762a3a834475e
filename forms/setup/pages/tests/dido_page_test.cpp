// The inputs and outputs page end to end, offscreen against the stand-in recorder: the count
// list by layout and model, the rows and columns each count and type shows, statuses and the
// event matrices edited, the count changed with marks not yet stored (they are kept), the page
// left, the configuration saved and read back with xmllint from the recorder's file, and the
// reload showing the stored values.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QFont>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <string>
#include <vector>

#include "controls/link/vovura_dadiv.h"
#include "forms/setup/configdesk_form.h"
#include "forms/setup/pages/tests/dido_session.h"
#include "forms/setup/pages/tests/page_session.h"
#include "platform/com/bstr.h"

namespace {

using configdesk::testing_support::didoCell;
using configdesk::testing_support::didoChoose;
using configdesk::testing_support::didoClick;
using configdesk::testing_support::didoList;
using configdesk::testing_support::didoMark;
using configdesk::testing_support::didoRowMarks;
using configdesk::testing_support::PageSession;
using configdesk::testing_support::xpath;

std::vector<std::string> items(QComboBox* list) {
    std::vector<std::string> texts;
    for (int i = 0; i < list->count(); ++i) texts.push_back(list->itemText(i).toStdString());
    return texts;
}

bool shown(QWidget* form, const QString& name) {
    QWidget* w = form->findChild<QWidget*>(name);
    return w && w->isVisibleTo(form);
}

bool rowShown(QWidget* form, int r) {
    return shown(form, QString("PANEL_DIDOSet%1").arg(r, 2, 10, QChar('0')));
}
bool statusShown(QWidget* form, int n) {
    return shown(form, QString("PANEL_DIDOState%1").arg(n, 2, 10, QChar('0')));
}
bool outputPartShown(QWidget* form, int n) {
    return shown(form, QString("PANEL_DOPart%1").arg(n, 2, 10, QChar('0')));
}
bool cellShown(QWidget* form, int r, int c) {
    QLabel* cell = didoCell(form, r, c);
    return cell && cell->isVisibleTo(form);
}

std::string entry(const std::string& file, const char* element, int no, const char* attribute) {
    return xpath(file, std::string("string(/kestrelwing/") + element + "[@no=\"" +
                           std::to_string(no) + "\"]/@" + attribute + ")");
}

// The number of rows and of columns the matrix shows.
std::pair<int, int> matrixShape(QWidget* form) {
    int rows = 0, cols = 0;
    for (int r = 1; r <= 16; ++r) rows += rowShown(form, r) ? 1 : 0;
    for (int c = 1; c <= 16; ++c) {
        QLabel* cell = didoCell(form, 1, c);
        cols += cell && !cell->isHidden() ? 1 : 0;
    }
    return {rows, cols};
}

// Leaves the page for the record page and saves from there, with no message on the way; the
// saved settings hold 8 inputs and 8 outputs (the full counts, whatever the model shows).
void saveFromTheRecordPage(PageSession& session, QTabWidget* tabs, QPushButton* save) {
    tabs->setCurrentIndex(0);
    ASSERT_TRUE(session.messages.empty()) << session.messages.front();
    save->click();
    ASSERT_TRUE(session.messages.empty()) << session.messages.front();
    const std::string file = session.recorder().config().configPath();
    EXPECT_EQ(xpath(file, "string(/kestrelwing/dido/@di)"), "8");
    EXPECT_EQ(xpath(file, "string(/kestrelwing/dido/@do)"), "8");
}

TEST(DidoPageTest, EditsMatricesKeepsMarksOnCountChangeSavesAndReloads) {
    PageSession session("dido-new", "1.31");
    QWidget* form = session.form();
    ASSERT_NE(form, nullptr) << session.error;
    auto* tabs = form->findChild<QTabWidget*>("PAGECONTROL_Main");
    auto* save = form->findChild<QPushButton*>("BUTTON_Save");
    QComboBox* count = didoList(form, "COMBOBOX_DIDO");
    QComboBox* type = didoList(form, "COMBOBOX_DIDOType");
    ASSERT_TRUE(tabs && save && count && type);
    session.showPageOf(count);
    ASSERT_TRUE(session.messages.empty()) << session.messages.front();
    EXPECT_EQ(tabs->currentIndex(), 2);

    // The recorder offers its pairs (4, 8, 12 and 16 of each); none is configured yet.
    EXPECT_EQ(items(count),
              (std::vector<std::string>{"Disable", "4 DI/DO", "8 DI/DO", "12 DI/DO", "16 DI/DO"}));
    EXPECT_EQ(count->currentIndex(), 0);
    EXPECT_FALSE(shown(form, "GROUPBOX_DIDOType"));
    EXPECT_FALSE(shown(form, "PANEL_DIDOPanel"));
    EXPECT_FALSE(shown(form, "PANEL_DIDOStatus"));
    EXPECT_EQ(items(type),
              (std::vector<std::string>{"DI -> Camera Recording", "Cam Motion -> DO ",
                                        "Cam V-Loss -> DO", "DI -> DO", "System Event -> DO"}));

    didoChoose(form, "COMBOBOX_DIDO", 2);  // 8 inputs and outputs
    EXPECT_TRUE(shown(form, "GROUPBOX_DIDOType"));
    EXPECT_TRUE(type->isVisibleTo(form));
    EXPECT_TRUE(type->isEnabled());
    EXPECT_TRUE(statusShown(form, 8));
    EXPECT_FALSE(statusShown(form, 9));
    EXPECT_EQ(matrixShape(form), std::make_pair(8, 16)) << "8 inputs by 16 cameras";
    EXPECT_EQ(didoCell(form, 1, 3)->geometry(), QRect(51, 1, 25, 23));
    EXPECT_EQ(form->findChild<QWidget*>("PANEL_DIDOSet03")->y(), 33 + 50);

    didoList(form, "COMBOBOX_DIStatus1")->setCurrentIndex(1);  // NC
    didoList(form, "COMBOBOX_DIStatus2")->setCurrentIndex(2);  // NO
    didoList(form, "COMBOBOX_DOStatus3")->setCurrentIndex(1);  // Enable
    didoList(form, "COMBOBOX_DODuration3")->setCurrentText("600");

    // Type 0: input 1 records camera 1, input 2 camera 5; a cell's look follows its mark.
    didoClick(form, 1, 1);
    didoClick(form, 2, 5);
    didoClick(form, 2, 6);
    didoClick(form, 2, 6);
    EXPECT_EQ(didoRowMarks(form, 1), "1000000000000000");
    EXPECT_EQ(didoRowMarks(form, 2), "0000100000000000");
    EXPECT_EQ(didoCell(form, 1, 1)->frameShadow(), QFrame::Sunken);
    EXPECT_TRUE(didoCell(form, 1, 1)->font().bold());
    EXPECT_EQ(didoCell(form, 2, 6)->frameShadow(), QFrame::Raised);
    EXPECT_FALSE(didoCell(form, 2, 6)->font().bold());

    // A count change keeps the marks not yet stored and the edited statuses.
    didoChoose(form, "COMBOBOX_DIDO", 4);
    EXPECT_EQ(matrixShape(form), std::make_pair(16, 16));
    EXPECT_EQ(didoRowMarks(form, 1), "1000000000000000");
    EXPECT_EQ(didoRowMarks(form, 2), "0000100000000000");
    EXPECT_EQ(didoList(form, "COMBOBOX_DIStatus2")->currentIndex(), 2);
    EXPECT_EQ(didoList(form, "COMBOBOX_DODuration3")->currentText().toStdString(), "600");

    // Type 4: two event rows by 16 outputs; row 2, column 3 is output 3's second character.
    const int standardSize = didoCell(form, 3, 0)->font().pointSize();
    didoChoose(form, "COMBOBOX_DIDOType", 4);
    EXPECT_EQ(matrixShape(form), std::make_pair(2, 16));
    EXPECT_EQ(didoCell(form, 1, 0)->text().toStdString(), "System Warning");
    EXPECT_EQ(didoCell(form, 2, 0)->text().toStdString(), "System Error");
    EXPECT_EQ(didoCell(form, 1, 0)->font().pointSize(), standardSize - 1);
    EXPECT_EQ(form->findChild<QLabel*>("PANEL_F1")->text().toStdString(), "Type");
    EXPECT_EQ(form->findChild<QLabel*>("PANEL_F2")->text().toStdString(), "DO");
    EXPECT_EQ(didoRowMarks(form, 1), std::string(16, '0')) << "type 4's own matrix";
    didoClick(form, 2, 3);

    // Type 3 at 16: title 3 flips the whole row; then at 8 outputs title 4 flips the shown 8
    // cells and the 8 hidden ones too.
    didoChoose(form, "COMBOBOX_DIDOType", 3);
    EXPECT_EQ(didoCell(form, 1, 0)->text().toStdString(), "1");
    EXPECT_EQ(didoCell(form, 1, 0)->font().pointSize(), standardSize);
    EXPECT_EQ(form->findChild<QLabel*>("PANEL_F1")->text().toStdString(), "DI");
    didoClick(form, 3, 0);
    EXPECT_EQ(didoRowMarks(form, 3), std::string(16, '1'));
    didoChoose(form, "COMBOBOX_DIDO", 2);
    EXPECT_EQ(matrixShape(form), std::make_pair(8, 8));
    EXPECT_EQ(didoRowMarks(form, 3), std::string(16, '1')) << "kept through the count change";
    didoClick(form, 4, 0);
    EXPECT_FALSE(cellShown(form, 4, 12));
    EXPECT_EQ(didoMark(form, 4, 12), 1);

    // Leave the page, save from the record page; the reload follows.
    ASSERT_NO_FATAL_FAILURE(saveFromTheRecordPage(session, tabs, save));
    const std::string file = session.recorder().config().configPath();
    EXPECT_EQ(entry(file, "di", 0, "stat"), "1");
    EXPECT_EQ(entry(file, "di", 1, "stat"), "2");
    EXPECT_EQ(entry(file, "di", 2, "stat"), "0");
    EXPECT_EQ(entry(file, "do", 2, "stat"), "1");
    EXPECT_EQ(entry(file, "do", 2, "duron"), "600.0");
    EXPECT_EQ(entry(file, "do", 0, "duron"), "5.0") << "the recorder's default, shown and kept";
    EXPECT_EQ(entry(file, "di", 0, "di2rec"), "1000000000000000");
    EXPECT_EQ(entry(file, "di", 1, "di2rec"), "0000100000000000");
    EXPECT_EQ(entry(file, "do", 2, "sysevent2do"), "0100000000000000");
    EXPECT_EQ(entry(file, "do", 0, "sysevent2do"), std::string(16, '0'));
    EXPECT_EQ(entry(file, "di", 2, "di2do"), std::string(16, '1'));
    EXPECT_EQ(entry(file, "di", 3, "di2do"), std::string(16, '1'));
    EXPECT_EQ(entry(file, "di", 4, "di2do"), std::string(16, '0'));

    // Back on the page after the reload: the stored count, statuses and matrices.
    session.showPageOf(count);
    EXPECT_EQ(count->currentIndex(), 2);
    EXPECT_EQ(type->currentIndex(), 3);
    EXPECT_EQ(didoRowMarks(form, 3), std::string(16, '1'));
    EXPECT_EQ(didoRowMarks(form, 4), std::string(16, '1'));
    EXPECT_EQ(didoRowMarks(form, 5), std::string(16, '0'));
    EXPECT_EQ(didoList(form, "COMBOBOX_DIStatus1")->currentIndex(), 1);
    EXPECT_EQ(didoList(form, "COMBOBOX_DOStatus3")->currentIndex(), 1);
    EXPECT_EQ(didoList(form, "COMBOBOX_DODuration3")->currentText().toStdString(), "600");
    EXPECT_EQ(didoList(form, "COMBOBOX_DODuration1")->currentText().toStdString(), "5");
    didoChoose(form, "COMBOBOX_DIDOType", 0);
    EXPECT_EQ(didoRowMarks(form, 1), "1000000000000000");
    EXPECT_EQ(didoRowMarks(form, 2), "0000100000000000");
    didoChoose(form, "COMBOBOX_DIDOType", 4);
    EXPECT_EQ(didoRowMarks(form, 2), "0010000000000000");
    EXPECT_TRUE(session.messages.empty());
}

TEST(DidoPageTest, SplitOutputModelShowsItsOutputsAndStoresFullCounts) {
    PageSession session("dido-rx5210", "1.29", "rx-5210");
    QWidget* form = session.form();
    ASSERT_NE(form, nullptr) << session.error;
    auto* tabs = form->findChild<QTabWidget*>("PAGECONTROL_Main");
    auto* save = form->findChild<QPushButton*>("BUTTON_Save");
    QComboBox* count = didoList(form, "COMBOBOX_DIDO");
    ASSERT_TRUE(tabs && save && count);
    session.showPageOf(count);
    ASSERT_TRUE(session.messages.empty()) << session.messages.front();
    EXPECT_EQ(items(count), (std::vector<std::string>{"Disable", "4DI/1DO", "8DI/2DO"}));

    didoChoose(form, "COMBOBOX_DIDO", 2);  // 8DI/2DO
    for (int n = 1; n <= 16; ++n) {
        EXPECT_EQ(statusShown(form, n), n <= 8) << n;
        EXPECT_EQ(outputPartShown(form, n), n <= 2) << n;
    }
    didoChoose(form, "COMBOBOX_DIDOType", 3);
    EXPECT_EQ(matrixShape(form), std::make_pair(8, 2)) << "8 inputs by 2 outputs";
    didoClick(form, 8, 2);
    didoChoose(form, "COMBOBOX_DIDOType", 1);
    EXPECT_EQ(matrixShape(form), std::make_pair(2, 16)) << "2 outputs by 16 cameras";
    didoClick(form, 2, 16);
    didoChoose(form, "COMBOBOX_DIDOType", 4);
    EXPECT_EQ(matrixShape(form), std::make_pair(2, 2)) << "2 events by 2 outputs";

    ASSERT_NO_FATAL_FAILURE(saveFromTheRecordPage(session, tabs, save));
    const std::string file = session.recorder().config().configPath();
    EXPECT_EQ(entry(file, "di", 7, "di2do"), "0100000000000000");
    EXPECT_EQ(entry(file, "do", 1, "motion2do"), "0000000000000001");

    session.showPageOf(count);
    EXPECT_EQ(count->currentIndex(), 2);
    didoChoose(form, "COMBOBOX_DIDOType", 1);
    EXPECT_EQ(didoMark(form, 2, 16), 1);
}

TEST(DidoPageTest, CountIsLimitedByTheCameraCount) {
    // A 4-camera model of the old layout with 16 inputs and outputs configured.
    PageSession session("dido-kw3120", "1.29", "kw-3120", {{"/env/model", "4\n"}});
    QWidget* form = session.form();
    ASSERT_NE(form, nullptr) << session.error;
    auto* desk = dynamic_cast<configdesk::TConfigDesk*>(form);
    auto* save = form->findChild<QPushButton*>("BUTTON_Save");
    QComboBox* count = didoList(form, "COMBOBOX_DIDO");
    ASSERT_TRUE(desk && save && count);
    ASSERT_EQ(desk->CameraCount, 4);
    ASSERT_NE(desk->VovuraDadiv1.control(), nullptr);
    ASSERT_EQ(desk->VovuraDadiv1.control()->SetDIDO(16, 16), S_OK);
    save->click();
    ASSERT_TRUE(session.messages.empty()) << session.messages.front();
    const std::string file = session.recorder().config().configPath();
    ASSERT_EQ(xpath(file, "string(/kestrelwing/dido/@di)"), "16");

    // A switch-on time no item shows leaves its list as it was ("30" from the start).
    desk->VovuraDadiv1.control()->SetDO(0, nvr::Bstr("duron").get(), nvr::Bstr("45.0").get());
    session.showPageOf(count);
    EXPECT_EQ(didoList(form, "COMBOBOX_DODuration1")->currentText().toStdString(), "30");
    EXPECT_EQ(items(count), (std::vector<std::string>{"Disable", "4DI/DO"}));
    EXPECT_EQ(count->currentIndex(), 1);
    EXPECT_EQ(matrixShape(form), std::make_pair(4, 4)) << "4 inputs by 4 cameras";

    // A title click on this recorder also flips the 12 hidden cells of its row.
    didoClick(form, 2, 0);
    EXPECT_EQ(didoRowMarks(form, 2), std::string(16, '1'));
    session.showPage(0);
    save->click();
    ASSERT_TRUE(session.messages.empty()) << session.messages.front();
    EXPECT_EQ(xpath(file, "string(/kestrelwing/dido/@di)"), "4");
    EXPECT_EQ(entry(file, "di", 1, "di2rec"), std::string(16, '1'));

    // The page's texts follow the form's language; the lists keep their choices.
    QComboBox* type = didoList(form, "COMBOBOX_DIDOType");
    QComboBox* input = didoList(form, "COMBOBOX_DIStatus2");
    input->setCurrentIndex(2);
    desk->ShowLanguageList(6);
    EXPECT_EQ(type->itemText(1).toStdString(), "Kamerabewegung -> DO ");
    EXPECT_EQ(type->currentIndex(), 0);
    EXPECT_EQ(input->itemText(0).toStdString(), "Inaktiv");
    EXPECT_EQ(input->currentIndex(), 2);
    EXPECT_EQ(didoList(form, "COMBOBOX_DOStatus2")->itemText(1).toStdString(), "Aktiv");
    EXPECT_EQ(form->findChild<QGroupBox*>("GROUPBOX_DIDOType")->title().toStdString(),
              "Einstellungstyp");
    session.showPageOf(count);
    EXPECT_EQ(count->itemText(0).toStdString(), "Deaktivieren");
    EXPECT_EQ(form->findChild<QLabel*>("PANEL_F2")->text().toStdString(), "Kamera");
    desk->ShowLanguageList(1);
    EXPECT_EQ(type->itemText(1).toStdString(), "Cam Motion -> DO ");
}

// A recorder whose pairs are not 4, 8, 12 and 16 of each: the entry shown is the one for the
// configured inputs, and the rows, the matrices and the stored count follow that entry's numbers
// (it is not the list's item inputs / 4).
TEST(DidoPageTest, TheCountShownAndItsRowsFollowTheRecordersPairs) {
    PageSession session("dido-pairs", "1.31");
    QWidget* form = session.form();
    ASSERT_NE(form, nullptr) << session.error;
    auto* desk = dynamic_cast<configdesk::TConfigDesk*>(form);
    auto* save = form->findChild<QPushButton*>("BUTTON_Save");
    QComboBox* count = didoList(form, "COMBOBOX_DIDO");
    ASSERT_TRUE(desk && save && count);
    IVovuraDadiv* config = desk->VovuraDadiv1.control();
    ASSERT_NE(config, nullptr);
    session.recorder().config().setDidoPairs({{"0", "0"}, {"8", "2"}, {"16", "4"}});
    desk->RemoteInfo1.GetInfo(0);  // the product information again, with those pairs

    struct Case {
        const char* name;
        int configured;  // inputs and outputs in the configuration
        int entry;       // the count entry shown, -1 none
        int rows;        // status rows shown
        int inputs, outputs;
    };
    const Case cases[] = {
        {"16 configured", 16, 2, 16, 16, 4},
        {"8 configured", 8, 1, 8, 8, 2},
        {"4 configured, which no entry stands for", 4, -1, 1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        session.showPage(0);
        ASSERT_EQ(config->SetDIDO(c.configured, c.configured), S_OK);
        session.showPageOf(count);
        ASSERT_TRUE(session.messages.empty()) << session.messages.front();
        EXPECT_EQ(items(count), (std::vector<std::string>{"Disable", "8 DI/ 2 DO", "16 DI/ 4 DO"}));
        EXPECT_EQ(count->currentIndex(), c.entry);
        for (int n = 1; n <= 16; ++n) {
            EXPECT_EQ(statusShown(form, n), n <= c.rows) << n;
            EXPECT_EQ(outputPartShown(form, n), n <= c.rows && (c.entry < 0 || n <= c.outputs))
                << n;
        }
        didoChoose(form, "COMBOBOX_DIDOType", 0);
        EXPECT_EQ(matrixShape(form), std::make_pair(c.inputs, 16)) << "inputs by cameras";
        didoChoose(form, "COMBOBOX_DIDOType", 3);
        EXPECT_EQ(matrixShape(form).first, c.inputs) << "inputs by outputs";
        if (c.inputs > 0) {
            EXPECT_EQ(matrixShape(form).second, c.outputs) << "inputs by outputs";
        }
        didoChoose(form, "COMBOBOX_DIDOType", 1);
        EXPECT_EQ(matrixShape(form).first, c.outputs) << "outputs by cameras";
        didoChoose(form, "COMBOBOX_DIDOType", 0);
    }

    // With no entry shown, leaving the page keeps the configured counts.
    session.showPage(0);
    LONG inputs = 0, outputs = 0;
    ASSERT_EQ(config->GetDIDO(&inputs, &outputs), S_OK);
    EXPECT_EQ(inputs, 4);
    EXPECT_EQ(outputs, 4);

    // An entry chosen is stored as its input count, for inputs and outputs alike.
    ASSERT_EQ(config->SetDIDO(16, 16), S_OK);
    session.showPageOf(count);
    didoChoose(form, "COMBOBOX_DIDO", 1);
    for (int n = 1; n <= 16; ++n) EXPECT_EQ(statusShown(form, n), n <= 8) << n;
    session.showPage(0);
    save->click();
    ASSERT_TRUE(session.messages.empty()) << session.messages.front();
    const std::string file = session.recorder().config().configPath();
    EXPECT_EQ(xpath(file, "string(/kestrelwing/dido/@di)"), "8");
    EXPECT_EQ(xpath(file, "string(/kestrelwing/dido/@do)"), "8");
    session.showPageOf(count);
    EXPECT_EQ(count->currentIndex(), 1);
}

}  // namespace
