// UsersPage: the "User" page (index 1). Lists the recorder's accounts from the configuration
// copy and edits one at a time (password, type, dial-in, playback, remote DO control, expiry,
// the per-camera rights); Add goes through the user dialog, Modify and Delete straight to the
// configuration copy. Nothing reaches the recorder before the form saves.
//
// Kept apart from the original on purpose: an expiry or remote DO edit counts as a change, so
// moving to another row asks before dropping it; a list row addresses its account by name and a
// click with no account (empty list) shows nothing.
//
// Contract: GUI thread; lives as long as the form.
#pragma once

#include <array>
#include <string>

#include "forms/setup/pages/config_page.h"
#include "forms/setup/pages/expiry_day_box.h"
#include "forms/setup/pages/rights_grid.h"
#include "forms/setup/pages/user_access.h"
#include "platform/forms/std_controls.h"

class QComboBox;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTreeWidget;

namespace configdesk {

// The text in both password boxes when the account has no password: the password is unchanged.
inline constexpr const char* kPasswordMarker = "!!<Ybmoegz>!!";
inline constexpr int kUserLimit = 128;

class UsersPage : public ConfigPage {
public:
    UsersPage(TConfigDesk& form, QWidget* sheet);

    void Show() override;  // TabSheet3Show after StorePage
    bool Store() override { return StoreUserSetting() == 0; }

    void ShowUserList();
    bool UserSettingChanged();
    int StoreUserSetting();  // 0 stored, 1 refused after a message
    void LISTVIEW_UserClick();
    // A double click and a press of the right button: the row of the account the panel shows
    // is focused and selected again (a click beside the rows leaves none selected).
    void LISTVIEW_UserDblClick();
    void LISTVIEW_UserMouseDown();
    void BUTTON_ModifyUserClick();
    void BUTTON_DeleteUserClick();
    void BUTTON_AddNewUserClick();
    void CHECKBOX_expireClick();

    QTreeWidget* LISTVIEW_User;
    QLineEdit* EDIT_Username;
    QLineEdit* EDIT_Password;
    QLineEdit* EDIT_RePassword;
    QComboBox* COMBOBOX_UserType;
    nvr::forms::TCheckBox* CHECKBOX_DialInAccess;
    nvr::forms::TCheckBox* CHECKBOX_expire;
    nvr::forms::TLabel* LABEL_day;
    QLineEdit* EDIT_day;
    QSpinBox* UPDOWN_day;  // the spin button of EDIT_day; its position is the day count
    RightsGrid rights;
    QPushButton* BUTTON_AddNewUser;
    QPushButton* BUTTON_ModifyUser;
    QPushButton* BUTTON_DeleteUser;

private:
    ExpiryDayBox dayBox() const { return {EDIT_day, UPDOWN_day}; }
    void selectRow(int row);
    void reselectShownRow();
    // The list's headers in the form's language.
    void showHeaders();
    void selectionChanging();
    void showAccount(const std::string& name);
    void sortByName();

    TConfigDesk& form_;
    UserAccess users_;
    std::string currentName_;  // the account the panel shows
    bool listQuiet_ = false;
    std::array<bool, 3> toggles_{};
};

}  // namespace configdesk
