// The setup form's start-up and its load and save flow, driven with fake link controls and a fake
// snapshot: messages by result code, the busy set, the questions asked, reloads, the model and
// firmware adaptations, the page switch, the language start-up per code page and the host
// contract (address change, browser shaping only for the recorder's own page).
#include <QtTest/qtestspontaneevent.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QTabWidget>
#include <deque>

#include "forms/setup/configdesk_form.h"
#include "forms/setup/language_choice.h"
#include "platform/registry/registry.h"
#include "platform/window/message_box.h"
#include "tools/pagehost/page_host.h"

namespace {

using namespace configdesk;

// Stands in for the configuration link. It counts loads and saves and fires OnLoadConfig and
// OnSaveConfig from inside Load and Save, so the form has reacted to a result before the call
// returns.
class FakeConfig : public ConfigLink {
public:
    // Records only the host and port, as "host:port", so tests can check the address the start-up
    // derived; the two remaining strings are ignored.
    void ConnectTo(const std::string& host, int port, const std::string&,
                   const std::string&) override {
        connected = host + ":" + std::to_string(port);
    }
    HRESULT Load() override {
        ++loads;
        // With refuseVersion set, Load fails before firing any result, which is a load that ends
        // without its result; the form's LoadState then stays 0.
        if (refuseVersion) return E_FAIL;
        // Each load takes the next queued code and falls back to TransferLoadDone once the queue
        // is empty. For example, loadCodes = {TransferConnectFailed} fails only the first load,
        // and a later reload succeeds.
        LONG code = loadCodes.empty() ? TransferLoadDone : loadCodes.front();
        if (!loadCodes.empty()) loadCodes.pop_front();
        nvr::forms::fire(OnLoadConfig, this, code);
        return S_OK;
    }
    HRESULT Save() override {
        ++saves;
        nvr::forms::fire(OnSaveConfig, this, saveCode);
        return S_OK;
    }
    // Only the "model" attribute answers, with the camera count as text; the default "16" fills
    // the camera combo with 16 entries.
    std::string GetCameras(const std::string& attr) override {
        return attr == "model" ? cameras : "";
    }
    std::string connected;
    int loads = 0;
    int saves = 0;
    bool refuseVersion = false;
    std::deque<LONG> loadCodes;
    // Every Save fires this result; tests set it before BUTTON_SaveClick.
    LONG saveCode = TransferSaveDone;
    std::string cameras = "16";
};

// Stands in for the information link. GetInfo does nothing, and each getter returns a field the
// test sets, so version, product, firmware and update status can be chosen per case.
class FakeInfo : public InfoLink {
public:
    void ConnectTo(const std::string& host, int port, const std::string&,
                   const std::string&) override {
        connected = host + ":" + std::to_string(port);
    }
    void GetInfo(LONG) override {}
    std::string GetInformationValue(const std::string& item) override {
        // Only "apiversion" answers; the default "1.31" reaches the form as ApiVersion 131.
        return item == "apiversion" ? version : "";
    }
    std::string DvrProduct() override { return product; }
    std::string DvrVersion() override { return firmware; }
    LONG DvrAudioChannel() override { return 4; }
    // The update status decides how the start-up treats the recorder: UpdateConnectFailed yields
    // the connect message and UpdateBadReply the version mismatch.
    LONG LastUpdateStatus() override { return status; }
    std::string connected;
    std::string version = "1.31";
    std::string product = "rx-5850";
    std::string firmware = "4031";
    LONG status = UpdateProductDone;
};

// Tracks only connection, play state and camera number. Play starts only while connected, and Stop
// clears both flags, so playing means ConnectTo came after the last Stop.
class FakeSnapshot : public SnapshotControl {
public:
    void ConnectTo(const std::string&, int, const std::string&, const std::string&) override {
        connected = true;
    }
    // Keeps the number the form selects; the start-up's first camera arrives as 0 while the combo
    // reads "1".
    void SetCameraNo(int n) override { camera = n; }
    void SetInterval(int) override {}
    void Play() override { playing = connected; }
    void Pause() override { playing = false; }
    void Stop() override {
        playing = false;
        connected = false;
    }
    bool connected = false;
    bool playing = false;
    int camera = -1;
};

// Gives the form the page address it parses and, when a page host is attached, that host's
// browser, so tests can read how the form shaped its bars. With no page it returns an empty
// pointer.
class FakeHost : public nvr::forms::FormHost {
public:
    std::string pageAddress() const override { return address; }
    nvr::ComPtr<IWebBrowser2> browser() const override {
        return page ? nvr::ComPtr<IWebBrowser2>(page->browser()) : nvr::ComPtr<IWebBrowser2>();
    }
    std::string address = "http://127.0.0.1:8080/setup/setup.html";
    nvr::PageHost* page = nullptr;
};

// A form whose users page refuses to be stored when asked to.
class TestDesk : public TConfigDesk {
public:
    using TConfigDesk::TConfigDesk;
    // Each refuse flag makes the matching store report failure, which keeps that page current and
    // stops a save.
    bool refuseUsers = false;
    bool refuseSystem = false;
    bool refuseNetwork = false;
    int cameraStores = 0;

protected:
    // For the users page a nonzero result means refusal; the system and network stores refuse by
    // returning false.
    int StoreUserSetting() override { return refuseUsers ? 1 : 0; }
    bool StoreSystemSetting() override { return !refuseSystem; }
    bool StoreNetworkSetting() override { return !refuseNetwork; }
    // Counts camera stores, which happen as the record page is left: one switch away from page 0
    // gives 1.
    void StoreCameraSetting(int) override { ++cameraStores; }
};

// One message box as the hook saw it; the language tests compare its text and button captions.
struct Shown {
    std::string text;
    std::string caption;
    nvr::MessageBoxButtons buttons;
};

// Builds a fresh form on fakes in each SetUp. Many tests call SetUp and TearDown themselves inside
// a loop, so each case starts from a new form, a cleared language key and code page 1252.
class FlowTest : public testing::Test {
protected:
    void SetUp() override {
        // Tests that need another code page set it after SetUp and before startUp.
        setenv("NVR_ANSI_CODE_PAGE", "1252", 1);
        // Removes any stored language, so the start-up falls back to its default unless a test
        // writes one.
        nvr::RegistryKey(nvr::Hive::CurrentUser, kLanguageRegistryKey).deleteTree();
        // The page host shows the same address the fake host reports, which makes it the
        // recorder's own page unless a test replaces it.
        page_ = std::make_unique<nvr::PageHost>(host_.address);
        quits_ = 0;
        page_->setQuitHandler([this] { ++quits_; });
        host_.page = page_.get();
        auto config = std::make_unique<FakeConfig>();
        auto info = std::make_unique<FakeInfo>();
        // Raw pointers are taken before the links move into the form, which then owns the config
        // and info fakes; the snapshot stays owned by the fixture.
        config_ = config.get();
        info_ = info.get();
        ConfigDeskLinks links;
        links.config = std::move(config);
        links.info = std::move(info);
        links.snapshot = &snapshot_;
        desk_ = std::make_unique<TestDesk>(nullptr, &host_, std::move(links));
        shown_.clear();
        answers_.clear();
        // Installs the hook only once even when SetUp runs again inside a loop, so previous_ keeps
        // the hook from before the test instead of this fixture's own.
        if (hooked_) return;
        hooked_ = true;
        // Records each box, then answers from answers_ in order. With nothing queued it answers
        // IDNO to a yes/no question and IDOK otherwise, so a quit question is declined by default.
        previous_ = nvr::setMessageBoxHook([this](const nvr::MessageBoxCall& call) {
            shown_.push_back({call.text, call.caption, call.buttons});
            if (answers_.empty()) return call.type == MB_YESNO ? int(IDNO) : int(IDOK);
            const int answer = answers_.front();
            answers_.pop_front();
            return answer;
        });
    }
    void TearDown() override {
        // Restores the earlier hook and clears hooked_, so a following SetUp installs it again.
        if (hooked_) nvr::setMessageBoxHook(previous_);
        hooked_ = false;
        // Destroys the form before the page host whose browser it reaches through host_.
        desk_.reset();
        page_.reset();
        unsetenv("NVR_ANSI_CODE_PAGE");
    }
    // The start-up, as a show the container asks for runs it.
    void startUp() {
        // Runs the start-up the way a container-requested show would; processEvents then delivers
        // anything it posted before the test inspects the form.
        desk_->ConnectOnShow(1);
        QCoreApplication::processEvents();
    }
    // Returns the texts shown since the last call and clears them, so consecutive checks see only
    // new boxes.
    std::vector<std::string> texts() {
        std::vector<std::string> out;
        for (const Shown& s : shown_) out.push_back(s.text);
        shown_.clear();
        return out;
    }

