// The download dialog offscreen against the stand-in recorder's file list and download (and
// against nginx serving a file list and files): the lists per camera with the played file ticked,
// the midnight lists, downloads byte for byte into the folder layout, every way a file must not be
// kept, hostile names, leaving during a download, and the questions it asks.
#include "forms/playback/download_dialog.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <QApplication>
#include <QProgressBar>
#include <QTabBar>
#include <QThread>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>

#include "forms/playback/download/tests/download_fixture.h"
#include "platform/forms/dialogs.h"
#include "platform/forms/message_dlg.h"
#include "platform/inet/tests/nginx_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace reeldesk;
using nvr::forms::MessageDlgCall;
using nvr::testing::filesBelow;
using nvr::testing::kFirst;
using nvr::testing::readAll;
using nvr::testing::sha256;

// The play position a pane of camera (1-based) reports at a recorder time.
nvr::download::PlayPosition positionOf(int camera, const char* yymmdd, const char* hms) {
    // Builds the recorder's record identifier with the zero-based camera in three digits and
    // parses it. A parse failure is flagged and a default position is returned so the test can go
    // on.
    char text[64];
    std::snprintf(text, sizeof text, "rec-cam-%03d-dy-%s-%s", camera - 1, yymmdd, hms);
    auto at = nvr::download::parseRecordIdentifier(text);
    EXPECT_TRUE(at) << text;
    return at.value_or(nvr::download::PlayPosition{});
}

// Polls `done` while running queued Qt events in 20 ms slices with a 2 ms sleep between them. It
// returns false once the deadline (60 s by default) has passed.
bool waitFor(const std::function<bool()>& done, int ms = 60000) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

// Column 1 of a list row holds the file name.
std::vector<std::string> rowNames(QTreeWidget* list) {
    std::vector<std::string> out;
    for (int r = 0; r < list->topLevelItemCount(); ++r)
        out.push_back(list->topLevelItem(r)->text(1).toStdString());
    return out;
}

// Column 0 holds the row's check box.
std::vector<std::string> tickedNames(QTreeWidget* list) {
    std::vector<std::string> out;
    for (int r = 0; r < list->topLevelItemCount(); ++r)
        if (list->topLevelItem(r)->checkState(0) == Qt::Checked)
            out.push_back(list->topLevelItem(r)->text(1).toStdString());
    return out;
}

// Ticks every row with that name and never clears one.
void tick(QTreeWidget* list, const std::string& name) {
    for (int r = 0; r < list->topLevelItemCount(); ++r)
        if (list->topLevelItem(r)->text(1).toStdString() == name)
            list->topLevelItem(r)->setCheckState(0, Qt::Checked);
}

// The form kit's message and folder dialogs answered by the test: every message is recorded and
// answered by `answer` (OK when none), the folder dialog by `folder`.
class Answers {
public:
    Answers() {
        // The hooks are process-wide, so only one Answers may be alive at a time. Each message is
        // recorded before it is answered.
        nvr::forms::setMessageDlgHook([this](const MessageDlgCall& call) {
            messages.push_back(call.text);
            return answer ? answer(call) : int(nvr::forms::mrOk);
        });
        nvr::forms::setDialogHook([this](const nvr::forms::DialogRequest& request) {
            ++folderAsked;
            nvr::forms::DialogAnswer a;
            // Succeeds only for a folder request while `folder` is set; clearing `folder` acts as
            // a cancelled choice.
            a.ok = !folder.empty() && request.kind == nvr::forms::DialogKind::folder;
            a.text = folder;
            return a;
        });
    }
    ~Answers() {
        // Removes the hooks so no later dialog calls into a destroyed object.
        nvr::forms::setMessageDlgHook({});
        nvr::forms::setDialogHook({});
    }
    // Counts exact matches, trailing spaces included.
    int count(const std::string& text) const {
        return static_cast<int>(std::count(messages.begin(), messages.end(), text));
    }
    std::vector<std::string> messages;
    std::function<int(const MessageDlgCall&)> answer;
    std::string folder;
    int folderAsked = 0;
};

