// The setup form's whole round, offscreen against the stand-in recorder: one session edits one
// setting on every page the form has, page after page (each page is stored as it is left), saves
// once, and then checks the one document the form posted (well formed for xmllint, every edit
// in it) and the recorder's files (every edit stored); after the reload each page shows its
// edit.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "forms/setup/configdesk_form.h"
#include "forms/setup/pages/tests/page_session.h"
#include "platform/forms/std_controls.h"
#include "tools/recorder/standin_recorder.h"

namespace {

using configdesk::TConfigDesk;
using configdesk::testing_support::PageSession;
using configdesk::testing_support::xpath;

// One setting of one page: the control (by name), the value the run gives it, where the recorder
// keeps it and the XPath that reads it there and in the posted document.
struct PageEdit {
    int page;
    const char* control;
    const char* file;  // under the recorder's root
    const char* path;  // XPath of the stored value, the same in the file and the posted document
    // Sets the control to a value it does not hold yet; returns that value as the recorder
    // stores it, "" when the control cannot take the edit.
    std::function<std::string(QWidget*)> edit;
    // The value the control shows, as the recorder stores it.
    std::function<std::string(QWidget*)> shown;
};

// A list set to its next item (after the last, the second: the first is often "Disable");
// stored as the item's index.
PageEdit listEdit(int page, const char* control, const char* file, const char* path) {
    return {
        page,
        control,
        file,
        path,
        [](QWidget* w) {
            auto* list = qobject_cast<QComboBox*>(w);
            if (!list || list->count() < 2) return std::string();
            const int current = list->currentIndex();
            list->setCurrentIndex(current + 1 < list->count() ? current + 1 : current == 1 ? 0 : 1);
            return std::to_string(list->currentIndex());
        },
        [](QWidget* w) {
            auto* list = qobject_cast<QComboBox*>(w);
            return list ? std::to_string(list->currentIndex()) : std::string();
        }};
}

// A box given a text (its filter lets it through whole).
PageEdit textEdit(int page, const char* control, const char* file, const char* path,
                  const char* text) {
    return {page,
            control,
            file,
            path,
            [text](QWidget* w) {
                auto* box = qobject_cast<QLineEdit*>(w);
                if (!box || box->text() == text) return std::string();
                box->setText(text);
                return box->text().toStdString();
            },
            [](QWidget* w) {
                auto* box = qobject_cast<QLineEdit*>(w);
                return box ? box->text().toStdString() : std::string();
            }};
}

// A check box turned over; stored as "1" or "0".
PageEdit checkEdit(int page, const char* control, const char* file, const char* path) {
    return {page,
            control,
            file,
            path,
            [](QWidget* w) {
                auto* box = dynamic_cast<nvr::forms::TCheckBox*>(w);
                if (!box) return std::string();
                box->SetChecked(!box->Checked());
                return std::string(box->Checked() ? "1" : "0");
            },
            [](QWidget* w) {
                auto* box = dynamic_cast<nvr::forms::TCheckBox*>(w);
                return box ? std::string(box->Checked() ? "1" : "0") : std::string();
            }};
}

// The audio list holds "Disable" and the cameras; the recorder stores the camera's number.
PageEdit audioEdit() {
    PageEdit edit =
        listEdit(6, "COMBOBOX_Audio1", "/env/kestrelwing.xml", "//audio/device[@no=\"1\"]/@cam_no");
    edit.edit = [](QWidget* w) {
        auto* list = qobject_cast<QComboBox*>(w);
        if (!list || list->count() < 4) return std::string();
        list->setCurrentIndex(list->currentIndex() == 3 ? 2 : 3);
        return std::to_string(list->currentIndex());
    };
    return edit;
}

// One edit a page, record setup (0) to audio (6).
std::vector<PageEdit> pageEdits() {
    return {
        textEdit(0, "EDIT_Cameraname", "/env/kestrelwing.xml", "//cam[@no=\"1\"]/@name",
                 "Every page 1"),
        checkEdit(1, "CHECKBOX_DialInAccess", "/env/kwuser.xml", "//user[@name=\"admin\"]/@dial"),
        listEdit(2, "COMBOBOX_DOStatus1", "/env/kestrelwing.xml", "//do[@no=\"0\"]/@stat"),
        textEdit(3, "EDIT_SMTPUser", "/env/kwalarm.xml", "//email/@user", "every.page@3"),
        listEdit(4, "COMBOBOX_Watchdog", "/env/kestrelwing.xml", "//watchdog/@timeout"),
        textEdit(5, "EDIT_PCName", "/env/kestrelwing.xml", "//samba/@pcname", "everypage5"),
        audioEdit(),
    };
}

// The watchdog list shows the seconds the recorder stores; the other lists' indexes are stored
// as they are.
std::string storedText(const PageEdit& edit, QWidget* control, const std::string& value) {
    if (std::string(edit.control) != "COMBOBOX_Watchdog") return value;
    auto* list = qobject_cast<QComboBox*>(control);
    return list ? list->itemText(std::stoi(value)).toStdString() : value;
}

std::string scratchFile(const std::string& name) {
    const char* base = getenv("SUITE_TEST_SCRATCH");
    return std::string(base ? base : "/tmp") + "/" + name;
}

TEST(AllPagesTest, OneEditOnEveryPageOneSave) {
    PageSession session("all-pages", "1.31");
    QWidget* form = session.form();
    ASSERT_NE(form, nullptr) << session.error;
    auto* desk = dynamic_cast<TConfigDesk*>(form);
    ASSERT_NE(desk, nullptr);
    ASSERT_TRUE(session.messages.empty()) << session.messages.front();
    const std::vector<PageEdit> edits = pageEdits();

    // Every page is edited, in page order; each is stored as the next one is entered.
    struct Done {
        const PageEdit* edit;
        QWidget* control;
        std::string value;
    };
    std::vector<Done> done;
    for (const PageEdit& edit : edits) {
        SCOPED_TRACE(testing::Message() << "page " << edit.page << " " << edit.control);
        ASSERT_NE(desk->page(edit.page), nullptr) << "the form has no such page";
        session.showPage(edit.page);
        ASSERT_EQ(desk->CurrentPage, edit.page);
        ASSERT_TRUE(session.messages.empty()) << session.messages.front();
        auto* control = form->findChild<QWidget*>(edit.control);
        ASSERT_NE(control, nullptr);
        const std::string value = edit.edit(control);
        ASSERT_FALSE(value.empty()) << "the control took no edit";
        done.push_back({&edit, control, storedText(edit, control, value)});
    }

    // One save, from the last page, which the save stores itself.
    desk->BUTTON_Save->click();
    ASSERT_TRUE(session.messages.empty()) << session.messages.front();
    const auto posted = session.recorder().config().postedConfigs();
    ASSERT_EQ(posted.size(), 1u);
    std::string document;
    for (const auto& [name, value] : standin::parseFormData(posted[0].contentType, posted[0].body))
        if (name == "all") document = value;
    ASSERT_FALSE(document.empty()) << posted[0].body.substr(0, 200);
    const std::string postedFile = scratchFile("all-pages-posted.xml");
    std::ofstream(postedFile, std::ios::binary) << document;
    const std::string lint = "xmllint --noout '" + postedFile + "'";
    EXPECT_EQ(system(lint.c_str()), 0) << "the posted document is not well formed";

    const std::string root = session.recorder().root();
    for (const Done& d : done) {
        SCOPED_TRACE(testing::Message() << "page " << d.edit->page << " " << d.edit->control);
        const std::string read = std::string("string(") + d.edit->path + ")";
        EXPECT_EQ(xpath(postedFile, read), d.value) << "in the posted document";
        EXPECT_EQ(xpath(root + d.edit->file, read), d.value) << "in " << d.edit->file;
    }

    // After the reload every page shows its edit.
    for (const Done& d : done) {
        SCOPED_TRACE(testing::Message() << "page " << d.edit->page << " " << d.edit->control);
        session.showPage(d.edit->page);
        ASSERT_EQ(desk->CurrentPage, d.edit->page);
        EXPECT_EQ(storedText(*d.edit, d.control, d.edit->shown(d.control)), d.value);
    }
    EXPECT_TRUE(session.messages.empty()) << session.messages.front();
}

}  // namespace
