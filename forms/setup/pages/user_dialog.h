// TFORM_User: the modal "Add User" dialog. It only validates (empty name or password, differing
// passwords, a name the loaded configuration already holds) and never writes to the
// configuration control; the users page reads it back after OK.
//
// Contract: GUI thread; created for one addition and freed after it.
#pragma once

#include <QDialog>
#include <array>
#include <string>

#include "forms/setup/pages/expiry_day_box.h"
#include "forms/setup/pages/rights_grid.h"
#include "forms/setup/pages/user_access.h"
#include "forms/setup/translation_component.h"
#include "platform/forms/std_controls.h"

class QComboBox;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace configdesk {

class TFORM_User : public QDialog {
public:
    TFORM_User(QWidget* owner, const UserAccess& users);

    void BITBTN_OKClick();
    // Widens the dialog past its design width when the rights grid's names need it (the grid
    // widens its name column to the longest camera name).
    void FitToRights();
    void CHECKBOX_expireClick();
    // The account as the page adds it (the marker passes as an empty password).
    NewAccount Account() const;

    nvr::forms::TLabel* LABEL_Title;
    QLineEdit* EDIT_Username;
    QLineEdit* EDIT_Password;
    QLineEdit* EDIT_RePassword;
    QComboBox* COMBOBOX_UserType;
    nvr::forms::TCheckBox* CHECKBOX_DialInAccess;
    nvr::forms::TCheckBox* CHECKBOX_Playback;
    nvr::forms::TPanel* PANEL_expire;
    nvr::forms::TCheckBox* CHECKBOX_expire;
    nvr::forms::TLabel* LABEL_day;
    QLineEdit* EDIT_day;
    QSpinBox* UPDOWN_day;  // the spin button of EDIT_day; its position is the day count
    nvr::forms::TCheckBox* CHECKBOX_remoteevent;
    RightsGrid rights;
    QPushButton* BITBTN_OK;
    QPushButton* BITBTN_Cancel;
    TranslationComponent siLang1;

private:
    std::string text(const char* key) const { return siLang1.GetText(key); }

    const UserAccess& users_;
};

}  // namespace configdesk