class DownloadDialogTest : public nvr::testing::DownloadFixture {
protected:
    static void SetUpTestSuite() {
        // The recorder and its archive are shared by the whole suite. Camera indexes are
        // zero-based: 2 is camera 3 with four one-minute files, 3 is camera 4, and 5 is camera 6.
        startRecorder("download_dialog", [](standin::PlaybackArchive& archive,
                                            const std::shared_ptr<standin::VideoClip>& clip) {
            standin::addCameraRecordings(archive, 2, kFirst, 4, 60, 25, clip);
            standin::addCameraRecordings(archive, 3, kFirst, 2, 60, 25, clip);
            // Camera 6: a file each side of recorder midnight.
            standin::addCameraRecordings(archive, 5, kFirst + 10 * 3600 - 60, 2, 60, 25, clip);
        });
    }
    void SetUp() override {
        DownloadFixture::SetUp();
        // Every folder question in a test is answered with the test's own folder.
        answers_.folder = folder_.string();
    }

    // One pane of camera 3 ("Lobby") playing `current` at 14:01:30 on 2026-12-13.
    DownloadSetup lobby(const std::string& current = "cam02-261213-140100.m4v") {
        DownloadSetup s;
        s.paneCount = 1;
        s.cameras.fill(kNoCamera);
        s.cameras[0] = 3;
        // cameras holds 1-based camera numbers per pane; cameraNames is indexed by camera - 1, and
        // currentFiles by pane.
        s.cameraNames[2] = "Lobby";
        s.currentFiles[0] = current;
        // Playing 14:01:30 puts the second file in the hour under play, which is the one the list
        // ticks.
        s.at = positionOf(3, "261213", "14-01-30");
        s.baseUrl = recorder_->baseUrl();
        return s;
    }

    // Opens the dialog and waits for its lists.
    std::unique_ptr<TFORM_Download> open(DownloadSetup setup) {
        auto dialog = std::make_unique<TFORM_Download>(nullptr, std::move(setup));
        dialog->show();
        // Save becomes enabled only once the lists have arrived, so that is the sign to wait for.
        EXPECT_TRUE(waitFor([&] { return dialog->IMAGEBTN_Save->isEnabled(); }))
            << "the lists did not arrive";
        return dialog;
    }

    // Save, then wait until the dialog closed or asked its last question.
    void save(TFORM_Download& dialog, const std::function<bool()>& until) {
        dialog.IMAGEBTN_Save->click();
        EXPECT_TRUE(waitFor(until)) << "the download did not end";
    }

    Answers answers_;
};

