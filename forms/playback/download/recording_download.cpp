/*
 * Drives a hosted HTTP transfer control through a list of downloads, one at a time, turning its
 * events into per-file outcomes. start resets the run and calls startNext, which skips or prepares
 * items until one transfer is launched. The control's disconnect event calls transferEnded, which
 * judges the file, commits or discards its PartFile, reports it and queues startNext through a
 * zero-delay timer. transferring_ guards every event handler so late or repeated events do
 * nothing, stopping_ turns an ending transfer into Stopped, and endRun calls onFinished at most
 * once per run because it clears running_ first.
 */
#include "forms/playback/download/recording_download.h"

#include <sys/stat.h>

#include <QTimer>
#include <QWidget>
#include <cctype>
#include <charconv>
#include <string_view>

#include "platform/com/bstr.h"
#include "platform/com/guid.h"

namespace nvr::download {

namespace {

// lstat counts a symbolic link at the target as existing, even one that points nowhere.
bool pathExists(const std::filesystem::path& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

// The Content-Length of raw response headers ("Name: value" lines); nothing when absent, not a
// plain decimal number, or given twice with different values.
std::optional<std::uint64_t> contentLengthOf(std::string_view headers) {
    // Two "Content-Length: 1024" lines give 1024; 1024 and 2048 give nothing, as does "12abc" or a
    // header with a space before the colon.
    std::optional<std::uint64_t> found;
    while (!headers.empty()) {
        auto eol = headers.find('\n');
        std::string_view line = headers.substr(0, eol);
        // A last line without a newline is still examined.
        headers = eol == std::string_view::npos ? std::string_view{} : headers.substr(eol + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        constexpr std::string_view kName = "content-length:";
        if (line.size() < kName.size()) continue;
        bool match = true;
        for (std::size_t i = 0; i < kName.size(); ++i)
            match = match && std::tolower(static_cast<unsigned char>(line[i])) == kName[i];
        if (!match) continue;
        std::string_view value = line.substr(kName.size());
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
            value.remove_prefix(1);
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
            value.remove_suffix(1);
        std::uint64_t length = 0;
        // from_chars takes no sign or spaces and reports a value past 64 bits as an error, and the
        // end check rejects trailing text.
        auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), length);
        if (value.empty() || error != std::errc() || end != value.data() + value.size() ||
            (found && *found != length))
            return std::nullopt;
        found = length;
    }
    return found;
}

}  // namespace

const char* outcomeText(Outcome outcome) {
    switch (outcome) {
        case Outcome::Done:
            return "done";
        case Outcome::Skipped:
            return "skipped (exists)";
        case Outcome::HttpStatus:
            return "refused by the recorder";
        case Outcome::WrongSize:
            return "incomplete (size differs)";
        case Outcome::TransferError:
            return "network error";
        case Outcome::CannotStart:
            return "cannot start";
        case Outcome::Stopped:
            return "stopped";
    }
    // Reached only for a value outside the enumerators.
    return "";
}

RecordingDownload::RecordingDownload(const std::string& pageUrl, QWidget* page) {
    ComPtr<ClientSite> site;
    ClientSite::create(site, pageUrl, ComPtr<IWebBrowser2>());
    // Each early return leaves http_ empty, so ready() stays false and start refuses.
    if (control_.create(guidToString(CLSID_http), site.get()) != S_OK) return;
    auto http = control_.as<Ihttp>();
    if (!http) return;
    EventSink::create(sink_, DIID__IhttpEvents);
    sink_->on(DISPID_OnDisconnected, [this](int32_t code) { transferEnded(code); });
    sink_->on(DISPID_OnReceivedHeader, [this](BSTR headers) {
        // Each header event replaces the previous value for this transfer, with nothing when the
        // length is absent or conflicting; events outside a transfer are ignored.
        if (transferring_) contentLength_ = contentLengthOf(bstrToUtf8Len(headers));
    });
    sink_->on(DISPID_OnGetPercent, [this](double value, int32_t, int32_t) {
        // Negative percentages are dropped; the index passed is that of the file now transferring.
        if (transferring_ && value >= 0 && onProgress) onProgress(current_, value);
    });
    if (control_.advise(sink_->identity()) != S_OK) return;
    if (page) control_.activate(page, RECT{0, 0, 1, 1});
    // Set last, so ready() is true only when creation, the sink and the advise all succeeded.
    http_ = http;
}

RecordingDownload::~RecordingDownload() {
    // The callbacks are cleared first so that the stop below reports nothing to an owner that may
    // be going away.
    onProgress = nullptr;
    onFileEnded = nullptr;
    onFinished = nullptr;
    stop();
    control_.close();
}

bool RecordingDownload::start(std::vector<DownloadItem> items) {
    // A refused start leaves the current run and its items untouched.
    if (!ready() || running_) return false;
    items_ = std::move(items);
    next_ = 0;
    failed_ = false;
    running_ = true;
    stopping_ = false;
    // When every item is skipped or cannot start, the whole run, onFinished included, ends before
    // start returns true.
    startNext();
    return true;
}

void RecordingDownload::stop() {
    if (!running_) return;
    stopping_ = true;
    if (transferring_) {
        http_->Stop();  // returns after OnDisconnected, which ends the run
        // When Stop raised OnDisconnected at once, transferEnded has already reported Stopped and
        // ended the run.
        if (!transferring_) return;
        transferring_ = false;  // the control did not end it: end it here
        removePart();
        report(Outcome::Stopped);
    }
    // Also reached between files; the startNext already queued then finds running_ false and does
    // nothing.
    endRun(false);
}

void RecordingDownload::startNext() {
    if (!running_ || stopping_) return;
    while (next_ < items_.size()) {
        current_ = next_++;
        const DownloadItem& item = items_[current_];
        // A skip is reported but does not set failed_, so it does not spoil allDone.
        if (pathExists(item.target) && !item.overwrite) {
            report(Outcome::Skipped);
            continue;
        }
        part_ = PartFile::create(item.target);
        if (!part_) {
            fail(Outcome::CannotStart);
            continue;
        }
        // Cleared so that a previous file's Content-Length is never checked against this one.
        contentLength_.reset();
        // Set before the call because the control may raise OnDisconnected inside it; then
        // transferEnded has cleared it and queued the next file, hence the return on
        // !transferring_.
        transferring_ = true;
        HRESULT started = http_->DownloadURLtoFile(Bstr(item.url), Bstr(""), Bstr(""), Bstr(""),
                                                   Bstr(part_->path().string()), 0);
        if (started == S_OK || !transferring_) return;
        // Not started, and no event will end it: on to the next file.
        transferring_ = false;
        removePart();
        fail(Outcome::CannotStart);
    }
    // Reached when the list runs out inside this loop; allDone is true only when no file failed.
    endRun(!failed_);
}

void RecordingDownload::transferEnded(int exitCode) {
    if (!transferring_) return;
    transferring_ = false;
    if (stopping_) {
        removePart();
        report(Outcome::Stopped);
        endRun(false);
        return;
    }
    const DownloadItem& item = items_[current_];
    LONG status = 0;
    // The call's result is not checked; when it leaves status at 0, a transfer with exit code 0
    // counts as HttpStatus.
    http_->get_StatusCode(&status);
    // size() gives nothing when the path no longer names the part file, and 0 bytes are reported.
    std::uint64_t bytes = part_ ? part_->size().value_or(0) : 0;
    std::optional<std::uint64_t> expected = item.listedSize;
    // The listed size wins: listed 45999 with a Content-Length of 46000 checks the bytes against
    // 45999.
    if (!expected) expected = contentLength_;
    // The exit code is judged first, then the status, then the size: exit 0, status 200 and no
    // expected size at all give WrongSize.
    Outcome outcome = exitCode != 0                     ? Outcome::TransferError
                      : status != 200                   ? Outcome::HttpStatus
                      : !expected || bytes != *expected ? Outcome::WrongSize
                                                        : Outcome::Done;
    // A commit that fails after a good transfer is reported as CannotStart.
    if (outcome == Outcome::Done && !(part_ && part_->commit(item.target)))
        outcome = Outcome::CannotStart;
    // After a successful commit the PartFile has cleared its path, so this removes nothing;
    // otherwise it deletes the part file.
    removePart();
    if (outcome == Outcome::Done)
        report(outcome, status, bytes, expected.value_or(0));
    else
        fail(outcome, status, bytes, expected.value_or(0));
    // The next transfer starts once the control has returned from this event.
    QTimer::singleShot(0, &context_, [this] { startNext(); });
}

void RecordingDownload::endRun(bool allDone) {
    if (!running_) return;
    // Cleared before the callback, so onFinished can start a new run.
    running_ = false;
    if (onFinished) onFinished(allDone);
}

void RecordingDownload::report(Outcome outcome, long status, std::uint64_t bytes,
                               std::uint64_t expected) {
    // The index is current_, so a Stopped report names the file that was transferring.
    if (onFileEnded) onFileEnded(FileResult{current_, outcome, status, bytes, expected});
}

void RecordingDownload::fail(Outcome outcome, long status, std::uint64_t bytes,
                             std::uint64_t expected) {
    failed_ = true;
    report(outcome, status, bytes, expected);
}

// Destroying the PartFile deletes its file unless it was committed.
void RecordingDownload::removePart() { part_.reset(); }

}  // namespace nvr::download
