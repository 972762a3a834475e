/*
 * Runs the remote setup form: builds the tabbed pages and buttons, then, on each show the
 * container asks for, picks the language, takes the host from the hosting page, checks the
 * recorder's API version and starts a load. The load and save callbacks fill the pages, enable the
 * controls and reload after a save. A page change first stores the page named by CurrentPage; only
 * an accepted store moves CurrentPage and shows the new page. CurrentPage, LoadState, Leaving and
 * the address pair PageAddress/FirstAddress are the shared state every step reads. A language
 * choice is posted as WM_SET_LANGUAGE and applied through handleMessage.
 */
#include "forms/setup/configdesk_form.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QStyle>
#include <QTabWidget>
#include <QVBoxLayout>

#include "forms/setup/language_choice.h"
#include "forms/setup/pages/config_access.h"
#include "forms/setup/pages/system_network_rules.h"
#include "forms/setup/text_fit.h"
#include "forms/setup/transfer_messages.h"
#include "forms/setup/version_rule.h"
#include "platform/inet/internet.h"
#include "platform/window/message_box.h"
#include "platform/window/window.h"

namespace configdesk {

namespace {

// The browser window's style (see shapeBrowserWindow). Beside the frame styles it has always
// carried one bit of the low word, the part that belongs to the window's class.
constexpr DWORD kBrowserClassStyleBit = 0x40;
constexpr LONG kBrowserWindowStyle =
    WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | kBrowserClassStyleBit;

// Fills only the missing links with default controls, so the constructor can bind VovuraDadiv1 and
// RemoteInfo1 to real objects; the snapshot pointer is passed through unchanged.
ConfigDeskLinks completed(ConfigDeskLinks links) {
    if (!links.config) links.config = std::make_unique<TCVovuraDadiv>();
    if (!links.info) links.info = std::make_unique<TCRemoteInfo>();
    return links;
}

// Accepts decimal digits only and returns 0 for anything else: "8080" gives 8080, "80a" and "-1"
// give 0, and an empty string gives 0. The range check runs after each digit, so "70000" stops at
// 0 before the value can grow further.
int portNumber(const std::string& text) {
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return 0;
        value = value * 10 + (c - '0');
        if (value > 65535) return 0;
    }
    return value;
}

struct HostPort {
    std::string host;
    int port = 0;
};

// Host and port of an address ("http://host:port/..."); an empty host when it has none.
HostPort crack(const std::string& address) {
    // InternetCrackUrl writes the host into this zeroed buffer up to dwHostNameLength; the other
    // components keep length 0, so they are not extracted. An empty address or a failed crack
    // yields an empty host and port 0.
    char host[256] = {};
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    parts.lpszHostName = host;
    parts.dwHostNameLength = sizeof host;
    if (address.empty() || !InternetCrackUrl(address.c_str(), 0, 0, &parts)) return {};
    return {host, parts.nPort};
}

// ASCII case-insensitive comparison, so "Recorder" and "recorder" match. The unsigned char cast
// keeps std::tolower defined for bytes above 127.
bool sameHost(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

}  // namespace

// Delegates with empty links, so completed() creates both link controls.
TConfigDesk::TConfigDesk(QWidget* parent, nvr::forms::FormHost* host)
    : TConfigDesk(parent, host, ConfigDeskLinks{}) {}

// The initialisers run in declaration order: VovuraDadiv1's initialiser first replaces links with
// its completed form, then RemoteInfo1 reads links.info. Moving the unique_ptrs into config_ and
// info_ afterwards keeps the pointees, so both references stay valid.
TConfigDesk::TConfigDesk(QWidget* parent, nvr::forms::FormHost* host, ConfigDeskLinks links)
    : TActiveForm(parent),
      ControlSite(host),
      VovuraDadiv1(*(links = completed(std::move(links))).config),
      RemoteInfo1(*links.info),
      siLang1(this, TranslationTable::compiled("configdesk")),
      config_(std::move(links.config)),
      info_(std::move(links.info)),
      snapshot_(links.snapshot) {
    setObjectName("ConfigDesk");
    resize(815, 604);
    buildControls();
    // Must follow buildControls, which creates DVRSnapshot1, the default snapshot when the links
    // gave none.
    if (!snapshot_) snapshot_ = DVRSnapshot1;
    VovuraDadiv1.OnLoadConfig = [this](TObject*, LONG code) { VovuraDadiv1LoadConfig(code); };
    VovuraDadiv1.OnSaveConfig = [this](TObject*, LONG code) { VovuraDadiv1SaveConfig(code); };
    DVRSnapshot1->OnError = [this](TObject*, int code) { DVRSnapshot1Error(code); };
    OnMessage = [this](UINT msg, WPARAM wParam, LPARAM lParam) {
        handleMessage(msg, wParam, lParam);
    };
    // Made after the controls and callbacks, because the pages use the controls.
    pages_ = MakeConfigPages(*this);
    // English stays active until ConnectOnShow applies the stored language.
    siLang1.SetActiveLanguage(languageNumber(Language::English));
    ActiveFormCreate();
}

// Leave also deletes and nulls PopupWindow, so after Leave this delete sees null.
TConfigDesk::~TConfigDesk() {
    delete PopupWindow;
    PopupWindow = nullptr;
}

void TConfigDesk::buildControls() {
    PAGECONTROL_Main = new QTabWidget(this);
    PAGECONTROL_Main->setObjectName("PAGECONTROL_Main");
    PAGECONTROL_Main->setGeometry(0, 0, 815, 560);
    // Sheet names are listed by page index, not by name: TabSheet3 sits at index 1 (users) and
    // TabSheet2 at index 5 (network), matching the k...Page constants and the captions below.
    static const char* const kPageNames[8] = {"TabSheet1", "TabSheet3", "TabSheet6", "TabSheet4",
                                              "TabSheet5", "TabSheet2", "TabSheet7", "TabSheet8"};
    static const char* const kPageCaptions[8] = {"Record Setup", "User",    "DIDO",  "Alarm Notice",
                                                 "System",       "Network", "Audio", "Environment"};
    for (int i = 0; i < 8; ++i) {
        TabSheet[i] = new QWidget;
        TabSheet[i]->setObjectName(kPageNames[i]);
        PAGECONTROL_Main->addTab(TabSheet[i], kPageCaptions[i]);
    }

    // Record page: the camera and resolution lists and the live snapshot.
    auto* cameraLabel = new nvr::forms::TLabel(TabSheet[0]);
    cameraLabel->setObjectName("LABEL_Camno");
    cameraLabel->SetBounds(16, 16, 60, 20);
    COMBOBOX_Camno = new QComboBox(TabSheet[0]);
    COMBOBOX_Camno->setObjectName("COMBOBOX_Camno");
    COMBOBOX_Camno->setGeometry(80, 14, 60, 22);
    COMBOBOX_Camres = new QComboBox(TabSheet[0]);
    COMBOBOX_Camres->setObjectName("COMBOBOX_Camres");
    COMBOBOX_Camres->setGeometry(160, 14, 100, 22);
    // Index 1, "640 X 240", is removed at load for "kw" and "kw+" recorders.
    COMBOBOX_Camres->addItems({"320 X 240", "640 X 240", "640 X 480"});
    DVRSnapshot1 = new TDVRSnapshot(TabSheet[0]);
    DVRSnapshot1->setObjectName("DVRSnapshot1");
    DVRSnapshot1->SetBounds(16, 48, kSnapshotWidth, kSnapshotHeight);

    // Users page: the controls the firmware adaptation moves or hides.
    CHECKBOX_Playback = new nvr::forms::TCheckBox(TabSheet[1]);
    CHECKBOX_Playback->setObjectName("CHECKBOX_Playback");
    CHECKBOX_Playback->SetBounds(16, 120, 200, 20);
    CHECKBOX_remoteevent = new nvr::forms::TCheckBox(TabSheet[1]);
    CHECKBOX_remoteevent->setObjectName("CHECKBOX_remoteevent");
    CHECKBOX_remoteevent->SetBounds(16, 140, 200, 20);
    PANEL_expire = new nvr::forms::TPanel(TabSheet[1]);
    PANEL_expire->setObjectName("PANEL_expire");
    PANEL_expire->SetBounds(16, 164, 300, 40);
    LABEL_PTZ = new nvr::forms::TLabel(TabSheet[1]);
    LABEL_PTZ->setObjectName("LABEL_PTZ");
    LABEL_PTZ->SetBounds(16, 96, 200, 20);

    // Inputs and outputs page: the type list of the busy set.
    COMBOBOX_DIDOType = new QComboBox(TabSheet[2]);
    COMBOBOX_DIDOType->setObjectName("COMBOBOX_DIDOType");
    COMBOBOX_DIDOType->setGeometry(16, 16, 120, 22);

    // Environment page: the language list.
    RADIOGROUP_Lang = new QGroupBox(TabSheet[7]);
    RADIOGROUP_Lang->setObjectName("RADIOGROUP_Lang");
    RADIOGROUP_Lang->setGeometry(16, 16, 240, 180);
    new QVBoxLayout(RADIOGROUP_Lang);
    languageButtons_ = new QButtonGroup(RADIOGROUP_Lang);
    // Clicks reach RADIOGROUP_LangClick only while languageClickAttached_ is set; ShowLanguageList
    // clears it while it rebuilds and reselects the list.
    QObject::connect(languageButtons_, &QButtonGroup::idClicked, this, [this](int) {
        if (languageClickAttached_) RADIOGROUP_LangClick();
    });

    BUTTON_Save = new QPushButton(this);
    BUTTON_Save->setObjectName("BUTTON_Save");
    BUTTON_Save->setGeometry(560, 568, 120, 28);
    // Stays disabled until VovuraDadiv1LoadConfig reports a finished load.
    BUTTON_Save->setEnabled(false);
    QObject::connect(BUTTON_Save, &QPushButton::clicked, this, [this] { BUTTON_SaveClick(); });
    BUTTON_Exit = new QPushButton(this);
    BUTTON_Exit->setObjectName("BUTTON_Exit");
    BUTTON_Exit->setGeometry(688, 568, 120, 28);
    QObject::connect(BUTTON_Exit, &QPushButton::clicked, this, [this] { BUTTON_ExitClick(); });

    // pageSignalsQuiet_ mutes this for tab changes the code makes itself (ActiveFormCreate,
    // keepRefusingPageInFront); without it those changes would store pages and re-enter
    // pageEntered.
    QObject::connect(PAGECONTROL_Main, &QTabWidget::currentChanged, this, [this](int index) {
        if (!pageSignalsQuiet_) pageEntered(index);
    });
}

// Resets the flow state. PageAddress gets the sentinel no real page can give, and FirstAddress is
// cleared so the next TakeHostFromPage records a new first address.
void TConfigDesk::ActiveFormCreate() {
    Leaving = false;
    PageAddress = kNoPageAddress;
    FirstAddress.clear();
    CurrentPage = kRecordPage;
    pageSignalsQuiet_ = true;
    PAGECONTROL_Main->setCurrentIndex(kRecordPage);
    pageSignalsQuiet_ = false;
}

// ---- start-up ----

void TConfigDesk::showEvent(QShowEvent* event) {
    TActiveForm::showEvent(event);
    // A show the container asks for starts up; the window system's own (a restore) does not.
    if (!event->spontaneous()) ConnectOnShow(1);
}

void TConfigDesk::closeEvent(QCloseEvent* event) {
    // Qt never closes the form itself; the hosting browser is asked to quit instead, and the form
    // goes with it.
    event->ignore();
    CloseHostBrowser();
}

// WM_CLOSE is what ConnectOnShow posts after an address change; WM_SET_LANGUAGE carries the
// language number in wParam, posted by RADIOGROUP_LangClick.
void TConfigDesk::handleMessage(UINT msg, WPARAM wParam, LPARAM) {
    if (msg == WM_CLOSE)
        CloseHostBrowser();
    else if (msg == WM_SET_LANGUAGE)
        ShowLanguageList(wParam);
}

// Processes pending Qt events so the popup is painted before the blocking connect, load or save
// calls.
void TConfigDesk::pumpMessages() { QCoreApplication::processEvents(); }

// Only wParam 1, which showEvent passes, starts up. The language click is attached before an entry
// is selected, so selecting the stored entry posts WM_SET_LANGUAGE and stores the language like a
// user's click.
void TConfigDesk::ConnectOnShow(WPARAM wParam) {
    if (wParam != 1) return;
    CodePage = SystemCodePage();
    const int stored = ReadStoredLanguage();
    siLang1.SetActiveLanguage(stored);
    languageClickAttached_ = true;
    rebuildLanguageList();
    selectLanguageEntry(EntryForStoredLanguage(stored, CodePage));

    // Leaves the loaded state, so BUTTON_SaveClick does nothing until this start-up's load
    // completes.
    LoadState = 0;
    enableGridEditors(false);
    TakeHostFromPage();
    pumpMessages();
    showPopup("Connecting to server ....");

    if (PageAddress != FirstAddress) {
        PageAddress = FirstAddress;
        if (PopupWindow) PopupWindow->close();
        siLang1.ShowMessage(Text("IP Address changed , reopen Vovuradadiv again"), "", MB_OK);
        PostMessage(WM_CLOSE, 0, 0);
        return;
    }

    // PortText comes from crack's port through std::to_string, so it parses cleanly here.
    const int port = portNumber(PortText);
    RemoteInfo1.ConnectTo(HostText, port, "", "");
    RemoteInfo1.GetInfo(0);
    ApiVersion = ApiVersionFromText(RemoteInfo1.GetInformationValue("apiversion"));
    if (!ApiVersionAccepted(ApiVersion)) {
        hidePopup();
        // A recorder that does not answer is not a version mismatch.
        if (RemoteInfo1.LastUpdateStatus() == UpdateConnectFailed)
            showError("Unable to connect to the server!");
        else
            siLang1.ShowMessage("Version mismatch", "", MB_OK);
        Leave();
        return;
    }

    VovuraDadiv1.ConnectTo(HostText, port, "", "");
    VovuraDadiv1.Load();
    // Load runs nested; a failed load can reach Leave through its callback, after which the form
    // must not be touched further.
    if (Leaving) return;
    setWindowIcon(QApplication::style()->standardIcon(QStyle::SP_ComputerIcon));
    setFocus();
}

void TConfigDesk::TakeHostFromPage() {
    const std::string address = ControlSite ? ControlSite->pageAddress() : std::string();
    const HostPort page = crack(address);
    if (!page.host.empty()) {
        HostText = page.host;
        PortText = std::to_string(page.port);
        PageAddress = "http://" + HostText + ":" + PortText;
        if (FirstAddress.empty()) FirstAddress = PageAddress;
    }
    shapeBrowserWindow();
}

void TConfigDesk::shapeBrowserWindow() {
    if (!ControlSite) return;
    nvr::ComPtr<IWebBrowser2> browser = ControlSite->browser();
    if (!browser) return;
    // Only the recorder's own page may reshape the browser: an arbitrary page that embeds the
    // form keeps its window and bars.
    nvr::Bstr location;
    browser->get_LocationURL(location.out());
    const HostPort shown = crack(location.utf8());
    const HostPort page = crack(ControlSite->pageAddress());
    // Compares host (ignoring case) and port of what the browser shows with the form's page; a
    // page address without a host stops here as well.
    if (page.host.empty() || !sameHost(shown.host, page.host) || shown.port != page.port) return;
    SHANDLE_PTR handle = 0;
    browser->get_HWND(&handle);
    const HWND window = static_cast<HWND>(handle);
    RECT rect{};
    if (window && GetWindowRect(window, &rect)) {
        MoveWindow(window, rect.left, rect.top, 800, 600, TRUE);
        ShowWindow(window, SW_SHOW);
        // A caption with the window menu and the minimise box: no sizing border, no maximise
        // box, so the recorder's pages keep the 800 x 600 they were made for.
        SetWindowLong(window, GWL_STYLE, 0);
        SetWindowLong(window, GWL_STYLE, kBrowserWindowStyle);
    }
    browser->put_FullScreen(VARIANT_FALSE);
    browser->put_AddressBar(VARIANT_FALSE);
    browser->put_MenuBar(VARIANT_FALSE);
    browser->put_StatusBar(VARIANT_FALSE);
    browser->put_ToolBar(0);
    if (window) ShowWindow(window, SW_SHOWNORMAL);
}

void TConfigDesk::enableGridEditors(bool enabled) {
    for (QWidget* editor : {VCL_MotionSetup, VCL_ScheduleSetup})
        if (editor) editor->setEnabled(enabled);
}

// Creates the popup on first use and gives it the form's active language. HostRect is the form's
// rectangle in screen coordinates. With show false only the text and position are updated.
void TConfigDesk::showPopup(std::string_view key, bool show) {
    if (!PopupWindow) PopupWindow = new TFORM_Popupwindow(this);
    PopupWindow->siLang1.SetActiveLanguage(siLang1.ActiveLanguage());
    PopupWindow->LABEL_Message->SetCaption(Text(key));
    PopupWindow->HostRect = QRect(mapToGlobal(QPoint(0, 0)), size());
    if (!show) return;
    PopupWindow->show();
    pumpMessages();
}

void TConfigDesk::hidePopup() {
    if (PopupWindow) PopupWindow->hide();
}

void TConfigDesk::showError(std::string_view key) {
    siLang1.ShowMessage(Text(key), Text("Error"), MB_OK);
}

// Any answer other than IDNO leaves. IDNO re-enables the controls disabled for a load or save and,
// with reload, fetches the configuration again.
void TConfigDesk::ExitClick(bool reload) {
    hidePopup();
    const int answer = siLang1.ShowMessage(Text("Do you want to quit?"), Text("Message"), MB_YESNO);
    if (answer != IDNO) {
        Leave();
        return;
    }
    BUTTON_Save->setEnabled(true);
    PAGECONTROL_Main->setEnabled(true);
    COMBOBOX_DIDOType->setEnabled(true);
    resumeSnapshot();
    if (reload) {
        // The popup is shown only while the form is not leaving.
        showPopup("Reloading...", !Leaving);
        VovuraDadiv1.ConnectTo(HostText, portNumber(PortText), "", "");
        VovuraDadiv1.Load();
    }
}

// Leaving is set before the browser is asked to quit, so flows still running nested (ConnectOnShow
// after Load, the save callback) stop instead of reloading.
void TConfigDesk::Leave() {
    delete PopupWindow;
    PopupWindow = nullptr;
    Leaving = true;
    CloseHostBrowser();
}

// Without a host site or browser nothing closes and the form stays.
void TConfigDesk::CloseHostBrowser() {
    if (!ControlSite) return;
    if (nvr::ComPtr<IWebBrowser2> browser = ControlSite->browser()) browser->Quit();
}

// ---- load and save flow ----

void TConfigDesk::resumeSnapshot() {
    // The pictures are only for the record page: elsewhere the refresh stays paused.
    if (CurrentPage == kRecordPage) snapshot().Play();
}

void TConfigDesk::enableBusySet() {
    BUTTON_Save->setEnabled(true);
    PAGECONTROL_Main->setEnabled(true);
    COMBOBOX_DIDOType->setEnabled(true);
    resumeSnapshot();
}

// Indexes outside the page range are ignored, and the language sheet has its own handler. Tabs and
// Save are disabled while the page being left is stored. The new page is shown only if the store
// accepted and CurrentPage became index. Save comes back only once a configuration is loaded.
void TConfigDesk::pageEntered(int index) {
    if (index < kRecordPage || index > kLanguagePage) return;
    if (index == kLanguagePage) {
        TabSheet8Show();
        return;
    }
    PAGECONTROL_Main->setEnabled(false);
    BUTTON_Save->setEnabled(false);
    StorePage(index);
    keepRefusingPageInFront(index);
    if (CurrentPage == index) {
        if (index == kRecordPage)
            ShowCameraSetting(CurrentCamera);
        else if (index == kUsersPage)
            ShowUserList();
        else
            showPage(index);
    }
    PAGECONTROL_Main->setEnabled(true);
    if (LoadState == kLoadStateLoaded) BUTTON_Save->setEnabled(true);
}

void TConfigDesk::keepRefusingPageInFront(int chosen) {
    // A page whose store refused stays current; its tab comes back to the front, so the user
    // sees the values the warning speaks of instead of the page chosen.
    if (CurrentPage == chosen) return;
    pageSignalsQuiet_ = true;
    PAGECONTROL_Main->setCurrentIndex(CurrentPage);
    pageSignalsQuiet_ = false;
}

// saving is true from BUTTON_SaveClick. On a refusal the branches re-enable what that click
// disabled and resume the snapshot, then return false so the caller stops. The record page pauses
// the snapshot before storing; StorePage resumes it when the record page is entered again.
bool TConfigDesk::storeCurrentPage(bool saving) {
    switch (CurrentPage) {
        case kRecordPage:
            snapshot().Pause();
            StoreCameraSetting(CurrentCamera);
            return true;
        case kUsersPage:
            if (StoreUserSetting() != 0) {
                PAGECONTROL_Main->setEnabled(true);
                if (saving) {
                    if (LoadState == kLoadStateLoaded) BUTTON_Save->setEnabled(true);
                    COMBOBOX_DIDOType->setEnabled(true);
                    resumeSnapshot();
                }
                return false;
            }
            return true;
        case kInputsOutputsPage:
            StoreDIDOStatus();
            StoreDIDOAction();
            return true;
        case kAlarmPage:
            StoreAlarmSetting();
            return true;
        case kSystemPage:
        case kNetworkPage: {
            const bool stored =
                CurrentPage == kSystemPage ? StoreSystemSetting() : StoreNetworkSetting();
            if (!stored) {
                if (LoadState == kLoadStateLoaded) BUTTON_Save->setEnabled(true);
                PAGECONTROL_Main->setEnabled(true);
                if (saving) COMBOBOX_DIDOType->setEnabled(true);
                resumeSnapshot();
            }
            return stored;
        }
        case kAudioPage:
            StoreAudioSetting();
            return true;
        // The language sheet has no store and always accepts.
        default:
            return true;
    }
}

// Choosing the current page does nothing and leaves PageChanged alone. PageChanged is set even
// when the store then refuses.
void TConfigDesk::StorePage(int n) {
    if (n == CurrentPage) return;
    PageChanged = true;
    if (!storeCurrentPage(false)) return;
    CurrentPage = n;
    if (n == kRecordPage) resumeSnapshot();
}

// Ignored until a load completes. A refused store returns with the controls already re-enabled by
// storeCurrentPage. Save's result arrives in VovuraDadiv1SaveConfig.
void TConfigDesk::BUTTON_SaveClick() {
    if (LoadState != kLoadStateLoaded) return;
    BUTTON_Save->setEnabled(false);
    PAGECONTROL_Main->setEnabled(false);
    COMBOBOX_DIDOType->setEnabled(false);
    snapshot().Pause();
    if (!storeCurrentPage(true)) return;
    pumpMessages();
    showPopup("Sending data to DVR Server ...");
    pumpMessages();
    VovuraDadiv1.Save();
}

// Out-of-range indexes and pages without a class both give null, so every forwarding routine below
// skips them.
ConfigPage* TConfigDesk::page(int index) const {
    return index >= 0 && index < static_cast<int>(pages_.size()) ? pages_[index].get() : nullptr;
}

void TConfigDesk::showPage(int index) {
    ConfigPage* shown = page(index);
    if (!shown) return;
    shown->Show();
    FitTexts(TabSheet[index]);
}

// CurrentCamera is set before the page is shown, because the camera routines work on
// CurrentCamera.
void TConfigDesk::ShowCameraSetting(int camera) {
    CurrentCamera = camera;
    snapshot().SetCameraNo(camera);
    showPage(kRecordPage);
}

void TConfigDesk::ShowUserList() { showPage(kUsersPage); }

void TConfigDesk::StoreCameraSetting(int) {
    if (ConfigPage* record = page(kRecordPage)) record->Store();
}

// Returns 1 only when a users page exists and its Store returns false; without a page it accepts.
int TConfigDesk::StoreUserSetting() {
    ConfigPage* users = page(kUsersPage);
    return users && !users->Store() ? 1 : 0;
}

void TConfigDesk::StoreDIDOStatus() {
    if (ConfigPage* dido = page(kInputsOutputsPage)) dido->Store();
}

void TConfigDesk::StoreAlarmSetting() {
    if (ConfigPage* alarm = page(kAlarmPage)) alarm->Store();
}

// A missing page accepts, as in StoreNetworkSetting.
bool TConfigDesk::StoreSystemSetting() {
    ConfigPage* system = page(kSystemPage);
    return !system || system->Store();
}

bool TConfigDesk::StoreNetworkSetting() {
    ConfigPage* network = page(kNetworkPage);
    return !network || network->Store();
}

void TConfigDesk::StoreAudioSetting() {
    if (ConfigPage* audio = page(kAudioPage)) audio->Store();
}

void TConfigDesk::VovuraDadiv1LoadConfig(LONG code) {
    // A failed load reports its message and then asks the exit question without a reload.
    if (code != TransferLoadDone) {
        hidePopup();
        showError(LoadFailureMessage(code));
        // The original ended the host's message loop here; the form asks and leaves instead.
        hidePopup();
        BUTTON_ExitClick();
        return;
    }
    // The snapshot connects to the same host and port as the configuration.
    const int port = portNumber(PortText);
    snapshot().ConnectTo(HostText, port, "", "");
    resumeSnapshot();
    LoadState = kLoadStateLoaded;
    BUTTON_Save->setEnabled(true);
    const std::string cameras = VovuraDadiv1.GetCameras("model");
    enableGridEditors(true);
    // The count is read as decimal digits, and a non-digit gives 0: "16" fills the list with
    // 1..16, while "4x" leaves it empty with no entry selected. The 1000 check runs before each
    // digit is added, so "1001" stays 1001 but "10010" becomes 0.
    CameraCount = 0;
    for (char c : cameras) {
        if (c < '0' || c > '9' || CameraCount > 1000) {
            CameraCount = 0;
            break;
        }
        CameraCount = CameraCount * 10 + (c - '0');
    }
    hidePopup();
    COMBOBOX_Camno->clear();
    for (int i = 1; i <= CameraCount; ++i) COMBOBOX_Camno->addItem(QString::number(i));
    COMBOBOX_Camno->setCurrentIndex(CameraCount > 0 ? 0 : -1);

    DvrProductText = RemoteInfo1.DvrProduct();
    DvrVersionText = RemoteInfo1.DvrVersion();
    // Removes the entry only while index 1 still holds "640 X 240", so a second load cannot remove
    // another resolution.
    if ((DvrProductText == "kw" || DvrProductText == "kw+") && COMBOBOX_Camres->count() > 1 &&
        COMBOBOX_Camres->itemText(1) == "640 X 240")
        COMBOBOX_Camres->removeItem(1);
    if (!FirmwareHasAudioPage(DvrVersionText))
        PAGECONTROL_Main->setTabVisible(PAGECONTROL_Main->indexOf(TabSheet[6]), false);
    if (!FirmwareHasRemoteOutputControl(DvrVersionText)) {
        CHECKBOX_remoteevent->hide();
        // Moves the panel up into the hidden checkbox's slot: with Playback at top 120 the panel
        // moves to 140.
        PANEL_expire->SetBounds(PANEL_expire->Left(), CHECKBOX_Playback->Top() + 20,
                                PANEL_expire->Width(), PANEL_expire->Height());
    } else {
        CHECKBOX_remoteevent->show();
    }
    // Runs after LoadState is set, which applyFirmwareTexts checks.
    applyFirmwareTexts();
    AudioChannelCount = RemoteInfo1.DvrAudioChannel();
    // Kept so the save callback can tell whether a save changed the API port.
    loadedApiPort_ = ConfigAccess(VovuraDadiv1.control()).NetworkService("rmapi", "port");
    enableBusySet();
    // Shows the current page from the new copy; the record page restarts at camera 0.
    switch (CurrentPage) {
        case kRecordPage:
            ShowCameraSetting(0);
            break;
        case kUsersPage:
            ShowUserList();
            break;
        default:
            showPage(CurrentPage);
            break;
    }
}

void TConfigDesk::applyFirmwareTexts() {
    // Acts only on a loaded configuration from firmware without remote output control. An empty
    // table text falls back to the English caption, and an unchanged caption skips the refit.
    if (LoadState != kLoadStateLoaded || FirmwareHasRemoteOutputControl(DvrVersionText)) return;
    const std::string ptz = Text("IDS_114");
    const std::string caption = ptz.empty() ? "Remote PTZ Control" : ptz;
    if (LABEL_PTZ->Caption() == caption) return;
    LABEL_PTZ->SetCaption(caption);
    if (LABEL_PTZ->parentWidget()) FitTexts(LABEL_PTZ->parentWidget());
}

void TConfigDesk::VovuraDadiv1SaveConfig(LONG code) {
    hidePopup();
    if (code == TransferSaveDone) {
        // Only a save that moved the recorder's API port moves the form's first address, so
        // the next start-up under the old address asks the user to reopen the form.
        FirstAddress = FirstAddressAfterSave(
            FirstAddress, HostText, loadedApiPort_,
            ConfigAccess(VovuraDadiv1.control()).NetworkService("rmapi", "port"), true);
        // Leave deletes the popup, so a null popup means the form is leaving.
        if (PopupWindow) showPopup("Reloading...", !Leaving);
        if (Leaving) return;
        VovuraDadiv1.ConnectTo(HostText, portNumber(PortText), "", "");
        VovuraDadiv1.Load();
        return;
    }
    // A failed save reports its message, re-enables the controls and asks the exit question
    // without a reload.
    showError(SaveFailureMessage(code));
    enableBusySet();
    ExitClick(false);
}

void TConfigDesk::DVRSnapshot1Error(int code) {
    // A picture that could not be drawn is not a broken connection: the next one is tried.
    if (code == 1) return;
    // Refreshing stops before the message; answering No to the exit question then reloads the
    // configuration.
    snapshot().Stop();
    showError("The connection with DVR is broken!");
    ExitClick(true);
}

// ---- languages ----

void TConfigDesk::rebuildLanguageList() {
    // The old buttons are deleted because each rebuild creates buttons with captions in the active
    // language. Each button's id is its index in LanguageEntries, which selectedLanguageEntry
    // returns.
    for (QAbstractButton* old : languageButtons_->buttons()) {
        languageButtons_->removeButton(old);
        delete old;
    }
    const std::vector<LanguageEntry> entries = LanguageEntries(CodePage);
    for (size_t i = 0; i < entries.size(); ++i) {
        auto* button = new QRadioButton(QString::fromStdString(Text(entries[i].key)));
        button->setObjectName(QString("LanguageEntry%1").arg(i));
        RADIOGROUP_Lang->layout()->addWidget(button);
        languageButtons_->addButton(button, static_cast<int>(i));
    }
}

int TConfigDesk::selectedLanguageEntry() const { return languageButtons_->checkedId(); }

void TConfigDesk::selectLanguageEntry(int entry) {
    QAbstractButton* button = languageButtons_->button(entry);
    // An id with no button, such as -1 from an empty selection, changes nothing.
    if (!button) return;
    button->setChecked(true);
    // Selecting an entry counts as a choice while the click handler is attached.
    if (languageClickAttached_) RADIOGROUP_LangClick();
}

void TConfigDesk::RADIOGROUP_LangClick() {
    const int language = LanguageForEntry(selectedLanguageEntry(), CodePage);
    // The language is applied through WM_SET_LANGUAGE and handleMessage, which calls
    // ShowLanguageList; it is also stored.
    PostMessage(WM_SET_LANGUAGE, static_cast<WPARAM>(language), 0);
    StoreLanguage(language);
}

void TConfigDesk::ShowLanguageList(WPARAM language) {
    // Detached so that selectLanguageEntry below does not call RADIOGROUP_LangClick, which would
    // post WM_SET_LANGUAGE again and repeat this rebuild.
    languageClickAttached_ = false;
    siLang1.SetActiveLanguage(static_cast<int>(language));
    // The table's caption would undo the firmware's label.
    applyFirmwareTexts();
    // The selection is kept by entry index across the rebuild, so the same entry is checked again
    // with its caption in the new language.
    const int selected = selectedLanguageEntry();
    rebuildLanguageList();
    selectLanguageEntry(selected);
    FitTexts(RADIOGROUP_Lang);  // the list's entries are new
    languageClickAttached_ = true;
}

void TConfigDesk::TabSheet8Show() {
    PAGECONTROL_Main->setEnabled(false);
    BUTTON_Save->setEnabled(false);
    StorePage(kLanguagePage);
    keepRefusingPageInFront(kLanguagePage);
    // Save is enabled whatever LoadState holds; BUTTON_SaveClick still ignores it until a load
    // completes.
    BUTTON_Save->setEnabled(true);
    PAGECONTROL_Main->setEnabled(true);
}

}  // namespace configdesk
