// The users page and the user dialog end to end, offscreen against the stand-in recorder: an
// account added through the dialog and one edited on the page reach the recorder's user file
// when the form saves (read back with xmllint) and show again after the reload; the refusals
// of the page and the dialog; a row change asks before dropping an expiry or remote DO edit.
#include "forms/setup/pages/users_page.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "controls/link/vovura_dadiv.h"
#include "forms/setup/configdesk_form.h"
#include "forms/setup/demo/demo_recorder.h"
#include "forms/setup/pages/tests/page_session.h"
#include "forms/setup/pages/user_dialog.h"
#include "platform/com/bstr.h"
#include "platform/forms/std_controls.h"
#include "platform/window/message_box.h"
#include "tools/pagehost/page_host.h"

namespace {

using configdesk::TFORM_User;

using configdesk::testing_support::xmlValue;

template <class T>
T* child(QWidget* root, const char* name) {
    T* found = root->findChild<T*>(name);
    EXPECT_NE(found, nullptr) << name;
    return found;
}

class UsersPageTest : public testing::Test {
protected:
    void SetUp() override {
        const char* base = getenv("SUITE_TEST_SCRATCH");
        root_ = std::string(base ? base : "/tmp") + "/users-root";
        std::filesystem::remove_all(root_);
        // The administrator with every right of every camera, stored as the configuration
        // control writes rights (two hex digits a camera); the stand-in seeds the file only when
        // it is missing.
        std::filesystem::create_directories(root_ + "/env");
        std::string perm;
        for (int camera = 0; camera < 16; ++camera) perm += "E0";
        std::ofstream(root_ + "/env/kwuser.xml")
            << "<?xml version=\"1.0\"?>\n<kestrelwing><user name=\"admin\" passwd=\"1234\" "
               "admin=\"1\" play=\"1\" net=\"1\" dial=\"0\" expire_enable=\"0\" "
               "expire_day=\"0\" expire_time=\"0\" remote_do_control=\"1\" perm=\""
            << perm << "\"/></kestrelwing>\n";
        std::string error;
        ASSERT_TRUE(configdesk::registerSetupServers(&error)) << error;
        setenv("NVR_ANSI_CODE_PAGE", "1252", 1);
        previous_ = nvr::setMessageBoxHook([this](const nvr::MessageBoxCall& call) {
            messages_.push_back(call.text);
            if (answers_.empty()) return call.type == MB_YESNO ? int(IDNO) : int(IDOK);
            const int answer = answers_.front();
            answers_.pop_front();
            return answer;
        });
        recorder_ = std::make_unique<configdesk::DemoRecorder>(root_);
        ASSERT_TRUE(recorder_->running());
        host_ = std::make_unique<nvr::PageHost>(recorder_->pageUrl());
        ASSERT_EQ(host_->open("ConfigDeskProj1.configdesk", {}, 815, 604), S_OK);
        host_->show();
        form_ = host_->control().widget();
        ASSERT_NE(form_, nullptr);
        desk_ = dynamic_cast<configdesk::TConfigDesk*>(form_);
        for (QWidget* widget : form_->findChildren<QWidget*>())
            if (!desk_) desk_ = dynamic_cast<configdesk::TConfigDesk*>(widget);
        ASSERT_NE(desk_, nullptr);
        page_ = dynamic_cast<configdesk::UsersPage*>(desk_->page(1));
        ASSERT_NE(page_, nullptr);
        desk_->PAGECONTROL_Main->setCurrentIndex(1);
        ASSERT_EQ(desk_->CurrentPage, 1);
        messages_.clear();
    }

    void TearDown() override {
        if (host_) host_->control().close();
        host_.reset();
        recorder_.reset();
        nvr::setMessageBoxHook(previous_);
    }

    std::string userFile() const { return root_ + "/env/kwuser.xml"; }
    std::string stored(const std::string& name, const std::string& attr) const {
        return xmlValue(userFile(), "/*/user[@name=\"" + name + "\"]/@" + attr);
    }

    QTreeWidgetItem* row(const std::string& name) const {
        for (int i = 0; i < page_->LISTVIEW_User->topLevelItemCount(); ++i)
            if (page_->LISTVIEW_User->topLevelItem(i)->text(1).toStdString() == name)
                return page_->LISTVIEW_User->topLevelItem(i);
        return nullptr;
    }
    void selectUser(const std::string& name) {
        QTreeWidgetItem* item = row(name);
        ASSERT_NE(item, nullptr) << name;
        page_->LISTVIEW_User->setCurrentItem(item);
    }