    FakeHost host_;
    std::unique_ptr<nvr::PageHost> page_;
    int quits_ = 0;
    FakeConfig* config_ = nullptr;
    FakeInfo* info_ = nullptr;
    FakeSnapshot snapshot_;
    std::unique_ptr<TestDesk> desk_;
    std::vector<Shown> shown_;
    std::deque<int> answers_;
    nvr::MessageBoxHook previous_;
    bool hooked_ = false;
};

TEST_F(FlowTest, StartUpLoadsAndFillsTheForm) {
    // Before any start-up the address is the placeholder and saving is off.
    EXPECT_EQ(desk_->PageAddress, kNoPageAddress);
    EXPECT_FALSE(desk_->BUTTON_Save->isEnabled());
    startUp();
    EXPECT_TRUE(shown_.empty()) << shown_.front().text;
    EXPECT_EQ(info_->connected, "127.0.0.1:8080");
    EXPECT_EQ(config_->connected, "127.0.0.1:8080");
    EXPECT_EQ(desk_->PageAddress, "http://127.0.0.1:8080");
    EXPECT_EQ(desk_->FirstAddress, "http://127.0.0.1:8080");
    // The fake's "1.31" becomes 131.
    EXPECT_EQ(desk_->ApiVersion, 131);
    EXPECT_EQ(desk_->LoadState, kLoadStateLoaded);
    // The camera count comes from GetCameras("model"), "16" by default.
    EXPECT_EQ(desk_->CameraCount, 16);
    EXPECT_EQ(desk_->COMBOBOX_Camno->count(), 16);
    EXPECT_EQ(desk_->COMBOBOX_Camno->currentText(), "1");
    EXPECT_EQ(desk_->AudioChannelCount, 4);
    EXPECT_TRUE(desk_->BUTTON_Save->isEnabled());
    EXPECT_TRUE(desk_->PAGECONTROL_Main->isEnabled());
    EXPECT_TRUE(snapshot_.connected && snapshot_.playing);
    // Camera 0 is the snapshot's number for the combo's first entry, "1".
    EXPECT_EQ(snapshot_.camera, 0);
    // A good start-up creates the popup but leaves it hidden.
    ASSERT_NE(desk_->PopupWindow, nullptr);
    EXPECT_FALSE(desk_->PopupWindow->isVisible());
    EXPECT_EQ(quits_, 0);

    // Shown again under the same address: asked and loaded again.
    startUp();
    // A second start-up under the same address loads again, two loads in all.
    EXPECT_EQ(config_->loads, 2);
    EXPECT_EQ(desk_->LoadState, kLoadStateLoaded);
}

TEST_F(FlowTest, AnAddressWithoutPortUsesTheSchemesDefault) {
    // TearDown and SetUp rebuild the form and the page host, so both take the new address.
    TearDown();
    host_.address = "http://Recorder.local/setup/setup.html";
    SetUp();
    startUp();
    EXPECT_EQ(desk_->HostText, "Recorder.local");
    // An "http" address with no port falls back to 80.
    EXPECT_EQ(desk_->PortText, "80");
    EXPECT_EQ(desk_->PageAddress, "http://Recorder.local:80");
    EXPECT_EQ(config_->connected, "Recorder.local:80");
    // Starts as true, so only the form's shaping can turn it false.
    VARIANT_BOOL bar = VARIANT_TRUE;
    page_->browser()->get_MenuBar(&bar);
    EXPECT_EQ(bar, VARIANT_FALSE) << "the browser shows the recorder's own page";
}

TEST_F(FlowTest, VersionRuleAndUnreachableRecorder) {
    struct Case {
        const char* version;
        LONG status;
        const char* message;  // null: accepted
    };
    // Accepted 1.22 and 1.41 against refused 1.21 and 1.42 pin both ends of the accepted range. An
    // empty version is refused too, with a message chosen by the update status.
    for (const Case& c :
         {Case{"1.21", UpdateProductDone, "Version mismatch"},
          Case{"1.42", UpdateProductDone, "Version mismatch"},
          Case{"", UpdateBadReply, "Version mismatch"},
          Case{"", UpdateConnectFailed, "Unable to connect to the server!"},
          Case{"1.22", UpdateProductDone, nullptr}, Case{"1.41", UpdateProductDone, nullptr}}) {
        // Each case builds its own form, and TearDown closes it at the end of the iteration.
        SetUp();
        info_->version = c.version;
        info_->status = c.status;
        startUp();
        if (c.message) {
            EXPECT_EQ(texts(), std::vector<std::string>{c.message}) << c.version;
            // A refused start-up never reaches Load. It marks the form Leaving, creates no popup
            // and asks the browser to quit once.
            EXPECT_EQ(config_->loads, 0);
            EXPECT_TRUE(desk_->Leaving);
            EXPECT_EQ(desk_->PopupWindow, nullptr);
            EXPECT_EQ(quits_, 1) << "the browser is asked to quit";
        } else {
            EXPECT_TRUE(texts().empty()) << c.version;
            EXPECT_EQ(config_->loads, 1);
        }
        TearDown();
    }
}

TEST_F(FlowTest, LoadFailuresAskTheExitQuestionInsteadOfQuitting) {
    struct Case {
        LONG code;
        const char* message;
    };
    for (const Case& c :
         {Case{TransferConnectFailed, "Unable to connect to the server!"},
          Case{TransferUnauthorized, "Unauthorized! username or password was invalid!"},
          Case{TransferLoadFailed, "Unable to load server configuration!"},
          Case{TransferLoadDenied, "Permission denied!"},
          Case{TransferLoadDisabled, "The server has disabled the remote setup!"},
          Case{TransferLoadBusy, "Unknown error occurred!"}}) {
        // Each load failure is tried with both answers to the quit question.
        for (int answer : {IDYES, IDNO}) {
            SetUp();
            config_->loadCodes = {c.code};
            // IDOK dismisses the error box, then the answer goes to the quit question.
            answers_ = {IDOK, answer};
            startUp();
            ASSERT_EQ(shown_.size(), 2u);
            EXPECT_EQ(shown_[0].text, c.message);
            EXPECT_EQ(shown_[0].caption, "Error");
            EXPECT_EQ(shown_[1].text, "Do you want to quit?");
            EXPECT_EQ(shown_[1].caption, "Message");
            // A failed load leaves LoadState at 0, and that later refuses the save.
            EXPECT_EQ(desk_->LoadState, 0);
            // Only IDYES quits and sets Leaving.
            EXPECT_EQ(quits_, answer == IDYES ? 1 : 0) << c.code;
            EXPECT_EQ(desk_->Leaving, answer == IDYES);
            if (answer == IDNO) {
                // Usable, the save button enabled, but saving refused until a load succeeds.
                EXPECT_TRUE(desk_->BUTTON_Save->isEnabled());
                desk_->BUTTON_SaveClick();
                EXPECT_EQ(config_->saves, 0);
            }
            TearDown();
        }
    }
}

TEST_F(FlowTest, SaveResultsByCode) {
    struct Case {
        LONG code;
        const char* message;  // English text; null: saved
    };
    for (const Case& c :
         {Case{TransferSaveDone, nullptr}, Case{TransferSaveDenied, "Unknown Error!"},
          Case{TransferSaveFailed, "Unable to save server configuration!"},
          Case{TransferSaveRefused, "DVR denys to save server configuration!"},
          Case{TransferSaveChanged, "DVR config has been changed!"},
          Case{TransferConnectFailed, "Unable to connect to the server!"}}) {
        SetUp();
        startUp();
        // Moving the camera combo off "1" shows whether a reload resets it.
        desk_->COMBOBOX_Camno->setCurrentIndex(5);
        config_->saveCode = c.code;
        desk_->BUTTON_SaveClick();
        EXPECT_EQ(config_->saves, 1);
        if (!c.message) {
            EXPECT_TRUE(texts().empty());
            // One start-up load plus the reload after the save.
            EXPECT_EQ(config_->loads, 2) << "a save is followed by a reload";
            EXPECT_EQ(desk_->COMBOBOX_Camno->currentText(), "1");
            EXPECT_FALSE(desk_->PopupWindow->isVisible());
        } else {
            // A failed save shows its message, then the quit question. The default IDNO keeps the
            // form open, and no reload follows.
            EXPECT_EQ(texts(), (std::vector<std::string>{c.message, "Do you want to quit?"}));
            EXPECT_EQ(config_->loads, 1);
            EXPECT_EQ(quits_, 0);
        }
        // Either way the controls come back enabled and, since the test stays on the record page,
        // the snapshot plays again.
        EXPECT_TRUE(desk_->BUTTON_Save->isEnabled());
        EXPECT_TRUE(desk_->PAGECONTROL_Main->isEnabled());
        EXPECT_TRUE(desk_->COMBOBOX_DIDOType->isEnabled());
        EXPECT_TRUE(snapshot_.playing);
        TearDown();
    }
}

TEST_F(FlowTest, SavingIsRefusedBeforeALoadAndWhenAPageRefuses) {
    // With no load yet, the click never reaches Save.
    desk_->BUTTON_SaveClick();
    EXPECT_EQ(config_->saves, 0);
    startUp();
    // Leaving the record page stores its camera settings once and pauses the snapshot.
    desk_->PAGECONTROL_Main->setCurrentIndex(1);  // the users page
    EXPECT_EQ(desk_->CurrentPage, 1);
    EXPECT_EQ(desk_->cameraStores, 1);
    EXPECT_FALSE(snapshot_.playing);
    desk_->refuseUsers = true;
    // A refused users page stops the save before the link is called, and the controls stay usable.
    desk_->BUTTON_SaveClick();
    EXPECT_EQ(config_->saves, 0);
    EXPECT_TRUE(desk_->BUTTON_Save->isEnabled());
    EXPECT_TRUE(desk_->PAGECONTROL_Main->isEnabled());
    EXPECT_TRUE(desk_->COMBOBOX_DIDOType->isEnabled());
    // The snapshot stays paused away from the record page.
    EXPECT_FALSE(snapshot_.playing);

    // A refused users page keeps CurrentPage on it.
    desk_->PAGECONTROL_Main->setCurrentIndex(3);
    // Choosing page 3 is undone: both the tracked page and the tab index stay at 1.
    EXPECT_EQ(desk_->CurrentPage, 1);
    EXPECT_EQ(desk_->PAGECONTROL_Main->currentIndex(), 1);
    desk_->refuseUsers = false;
    // Once the store is allowed, page 0 comes up, the snapshot plays again and PageChanged is set.
    desk_->PAGECONTROL_Main->setCurrentIndex(0);
    EXPECT_EQ(desk_->CurrentPage, 0);
    EXPECT_TRUE(snapshot_.playing);
    EXPECT_TRUE(desk_->PageChanged);
}

// A page whose store refuses stays current and in front, whichever page was chosen (the
// environment page too, which has a show handler of its own); once it stores, the chosen page
// comes.
TEST_F(FlowTest, ARefusingPageStaysInFront) {
    struct Case {
        int refusing;
        int chosen;
    };
    // Pages 1, 4 and 5 are the users, system and network pages whose stores TestDesk can refuse;
    // page 7 is the environment page.
    for (const Case c : {Case{1, 0}, Case{1, 7}, Case{4, 5}, Case{4, 0}, Case{5, 7}, Case{5, 6}}) {
        SCOPED_TRACE(testing::Message() << "page " << c.refusing << " left for " << c.chosen);
        SetUp();
        startUp();
        // The refusing page is reached while all stores are still allowed, so the refusal applies
        // only on leaving it.
        desk_->PAGECONTROL_Main->setCurrentIndex(c.refusing);
        ASSERT_EQ(desk_->CurrentPage, c.refusing);
        desk_->refuseUsers = c.refusing == 1;
        desk_->refuseSystem = c.refusing == 4;
        desk_->refuseNetwork = c.refusing == 5;
        desk_->PAGECONTROL_Main->setCurrentIndex(c.chosen);
        EXPECT_EQ(desk_->CurrentPage, c.refusing);
        EXPECT_EQ(desk_->PAGECONTROL_Main->currentIndex(), c.refusing);
        // The visible sheet stays on the refusing page as well, not only the index.
        EXPECT_EQ(desk_->PAGECONTROL_Main->currentWidget(), desk_->TabSheet[c.refusing]);
        EXPECT_TRUE(desk_->PAGECONTROL_Main->isEnabled());
        EXPECT_TRUE(desk_->BUTTON_Save->isEnabled());
        EXPECT_FALSE(snapshot_.playing);

        desk_->refuseUsers = desk_->refuseSystem = desk_->refuseNetwork = false;
        desk_->PAGECONTROL_Main->setCurrentIndex(c.chosen);
        EXPECT_EQ(desk_->CurrentPage, c.chosen);
        EXPECT_EQ(desk_->PAGECONTROL_Main->currentIndex(), c.chosen);
        // Only page 0 restarts the snapshot.
        EXPECT_EQ(snapshot_.playing, c.chosen == 0);
        TearDown();
    }
}

TEST_F(FlowTest, SnapshotResumesOnlyOnTheRecordPage) {
    startUp();
    // Page 4 pauses the snapshot.
    desk_->PAGECONTROL_Main->setCurrentIndex(4);
    EXPECT_FALSE(snapshot_.playing);
    config_->saveCode = TransferSaveFailed;
    // IDOK closes the failed save's error box, then IDNO answers the quit question.
    answers_ = {IDOK, IDNO};
    desk_->BUTTON_SaveClick();
    EXPECT_FALSE(snapshot_.playing);
    config_->saveCode = TransferSaveDone;
    // A good save reloads, and the reload's result must not resume the snapshot away from the
    // record page.
    desk_->BUTTON_SaveClick();  // the reload's load result
    EXPECT_FALSE(snapshot_.playing);
    desk_->PAGECONTROL_Main->setCurrentIndex(0);
    EXPECT_TRUE(snapshot_.playing);
}

TEST_F(FlowTest, ModelAndFirmwareAdaptations) {
    // Product "kw" with firmware "3601" triggers the adaptations checked below.
    info_->product = "kw";
    info_->firmware = "3601";
    startUp();
    QStringList resolutions;
    for (int i = 0; i < desk_->COMBOBOX_Camres->count(); ++i)
        resolutions << desk_->COMBOBOX_Camres->itemText(i);
    // Two of the three resolutions shown for the default product remain.
    EXPECT_EQ(resolutions, (QStringList{"320 X 240", "640 X 480"}));
    startUp();  // a second load deletes nothing more
    EXPECT_EQ(desk_->COMBOBOX_Camres->count(), 2);
    EXPECT_FALSE(desk_->PAGECONTROL_Main->isTabVisible(6));
    EXPECT_TRUE(desk_->CHECKBOX_remoteevent->isHidden());
    // The expire panel moves to 20 below the playback box.
    EXPECT_EQ(desk_->PANEL_expire->Top(), desk_->CHECKBOX_Playback->Top() + 20);
    EXPECT_EQ(desk_->LABEL_PTZ->Caption(), "Remote PTZ Control");
    desk_->ShowLanguageList(6);  // a language switch keeps the firmware's label
    EXPECT_EQ(desk_->LABEL_PTZ->Caption(), "PTZ-Fernsteuerung");

    // Each firmware here keeps the default product. Only the exact text "4030" shows the remote
    // event box, and none of them hides tab 6 or trims the resolutions.
    for (const char* firmware : {"4030", "4029", "x4030", ""}) {
        SetUp();
        info_->firmware = firmware;
        startUp();
        const bool shown = std::string(firmware) == "4030";
        EXPECT_EQ(desk_->CHECKBOX_remoteevent->isHidden(), !shown) << firmware;
        EXPECT_TRUE(desk_->PAGECONTROL_Main->isTabVisible(6)) << firmware;
        EXPECT_EQ(desk_->COMBOBOX_Camres->count(), 3);
        TearDown();
    }
}

TEST_F(FlowTest, SnapshotErrorsByCode) {
    startUp();
    desk_->DVRSnapshot1Error(1);  // a drawing failure: the next picture is tried
    EXPECT_TRUE(shown_.empty());
    EXPECT_TRUE(snapshot_.playing);
    answers_ = {IDOK, IDNO};
    // Code 2 shows the cut-off message and, answered IDNO, the quit question; afterwards the
    // snapshot is connected and playing.
    desk_->DVRSnapshot1Error(2);
    EXPECT_EQ(texts(),
              (std::vector<std::string>{"DVR connection is cut off!", "Do you want to quit?"}));
    EXPECT_EQ(config_->loads, 2) << "No reloads";
    EXPECT_TRUE(snapshot_.connected && snapshot_.playing);
    answers_ = {IDOK, IDYES};
    // Code 0, answered IDYES at the quit question, asks the browser to quit.
    desk_->DVRSnapshot1Error(0);
    EXPECT_EQ(quits_, 1);
}

TEST_F(FlowTest, AChangedAddressClosesTheBrowser) {
    startUp();
    // A start-up under a new host address is refused: the message, no second load and one quit.
    host_.address = "http://127.0.0.2:8080/setup/setup.html";
    startUp();
    EXPECT_EQ(texts(), std::vector<std::string>{"IP Address changed , reopen Vovuradadiv again"});
    EXPECT_EQ(config_->loads, 1);
    EXPECT_EQ(quits_, 1);

    // No address at all before the first start-up: the placeholder never matches.
    SetUp();
    // An empty address never equals the kNoPageAddress placeholder, so even the first start-up
    // takes the changed-address path and nothing loads.
    host_.address = "";
    startUp();
    EXPECT_EQ(texts(), std::vector<std::string>{"IP Address changed , reopen Vovuradadiv again"});
    EXPECT_EQ(config_->loads, 0);
}

TEST_F(FlowTest, ShowMessagesAndClose) {
    // Setting the flag alone loads nothing.
    desk_->ConnectOnShow(0);
    EXPECT_EQ(config_->loads, 0);
    desk_->show();  // a show asked for in code starts up
    QCoreApplication::processEvents();
    EXPECT_EQ(config_->loads, 1);
    // The window system's own show (a restore) does not; one the container asks for does.
    QShowEvent restore;
    QSpontaneKeyEvent::setSpontaneous(&restore);
    QCoreApplication::instance()->notify(desk_.get(), &restore);  // keeps the flag
    EXPECT_EQ(config_->loads, 1);
    QShowEvent asked;
    // sendEvent delivers the show as not spontaneous, so it counts as asked for and loads a second
    // time.
    QCoreApplication::sendEvent(desk_.get(), &asked);
    EXPECT_EQ(config_->loads, 2);
    desk_->PostMessage(16, 0, 0);  // WM_CLOSE asks the browser to quit
    QCoreApplication::processEvents();
    EXPECT_EQ(quits_, 1);
    // Closing asks the browser to quit without setting Leaving.
    EXPECT_FALSE(desk_->Leaving);
}

TEST_F(FlowTest, TheBrowserIsShapedOnlyForTheRecordersOwnPage) {
    startUp();
    VARIANT_BOOL bar = VARIANT_TRUE;
    page_->browser()->get_AddressBar(&bar);
    // The form hid the address bar of its own page's browser.
    EXPECT_EQ(bar, VARIANT_FALSE);

    // The form embedded in another site's page: its browser keeps its bars.
    TearDown();
    host_.address = "http://127.0.0.1:8080/setup/setup.html";
    SetUp();
    // The page host now shows another site's page while the form's address stays the recorder's,
    // so the two differ.
    page_ = std::make_unique<nvr::PageHost>("http://portal.example:80/frame.html");
    page_->setQuitHandler([this] { ++quits_; });
    host_.page = page_.get();
    startUp();
    bar = VARIANT_FALSE;
    page_->browser()->get_AddressBar(&bar);
    // The bars are kept, and the load still completes.
    EXPECT_EQ(bar, VARIANT_TRUE);
    EXPECT_EQ(desk_->LoadState, kLoadStateLoaded);
}

// The recorder's own page gives the browser its window: 800 x 600, a caption with the window
// menu and the minimise box, no sizing border and no maximise box.
TEST_F(FlowTest, TheBrowserWindowGetsItsStyle) {
    page_->show();
    startUp();
    const HWND window = page_->hwnd();
    EXPECT_EQ(static_cast<DWORD>(GetWindowLong(window, GWL_STYLE)), 0x00CA0040u);
    QWidget* top = page_->window();
    ASSERT_NE(top, nullptr);
    const Qt::WindowFlags flags = top->windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::WindowTitleHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowSystemMenuHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
    // Equal minimum and maximum fix the top window at 800 x 600.
    EXPECT_EQ(top->minimumSize(), QSize(800, 600)) << "no sizing border";
    EXPECT_EQ(top->maximumSize(), QSize(800, 600));
    EXPECT_TRUE(top->isVisible());
}

// Each start-up disables the grid editors until its load succeeds.
TEST_F(FlowTest, TheGridEditorsWaitForALoad) {
    ASSERT_NE(desk_->VCL_MotionSetup, nullptr);
    ASSERT_NE(desk_->VCL_ScheduleSetup, nullptr);
    // The grid editors are disabled from construction until a load succeeds.
    EXPECT_FALSE(desk_->VCL_MotionSetup->isEnabled());
    startUp();
    EXPECT_TRUE(desk_->VCL_MotionSetup->isEnabled());
    EXPECT_TRUE(desk_->VCL_ScheduleSetup->isEnabled());

    // A load that ends without its result (the configuration control refused the version).
    config_->refuseVersion = true;
    // Load returns E_FAIL without firing its result, so LoadState stays 0 and the editors,
    // disabled by this start-up, stay off.
    startUp();
    EXPECT_EQ(desk_->LoadState, 0);
    EXPECT_FALSE(desk_->VCL_MotionSetup->isEnabled());
    EXPECT_FALSE(desk_->VCL_ScheduleSetup->isEnabled());
    config_->refuseVersion = false;
    // The next good start-up enables both again.
    startUp();
    EXPECT_TRUE(desk_->VCL_MotionSetup->isEnabled());
    EXPECT_TRUE(desk_->VCL_ScheduleSetup->isEnabled());
}

// The users page names the playback box and the camera control column as the user dialog does,
// in every language.
TEST_F(FlowTest, UsersPageCaptionsAreTheUserDialogsInEveryLanguage) {
    startUp();
    // English captions before any language switch.
    EXPECT_EQ(desk_->CHECKBOX_Playback->text().toStdString(), "DVR Playback");
    EXPECT_EQ(desk_->LABEL_PTZ->text().toStdString(), "Remote Camera Control");
    const TranslationTable* dialog = TranslationTable::compiled("adduser");
    ASSERT_NE(dialog, nullptr);
    // Languages are numbered 1 to kLanguageCount. Each is applied with ShowLanguageList and
    // checked against the user dialog's table.
    for (int language = 1; language <= kLanguageCount; ++language) {
        desk_->ShowLanguageList(static_cast<WPARAM>(language));
        EXPECT_EQ(desk_->CHECKBOX_Playback->text().toStdString(),
                  dialog->caption(language, "CHECKBOX_Playback"))
            << language;
        EXPECT_EQ(desk_->LABEL_PTZ->text().toStdString(), dialog->caption(language, "LABEL_PTZ"))
            << language;
    }
}

TEST_F(FlowTest, LanguageAtStartUpPerCodePage) {
    // Fields: code page, stored registry text, expected radio entry, resulting language and Save
    // caption.
    struct Case {
        const char* codePage;
        const char* stored;  // null: none
        int entry;
        int language;
        const char* saveCaption;
    };
    for (const Case& c : {
             // Traced cases: nothing stored on 1252 gives language 1 at entry 0, and "6" on 1252
             // gives 6 at entry 2. "3" on 1252 ends on language 5 at entry 1, while "6" on 1251
             // and a non-number both fall back to language 1.
             Case{"1252", nullptr, 0, 1, "Save To DVR"},
             Case{"1252", "6", 2, 6, "Auf DVR speichern"},
             Case{"1252", "3", 1, 5, "Enregistrer sur le DVR"},
             Case{"950", "4", 1, 2, "\xE5\x84\xB2\xE5\xAD\x98\xE8\x87\xB3 DVR"},
             Case{"1251", "6", 0, 1, "Save To DVR"},
             Case{"1252", "not a number", 0, 1, "Save To DVR"},
         }) {
        SetUp();
        // Set after SetUp's default and before the start-up reads it.
        setenv("NVR_ANSI_CODE_PAGE", c.codePage, 1);
        nvr::RegistryKey key(nvr::Hive::CurrentUser, kLanguageRegistryKey);
        if (c.stored) key.setString(kLanguageValue, c.stored);
        startUp();
        EXPECT_EQ(desk_->selectedLanguageEntry(), c.entry) << c.codePage << " " << c.entry;
        EXPECT_EQ(desk_->siLang1.ActiveLanguage(), c.language) << c.codePage;
        // The resolved language is written back over whatever was stored.
        EXPECT_EQ(key.getString(kLanguageValue), std::to_string(c.language));
        EXPECT_EQ(desk_->BUTTON_Save->text().toStdString(), c.saveCaption);
        TearDown();
    }

    // A choice on the environment page switches the texts at once and keeps the entry.
    SetUp();
    startUp();
    desk_->PAGECONTROL_Main->setCurrentIndex(7);
    EXPECT_EQ(desk_->CurrentPage, 7);
    EXPECT_TRUE(desk_->BUTTON_Save->isEnabled());
    // Entry 4 on code page 1252 is language 8.
    auto* spanish = desk_->RADIOGROUP_Lang->findChild<QRadioButton*>("LanguageEntry4");
    ASSERT_NE(spanish, nullptr);
    spanish->click();
    // processEvents lets the click's language switch finish.
    QCoreApplication::processEvents();
    EXPECT_EQ(desk_->siLang1.ActiveLanguage(), 8);
    EXPECT_EQ(desk_->BUTTON_Exit->text(), "Salir");
    // The chosen entry stays selected after the texts change.
    EXPECT_EQ(desk_->selectedLanguageEntry(), 4);
    auto* entry = desk_->RADIOGROUP_Lang->findChild<QRadioButton*>("LanguageEntry4");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->text(), "Espa\xC3\xB1ol");
    EXPECT_EQ(
        nvr::RegistryKey(nvr::Hive::CurrentUser, kLanguageRegistryKey).getString(kLanguageValue),
        "8");
}