TEST_F(DownloadDialogTest, ListsTickThePlayedFileAndTheTickedFilesArriveByteForByte) {
    auto dialog = open(lobby());
    EXPECT_EQ(dialog->size(), QSize(544, 489));
    EXPECT_TRUE(dialog->PageControl1->isTabVisible(0));
    EXPECT_EQ(dialog->PageControl1->tabText(0), "Lobby");
    for (int t = 1; t < 16; ++t) EXPECT_FALSE(dialog->PageControl1->isTabVisible(t)) << t;
    EXPECT_TRUE(dialog->LABEL_waiting->isHidden());
    EXPECT_TRUE(dialog->PageControl1->isEnabled());
    QTreeWidget* list = dialog->LISTVIEW_channel[0];
    // 12:01:30 to 15:01:30 (hour - 1 to hour + 1), sorted by date and name.
    EXPECT_EQ(rowNames(list),
              (std::vector<std::string>{"cam02-261213-140000.m4v", "cam02-261213-140100.m4v",
                                        "cam02-261213-140200.m4v", "cam02-261213-140300.m4v"}));
    EXPECT_EQ(tickedNames(list), std::vector<std::string>{"cam02-261213-140100.m4v"});
    ASSERT_NE(list->currentItem(), nullptr);
    EXPECT_EQ(list->currentItem()->text(1), "cam02-261213-140100.m4v");
    EXPECT_EQ(list->topLevelItem(0)->text(2), "[2026-12-13]");

    tick(list, "cam02-261213-140300.m4v");
    // Marks where the request log stands, so only this test's downloads are counted below.
    const std::size_t logBefore = recorder_->requestLog().size();
    save(*dialog, [&] { return dialog->isHidden(); });
    EXPECT_EQ(answers_.messages, std::vector<std::string>{"Download Completed "});
    EXPECT_EQ(dialog->ModalResult(), nvr::forms::mrOk);
    // Files land under host, then "[camera name]yy-mm-dd", then the file name.
    EXPECT_EQ(filesBelow(folder_),
              (std::vector<std::string>{"127.0.0.1/[Lobby]26-12-13/cam02-261213-140100.m4v",
                                        "127.0.0.1/[Lobby]26-12-13/cam02-261213-140300.m4v"}));
    for (const char* name : {"cam02-261213-140100.m4v", "cam02-261213-140300.m4v"}) {
        std::string got = readAll(folder_ / "127.0.0.1" / "[Lobby]26-12-13" / name);
        ASSERT_FALSE(got.empty()) << name;
        EXPECT_EQ(sha256(got), sha256(files_->fileBytes(2, name))) << name;
    }
    // The first file of the run names the camera with three digits, the next without.
    std::vector<std::string> downloads;
    auto log = recorder_->requestLog();
    for (std::size_t i = logBefore; i < log.size(); ++i)
        if (log[i].find("fun_getfile") != std::string::npos) downloads.push_back(log[i]);
    ASSERT_EQ(downloads.size(), 2u);
    EXPECT_NE(downloads[0].find("camno=002&year=26&mon=12&day=13"), std::string::npos)
        << downloads[0];
    EXPECT_NE(downloads[1].find("camno=2&year=26&mon=12&day=13"), std::string::npos)
        << downloads[1];
    // The progress bar counts files, and the label shows done/total.
    EXPECT_EQ(dialog->ProgressBar2->value(), 2);
    EXPECT_EQ(dialog->Label2->Caption(), "(2/2)");
}

TEST_F(DownloadDialogTest, AListCutShortAfterItsStatusListsNothing) {
    // The recorder answers 200, announces the whole list and closes after half of it.
    standin::Fault drop;
    drop.kind = standin::Fault::Kind::DropMidBody;
    drop.pathPrefix = "/rmapi/qrw/listfile";
    recorder_->setFault(drop);
    auto dialog = open(lobby());
    // Cleared only after the lists arrived, so the later tests get whole lists.
    recorder_->clearFaults();
    EXPECT_TRUE(dialog->LABEL_waiting->isHidden());
    EXPECT_TRUE(dialog->IMAGEBTN_Save->isEnabled());
    EXPECT_EQ(rowNames(dialog->LISTVIEW_channel[0]), std::vector<std::string>{});
}