    // Clicks "Add New User" and, once the dialog is up, runs fill on it; true when a dialog came.
    bool addUser(const std::function<void(TFORM_User&)>& fill) {
        bool shown = false;
        QTimer::singleShot(0, [&] {
            auto* dialog = dynamic_cast<TFORM_User*>(QApplication::activeModalWidget());
            if (!dialog) return;
            shown = true;
            fill(*dialog);
            if (dialog->isVisible()) dialog->reject();
        });
        page_->BUTTON_AddNewUser->click();
        return shown;
    }

    // Accounts u1 to un added straight to the configuration control.
    void addAccounts(int n) {
        IVovuraDadiv* control = desk_->VovuraDadiv1.control();
        ASSERT_NE(control, nullptr);
        const nvr::Bstr none("0000000000000000");
        for (int i = 1; i <= n; ++i) {
            const std::string name = "u" + std::to_string(i);
            control->AddUser(nvr::Bstr(name).get(), nvr::Bstr("pw").get(), 0, 0, 0, 0, 1,
                             none.get(), none.get(), none.get(), 0);
        }
    }

    void save() {
        auto* button = desk_->BUTTON_Save;
        ASSERT_TRUE(button->isEnabled());
        button->click();
        ASSERT_TRUE(button->isEnabled()) << "reloaded";
    }

    std::string root_;
    std::deque<int> answers_;
    std::vector<std::string> messages_;
    nvr::MessageBoxHook previous_;
    std::unique_ptr<configdesk::DemoRecorder> recorder_;
    std::unique_ptr<nvr::PageHost> host_;
    QWidget* form_ = nullptr;
    configdesk::TConfigDesk* desk_ = nullptr;
    configdesk::UsersPage* page_ = nullptr;
};

TEST_F(UsersPageTest, AddsThroughTheDialogEditsSavesAndReloads) {
    ASSERT_NE(row("admin"), nullptr);
    EXPECT_EQ(page_->EDIT_Username->text(), "admin");
    EXPECT_FALSE(page_->COMBOBOX_UserType->isEnabled());
    EXPECT_EQ(page_->COMBOBOX_UserType->currentIndex(), 1);
    for (int column = 0; column < 3; ++column)
        EXPECT_EQ(page_->rights.Text(column), "1111111111111111");
    // The recorder hands out a stand-in for a stored password: shown in both boxes.
    EXPECT_FALSE(page_->EDIT_Password->text().isEmpty());
    EXPECT_EQ(page_->EDIT_Password->text(), page_->EDIT_RePassword->text());

    ASSERT_TRUE(addUser([](TFORM_User& d) {
        d.EDIT_Username->setText("bob");
        d.EDIT_Password->setText("pw1");
        d.EDIT_RePassword->setText("pw1");
        d.CHECKBOX_Playback->SetChecked(true);
        d.rights.CHECKBOX[1][2]->SetChecked(true);  // playback of camera 3
        d.rights.Toggle(0);                         // every camera's monitor
        d.BITBTN_OKClick();
    }));
    EXPECT_TRUE(messages_.empty()) << testing::PrintToString(messages_);
    ASSERT_NE(row("bob"), nullptr);

    // Edit bob on the page: every control the page stores.
    selectUser("bob");
    EXPECT_EQ(page_->EDIT_Username->text(), "bob");
    EXPECT_EQ(page_->rights.Text(0), "1111111111111111");
    EXPECT_EQ(page_->rights.Text(1), "0010000000000000");
    page_->EDIT_Password->setText("pw2");
    page_->EDIT_RePassword->setText("pw2");
    page_->CHECKBOX_DialInAccess->SetChecked(true);
    desk_->CHECKBOX_Playback->SetChecked(false);
    page_->COMBOBOX_UserType->setCurrentIndex(1);
    page_->CHECKBOX_expire->SetChecked(true);
    page_->CHECKBOX_expireClick();
    EXPECT_TRUE(page_->UPDOWN_day->isVisible());
    page_->UPDOWN_day->setValue(30);
    desk_->CHECKBOX_remoteevent->SetChecked(true);
    page_->rights.CHECKBOX[2][15]->SetChecked(true);  // camera control of camera 16
    page_->BUTTON_ModifyUser->click();
    EXPECT_TRUE(messages_.empty()) << testing::PrintToString(messages_);

    save();
    EXPECT_TRUE(messages_.empty()) << testing::PrintToString(messages_);
    EXPECT_EQ(stored("bob", "passwd"), "pw2");
    EXPECT_EQ(stored("bob", "dial"), "1");
    EXPECT_EQ(stored("bob", "play"), "0");
    EXPECT_EQ(stored("bob", "admin"), "1");
    EXPECT_EQ(stored("bob", "expire_enable"), "1");
    EXPECT_EQ(stored("bob", "expire_day"), "30");
    EXPECT_EQ(stored("bob", "remote_do_control"), "1");
    EXPECT_FALSE(stored("bob", "perm").empty());

    // The reload shows it.
    selectUser("admin");
    selectUser("bob");
    EXPECT_EQ(page_->EDIT_Password->text(), page_->EDIT_RePassword->text());
    EXPECT_TRUE(page_->CHECKBOX_DialInAccess->Checked());
    EXPECT_FALSE(desk_->CHECKBOX_Playback->Checked());
    EXPECT_EQ(page_->COMBOBOX_UserType->currentIndex(), 1);
    EXPECT_TRUE(page_->CHECKBOX_expire->Checked());
    EXPECT_EQ(page_->UPDOWN_day->value(), 30);
    EXPECT_TRUE(desk_->CHECKBOX_remoteevent->Checked());
    EXPECT_EQ(page_->rights.Text(0), "1111111111111111");
    EXPECT_EQ(page_->rights.Text(1), "0010000000000000");
    EXPECT_EQ(page_->rights.Text(2), "0000000000000001");

    // Deleting bob, confirmed, takes the account out of the recorder's file.
    answers_ = {IDOK};
    page_->BUTTON_DeleteUser->click();
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0], "Are you sure to delete username:bob");
    EXPECT_EQ(row("bob"), nullptr);
    messages_.clear();
    save();
    EXPECT_EQ(stored("bob", "name"), "");
    EXPECT_EQ(stored("admin", "name"), "admin");
}

