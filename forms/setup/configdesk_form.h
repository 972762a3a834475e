// TConfigDesk: the remote setup form (815 x 604). It edits one copy of the recorder's
// configuration held by the configuration control: each showing of the form runs the start-up
// (language, the hosting page's address, the progress popup, the API version check, the first
// load); the load and save flow fills the pages, stores the page being left and posts the copy
// back; the exit question and Leave end it through the hosting browser.
//
// Each page is its own class (forms/setup/pages/, registered in pages.cmake) created with the
// form; the store and show routines below forward to the page at their index, and store nothing
// and accept while a page has no class yet.
//
// Behaviour kept apart from the original on purpose:
// - a failed load asks the exit question and leaves through the host; it posts no quit message
//   into the host's thread;
// - a recorder that does not answer says "Unable to connect to the server!";
// - the snapshot refresh resumes only while the record page is the current page;
// - a snapshot drawing failure is not reported as a broken connection;
// - the browser window is reshaped and its bars switched off only when the browser shows the
//   recorder's own page (same host and port as the page the form sits in);
// - a page whose store refuses stays in front, not only current;
// - the first address follows the recorder's API port only after a save that changed it, never
//   when the network page is left.
//
// Contract: GUI thread. Load and Save run nested on this thread; message boxes are modal (tests
// answer them through platform/window's message box hook).
#pragma once

#include <QRect>
#include <memory>
#include <string>

#include "forms/setup/dvr_snapshot.h"
#include "forms/setup/link_wrappers.h"
#include "forms/setup/pages/config_page.h"
#include "forms/setup/popup_window.h"
#include "forms/setup/translation_component.h"
#include "platform/forms/active_form.h"
#include "platform/forms/form.h"
#include "platform/forms/std_controls.h"

class QButtonGroup;
class QComboBox;
class QGroupBox;
class QPushButton;
class QTabWidget;

namespace configdesk {

// What the form talks to. Empty members are made by the form: the link controls from the
// registry, the snapshot as the record page's TDVRSnapshot.
struct ConfigDeskLinks {
    std::unique_ptr<ConfigLink> config;
    std::unique_ptr<InfoLink> info;
    SnapshotControl* snapshot = nullptr;  // not owned
};

inline constexpr int kLoadStateLoaded = 4;

// The sheets of PAGECONTROL_Main by their index. pages.cmake registers each page class at its
// index; the language sheet has no page class.
inline constexpr int kRecordPage = 0;
inline constexpr int kUsersPage = 1;
inline constexpr int kInputsOutputsPage = 2;
inline constexpr int kAlarmPage = 3;
inline constexpr int kSystemPage = 4;
inline constexpr int kNetworkPage = 5;
inline constexpr int kAudioPage = 6;
inline constexpr int kLanguagePage = 7;
// Held by PageAddress until a page gives one: no page address can equal it.
inline constexpr const char* kNoPageAddress = "http://0.0.0.0:65536";

class TConfigDesk : public nvr::forms::TActiveForm {
public:
    TConfigDesk(QWidget* parent, nvr::forms::FormHost* host);
    TConfigDesk(QWidget* parent, nvr::forms::FormHost* host, ConfigDeskLinks links);
    ~TConfigDesk() override;

    // Start-up and ways out.
    void ConnectOnShow(WPARAM wParam);
    void TakeHostFromPage();
    void ExitClick(bool reload);
    void BUTTON_ExitClick() { ExitClick(false); }
    void Leave();
    void CloseHostBrowser();

    // Load and save flow.
    void StorePage(int n);
    void BUTTON_SaveClick();
    void VovuraDadiv1LoadConfig(LONG code);
    void VovuraDadiv1SaveConfig(LONG code);
    void DVRSnapshot1Error(int code);

    // Languages.
    void RADIOGROUP_LangClick();
    void ShowLanguageList(WPARAM language);
    void TabSheet8Show();
    // The string table's text of key in the active language.
    std::string Text(std::string_view key) const { return siLang1.GetText(key); }