TEST_F(DownloadDialogTest, MidnightListsBothDaysBeforeSaveIsOffered) {
    DownloadSetup s;
    s.paneCount = 4;
    s.cameras = {6, 3, kNoCamera, kNoCamera};
    for (int p = 4; p < 16; ++p) s.cameras[p] = kNoCamera;
    s.cameraNames[5] = "Gate";
    s.cameraNames[2] = "Lobby";
    s.currentFiles[0] = "cam05-261214-000000.m4v";
    s.at = positionOf(6, "261214", "00-00-30");
    s.baseUrl = recorder_->baseUrl();
    const std::size_t logBefore = recorder_->requestLog().size();
    // Built directly rather than through open() so the test can watch the moment Save comes on.
    auto dialog = std::make_unique<TFORM_Download>(nullptr, s);
    // Save comes on only when every list, both halves of the midnight pane included, arrived.
    std::size_t rowsWhenOffered = 0;
    dialog->show();
    ASSERT_TRUE(waitFor([&] {
        // Records the row count + 1 at the first moment Save is enabled, so 0 still means "not
        // yet". The expected 3 is two rows plus one.
        if (dialog->IMAGEBTN_Save->isEnabled() && rowsWhenOffered == 0)
            rowsWhenOffered = dialog->LISTVIEW_channel[0]->topLevelItemCount() + 1;
        return rowsWhenOffered != 0;
    }));
    EXPECT_EQ(rowsWhenOffered, 3u) << "Save was offered before the second half arrived";
    EXPECT_EQ(rowNames(dialog->LISTVIEW_channel[0]),
              (std::vector<std::string>{"cam05-261213-235900.m4v", "cam05-261214-000000.m4v"}));
    EXPECT_EQ(tickedNames(dialog->LISTVIEW_channel[0]),
              std::vector<std::string>{"cam05-261214-000000.m4v"});
    std::vector<std::string> lists;
    auto log = recorder_->requestLog();
    for (std::size_t i = logBefore; i < log.size(); ++i)
        if (log[i].find("listfile") != std::string::npos) lists.push_back(log[i]);
    auto sent = [&](const std::string& part) {
        return std::count_if(lists.begin(), lists.end(), [&](const std::string& l) {
            return l.find(part) != std::string::npos;
        });
    };
    // Playing 00:00:30 asks for 23:00:30 to 23:59:59 of the day before and 00:00:00 to 01:00:30 of
    // the day itself. Each of the two shown cameras asks both days, which makes four list
    // requests.
    EXPECT_EQ(sent("cam=005+ymd=261213+from=23-00-30+to=23-59-59"), 1);
    EXPECT_EQ(sent("cam=005+ymd=261214+from=00-00-00+to=01-00-30"), 1);
    EXPECT_EQ(sent("cam=002+ymd=261213+from=23-00-30+to=23-59-59"), 1);
    EXPECT_EQ(lists.size(), 4u);
    // Each file goes into the folder of the date its entry shows.
    std::vector<std::string> want;
    for (int r = 0; r < 2; ++r) {
        QTreeWidgetItem* row = dialog->LISTVIEW_channel[0]->topLevelItem(r);
        // Column 2 reads like "[2026-12-13]", so mid(3, 8) gives "26-12-13", the date part of the
        // folder name.
        want.push_back("127.0.0.1/[Gate]" + row->text(2).mid(3, 8).toStdString() + "/" +
                       row->text(1).toStdString());
    }
    dialog->BUTTON_SelAll->click();
    save(*dialog, [&] { return dialog->isHidden(); });
    // Sorted to match the order filesBelow returns.
    std::sort(want.begin(), want.end());
    EXPECT_EQ(filesBelow(folder_), want);
}