TEST_F(UsersPageTest, RefusesWhatThePartRefuses) {
    // Deleting the administrator.
    selectUser("admin");
    page_->BUTTON_DeleteUser->click();
    EXPECT_EQ(messages_, std::vector<std::string>{"admin' can't be deleted"});
    EXPECT_NE(row("admin"), nullptr);

    // Mismatched and empty passwords: refused on Modify and when the page is left.
    struct Case {
        const char* password;
        const char* confirm;
        const char* message;
    };
    const Case cases[] = {{"abc", "abd", "Password Dismatched"}, {"", "", "Please Enter Password"}};
    for (const Case& c : cases) {
        messages_.clear();
        page_->EDIT_Password->setText(c.password);
        page_->EDIT_RePassword->setText(c.confirm);
        page_->BUTTON_ModifyUser->click();
        EXPECT_EQ(messages_, std::vector<std::string>{c.message}) << c.password;
        messages_.clear();
        desk_->PAGECONTROL_Main->setCurrentIndex(0);
        EXPECT_EQ(desk_->CurrentPage, 1) << "the page stays";
        EXPECT_EQ(messages_, std::vector<std::string>{c.message});
        desk_->PAGECONTROL_Main->setCurrentIndex(1);
    }
    selectUser("admin");

    // The dialog's own refusals, in its order; the dialog stays open after each.
    struct DialogCase {
        const char* name;
        const char* password;
        const char* confirm;
        const char* message;
        const char* nameAfter;
        const char* passwordAfter;
    };
    const DialogCase dialogCases[] = {
        {"", "", "", "Enter Username", "", ""},
        {"carl", "", "", "Enter Password", "carl", ""},
        {"carl", "ab", "ac", "Password Mismatch", "carl", ""},
        {"admin", "ab", "ab", "User Exist", "", "ab"},
    };
    for (const DialogCase& c : dialogCases) {
        messages_.clear();
        ASSERT_TRUE(addUser([&](TFORM_User& d) {
            d.EDIT_Username->setText(c.name);
            d.EDIT_Password->setText(c.password);
            d.EDIT_RePassword->setText(c.confirm);
            d.BITBTN_OKClick();
            EXPECT_TRUE(d.isVisible()) << c.message;
            EXPECT_EQ(d.EDIT_Username->text().toStdString(), c.nameAfter) << c.message;
            EXPECT_EQ(d.EDIT_Password->text().toStdString(), c.passwordAfter) << c.message;
        }));
        EXPECT_EQ(messages_, std::vector<std::string>{c.message});
    }
    EXPECT_EQ(page_->LISTVIEW_User->topLevelItemCount(), 1);

    // The account limit: 127 rows still open the dialog, 128 refuse it.
    addAccounts(126);
    page_->ShowUserList();
    ASSERT_EQ(page_->LISTVIEW_User->topLevelItemCount(), 127);
    messages_.clear();
    EXPECT_TRUE(addUser([](TFORM_User& d) {
        d.EDIT_Username->setText("last");
        d.EDIT_Password->setText("pw");
        d.EDIT_RePassword->setText("pw");
        d.BITBTN_OKClick();
    }));
    ASSERT_EQ(page_->LISTVIEW_User->topLevelItemCount(), 128);
    EXPECT_FALSE(addUser([](TFORM_User&) {}));
    EXPECT_EQ(messages_, std::vector<std::string>{"The numbers of User accounts exceed limit"});
}

