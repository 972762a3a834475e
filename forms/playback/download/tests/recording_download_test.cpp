// The download core end to end: file lists from the stand-in recorder, downloads through the
// HTTP transfer control (created by CLSID from a private registry) into the folder layout, and
// every way a file must not be kept.
#include "forms/playback/download/recording_download.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <QCoreApplication>
#include <QWidget>
#include <chrono>
#include <filesystem>
#include <fstream>

#include "forms/playback/download/file_list.h"
#include "forms/playback/download/list_requests.h"
#include "forms/playback/download/local_layout.h"
#include "forms/playback/download/tests/download_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace nvr::download;
using nvr::testing::filesBelow;
using nvr::testing::kFirst;
using nvr::testing::readAll;
using nvr::testing::sha256;

// A record identifier for camera (1-based) at a recorder time, as the panes report it.
std::string identifier(int camera, const char* yymmdd, const char* hms) {
    // The index is zero-based in both places: identifier(3, "261213", "13-01-30") gives
    // "rec:idx:002-cm-261213-13-01-30:cam02.kv3".
    char text[64];
    std::snprintf(text, sizeof text, "rec:idx:%03d-cm-%s-%s:cam%02d.kv3", camera - 1, yymmdd, hms,
                  camera - 1);
    return text;
}

// Names a request must carry as they are: each of the first ones asks for the one before it (a
// file that exists, with the same size) when sent unescaped; then the longest names a folder
// takes, which leave no room for a part file named after them.
std::vector<std::string> awkwardFileNames() {
    // Entry i of this list becomes file i of archive index 7, starting i minutes after kFirst; the
    // two long names are 254 and 255 bytes.
    return {"a",
            "a&b.kv3",
            "c",
            "c#d.kv3",
            "e f.kv3",
            "e+f.kv3",
            "gAh.kv3",
            "g%41h.kv3",
            "x=y;z (1).kv3",
            std::string(250, 'l') + ".kv3",
            std::string(251, 'm') + ".kv3",
            "plain-after-the-long-ones.kv3"};
}

// finished stays empty until onFinished reports, and then holds the flag it passed, which is false
// when a file failed or the run was stopped.
struct RunResult {
    std::vector<FileResult> results;
    std::optional<bool> finished;
};

class RecordingDownloadTest : public nvr::testing::DownloadFixture {
protected:
    static void SetUpTestSuite() {
        startRecorder("form_download", [](standin::PlaybackArchive& archive,
                                          const std::shared_ptr<standin::VideoClip>& clip) {
            // Archive index 2 is what the tests list as camera 3 and read back with fileBytes(2,
            // ...).
            standin::addCameraRecordings(archive, 2, kFirst, 4, 60, 25, clip);
            // Camera 6: a file each side of recorder midnight.
            standin::addCameraRecordings(archive, 5, kFirst + 10 * 3600 - 60, 2, 60, 25, clip);
            // Camera 8: the names of awkwardFileNames(), a minute each from kFirst.
            std::uint32_t start = kFirst;
            for (const auto& name : awkwardFileNames()) {
                standin::RecordingFile file;
                file.name = name;
                file.startSeconds = start;
                file.frameCount = 60 * 25;
                file.clip = clip;
                // Archive index 7 is what the tests list as camera 8.
                archive.addFile(7, file);
                start += 60;
            }
        });
    }
    // page_ is the parent widget each RecordingDownload is created on; it is given a size and
    // shown before every test.
    void SetUp() override {
        DownloadFixture::SetUp();
        page_.setGeometry(0, 0, 200, 50);
        page_.show();
    }

    // The entries of every list request of a pane for a play position, sent as the dialog sends
    // them (the second half after the first has arrived).
    std::vector<FileListEntry> listFor(int camera, const char* yymmdd, const char* hms) {
        // An identifier that does not parse fails the test and yields no entries.
        auto at = parseRecordIdentifier(identifier(camera, yymmdd, hms));
        EXPECT_TRUE(at);
        if (!at) return {};
        httplib::Client client("127.0.0.1", recorder_->port());
        // URLs from the round are already escaped; turning off the client's own encoding sends
        // them unchanged.
        client.set_url_encode(false);
        ListRound round;
        std::vector<FileListEntry> entries;
        // Pane 1 is used: plan returns the first half, and complete returns the next request, or
        // none once the pane's round is over.
        std::optional<ListRequest> request = round.plan(recorder_->baseUrl(), 1, camera, *at);
        while (request) {
            // The client is already bound to host and port, so only the path and query after the
            // base URL are sent.
            auto res = client.Get(request->url.substr(recorder_->baseUrl().size()));
            EXPECT_TRUE(res && res->status == 200);
            if (res && res->status == 200) {
                auto list = parseFileList(res->body);
                EXPECT_TRUE(list.isFileList && list.complete) << res->body;
                entries.insert(entries.end(), list.entries.begin(), list.entries.end());
            }
            // complete is called after a failed reply as well, so the loop always ends.
            request = round.complete(request->pane, request->half);
        }
        EXPECT_TRUE(round.finished());
        return entries;
    }