TEST_F(DownloadDialogTest, FailedDownloadsAreNeverKeptAndReported) {
    // Each case fails the download through a different fault. The dialog reports "Network Error ",
    // stays open, names the reason in Label3, starts no further file and leaves nothing in the
    // folder.
    struct Case {
        standin::FilesFault fault;
        const char* shown;
    } cases[] = {
        {{standin::FilesFault::Kind::Status, 404, 1}, "refused by the recorder (404)"},
        {{standin::FilesFault::Kind::Status, 401, 1}, "refused by the recorder (401)"},
        {{standin::FilesFault::Kind::CutShort, 0, 1}, "network error"},
        {{standin::FilesFault::Kind::ShortLength, 0, 1}, "incomplete (size differs)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        // A fresh folder per case, so no file kept from an earlier case hides a leak.
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        answers_.messages.clear();
        auto dialog = open(lobby());
        dialog->BUTTON_SelAll->click();
        // Set after the lists arrived, so only the downloads meet the fault.
        files_->setFault(c.fault);
        save(*dialog, [&] { return answers_.count("Network Error ") > 0; });
        EXPECT_EQ(answers_.messages, std::vector<std::string>{"Network Error "});
        EXPECT_TRUE(dialog->isVisible()) << "a failed transfer leaves the dialog open";
        EXPECT_NE(dialog->Label3->Caption().find(c.shown), std::string::npos)
            << dialog->Label3->Caption();
        EXPECT_EQ(dialog->filesStarted(), 1) << "no further files";
        EXPECT_EQ(filesBelow(folder_), std::vector<std::string>{});
        // Exit closes the dialog before the next case opens another.
        dialog->ImageBtn1->click();
        EXPECT_TRUE(dialog->isHidden());
    }
}

TEST_F(DownloadDialogTest, HostileNamesAreRefusedReportedAndNothingLeavesTheFolder) {
    // Notes whether the file existed beforehand, so a leftover from another run does not fail the
    // check below.
    const bool absoluteBefore = fs::exists("/tmp/absolute.kv3");
    files_->setFault({standin::FilesFault::Kind::HostileNames, 0, -1});
    auto dialog = open(lobby());
    const int hostile = static_cast<int>(standin::hostileFileNames().size());
    // The hostile names are listed next to the four real files. Each is refused with its own
    // message, the real ones still download, and the completion message comes once.
    ASSERT_EQ(dialog->LISTVIEW_channel[0]->topLevelItemCount(), 4 + hostile);
    dialog->BUTTON_SelAll->click();
    save(*dialog, [&] { return dialog->isHidden(); });
    int refusals = 0;
    for (const auto& m : answers_.messages)
        refusals += m.find("would leave the chosen folder") != std::string::npos ? 1 : 0;
    EXPECT_EQ(refusals, hostile);
    EXPECT_EQ(answers_.count("Download Completed "), 1);
    EXPECT_EQ(filesBelow(folder_).size(), 4u);
    for (const auto& f : filesBelow(folder_))
        EXPECT_EQ(f.rfind("127.0.0.1/[Lobby]26-12-13/cam02-", 0), 0u) << f;
    // The names' ways out of the folder end inside it or at an absolute path: neither was written.
    EXPECT_FALSE(fs::exists("/tmp/absolute.kv3") && !absoluteBefore);
    EXPECT_FALSE(fs::exists(fs::path(scratch_) / "escape.kv3"));
    EXPECT_FALSE(fs::exists(fs::path(scratch_) / "up.kv3"));

    // A camera name that would leave the folder refuses every file of it.
    files_->clearFault();
    answers_.messages.clear();
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    auto setup = lobby();
    // The camera name becomes a folder component, so every file of that camera is refused before
    // anything is fetched.
    setup.cameraNames[2] = "../up";
    dialog = open(setup);
    dialog->BUTTON_SelAll->click();
    dialog->IMAGEBTN_Save->click();
    // The refusals are counted right after the click with no wait, so they are raised while Save's
    // click is handled.
    ASSERT_EQ(answers_.messages.size(), 4u);
    for (const auto& m : answers_.messages)
        EXPECT_NE(m.find("would leave the chosen folder"), std::string::npos) << m;
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(dialog->PageControl1->isVisible()) << "the view is restored";
    EXPECT_EQ(filesBelow(folder_), std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(fs::path(scratch_) / "up"));
}

TEST_F(DownloadDialogTest, LeavingDuringADownloadDeletesThePartialFile) {
    standin::Fault stall;
    // Holds the file download for a minute, so the dialog is still downloading when Exit is
    // pressed.
    stall.kind = standin::Fault::Kind::Stall;
    stall.pathPrefix = "/lib/php/fun_getfile.php";
    stall.stallMs = 60000;
    recorder_->setFault(stall);
    auto dialog = open(lobby());
    dialog->IMAGEBTN_Save->click();
    ASSERT_TRUE(waitFor([&] { return dialog->downloading(); }));
    // A predicate that never holds, used only to pump events for 300 ms so the transfer gets under
    // way.
    waitFor([] { return false; }, 300);
    // Exit during a transfer stops it and closes the dialog. The partial file is removed and no
    // message is shown.
    dialog->ImageBtn1->click();
    EXPECT_TRUE(dialog->isHidden());
    EXPECT_FALSE(dialog->downloading());
    recorder_->clearFaults();
    EXPECT_EQ(filesBelow(folder_), std::vector<std::string>{});
    EXPECT_EQ(answers_.messages, std::vector<std::string>{}) << "leaving is no failure";
}

TEST_F(DownloadDialogTest, NothingTickedAsksForAFileAndKeepsTheLists) {
    auto dialog = open(lobby());
    dialog->BUTTON_SelNone->click();
    EXPECT_EQ(tickedNames(dialog->LISTVIEW_channel[0]), std::vector<std::string>{});
    // With nothing ticked, Save asks for a file and never opens the folder dialog.
    dialog->IMAGEBTN_Save->click();
    EXPECT_EQ(answers_.messages, std::vector<std::string>{"Please Select File to Download"});
    EXPECT_EQ(answers_.folderAsked, 0);
    EXPECT_TRUE(dialog->PageControl1->isVisible());
    EXPECT_EQ(dialog->LISTVIEW_channel[0]->topLevelItemCount(), 4);
    // A click on the first column ticks the whole list; other columns do nothing.
    dialog->LISTVIEW_channel1ColumnClick(1, 2);
    EXPECT_EQ(tickedNames(dialog->LISTVIEW_channel[0]).size(), 0u);
    dialog->LISTVIEW_channel1ColumnClick(1, 0);
    EXPECT_EQ(tickedNames(dialog->LISTVIEW_channel[0]).size(), 4u);
    // Cancelling the folder choice starts nothing.
    answers_.folder.clear();
    dialog->IMAGEBTN_Save->click();
    EXPECT_EQ(answers_.folderAsked, 1);
    EXPECT_TRUE(dialog->PageControl1->isVisible());
    EXPECT_EQ(dialog->filesStarted(), 0);
}

// Existing folders and files: the duplicate-folder question, then the overwrite question with its
// remembered answers.
TEST_F(DownloadDialogTest, ExistingFoldersAndFilesAreAskedAbout) {
    // Two of the four files exist beforehand holding "old"; the other two are new to the folder.
    const fs::path camera = folder_ / "127.0.0.1" / "[Lobby]26-12-13";
    fs::create_directories(camera);
    for (const char* name : {"cam02-261213-140000.m4v", "cam02-261213-140100.m4v"})
        std::ofstream(camera / name) << "old";
    // Declining the folder question stops before any file. No To All is asked once, and No is
    // asked once per existing file, both keeping "old". Yes To All is asked once and replaces both
    // files. The cases run in this order because the replaced files are not restored afterwards.
    struct Case {
        int folderAnswer;
        int fileAnswer;
        int fileQuestions;
        const char* kept;  // what the two old files hold afterwards ("old" or "new")
    } cases[] = {
        {nvr::forms::mrNo, nvr::forms::mrYes, 0, "old"},
        {nvr::forms::mrYes, nvr::forms::mrNoToAll, 1, "old"},
        {nvr::forms::mrYes, nvr::forms::mrNo, 2, "old"},
        {nvr::forms::mrYes, nvr::forms::mrYesToAll, 1, "new"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.folderAnswer) + "/" + std::to_string(c.fileAnswer));
        answers_.messages.clear();
        int fileQuestions = 0;
        answers_.answer = [&](const MessageDlgCall& call) {
            if (call.text.find("duplicate sub-direcoty") != std::string::npos)
                return c.folderAnswer;
            if (call.text.find("has existed!") != std::string::npos) {
                ++fileQuestions;
                return c.fileAnswer;
            }
            return int(nvr::forms::mrOk);
        };
        auto dialog = open(lobby());
        // Ticks all four rows.
        dialog->LISTVIEW_channel1ColumnClick(1, 0);
        dialog->IMAGEBTN_Save->click();
        if (c.folderAnswer == nvr::forms::mrNo) {
            EXPECT_TRUE(dialog->PageControl1->isVisible());
            EXPECT_TRUE(dialog->IMAGEBTN_Save->isEnabled());
            EXPECT_EQ(dialog->filesStarted(), 0);
        } else {
            EXPECT_TRUE(waitFor([&] { return dialog->isHidden(); }));
            EXPECT_EQ(answers_.count("Download Completed "), 1);
        }
        EXPECT_EQ(fileQuestions, c.fileQuestions);
        for (const char* name : {"cam02-261213-140000.m4v", "cam02-261213-140100.m4v"}) {
            const std::string got = readAll(camera / name);
            const std::string want =
                std::string(c.kept) == "old" ? "old" : files_->fileBytes(2, name);
            EXPECT_EQ(got, want) << name;
        }
        if (c.folderAnswer == nvr::forms::mrYes) {
            EXPECT_EQ(readAll(camera / "cam02-261213-140300.m4v"),
                      files_->fileBytes(2, "cam02-261213-140300.m4v"));
        }
        // Removes the two files this case downloaded new, so the next case again meets only the
        // two existing ones.
        for (const char* name : {"cam02-261213-140200.m4v", "cam02-261213-140300.m4v"})
            fs::remove(camera / name);
    }
}