    // Members the pages read.
    int LoadState = 0;
    int CurrentPage = 0;
    int CurrentCamera = 0;
    bool Leaving = false;
    int ApiVersion = 0;
    int CameraCount = 0;
    std::string HostText;
    std::string PortText;
    std::string PageAddress = kNoPageAddress;
    std::string FirstAddress;
    int CodePage = 1252;
    std::string DvrProductText;
    std::string DvrVersionText;
    int AudioChannelCount = 0;
    bool NewLayout = false;
    bool PageChanged = false;
    TFORM_Popupwindow* PopupWindow = nullptr;
    nvr::forms::FormHost* ControlSite;

    // Controls.
    QTabWidget* PAGECONTROL_Main;
    QWidget* TabSheet[8];  // by page index (TabSheet1, 3, 6, 4, 5, 2, 7, 8)
    QPushButton* BUTTON_Save;
    QPushButton* BUTTON_Exit;
    QGroupBox* RADIOGROUP_Lang;
    QComboBox* COMBOBOX_Camno;
    QComboBox* COMBOBOX_Camres;
    QComboBox* COMBOBOX_DIDOType;
    nvr::forms::TCheckBox* CHECKBOX_Playback;
    nvr::forms::TCheckBox* CHECKBOX_remoteevent;
    nvr::forms::TPanel* PANEL_expire;
    nvr::forms::TLabel* LABEL_PTZ;
    // The record page's grid editors (the page makes them); disabled from each start-up until
    // a configuration is loaded.
    QWidget* VCL_MotionSetup = nullptr;
    QWidget* VCL_ScheduleSetup = nullptr;
    TDVRSnapshot* DVRSnapshot1;
    ConfigLink& VovuraDadiv1;
    InfoLink& RemoteInfo1;
    TranslationComponent siLang1;

    // The selected entry of the language list (-1: none).
    int selectedLanguageEntry() const;
    // The snapshot the flow drives (DVRSnapshot1 unless a test gave another).
    SnapshotControl& snapshot() { return *snapshot_; }
    // The page object at a page control index (0..7); null when that page has no class.
    ConfigPage* page(int index) const;

protected:
    // Page routines, forwarded to the page objects (tests may replace them). The camera routines
    // work on CurrentCamera, which ShowCameraSetting sets.
    virtual void StoreCameraSetting(int camera);
    virtual int StoreUserSetting();  // non-zero: refused
    virtual void StoreDIDOStatus();  // the inputs and outputs page stores status and actions
    virtual void StoreDIDOAction() {}
    virtual void StoreAlarmSetting();
    virtual bool StoreSystemSetting();  // false: refused
    virtual bool StoreNetworkSetting();
    virtual void StoreAudioSetting();
    virtual void ShowCameraSetting(int camera);
    virtual void ShowUserList();

    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void ActiveFormCreate();
    void buildControls();
    void pageEntered(int index);
    // Fills the page at index from the configuration copy, then fits its captions: the page
    // puts the recorder's data into some (camera names, addresses, translated row titles).
    void showPage(int index);
    // After a page change to chosen: shows the page that refused to be stored again.
    void keepRefusingPageInFront(int chosen);
    // Stores the page named by CurrentPage; false when its routine refused (the user was told).
    bool storeCurrentPage(bool saving);
    void enableBusySet();
    // The users page's label for firmware older than 4030, in the active language.
    void applyFirmwareTexts();
    void resumeSnapshot();
    void enableGridEditors(bool enabled);
    void showPopup(std::string_view key, bool show = true);
    void hidePopup();
    void showError(std::string_view key);
    void rebuildLanguageList();
    void selectLanguageEntry(int entry);
    void handleMessage(UINT msg, WPARAM wParam, LPARAM lParam);
    void shapeBrowserWindow();
    void pumpMessages();

    std::unique_ptr<ConfigLink> config_;
    std::unique_ptr<InfoLink> info_;
    SnapshotControl* snapshot_;
    QButtonGroup* languageButtons_;
    bool languageClickAttached_ = true;
    bool pageSignalsQuiet_ = false;
    // The recorder's API port ("rmapi" "port") as the last load gave it.
    std::string loadedApiPort_;
    ConfigPages pages_;  // made last: the pages use the controls above
};

}  // namespace configdesk