// An edit of the expiry or of the remote DO box alone asks before another row replaces it.
TEST_F(UsersPageTest, ARowChangeAsksBeforeDroppingExpiryOrRemoteDoEdits) {
    ASSERT_TRUE(addUser([](TFORM_User& d) {
        d.EDIT_Username->setText("dan");
        d.EDIT_Password->setText("pw");
        d.EDIT_RePassword->setText("pw");
        d.BITBTN_OKClick();
    }));
    struct Case {
        std::function<void()> edit;
        int answer;
        const char* attr;
        std::string afterYes;
    };
    const Case cases[] = {
        {[&] {
             page_->CHECKBOX_expire->SetChecked(true);
             page_->UPDOWN_day->setValue(12);
         },
         IDYES, "expire_day", "12"},
        {[&] { desk_->CHECKBOX_remoteevent->SetChecked(true); }, IDYES, "remote_do_control", "1"},
    };
    for (const Case& c : cases) {
        selectUser("dan");
        c.edit();
        messages_.clear();
        answers_ = {c.answer};
        selectUser("admin");
        EXPECT_EQ(messages_, std::vector<std::string>{"User detail change, Would you want to save"})
            << c.attr;
    }
    save();
    EXPECT_EQ(stored("dan", "expire_day"), "12");
    EXPECT_EQ(stored("dan", "remote_do_control"), "1");
}

// A recorder holding more accounts than the page lets it have: the list stops at the limit, with
// the first accounts in the control's order.
TEST_F(UsersPageTest, ListsAtMostTheAccountLimit) {
    addAccounts(299);
    LONG count = 0;
    ASSERT_EQ(desk_->VovuraDadiv1.control()->GetUserCount(&count), S_OK);
    ASSERT_EQ(count, 300);
    page_->ShowUserList();
    ASSERT_EQ(page_->LISTVIEW_User->topLevelItemCount(), configdesk::kUserLimit);
    int highest = 0;
    for (int i = 0; i < page_->LISTVIEW_User->topLevelItemCount(); ++i)
        highest = std::max(highest, page_->LISTVIEW_User->topLevelItem(i)->text(0).toInt());
    EXPECT_EQ(highest, configdesk::kUserLimit);
    EXPECT_NE(row("admin"), nullptr);
    EXPECT_NE(row("u127"), nullptr);
    EXPECT_EQ(row("u128"), nullptr);
}

// The expiry-day box takes what the user types through its filter and its limits: digits only,
// an emptied box reads 1, a value above 365 reads 365, 0 reads 1; the value stored is the one
// shown. The same box sits in the user dialog.
TEST_F(UsersPageTest, TheExpiryDayBoxFiltersWhatIsTypedAndStoresItsValue) {
    selectUser("admin");
    page_->CHECKBOX_expire->SetChecked(true);
    page_->CHECKBOX_expireClick();
    QLineEdit* box = child<QLineEdit>(form_, "EDIT_day");
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->maxLength(), 3);

    struct Case {
        const char* name;
        const char* before;  // the box's text before typing
        bool replace;        // the typing replaces the whole text (else it goes at the end)
        const char* typed;   // '\b' is a backspace
        const char* after;
    };
    const Case cases[] = {
        {"above the limit", "1", true, "400", "365"},  {"zero", "30", true, "0", "1"},
        {"plus sign refused", "1", false, "+7", "17"}, {"letters refused", "2", false, "a5", "25"},
        {"emptied", "12", false, "\b\b", "1"},
    };
    for (const Case& c : cases) {
        box->setText(c.before);
        if (c.replace)
            box->selectAll();
        else
            box->end(false);
        for (const char* k = c.typed; *k; ++k) {
            if (*k == '\b') {
                QTest::keyClick(box, Qt::Key_Backspace);
            } else {
                QTest::keyClicks(box, QString(QChar(*k)));
            }
        }
        EXPECT_EQ(box->text().toStdString(), c.after) << c.name;
        EXPECT_EQ(QString::number(page_->UPDOWN_day->value()), box->text()) << c.name;
    }

    // A step of the spin button shows in the box; the shown value is stored.
    box->selectAll();
    QTest::keyClicks(box, "364");
    page_->UPDOWN_day->stepBy(1);
    EXPECT_EQ(box->text().toStdString(), "365");
    page_->UPDOWN_day->stepBy(1);
    EXPECT_EQ(box->text().toStdString(), "365") << "no wrapping";
    page_->BUTTON_ModifyUser->click();
    EXPECT_TRUE(messages_.empty()) << testing::PrintToString(messages_);
    save();
    EXPECT_EQ(stored("admin", "expire_day"), "365");

    ASSERT_TRUE(addUser([](TFORM_User& d) {
        d.CHECKBOX_expire->SetChecked(true);
        d.CHECKBOX_expireClick();
        ASSERT_NE(d.EDIT_day, nullptr);
        EXPECT_EQ(d.EDIT_day->text().toStdString(), "1");
        d.EDIT_day->selectAll();
        QTest::keyClicks(d.EDIT_day, "400");
        EXPECT_EQ(d.EDIT_day->text().toStdString(), "365");
        d.EDIT_Username->setText("eve");
        d.EDIT_Password->setText("pw");
        d.EDIT_RePassword->setText("pw");
        d.BITBTN_OKClick();
    }));
    save();
    EXPECT_EQ(stored("eve", "expire_day"), "365");
}

