/*
 * Builds the Add User dialog at fixed pixel positions, checks the entered account on OK and
 * returns it through Account() for the caller to add. The constructor lays out the account fields,
 * an expiry panel whose day controls show only while the expiry box is checked, and the rights
 * grid. It then centres the dialog over the owner's window, or over the primary screen when there
 * is no owner. After the caller has filled the grid's camera names it can call FitToRights to
 * widen the dialog. The header toggles live in a namespace-level array, so every dialog shares
 * them.
 */
#include "forms/setup/pages/user_dialog.h"

#include <QApplication>
#include <QComboBox>
#include <QFont>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <algorithm>

#include "forms/setup/input_filters.h"
#include "platform/forms/std_controls.h"
#include "platform/window/message_box.h"

namespace configdesk {

namespace {

constexpr int kBorder = 10;        // around the client area
constexpr int kClientWidth = 662;  // the design's, widened only for long camera names

// The rights headers' toggle flags: kept from one dialog to the next while the library is loaded.
std::array<bool, 3> gHeaderToggles{};

}  // namespace

TFORM_User::TFORM_User(QWidget* owner, const UserAccess& users)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowStaysOnTopHint |
                         Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      siLang1(this, TranslationTable::compiled("adduser")),
      users_(users) {
    setObjectName("FORM_User");
    setWindowTitle("Add User");
    // The frame adds kBorder on each side: 662 + 20 = 682 wide and 534 + 20 = 554 high.
    setFixedSize(kClientWidth + 2 * kBorder, 534 + 2 * kBorder);
    LABEL_Title = new nvr::forms::TLabel(this);
    LABEL_Title->setObjectName("LABEL_Title");
    LABEL_Title->setAlignment(Qt::AlignCenter);
    QFont large = LABEL_Title->font();
    // The title is drawn 6 points larger than the label's default font.
    large.setPointSize(large.pointSize() + 6);
    LABEL_Title->setFont(large);
    LABEL_Title->SetBounds(kBorder, kBorder, kClientWidth, 36);

    EDIT_Username =
        MakeAccountEdit(this, "EDIT_Username", 110, 60, InputFilter::OnCheckTypeD, false);
    EDIT_Password =
        MakeAccountEdit(this, "EDIT_Password", 110, 86, InputFilter::OnCheckTypeB, true);
    EDIT_RePassword =
        MakeAccountEdit(this, "EDIT_RePassword", 110, 112, InputFilter::OnCheckTypeB, true);
    COMBOBOX_UserType = new QComboBox(this);
    COMBOBOX_UserType->setObjectName("COMBOBOX_UserType");
    COMBOBOX_UserType->setGeometry(110, 138, 180, 21);
    auto* typeLabel = new nvr::forms::TLabel(this);
    typeLabel->setObjectName("LABEL_UserType");
    typeLabel->SetBounds(20, 140, 88, 18);
    // Index 0 is the normal account and index 1 the administrator; Account() sends this index as
    // the type.
    COMBOBOX_UserType->addItems({"Normal User Account", "Administrator Account"});
    COMBOBOX_UserType->setCurrentIndex(0);
    CHECKBOX_DialInAccess = new nvr::forms::TCheckBox(this);
    CHECKBOX_DialInAccess->setObjectName("CHECKBOX_DialInAccess");
    CHECKBOX_DialInAccess->SetBounds(20, 170, 200, 20);
    CHECKBOX_Playback = new nvr::forms::TCheckBox(this);
    CHECKBOX_Playback->setObjectName("CHECKBOX_Playback");
    CHECKBOX_Playback->SetBounds(20, 194, 200, 20);
    CHECKBOX_remoteevent = new nvr::forms::TCheckBox(this);
    CHECKBOX_remoteevent->setObjectName("CHECKBOX_remoteevent");
    CHECKBOX_remoteevent->SetBounds(20, 218, 200, 20);
    // Hidden by default; the users page shows it only when the recorder's firmware has remote
    // output control.
    CHECKBOX_remoteevent->hide();
    PANEL_expire = new nvr::forms::TPanel(this);
    PANEL_expire->setObjectName("PANEL_expire");
    PANEL_expire->SetBounds(20, 244, 280, 30);
    CHECKBOX_expire = new nvr::forms::TCheckBox(PANEL_expire);
    CHECKBOX_expire->setObjectName("CHECKBOX_expire");
    CHECKBOX_expire->SetBounds(0, 4, 140, 20);
    LABEL_day = new nvr::forms::TLabel(PANEL_expire);
    LABEL_day->setObjectName("LABEL_day");
    LABEL_day->SetBounds(146, 6, 40, 18);
    // The day label and day box start hidden and appear only while the expiry box is checked.
    const ExpiryDayBox day = MakeExpiryDayBox(PANEL_expire, 190, 4);
    EDIT_day = day.EDIT_day;
    UPDOWN_day = day.UPDOWN_day;
    LABEL_day->hide();
    ShowExpiryDay(day, false);
    // The clicked signal comes from user clicks and not from programmatic state changes, so code
    // that sets the box must call CHECKBOX_expireClick itself.
    QObject::connect(CHECKBOX_expire, &QCheckBox::clicked, this,
                     [this] { CHECKBOX_expireClick(); });

    // The grid sits to the right of the account fields, at x 304. It gets the shared toggle array
    // by address, so its header toggles outlive this dialog.
    rights.Build(this, 304, 60, &gHeaderToggles);

    BITBTN_OK = new QPushButton("OK", this);
    BITBTN_OK->setObjectName("BITBTN_OK");
    // As the default button, OK is pressed by Enter and runs the checks.
    BITBTN_OK->setDefault(true);
    BITBTN_OK->setGeometry(440, 510, 100, 28);
    BITBTN_Cancel = new QPushButton("Cancel", this);
    BITBTN_Cancel->setObjectName("BITBTN_Cancel");
    BITBTN_Cancel->setGeometry(550, 510, 100, 28);
    QObject::connect(BITBTN_OK, &QPushButton::clicked, this, [this] { BITBTN_OKClick(); });
    // Cancel closes the dialog without any checks, and the caller then adds nothing.
    QObject::connect(BITBTN_Cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Starts in English; the caller switches it to its own language before showing it.
    siLang1.SetActiveLanguage(languageNumber(Language::English));

    // Example: an owner window at global (100,50) that is 800x600 has its centre at (499,349). The
    // dialog's rect centre is (340,276), so the dialog moves to (159,73).
    const QWidget* centreOn = owner ? owner->window() : nullptr;
    const QRect area = centreOn ? QRect(centreOn->mapToGlobal(QPoint(0, 0)), centreOn->size())
                                : QGuiApplication::primaryScreen()->availableGeometry();
    move(area.center() - rect().center());
}

void TFORM_User::FitToRights() {
    // Example: if the grid's right edge is at 760, wanted is max(682, 770) = 770, and the dialog
    // moves left by (770 - 682) / 2 = 44.
    const int wanted = std::max(kClientWidth + 2 * kBorder, rights.Right() + kBorder);
    if (wanted == width()) return;
    // Centred as before, over the same middle.
    move(x() - (wanted - width()) / 2, y());
    // The dialog has a fixed size, so it has to be widened through setFixedSize.
    setFixedSize(wanted, height());
    // The title is stretched across the new client width so that it stays centred.
    LABEL_Title->SetBounds(kBorder, kBorder, wanted - 2 * kBorder, 36);
}

void TFORM_User::BITBTN_OKClick() {
    // The error caption is translated once and used by every message below.
    const std::string error = text("Error");
    const std::string name = EDIT_Username->text().toStdString();
    if (name.empty()) {
        siLang1.ShowMessage(text("Enter Username"), error, MB_OK);
        return;
    }
    if (EDIT_Password->text().isEmpty()) {
        siLang1.ShowMessage(text("Enter Password"), error, MB_OK);
        return;
    }
    // On a mismatch both boxes are cleared, so the user has to type the password twice again.
    if (EDIT_Password->text() != EDIT_RePassword->text()) {
        siLang1.ShowMessage(text("Password Mismatch"), error, MB_OK);
        EDIT_Password->clear();
        EDIT_RePassword->clear();
        return;
    }
    bool exists = false;
    const int count = users_.Count();
    // Each account's name is compared exactly, case included, and a message is shown for each
    // match.
    for (int i = 0; i < count; ++i) {
        if (users_.ByIndex(i, "name") != name) continue;
        siLang1.ShowMessage(text("User Exist"), error, MB_OK);
        exists = true;
    }
    // A duplicate name clears the name box and keeps the dialog open; nothing has been written.
    if (exists) {
        EDIT_Username->clear();
        return;
    }
    // Accepting only closes the dialog; the caller reads Account() and adds it.
    accept();
}

void TFORM_User::CHECKBOX_expireClick() {
    // Uses the box's current state, so calling it again after a programmatic change brings the day
    // controls back in step.
    const bool on = CHECKBOX_expire->Checked();
    LABEL_day->setVisible(on);
    ShowExpiryDay({EDIT_day, UPDOWN_day}, on);
}

NewAccount TFORM_User::Account() const {
    NewAccount account;
    account.name = EDIT_Username->text().toStdString();
    account.password = EDIT_Password->text().toStdString();
    // currentIndex is -1 when no item is selected; that reads as type 0.
    account.type = std::max(0, COMBOBOX_UserType->currentIndex());
    account.dialIn = CHECKBOX_DialInAccess->Checked() ? 1 : 0;
    account.playback = CHECKBOX_Playback->Checked() ? 1 : 0;
    account.expire = CHECKBOX_expire->Checked() ? 1 : 0;
    // The day is taken from the spin box even when expiry is off.
    account.day = UPDOWN_day->value();
    // Grid rows 0, 1 and 2 are the monitor, remote playback and PTZ rights, in that order.
    account.monitor = rights.Text(0);
    account.remotePlayback = rights.Text(1);
    account.ptz = rights.Text(2);
    // Read even while the box is hidden, in which case the user cannot have changed it.
    account.remoteControl = CHECKBOX_remoteevent->Checked() ? 1 : 0;
    return account;
}

}  // namespace configdesk