    // Items for entries of a camera named name; refused names are counted, not kept.
    std::vector<DownloadItem> itemsFor(const std::vector<FileListEntry>& entries, int camera,
                                       const char* name, int* refused = nullptr) {
        std::vector<DownloadItem> items;
        for (const auto& e : entries) {
            // Targets go under folder_ and are named from the recorder's base URL, so the host
            // folder is 127.0.0.1.
            auto target = localTarget(folder_, recorder_->baseUrl(), name, e);
            if (!target) {
                if (refused) ++*refused;
                continue;
            }
            // The camera folder is made here, just as the dialog makes it before a download
            // starts.
            fs::create_directories(target->cameraFolder);
            // items.empty() is true only for the first kept entry, so only that URL carries the
            // three-digit camno, like the dialog's first started file.
            items.push_back({downloadUrl(recorder_->baseUrl(), camera, e, items.empty()),
                             target->file, e.size});
        }
        return items;
    }

    RunResult runDownload(
        std::vector<DownloadItem> items,
        const std::function<void(RecordingDownload&, const FileResult*)>& during = {}) {
        RunResult run;
        // The download's callbacks write into run by reference, and dl is destroyed before run is
        // returned.
        RecordingDownload dl(recorder_->baseUrl() + "/playback.htm", &page_);
        EXPECT_TRUE(dl.ready());
        dl.onFileEnded = [&](const FileResult& r) { run.results.push_back(r); };
        dl.onFinished = [&](bool all) { run.finished = all; };
        EXPECT_TRUE(dl.start(std::move(items)));
        // Bounds a hang only: the stand-in answers at once.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        bool called = false;
        // Events are pumped in slices of at most 50 ms until onFinished fires.
        while (!run.finished && std::chrono::steady_clock::now() < deadline) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            // during runs once, after the first pump, with a null result;
            // StopDeletesThePartialFile uses it to stop a run in progress.
            if (during && !called) {
                called = true;
                during(dl, nullptr);
            }
        }
        EXPECT_TRUE(run.finished) << "the run did not end";
        return run;
    }

    QWidget page_;
};

// Camera 3 at 13:01:30 lists two files, and both belong in the camera folder of 26-12-13.
TEST_F(RecordingDownloadTest, FilesArriveByteForByteInTheirFolders) {
    auto entries = listFor(3, "261213", "13-01-30");
    ASSERT_EQ(entries.size(), 2u);
    auto run = runDownload(itemsFor(entries, 3, "Lobby"));
    ASSERT_EQ(run.finished, std::optional<bool>(true));
    ASSERT_EQ(run.results.size(), 2u);
    for (const auto& r : run.results) EXPECT_EQ(r.outcome, Outcome::Done);
    EXPECT_EQ(filesBelow(folder_),
              (std::vector<std::string>{"127.0.0.1/[Lobby]26-12-13/cam02-261213-140000.m4v",
                                        "127.0.0.1/[Lobby]26-12-13/cam02-261213-140100.m4v"}));
    for (const auto& e : entries) {
        std::string got = readAll(folder_ / "127.0.0.1" / "[Lobby]26-12-13" / e.name);
        EXPECT_EQ(got.size(), e.size);
        // The content is checked by hash against the recorder's own bytes for archive index 2.
        EXPECT_EQ(sha256(got), sha256(files_->fileBytes(2, e.name))) << e.name;
    }
}

TEST_F(RecordingDownloadTest, MidnightListsBothDays) {
    // A play position 30 s after recorder midnight also lists the file that began a minute before
    // midnight.
    auto entries = listFor(6, "261214", "00-00-30");
    std::vector<std::string> names;
    for (const auto& e : entries) names.push_back(e.name);
    EXPECT_EQ(names,
              (std::vector<std::string>{"cam05-261213-235900.m4v", "cam05-261214-000000.m4v"}));
    auto run = runDownload(itemsFor(entries, 6, "Gate"));
    EXPECT_EQ(run.finished, std::optional<bool>(true));
    // Each file goes into the folder of the day it was recorded on at the recorder.
    EXPECT_EQ(filesBelow(folder_),
              (std::vector<std::string>{"127.0.0.1/[Gate]26-12-13/cam05-261213-235900.m4v",
                                        "127.0.0.1/[Gate]26-12-14/cam05-261214-000000.m4v"}));
}