// Message boxes take the form's language, their buttons too: a German quit question offers
// "Ja" and "Nein", not "Yes" and "No".
TEST_F(FlowTest, MessageBoxButtonsTakeTheFormsLanguage) {
    struct Case {
        const char* codePage;
        const char* stored;
        const char* question;
        const char* ok;
        const char* yes;
        const char* no;
    };
    for (const Case& c : {
             Case{"1252", "1", "Do you want to quit?", "OK", "Yes", "No"},
             Case{"1252", "6",
                  "M\xC3\xB6"
                  "chten Sie beenden?",
                  "OK", "Ja", "Nein"},
             Case{"1252", "8",
                  "\xC2\xBF"
                  "Desea salir?",
                  "Aceptar", "S\xC3\xAD", "No"},
             Case{"950", "2",
                  "\xE7\xA2\xBA\xE5\xAE\x9A\xE8\xA6\x81\xE9\x9B\xA2\xE9\x96\x8B\xE5\x97\x8E\xEF\xBC"
                  "\x9F",
                  "\xE7\xA2\xBA\xE5\xAE\x9A", "\xE6\x98\xAF", "\xE5\x90\xA6"},
         }) {
        SetUp();
        setenv("NVR_ANSI_CODE_PAGE", c.codePage, 1);
        // Every case stores a language, which the start-up applies.
        nvr::RegistryKey(nvr::Hive::CurrentUser, kLanguageRegistryKey)
            .setString(kLanguageValue, c.stored);
        // A failed first load yields exactly two boxes: the error with its OK button, then the
        // quit question.
        config_->loadCodes = {TransferConnectFailed};
        startUp();
        ASSERT_EQ(shown_.size(), 2u) << c.stored;
        EXPECT_EQ(shown_[0].buttons.ok, c.ok) << c.stored;
        EXPECT_EQ(shown_[1].text, c.question) << c.stored;
        EXPECT_EQ(shown_[1].buttons.yes, c.yes) << c.stored;
        EXPECT_EQ(shown_[1].buttons.no, c.no) << c.stored;
        TearDown();
    }
}

}  // namespace