// The list: the "NO" column takes no room (the user names start at the list's left edge), a
// double click or a press of the right button beside the rows selects the shown account's row
// again, and the headers follow the form's language.
TEST_F(UsersPageTest, TheListHidesItsNumberColumnReselectsAndTranslatesItsHeaders) {
    QTreeWidget* list = page_->LISTVIEW_User;
    QHeaderView* header = list->header();
    EXPECT_EQ(header->sectionViewportPosition(1), 0) << "the NO column shows";
    EXPECT_TRUE(list->isColumnHidden(0) || header->sectionSize(0) <= 1);

    ASSERT_TRUE(addUser([](TFORM_User& d) {
        d.EDIT_Username->setText("fay");
        d.EDIT_Password->setText("pw");
        d.EDIT_RePassword->setText("pw");
        d.BITBTN_OKClick();
    }));
    ASSERT_EQ(list->topLevelItemCount(), 2);
    ASSERT_EQ(page_->EDIT_Username->text(), "admin") << "the panel still shows admin";
    struct Case {
        const char* name;
        std::function<void(QWidget* viewport, QPoint at)> click;
    };
    const Case cases[] = {
        {"double click",
         [](QWidget* viewport, QPoint at) {
             QTest::mouseDClick(viewport, Qt::LeftButton, Qt::NoModifier, at);
         }},
        {"right button",
         [](QWidget* viewport, QPoint at) {
             QTest::mousePress(viewport, Qt::RightButton, Qt::NoModifier, at);
             QTest::mouseRelease(viewport, Qt::RightButton, Qt::NoModifier, at);
         }},
    };
    for (const Case& c : cases) {
        page_->ShowUserList();  // rebuilt quietly: no row selected, the panel keeps admin
        page_->BUTTON_ModifyUser->setFocus();
        ASSERT_TRUE(list->selectedItems().isEmpty());
        const QRect last = list->visualItemRect(list->topLevelItem(1));
        const QPoint beside(last.center().x(), last.bottom() + 40);  // below the rows
        ASSERT_FALSE(list->itemAt(beside)) << c.name;
        c.click(list->viewport(), beside);
        const QList<QTreeWidgetItem*> selected = list->selectedItems();
        ASSERT_EQ(selected.size(), 1) << c.name;
        EXPECT_EQ(selected.front()->text(1).toStdString(), "admin") << c.name;
        EXPECT_EQ(list->currentItem(), selected.front()) << c.name;
        EXPECT_EQ(list->window()->focusWidget(), list) << c.name;
        EXPECT_EQ(page_->EDIT_Username->text(), "admin") << c.name;
    }
    EXPECT_TRUE(messages_.empty()) << testing::PrintToString(messages_);

    desk_->ShowLanguageList(6);
    desk_->PAGECONTROL_Main->setCurrentIndex(0);
    desk_->PAGECONTROL_Main->setCurrentIndex(1);
    ASSERT_EQ(desk_->CurrentPage, 1);
    EXPECT_EQ(list->headerItem()->text(1).toStdString(), "Benutzername");
    EXPECT_EQ(list->headerItem()->text(2).toStdString(), "Typ");
    EXPECT_GE(header->sectionSize(1), header->sectionSizeHint(1)) << "the header fits";
    EXPECT_TRUE(list->isColumnHidden(0) || header->sectionSize(0) <= 1);
}

}  // namespace