// Each fault hits one request (count 1): a 404 or 401 reply becomes HttpStatus with that status, a
// cut body becomes TransferError, and ShortLength becomes WrongSize after a 200.
TEST_F(RecordingDownloadTest, FailedFilesAreNeverKept) {
    struct Case {
        standin::FilesFault fault;
        Outcome outcome;
        long status;
    } cases[] = {
        {{standin::FilesFault::Kind::Status, 404, 1}, Outcome::HttpStatus, 404},
        {{standin::FilesFault::Kind::Status, 401, 1}, Outcome::HttpStatus, 401},
        {{standin::FilesFault::Kind::CutShort, 0, 1}, Outcome::TransferError, 200},
        {{standin::FilesFault::Kind::ShortLength, 0, 1}, Outcome::WrongSize, 200},
    };
    auto entries = listFor(3, "261213", "13-01-30");
    ASSERT_EQ(entries.size(), 2u);
    for (const auto& c : cases) {
        // The folder is cleared for each case, so filesBelow sees only that case's run.
        fs::remove_all(folder_);
        files_->setFault(c.fault);
        auto run = runDownload(itemsFor(entries, 3, "Lobby"));
        // One failed file makes the run end with false.
        EXPECT_EQ(run.finished, std::optional<bool>(false));
        ASSERT_EQ(run.results.size(), 2u) << "the run goes on after a failed file";
        EXPECT_EQ(run.results[0].outcome, c.outcome) << outcomeText(run.results[0].outcome);
        // No status is checked for a transfer error.
        if (c.outcome != Outcome::TransferError) {
            EXPECT_EQ(run.results[0].status, c.status);
        }
        // The failed file is not kept; the next one (the fault was for one request) arrives.
        EXPECT_EQ(run.results[1].outcome, Outcome::Done) << outcomeText(run.results[1].outcome);
        EXPECT_EQ(filesBelow(folder_),
                  std::vector<std::string>{"127.0.0.1/[Lobby]26-12-13/" + entries[1].name})
            << outcomeText(c.outcome);
        EXPECT_EQ(readAll(folder_ / "127.0.0.1" / "[Lobby]26-12-13" / entries[1].name),
                  files_->fileBytes(2, entries[1].name));
    }
}

TEST_F(RecordingDownloadTest, EveryListedNameIsAskedForAndKeptAsItIs) {
    auto entries = listFor(8, "261213", "14-05-00");
    std::vector<std::string> listed;
    for (const auto& e : entries) listed.push_back(e.name);
    ASSERT_EQ(listed, awkwardFileNames());
    auto items = itemsFor(entries, 8, "Yard");
    // Every awkward name, the 255-byte one included, passes localTarget.
    ASSERT_EQ(items.size(), entries.size()) << "every name is a plain local name";
    auto run = runDownload(items);
    EXPECT_EQ(run.finished, std::optional<bool>(true));
    ASSERT_EQ(run.results.size(), entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::string& name = entries[i].name;
        // Long names are traced by their length instead of their text.
        SCOPED_TRACE(name.size() > 40 ? std::to_string(name.size()) + "-byte name" : name);
        EXPECT_EQ(run.results[i].outcome, Outcome::Done) << outcomeText(run.results[i].outcome);
        // The bytes of the file of that name, not of the one an unescaped request names.
        EXPECT_EQ(sha256(readAll(items[i].target)), sha256(files_->fileBytes(7, name)));
    }
    EXPECT_EQ(filesBelow(folder_).size(), entries.size()) << "no part file left behind";
}

// Three runs share one existing target: without overwrite it is Skipped and left alone; with
// overwrite and a 404 it keeps its old bytes; in the third run the fault is spent, and the
// recorder's file replaces it.
TEST_F(RecordingDownloadTest, ExistingTargetsAreKeptUnlessReplacedByACompleteFile) {
    auto entries = listFor(3, "261213", "13-00-00");
    ASSERT_EQ(entries.size(), 1u);
    auto items = itemsFor(entries, 3, "Lobby");
    std::ofstream(items[0].target) << "old";
    auto run = runDownload(items);
    ASSERT_EQ(run.results.size(), 1u);
    EXPECT_EQ(run.results[0].outcome, Outcome::Skipped);
    EXPECT_EQ(readAll(items[0].target), "old");

    items[0].overwrite = true;
    files_->setFault({standin::FilesFault::Kind::Status, 404, 1});
    run = runDownload(items);
    ASSERT_EQ(run.results.size(), 1u);
    EXPECT_EQ(run.results[0].outcome, Outcome::HttpStatus);
    EXPECT_EQ(readAll(items[0].target), "old");

    run = runDownload(items);
    ASSERT_EQ(run.results.size(), 1u);
    EXPECT_EQ(run.results[0].outcome, Outcome::Done);
    EXPECT_EQ(readAll(items[0].target), files_->fileBytes(2, entries[0].name));
}