// nginx serving a file list and the files: the same downloads against a server that is not the
// stand-in; a missing file (404) or a listed size the file does not have is never kept.
TEST_F(DownloadDialogTest, DownloadsFromNginx) {
    // Skipped when nginx is not installed. /usr/sbin is added to PATH so the fixture can start it
    // when it lives there.
    if (system("command -v nginx >/dev/null 2>&1") != 0 && !fs::exists("/usr/sbin/nginx"))
        GTEST_SKIP() << "nginx is not installed";
    if (!getenv("PATH") || std::string(getenv("PATH")).find("/usr/sbin") == std::string::npos)
        setenv("PATH", (std::string(getenv("PATH") ? getenv("PATH") : "") + ":/usr/sbin").c_str(),
               1);
    nvr::testing::NginxServer nginx(
        scratch_ + "/nginx",
        "    location = /rmapi/qrw/listfile { default_type text/plain;"
        " try_files /filelist.txt =404; }\n"
        "    location = /lib/php/fun_getfile.php { try_files /files/$arg_filename =404; }\n");
    struct File {
        std::string name;
        std::size_t size;
        std::size_t listed;
        bool present;
    };
    // Each entry holds the name, the bytes written, the size listed and whether the file exists.
    // The third is never written, so it gets a 404; the fourth has 7000 bytes but is listed as
    // 7001.
    const std::vector<File> served = {{"a-140000.kv3", 300000, 300000, true},
                                      {"a-140100.kv3", 1, 1, true},
                                      {"a-140200.kv3", 5000, 5000, false},
                                      {"a-140300.kv3", 7000, 7001, true}};
    std::string list = "FILELIST#2\n";
    std::map<std::string, std::string> bytes;
    for (std::size_t i = 0; i < served.size(); ++i) {
        const File& f = served[i];
        if (f.present)
            bytes[f.name] =
                nvr::testing::writeRandomFile(nginx.root() + "/files/" + f.name, f.size, 7 + i);
        // Each list line holds the name, the listed size, a start of kFirst + 60 × i, and 60.
        list += f.name + ":" + std::to_string(f.listed) + ":" + std::to_string(kFirst + 60 * i) +
                ":60\n";
    }
    nvr::testing::writeFile(nginx.root() + "/filelist.txt", list);
    ASSERT_TRUE(nginx.start());
    const std::string base = "http://127.0.0.1:" + std::to_string(nginx.port());

    struct Case {
        std::vector<std::string> ticked;
        bool completes;
        std::vector<std::string> kept;
    } cases[] = {
        {{"a-140000.kv3", "a-140100.kv3"}, true, {"a-140000.kv3", "a-140100.kv3"}},
        {{"a-140200.kv3"}, false, {}},  // 404
        {{"a-140300.kv3"}, false, {}},  // one byte fewer than listed
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ticked.front());
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        answers_.messages.clear();
        auto setup = lobby("a-140000.kv3");
        setup.baseUrl = base;
        auto dialog = open(setup);
        ASSERT_EQ(rowNames(dialog->LISTVIEW_channel[0]).size(), served.size());
        // Clears the initially ticked played file, so only the case's files are downloaded.
        dialog->BUTTON_SelNone->click();
        for (const auto& name : c.ticked) tick(dialog->LISTVIEW_channel[0], name);
        // Waits for the first message, since a failed run leaves the dialog open rather than
        // closing it.
        save(*dialog, [&] { return !answers_.messages.empty(); });
        EXPECT_EQ(answers_.messages,
                  std::vector<std::string>{c.completes ? "Download Completed " : "Network Error "});
        std::vector<std::string> want;
        for (const auto& name : c.kept) want.push_back("127.0.0.1/[Lobby]26-12-13/" + name);
        EXPECT_EQ(filesBelow(folder_), want);
        for (const auto& name : c.kept)
            EXPECT_EQ(sha256(readAll(folder_ / "127.0.0.1" / "[Lobby]26-12-13" / name)),
                      sha256(bytes[name]))
                << name;
        dialog->ImageBtn1->click();
    }
}

}  // namespace
