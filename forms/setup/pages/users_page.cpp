/*
 * Runs the users tab: a list of the recorder's accounts, an edit panel for the selected account,
 * and Add, Modify and Delete buttons, all working through UserAccess. A user's change of selection
 * first offers to save any unsaved panel edits (selectionChanging) and then loads the new row's
 * account into the panel by name (showAccount). currentName_ records which account the panel
 * shows. listQuiet_ is raised around programmatic list changes so that they skip that handler, and
 * every caller that changes the list quietly must show an account itself. The playback and remote
 * DO boxes, the expiry panel and the PTZ label belong to the form and are only positioned here;
 * the expiry and remote DO fields are read only above their API versions.
 */
#include "forms/setup/pages/users_page.h"

#include <QComboBox>
#include <QEvent>
#include <QHeaderView>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTreeWidget>
#include <algorithm>
#include <functional>
#include <memory>

#include "forms/setup/configdesk_form.h"
#include "forms/setup/input_filters.h"
#include "forms/setup/pages/page_values.h"
#include "forms/setup/pages/user_dialog.h"
#include "forms/setup/version_rule.h"
#include "platform/window/message_box.h"

namespace configdesk {

namespace {

constexpr int kApiExpiry = 129;    // expiry shown above this API version
constexpr int kApiRemoteDo = 130;  // remote DO control shown above this API version
constexpr int kNameColumnWidth = 100;
constexpr int kTypeColumnWidth = 76;

// Empties a password box when it gets the focus: changing one box means typing both.
class EmptyOnFocus : public QObject {
public:
    // The filter's parent is the box, so the filter lives exactly as long as the box it watches.
    explicit EmptyOnFocus(QLineEdit* box) : QObject(box), box_(box) {
        box->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Any focus-in clears the box, tabbing into it included. The base result (false) lets the
        // event still reach the box.
        if (event->type() == QEvent::FocusIn) box_->clear();
        return QObject::eventFilter(watched, event);
    }

private:
    QLineEdit* box_;
};

// The users list: after its own handling of a double click and of a press of the right button
// it runs the page's handler for them.
class UserListView : public QTreeWidget {
public:
    UserListView(QWidget* parent, std::function<void()> onDblClick,
                 std::function<void()> onRightPress)
        : QTreeWidget(parent),
          onDblClick_(std::move(onDblClick)),
          onRightPress_(std::move(onRightPress)) {}

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override {
        // The base handler runs first, so the selection has already moved when the page's handler
        // runs.
        QTreeWidget::mouseDoubleClickEvent(event);
        onDblClick_();
    }
    void mousePressEvent(QMouseEvent* event) override {
        QTreeWidget::mousePressEvent(event);
        // Only right presses reach the page; all other presses get only the tree's own handling.
        if (event->button() == Qt::RightButton) onRightPress_();
    }

private:
    std::function<void()> onDblClick_;
    std::function<void()> onRightPress_;
};

std::string boxText(const QLineEdit* box) { return box->text().toStdString(); }

// The "1" and "0" strings are the flag values StoreUserSetting writes.
const char* flag(bool on) { return on ? "1" : "0"; }

}  // namespace

UsersPage::UsersPage(TConfigDesk& form, QWidget* sheet)
    : form_(form), users_(form.VovuraDadiv1.control()) {
    LISTVIEW_User = new UserListView(
        sheet, [this] { LISTVIEW_UserDblClick(); }, [this] { LISTVIEW_UserMouseDown(); });
    LISTVIEW_User->setObjectName("LISTVIEW_User");
    LISTVIEW_User->setGeometry(16, 16, 200, 480);
    LISTVIEW_User->setHeaderLabels({"NO", "Username", "Type"});
    LISTVIEW_User->setRootIsDecorated(false);
    LISTVIEW_User->setSelectionBehavior(QAbstractItemView::SelectRows);
    LISTVIEW_User->setSelectionMode(QAbstractItemView::SingleSelection);
    LISTVIEW_User->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The "NO" column only keeps each row's place in the recorder's user order. A width of 1
    // is raised to the header's minimum section size and shows: the column is hidden instead.
    LISTVIEW_User->setColumnHidden(0, true);
    LISTVIEW_User->setColumnWidth(1, kNameColumnWidth);
    LISTVIEW_User->setColumnWidth(2, kTypeColumnWidth);

    EDIT_Username =
        MakeAccountEdit(sheet, "EDIT_Username", 330, 16, InputFilter::OnCheckTypeD, false);
    // The name only identifies the account being shown; the panel cannot rename an account.
    EDIT_Username->setEnabled(false);
    EDIT_Username->setReadOnly(true);
    EDIT_Password =
        MakeAccountEdit(sheet, "EDIT_Password", 330, 40, InputFilter::OnCheckTypeB, true);
    EDIT_RePassword =
        MakeAccountEdit(sheet, "EDIT_RePassword", 330, 64, InputFilter::OnCheckTypeB, true);
    // Both filters are owned by their boxes through the QObject parent.
    new EmptyOnFocus(EDIT_Password);
    new EmptyOnFocus(EDIT_RePassword);
    COMBOBOX_UserType = new QComboBox(sheet);
    COMBOBOX_UserType->setObjectName("COMBOBOX_UserType");
    COMBOBOX_UserType->setGeometry(330, 88, 180, 21);
    auto* typeLabel = new nvr::forms::TLabel(sheet);
    typeLabel->setObjectName("LABEL_UserType");
    typeLabel->SetBounds(240, 90, 88, 18);
    COMBOBOX_UserType->addItems({"Normal User Account", "Administrator Account"});
    CHECKBOX_DialInAccess = new nvr::forms::TCheckBox(sheet);
    CHECKBOX_DialInAccess->setObjectName("CHECKBOX_DialInAccess");
    CHECKBOX_DialInAccess->SetBounds(520, 16, 200, 20);
    // The playback and remote DO boxes, the expiry panel and LABEL_PTZ are the form's (its
    // firmware adaptation moves them); they are placed here.
    form.CHECKBOX_Playback->SetBounds(520, 40, 200, 20);
    form.CHECKBOX_remoteevent->SetBounds(520, 64, 200, 20);
    form.PANEL_expire->SetBounds(520, 88, 260, 30);
    CHECKBOX_expire = new nvr::forms::TCheckBox(form.PANEL_expire);
    CHECKBOX_expire->setObjectName("CHECKBOX_expire");
    CHECKBOX_expire->SetBounds(0, 4, 130, 20);
    LABEL_day = new nvr::forms::TLabel(form.PANEL_expire);
    LABEL_day->setObjectName("LABEL_day");
    LABEL_day->SetBounds(136, 6, 40, 18);
    const ExpiryDayBox day = MakeExpiryDayBox(form.PANEL_expire, 180, 4);
    EDIT_day = day.EDIT_day;
    UPDOWN_day = day.UPDOWN_day;
    QObject::connect(CHECKBOX_expire, &QCheckBox::clicked, sheet,
                     [this] { CHECKBOX_expireClick(); });
    // Called once so that the day controls match the unchecked box from the start.
    CHECKBOX_expireClick();

    // Unlike the dialog, the page keeps its own header toggles and uses the form's LABEL_PTZ.
    rights.Build(sheet, 320, 150, &toggles_, form.LABEL_PTZ);

    BUTTON_AddNewUser = new QPushButton("Add New User", sheet);
    BUTTON_AddNewUser->setObjectName("BUTTON_AddNewUser");
    BUTTON_AddNewUser->setGeometry(240, 500, 120, 26);
    BUTTON_ModifyUser = new QPushButton("Modify", sheet);
    BUTTON_ModifyUser->setObjectName("BUTTON_ModifyUser");
    BUTTON_ModifyUser->setGeometry(370, 500, 120, 26);
    BUTTON_DeleteUser = new QPushButton("Delete", sheet);
    BUTTON_DeleteUser->setObjectName("BUTTON_DeleteUser");
    BUTTON_DeleteUser->setGeometry(500, 500, 120, 26);
    QObject::connect(BUTTON_AddNewUser, &QPushButton::clicked, sheet,
                     [this] { BUTTON_AddNewUserClick(); });
    QObject::connect(BUTTON_ModifyUser, &QPushButton::clicked, sheet,
                     [this] { BUTTON_ModifyUserClick(); });
    QObject::connect(BUTTON_DeleteUser, &QPushButton::clicked, sheet,
                     [this] { BUTTON_DeleteUserClick(); });
    QObject::connect(LISTVIEW_User, &QTreeWidget::itemSelectionChanged, sheet, [this] {
        // Quiet changes skip both the save prompt and the panel reload.
        if (listQuiet_) return;
        selectionChanging();
        LISTVIEW_UserClick();
    });
    QObject::connect(LISTVIEW_User->header(), &QHeaderView::sectionClicked, sheet,
                     [this](int column) { LISTVIEW_User->sortItems(column, Qt::AscendingOrder); });
}

void UsersPage::Show() {
    // Headers come first so that their translated widths are in place before the rows fill.
    showHeaders();
    ShowUserList();
    // selectRow is quiet, so the account is shown by the explicit call after it.
    selectRow(0);
    LISTVIEW_UserClick();
    std::array<std::string, kRightsCameras> names;
    // Camera names are read again on each Show, so renames made elsewhere appear in the grid.
    for (int camera = 0; camera < kRightsCameras; ++camera)
        names[camera] = users_.CameraName(camera);
    rights.ShowCameras(names, form_.CameraCount);
}

void UsersPage::showHeaders() {
    const auto header = [this](const char* key) {
        const std::string translated = form_.Text(key);
        // A key that has no translation is shown as the key itself.
        return QString::fromStdString(translated.empty() ? key : translated);
    };
    LISTVIEW_User->setHeaderLabels({"NO", header("Username"), header("Type")});
    // The columns' widths follow their headers where a language needs more than the design's.
    QHeaderView* headers = LISTVIEW_User->header();
    // Example: if a translated header needs 130 px, the name column grows from 100 to 130; it
    // never shrinks below the design width.
    LISTVIEW_User->setColumnWidth(1, std::max(kNameColumnWidth, headers->sectionSizeHint(1)));
    LISTVIEW_User->setColumnWidth(2, std::max(kTypeColumnWidth, headers->sectionSizeHint(2)));
}

void UsersPage::sortByName() { LISTVIEW_User->sortItems(1, Qt::AscendingOrder); }

void UsersPage::ShowUserList() {
    // Quiet, because clearing and refilling the list would otherwise fire selection changes and
    // the save prompt.
    listQuiet_ = true;
    LISTVIEW_User->clear();
    // Counted once; the list holds at most the accounts the page lets a recorder have.
    const int count = users_.Count();
    for (int i = 0, rows = 0; i < count && rows < kUserLimit; ++i) {
        const std::string name = users_.ByIndex(i, "name");
        // Accounts with an empty name get no row and do not count toward kUserLimit.
        if (name.empty()) continue;
        // Only an admin value whose leading integer is 1 shows as Admin.
        const bool admin = LeadingInt(users_.ByIndex(i, "admin")) == 1;
        auto* row = new QTreeWidgetItem(LISTVIEW_User);
        // The NO column holds the 1-based index in the control's list, so skipped slots leave
        // gaps. Example: names "a", "" and "b" get NO values 1 and 3.
        row->setText(0, QString::number(i + 1));
        row->setText(1, QString::fromStdString(name));
        row->setText(2, admin ? "Admin" : "User");
        ++rows;
    }
    sortByName();
    // No row is left selected; callers pick one, or LISTVIEW_UserClick falls back to currentName_.
    LISTVIEW_User->clearSelection();
    listQuiet_ = false;
}

void UsersPage::selectRow(int row) {
    QTreeWidgetItem* item = LISTVIEW_User->topLevelItem(row);
    // A row past the end leaves the list unchanged.
    if (!item) return;
    listQuiet_ = true;
    LISTVIEW_User->setCurrentItem(item);
    item->setSelected(true);
    listQuiet_ = false;
}

void UsersPage::selectionChanging() {
    // The panel still shows currentName_: ask before the new row's account replaces it.
    if (currentName_.empty() || form_.Leaving || !UserSettingChanged()) return;
    const int answer = form_.siLang1.ShowMessage(
        form_.Text("User detail change, Would you want to save"), form_.Text("Message"), MB_YESNO);
    // Answering No discards the panel edits, because the next account's values overwrite the
    // panel.
    if (answer == IDYES) StoreUserSetting();
}

// Puts the selection back on the row of the account the panel shows, quietly and without reloading
// it. Nothing happens when currentName_ is empty or no row has that name.
void UsersPage::reselectShownRow() {
    for (int i = 0; i < LISTVIEW_User->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = LISTVIEW_User->topLevelItem(i);
        if (currentName_.empty() || item->text(1).toStdString() != currentName_) continue;
        LISTVIEW_User->setFocus();
        listQuiet_ = true;
        LISTVIEW_User->setCurrentItem(item);
        item->setSelected(true);
        listQuiet_ = false;
        return;
    }
}

void UsersPage::LISTVIEW_UserDblClick() { reselectShownRow(); }

void UsersPage::LISTVIEW_UserMouseDown() { reselectShownRow(); }

void UsersPage::LISTVIEW_UserClick() {
    const QList<QTreeWidgetItem*> selected = LISTVIEW_User->selectedItems();
    if (selected.isEmpty()) {
        // Select the account shown before again, or the first row.
        QTreeWidgetItem* again = nullptr;
        for (int i = 0; i < LISTVIEW_User->topLevelItemCount(); ++i)
            if (LISTVIEW_User->topLevelItem(i)->text(1).toStdString() == currentName_)
                again = LISTVIEW_User->topLevelItem(i);
        // If the shown account is no longer listed, the first row is used.
        if (!again) again = LISTVIEW_User->topLevelItem(0);
        if (!again) return;  // no account to show
        listQuiet_ = true;
        again->setSelected(true);
        LISTVIEW_User->setCurrentItem(again);
        listQuiet_ = false;
        showAccount(again->text(1).toStdString());
        return;
    }
    showAccount(selected.front()->text(1).toStdString());
}

void UsersPage::showAccount(const std::string& key) {
    // Set first, so a later save prompt refers to this account.
    currentName_ = key;
    const std::string name = users_.Get(key, "name");
    EDIT_Username->setText(QString::fromStdString(name));
    const std::string passwd = users_.Get(key, "passwd");
    // An empty stored password is shown as the marker in both boxes; the change check and the
    // store map the marker back to empty.
    const QString shown = QString::fromStdString(passwd.empty() ? kPasswordMarker : passwd);
    EDIT_Password->setText(shown);
    EDIT_RePassword->setText(shown);
    CHECKBOX_DialInAccess->SetChecked(LeadingInt(users_.Get(key, "dial")) != 0);
    form_.CHECKBOX_Playback->SetChecked(LeadingInt(users_.Get(key, "play")) != 0);
    // Expiry fields exist only from API version 130 on; for older recorders the panel keeps its
    // previous values.
    if (form_.ApiVersion > kApiExpiry) {
        CHECKBOX_expire->SetChecked(LeadingInt(users_.Get(key, "expire_enable")) != 0);
        // Refreshes the day controls' visibility for the loaded flag.
        CHECKBOX_expireClick();
        SetExpiryDay(dayBox(), LeadingInt(users_.Get(key, "expire_day")));
    }
    if (form_.ApiVersion > kApiRemoteDo)
        form_.CHECKBOX_remoteevent->SetChecked(LeadingInt(users_.Get(key, "remote_do_control")) !=
                                               0);
    // Clamped to the combo's indexes. Example: a stored "5" shows Administrator.
    COMBOBOX_UserType->setCurrentIndex(
        std::clamp(LeadingInt(users_.Get(key, "admin")), 0, COMBOBOX_UserType->count() - 1));
    // The account named admin cannot have its type changed.
    COMBOBOX_UserType->setEnabled(name != "admin");
    rights.Set(0, users_.Get(key, "perm_monitor"));
    rights.Set(1, users_.Get(key, "perm_playback"));
    rights.Set(2, users_.Get(key, "perm_ptz"));
}

// Compares the panel with the stored values for the account named in the panel; an empty name
// means nothing has changed.
bool UsersPage::UserSettingChanged() {
    const std::string name = boxText(EDIT_Username);
    if (name.empty()) return false;
    const std::string stored = users_.Get(name, "passwd");
    const std::string box = boxText(EDIT_Password);
    // The marker counts as a change only when a password is stored. Any other text counts when
    // nothing is stored or it differs. Example: stored "abc" with the box showing the marker is a
    // change.
    if (box == kPasswordMarker ? !stored.empty() : (stored.empty() || stored != box)) return true;
    if (LeadingInt(users_.Get(name, "dial")) != (CHECKBOX_DialInAccess->Checked() ? 1 : 0) ||
        LeadingInt(users_.Get(name, "play")) != (form_.CHECKBOX_Playback->Checked() ? 1 : 0) ||
        LeadingInt(users_.Get(name, "admin")) != COMBOBOX_UserType->currentIndex())
        return true;
    // Expiry and remote DO edits count too, where the recorder has them: else a row change
    // would drop them without asking.
    if (form_.ApiVersion > kApiExpiry &&
        (LeadingInt(users_.Get(name, "expire_enable")) != (CHECKBOX_expire->Checked() ? 1 : 0) ||
         (CHECKBOX_expire->Checked() &&
          LeadingInt(users_.Get(name, "expire_day")) != UPDOWN_day->value())))
        return true;
    if (form_.ApiVersion > kApiRemoteDo && LeadingInt(users_.Get(name, "remote_do_control")) !=
                                               (form_.CHECKBOX_remoteevent->Checked() ? 1 : 0))
        return true;
    // Rights are compared as exact strings, so a different ordering of the same rights counts as a
    // change.
    return rights.Text(0) != users_.Get(name, "perm_monitor") ||
           rights.Text(1) != users_.Get(name, "perm_playback") ||
           rights.Text(2) != users_.Get(name, "perm_ptz");
}

// Returns 1 after showing a validation message and 0 otherwise, including when there is nothing to
// store.
int UsersPage::StoreUserSetting() {
    const std::string name = boxText(EDIT_Username);
    if (name.empty()) return 0;  // no account shown: nothing to store
    const std::string password = boxText(EDIT_Password);
    if (password.empty()) {
        form_.siLang1.ShowMessage(form_.Text("Please Enter Password"), form_.Text("Error"), MB_OK);
        return 1;
    }
    if (password != boxText(EDIT_RePassword)) {
        form_.siLang1.ShowMessage(form_.Text("Password Mismatch"), form_.Text("Error"), MB_OK);
        return 1;
    }
    // The marker is stored as an empty password.
    users_.Set(name, "passwd", password == kPasswordMarker ? std::string() : password);
    users_.Set(name, "dial", flag(CHECKBOX_DialInAccess->Checked()));
    users_.Set(name, "play", flag(form_.CHECKBOX_Playback->Checked()));
    users_.Set(name, "admin", std::to_string(std::max(0, COMBOBOX_UserType->currentIndex())));
    // The expiry and remote DO values are written whatever the API version; only the reads depend
    // on it.
    users_.Set(name, "expire_enable", flag(CHECKBOX_expire->Checked()));
    users_.Set(name, "expire_day", std::to_string(UPDOWN_day->value()));
    users_.Set(name, "remote_do_control", flag(form_.CHECKBOX_remoteevent->Checked()));
    users_.Set(name, "perm_monitor", rights.Text(0));
    users_.Set(name, "perm_playback", rights.Text(1));
    users_.Set(name, "perm_ptz", rights.Text(2));
    return 0;
}

void UsersPage::BUTTON_ModifyUserClick() {
    // On a validation failure the panel keeps the edits so the user can correct them.
    if (StoreUserSetting() != 0) return;
    ShowUserList();
    // ShowUserList leaves no row selected, so this selects and shows the row named currentName_
    // again.
    LISTVIEW_UserClick();
}

void UsersPage::BUTTON_DeleteUserClick() {
    const std::string name = boxText(EDIT_Username);
    if (name.empty()) return;
    // The account named admin is always refused before the confirmation.
    if (name == "admin") {
        form_.siLang1.ShowMessage(form_.Text("'admin' can't be deleted"), form_.Text("Warning"),
                                  MB_OK);
        return;
    }
    const std::string question = form_.Text("Are you sure to delete username:") + name;
    if (form_.siLang1.ShowMessage(question, form_.Text("Warning"), MB_OKCANCEL) == IDCANCEL) return;
    users_.Delete(name);
    // Cleared so that the deleted name is neither offered for saving nor looked for again.
    currentName_.clear();
    ShowUserList();
    selectRow(0);
    LISTVIEW_UserClick();
    LISTVIEW_User->setFocus();
}

void UsersPage::BUTTON_AddNewUserClick() {
    // The limit counts listed rows, and those exclude empty-named accounts.
    if (LISTVIEW_User->topLevelItemCount() >= kUserLimit) {
        form_.siLang1.ShowMessage(form_.Text("User account reach litmit"), form_.Text("Warning"),
                                  MB_OK);
        return;
    }
    // The dialog is freed when this method returns, on any path.
    auto dialog = std::make_unique<TFORM_User>(&form_, users_);
    dialog->siLang1.SetActiveLanguage(form_.siLang1.ActiveLanguage());
    std::array<std::string, kRightsCameras> names;
    for (int camera = 0; camera < kRightsCameras; ++camera)
        names[camera] = users_.CameraName(camera);
    dialog->rights.ShowCameras(names, form_.CameraCount);
    // Must run after ShowCameras, because the grid's width depends on the camera names.
    dialog->FitToRights();
    dialog->LABEL_Title->SetCaption(form_.Text("Add User"));
    // Note the threshold: the dialog hides expiry below API 130, while the page reads expiry only
    // above 129.
    if (form_.ApiVersion < kApiRemoteDo) dialog->PANEL_expire->hide();
    if (FirmwareHasRemoteOutputControl(form_.DvrVersionText)) {
        dialog->CHECKBOX_remoteevent->show();
    } else {
        // Without the remote DO box, the expiry panel moves up into its slot, 30 px below the
        // playback box.
        dialog->PANEL_expire->SetBounds(
            dialog->PANEL_expire->Left(), dialog->CHECKBOX_Playback->Top() + 30,
            dialog->PANEL_expire->Width(), dialog->PANEL_expire->Height());
        const std::string ptz = form_.Text("IDS_114");
        dialog->rights.LABEL_PTZ->SetCaption(ptz.empty() ? "Remote PTZ Control" : ptz);
    }
    if (dialog->exec() != QDialog::Accepted) return;
    // The new account is added but not selected; the panel keeps showing currentName_.
    users_.Add(dialog->Account());
    ShowUserList();
}

void UsersPage::CHECKBOX_expireClick() {
    const bool on = CHECKBOX_expire->Checked();
    LABEL_day->setVisible(on);
    ShowExpiryDay(dayBox(), on);
}

}  // namespace configdesk