TEST_F(RecordingDownloadTest, WithoutAListedSizeTheContentLengthDecides) {
    auto entries = listFor(3, "261213", "13-00-00");
    ASSERT_EQ(entries.size(), 1u);
    auto items = itemsFor(entries, 3, "Lobby");
    // With no listed size, the expected size comes from the reply's Content-Length, which here
    // equals the listed size.
    items[0].listedSize.reset();
    auto run = runDownload(items);
    ASSERT_EQ(run.results.size(), 1u);
    EXPECT_EQ(run.results[0].outcome, Outcome::Done);
    EXPECT_EQ(run.results[0].expected, entries[0].size);
    // Cut short: fewer bytes than the Content-Length announced.
    fs::remove(items[0].target);
    files_->setFault({standin::FilesFault::Kind::CutShort, 0, 1});
    run = runDownload(items);
    ASSERT_EQ(run.results.size(), 1u);
    EXPECT_NE(run.results[0].outcome, Outcome::Done);
    // The cut-short file is not kept, and no part file is left behind.
    EXPECT_EQ(filesBelow(folder_), std::vector<std::string>{});
}

TEST_F(RecordingDownloadTest, HostileNamesAreRefusedAndNothingLeavesTheFolder) {
    // A count of -1 keeps the fault on for every request, so each list carries the hostile names.
    files_->setFault({standin::FilesFault::Kind::HostileNames, 0, -1});
    auto entries = listFor(3, "261213", "13-00-00");
    // The one real file plus every hostile name.
    ASSERT_EQ(entries.size(), 1 + standin::hostileFileNames().size());
    int refused = 0;
    auto items = itemsFor(entries, 3, "Lobby", &refused);
    EXPECT_EQ(refused, static_cast<int>(standin::hostileFileNames().size()));
    ASSERT_EQ(items.size(), 1u);
    // A hostile camera name is refused too.
    int refusedCamera = 0;
    // A camera name of "../up" refuses every entry, the good one included.
    EXPECT_TRUE(itemsFor(entries, 3, "../up", &refusedCamera).empty());
    EXPECT_EQ(refusedCamera, static_cast<int>(entries.size()));
    auto run = runDownload(items);
    EXPECT_EQ(run.finished, std::optional<bool>(true));
    // The folder named after the test is searched, so any file written there outside the expected
    // path would show up.
    EXPECT_EQ(filesBelow(fs::path(scratch_) / "HostileNamesAreRefusedAndNothingLeavesTheFolder"),
              std::vector<std::string>{"127.0.0.1/[Lobby]26-12-13/cam02-261213-140000.m4v"});
    // An escape.kv3 beside that folder would mean a name got out of it.
    EXPECT_FALSE(fs::exists(fs::path(scratch_) / "escape.kv3"));
}

TEST_F(RecordingDownloadTest, StopDeletesThePartialFile) {
    auto entries = listFor(3, "261213", "13-01-30");
    auto items = itemsFor(entries, 3, "Lobby");
    // The recorder holds file requests for 60 s, so the download is still running when during
    // stops it.
    standin::Fault stall;
    stall.kind = standin::Fault::Kind::Stall;
    stall.pathPrefix = "/lib/php/fun_getfile.php";
    stall.stallMs = 60000;
    recorder_->setFault(stall);
    auto run = runDownload(items, [](RecordingDownload& dl, const FileResult*) {
        EXPECT_TRUE(dl.running());
        dl.stop();
    });
    // The faults are cleared before any ASSERT can return, so a failure here does not leave the
    // stall in place for the next test.
    recorder_->clearFaults();
    // A stopped run ends false, reports its file as Stopped and leaves no file behind.
    EXPECT_EQ(run.finished, std::optional<bool>(false));
    ASSERT_EQ(run.results.size(), 1u);
    EXPECT_EQ(run.results[0].outcome, Outcome::Stopped);
    EXPECT_EQ(filesBelow(folder_), std::vector<std::string>{});
}

}  // namespace
