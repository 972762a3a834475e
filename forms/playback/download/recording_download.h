// Downloads a list of recording files one after another through an HTTP transfer control
// (webfetch2, created by its CLSID through the registry), with progress.
//
// A file counts as done only when the reply's status was 200, the transfer ended normally and the
// bytes written equal the listed size (or, when no size was listed, the reply's Content-Length).
// Each file is received into a part file of its own next to the target (PartFile: a short name
// made with O_EXCL, so any name a list may carry fits and the part file is always one this run
// created) and, when it is done, flushed to the disk and renamed over the target (the folder
// flushed after); otherwise the part file is deleted and the failure reported, and the run goes
// on with the next file: one failed file does not cost the others. A target that exists is kept
// and the file skipped unless the item says to overwrite it. Stop ends the running transfer,
// deletes its part file and ends the run.
//
// Threads: everything on the GUI thread that owns the control's window (the control raises its
// events there); callbacks are called there with no lock held. The object must outlive the run
// or be destroyed, which stops it.
#pragma once

#include <QObject>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "controls/transfer/http_itf.h"
#include "forms/playback/download/part_file.h"
#include "platform/com/connection_point.h"
#include "platform/com/host.h"

class QWidget;

namespace nvr::download {

struct DownloadItem {
    std::string url;
    std::filesystem::path target;
    std::optional<std::uint64_t> listedSize;
    bool overwrite = false;  // replace a target that exists (else the file is skipped)
};

enum class Outcome {
    Done,
    Skipped,        // the target exists and was not to be overwritten
    HttpStatus,     // a status other than 200
    WrongSize,      // the bytes written differ from the listed size or Content-Length
    TransferError,  // the transfer ended abnormally (exit code not 0)
    CannotStart,    // no part file could be named or the control did not start
    Stopped,
};

const char* outcomeText(Outcome outcome);

struct FileResult {
    std::size_t index = 0;
    Outcome outcome = Outcome::Done;
    long status = 0;
    std::uint64_t bytes = 0;     // bytes received
    std::uint64_t expected = 0;  // the size they were checked against
};

class RecordingDownload {
public:
    std::function<void(std::size_t index, double fraction)> onProgress;  // fraction 0..1
    std::function<void(const FileResult&)> onFileEnded;
    std::function<void(bool allDone)> onFinished;  // allDone: no file failed (skipped ones count)

    // Creates the control by CLSID with a site for pageUrl and places its window in page.
    RecordingDownload(const std::string& pageUrl, QWidget* page);
    ~RecordingDownload();
    RecordingDownload(const RecordingDownload&) = delete;
    RecordingDownload& operator=(const RecordingDownload&) = delete;

    // False when the control could not be created (not registered, say).
    bool ready() const { return http_.get() != nullptr; }
    bool running() const { return running_; }
    // Starts a run (false when not ready or already running); the first file starts at once.
    bool start(std::vector<DownloadItem> items);
    // Ends the run: a running transfer is stopped and its part file deleted.
    void stop();

private:
    void startNext();
    void transferEnded(int exitCode);
    void endRun(bool allDone);
    void report(Outcome outcome, long status = 0, std::uint64_t bytes = 0,
                std::uint64_t expected = 0);
    // Reports a file that failed; the run goes on.
    void fail(Outcome outcome, long status = 0, std::uint64_t bytes = 0,
              std::uint64_t expected = 0);
    void removePart();

    HostedControl control_;
    ComPtr<Ihttp> http_;
    ComPtr<EventSink> sink_;
    QObject context_;  // owns the queued starts of the next file

    std::vector<DownloadItem> items_;
    std::size_t next_ = 0;
    std::size_t current_ = 0;
    std::optional<PartFile> part_;
    std::optional<std::uint64_t> contentLength_;  // of the running transfer's 200 reply
    bool failed_ = false;                         // a file of this run failed
    bool running_ = false;
    bool transferring_ = false;
    bool stopping_ = false;
};

}  // namespace nvr::download
