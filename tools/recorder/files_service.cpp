#include "tools/recorder/files_service.h"

#include <stdlib.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <sstream>
#include <system_error>

#include "tools/samplemaker/include/samplevideo/kv3_recording.h"

namespace standin {

namespace {

constexpr int kRecorderOffset = 8 * 3600;  // recorder time is UTC+8
constexpr int kFps = 25;

// A decimal number of digits only (no sign, no blanks), at most nine of them.
bool parseDigits(std::string_view text, int& out) {
    // The check on the first character rejects a sign or blank, which from_chars would otherwise
    // take ('-'). Nine digits always fit in an int. The end check rejects trailing text: "007"
    // gives 7, while "12a" and "" fail.
    if (text.empty() || text.size() > 9 || text.front() < '0' || text.front() > '9') return false;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
    return error == std::errc() && end == text.data() + text.size();
}

// "HH-MM-SS" as seconds of the day (HH up to 24).
bool parseClock(std::string_view text, int& seconds) {
    int h = 0, m = 0, s = 0;
    // "24-00-00" is accepted and gives 86400, so a span can reach the very end of a day.
    if (text.size() != 8 || text[2] != '-' || text[5] != '-') return false;
    if (!parseDigits(text.substr(0, 2), h) || !parseDigits(text.substr(3, 2), m) ||
        !parseDigits(text.substr(6, 2), s) || h > 24 || m > 59 || s > 59)
        return false;
    // For example, "13-05-30" gives 13*3600 + 5*60 + 30 = 47130.
    seconds = h * 3600 + m * 60 + s;
    return true;
}

// "YYMMDD" (20YY) as the Unix seconds of that day's recorder-time midnight.
bool parseDay(std::string_view text, long long& unixMidnight) {
    int yy = 0, mm = 0, dd = 0;
    if (text.size() != 6 || !parseDigits(text.substr(0, 2), yy) ||
        !parseDigits(text.substr(2, 2), mm) || !parseDigits(text.substr(4, 2), dd) || mm < 1 ||
        mm > 12 || dd < 1 || dd > 31)
        return false;
    std::tm tm{};
    // tm_year counts from 1900, so 100 + yy means 20yy; "261213" becomes 2026-12-13.
    tm.tm_year = 100 + yy;
    tm.tm_mon = mm - 1;
    tm.tm_mday = dd;
    // timegm reads the fields as UTC. Subtracting the offset gives the instant the recorder's
    // clock shows midnight, which is 16:00 UTC of the day before.
    unixMidnight = static_cast<long long>(timegm(&tm)) - kRecorderOffset;
    return true;
}

// The fields of a '&'-joined query.
std::map<std::string, std::string> ampersandFields(const httplib::Request& request) {
    std::map<std::string, std::string> out;
    // emplace never overwrites, so a name given twice keeps the value the map received first.
    for (const auto& [name, value] : request.params) out.emplace(name, value);
    return out;
}

}  // namespace

// Fills a local copy and assigns it to out only on success, so out is left untouched by bad text.
// For example, "status:503#2" gives Status, 503 and 2 requests. Without "#", times stays -1.
bool FilesFault::parse(std::string_view text, FilesFault& out) {
    FilesFault f;
    auto hash = text.find('#');
    if (hash != std::string_view::npos) {
        // A "#" with nothing or non-digits after it makes the whole text fail.
        if (!parseDigits(text.substr(hash + 1), f.times)) return false;
        text = text.substr(0, hash);
    }
    // rfind at position 0 is a prefix test; the code after the prefix must lie in 100..599.
    if (text.rfind("status:", 0) == 0) {
        f.kind = Kind::Status;
        if (!parseDigits(text.substr(7), f.status) || f.status < 100 || f.status > 599)
            return false;
    } else if (text == "cut") {
        f.kind = Kind::CutShort;
    } else if (text == "short-length") {
        f.kind = Kind::ShortLength;
    } else if (text == "hostile-names") {
        f.kind = Kind::HostileNames;
    } else {
        return false;
    }
    out = f;
    return true;
}

// The list route prints these names and the download route matches requests against the same list,
// so every listed hostile name can be fetched.
std::vector<std::string> hostileFileNames() {
    return {"../escape.kv3",
            "sub/inner.kv3",
            "back\\slash.kv3",
            "/tmp/absolute.kv3",
            "ctl\x01name.kv3",
            "..",
            ".",
            "tab\tname.kv3",
            "a/../../up.kv3",
            "del\x7fname.kv3"};
}

// archive, videoSeconds and folder are set in the constructor before any route can run, and are
// only read afterwards.
struct FilesService::State {
    std::shared_ptr<const PlaybackArchive> archive;
    int videoSeconds = 1;
    std::filesystem::path folder;

    std::mutex mutex;  // guards everything below
    FilesFault fault;
    int downloads = 0;
    int lists = 0;
    // made only grows; its size numbers the next file, and an entry is added only after the file
    // was written.
    std::map<std::string, std::string> made;  // file name -> path of the made recording

    // Runs when the last holder of the State goes, whether the service or a route. It deletes the
    // folder with every made file, ignoring errors; an empty folder (mkdtemp failed) is skipped.
    ~State() {
        std::error_code ignored;
        if (!folder.empty()) std::filesystem::remove_all(folder, ignored);
    }

    // The fault that applies to this request, counted.
    FilesFault takeFault(bool download) {
        std::lock_guard lock(mutex);
        FilesFault f = fault;
        // HostileNames affects the list only and every other kind affects the download only. A
        // request the fault does not apply to gets None and uses up no count.
        bool applies = f.kind == FilesFault::Kind::HostileNames ? !download : download;
        if (f.kind == FilesFault::Kind::None || !applies) return {};
        // A positive count goes down by one per applying request and clears the fault when it
        // reaches zero. For times 2, two requests get the fault and the third gets None. A
        // negative count is never decremented.
        if (fault.times > 0 && --fault.times == 0) fault = {};
        return f;
    }

    // Linear search by exact name; nullptr when the archive has no list for the camera or the name
    // is absent.
    const RecordingFile* find(int camera, const std::string& name) const {
        const auto* files = archive->files(camera);
        if (!files) return nullptr;
        for (const auto& f : *files)
            if (f.name == name) return &f;
        return nullptr;
    }

    // The recording's bytes, made once; empty on failure.
    std::string bytes(int camera, const RecordingFile& file) {
        // The lookup and the making both happen under the mutex, so two requests for one file make
        // it once. The file is read back after the lock is released.
        std::string path;
        {
            std::lock_guard lock(mutex);
            auto it = made.find(file.name);
            if (it != made.end()) {
                path = it->second;
            } else {
                nvr::samplevideo::RecordingOptions o;
                o.video.camera = camera + 1;
                o.video.width = 320;
                o.video.height = 240;
                o.video.fps = kFps;
                // A GOP equal to kFps gives one key picture per second of video.
                o.video.gop = kFps;
                // The start time is in recorder clock, so the offset is added; baseTime is in
                // milliseconds. A start of 1700000000 gives 1700000000000.
                o.video.startTime = static_cast<int64_t>(file.startSeconds) + kRecorderOffset;
                // The clip length is videoSeconds times kFps, not the file's real duration; 2
                // seconds give 50 frames.
                o.frames = static_cast<int64_t>(videoSeconds) * kFps;
                o.baseTime = static_cast<uint64_t>(file.startSeconds) * 1000ULL;
                // A short name of its own: a listed name may be as long as a name can be.
                path = (folder / ("file-" + std::to_string(made.size()) + ".kv3")).string();
                std::string error;
                // On failure the partial file is removed and nothing is added to made, so a later
                // request tries again.
                if (!nvr::samplevideo::writeKv3Recording(path, o, &error)) {
                    std::fprintf(stderr, "standin-recorder: cannot make %s: %s\n", path.c_str(),
                                 error.c_str());
                    std::error_code ignored;
                    std::filesystem::remove(path, ignored);
                    return {};
                }
                made.emplace(file.name, path);
            }
        }
        // A file that cannot be opened reads as an empty string, which every caller treats as
        // "cannot serve".
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    void list(const httplib::Request& request, httplib::Response& response) {
        {
            std::lock_guard lock(mutex);
            // Counted before validation, so rejected requests are counted too.
            ++lists;
        }
        QueryForm form = QueryForm::of(request);
        int camera = 0, from = 0, to = 0;
        long long midnight = 0;
        // All four fields are required. A field that is missing or badly formed fails its parser
        // and gives 400.
        if (!parseDigits(form.get("cam"), camera) || !parseDay(form.get("ymd"), midnight) ||
            !parseClock(form.get("from"), from) || !parseClock(form.get("to"), to)) {
            response.status = 400;
            response.set_content("bad request\n", "text/plain");
            return;
        }
        // Taken only after validation, so a rejected request uses up no count.
        FilesFault f = takeFault(false);
        // For example, ymd 261213 with from 10-00-00 and to 10-59-59 gives midnight+36000 to
        // midnight+39599.
        long long spanStart = midnight + from, spanEnd = midnight + to;  // both inclusive
        std::ostringstream out;
        out << "FILELIST#" << camera << "\n";
        // Starts in recorder seconds, like the records' times: as UTC they read the recorder's
        // clock, the hour of the calendar and of the file name.
        if (const auto* files = archive->files(camera)) {
            for (const auto& file : *files) {
                // Keeps any file that overlaps the span. A file from 10:59:30 to 11:00:30 is
                // listed for a span ending 10:59:59.
                if (file.startSeconds > spanEnd || file.endTime() <= spanStart) continue;
                // The file is made here, so the listed size equals the downloaded size; a file
                // that cannot be made is left off the list.
                std::string data = bytes(camera, file);
                if (data.empty()) continue;
                // The duration uses integer division, so 1500 frames at 25 fps give 60.
                out << file.name << ':' << data.size() << ':'
                    << file.toRecorderSeconds(file.startSeconds) << ':'
                    << file.frameCount / file.fps << "\n";
            }
            // Fake entries use the first real file's start and a size of 64, matching the 64-byte
            // body the download serves. They are added only when the camera has files.
            if (f.kind == FilesFault::Kind::HostileNames && !files->empty()) {
                for (const auto& name : hostileFileNames())
                    out << name
                        << ":64:" << files->front().toRecorderSeconds(files->front().startSeconds)
                        << ":60\n";
            }
        }
        response.status = 200;
        response.set_content(out.str(), "text/plain");
    }

    void download(const httplib::Request& request, httplib::Response& response) {
        {
            std::lock_guard lock(mutex);
            ++downloads;
        }
        auto fields = ampersandFields(request);
        int camera = 0;
        // Only camno and filename are read; year, mon and day play no part.
        std::string name = fields.count("filename") ? fields["filename"] : "";
        if (!fields.count("camno") || !parseDigits(fields["camno"], camera) || name.empty()) {
            response.status = 400;
            response.set_content("bad request\n", "text/plain");
            return;
        }
        // The count is used up before the file is looked up, so a request for an unknown name uses
        // one too.
        FilesFault f = takeFault(true);
        if (f.kind == FilesFault::Kind::Status) {
            response.status = f.status;
            response.set_content("refused\n", "text/plain");
            return;
        }
        std::string data;
        if (const RecordingFile* file = find(camera, name)) {
            data = bytes(camera, *file);
        } else {
            bool hostile = false;
            for (const auto& h : hostileFileNames()) hostile = hostile || h == name;
            // Hostile names are served only while the HostileNames fault is still set. This reads
            // the current fault, because takeFault(true) never returns that kind.
            std::lock_guard lock(mutex);
            if (hostile && fault.kind == FilesFault::Kind::HostileNames)
                data = std::string(64, 'x');
        }
        // Empty data covers an unknown name, an unknown camera and a recording that could not be
        // made.
        if (data.empty()) {
            response.status = 404;
            response.set_content("no such file\n", "text/plain");
            return;
        }
        response.status = 200;
        // Halves both body and Content-Length, so 1000 bytes become a complete reply of 500.
        if (f.kind == FilesFault::Kind::ShortLength) data.resize(data.size() / 2);
        if (f.kind != FilesFault::Kind::CutShort) {
            response.set_content(data, "application/octet-stream");
            return;
        }
        // The body is shared into the provider so that it outlives this handler. The announced
        // length is the full size.
        auto body = std::make_shared<std::string>(std::move(data));
        response.set_content_provider(
            body->size(), "application/octet-stream",
            [body](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                // The first call writes everything up to half. The next call starts at offset >=
                // half and ends the reply; for 1001 bytes, 500 are sent.
                std::size_t half = body->size() / 2;
                if (offset >= half) return false;  // closes the connection mid-body
                sink.write(body->data() + offset, half - offset);
                return true;
            });
    }
};

FilesService::FilesService(StandinRecorder& recorder,
                           std::shared_ptr<const PlaybackArchive> archive, int videoSeconds)
    : state_(std::make_shared<State>()) {
    state_->archive = std::move(archive);
    // Values below 1 become 1.
    state_->videoSeconds = videoSeconds < 1 ? 1 : videoSeconds;
    std::string pattern =
        (std::filesystem::temp_directory_path() / "standin-files-XXXXXX").string();
    // mkdtemp rewrites the X's in place; if it fails, folder stays empty and the destructor
    // removes nothing.
    if (mkdtemp(pattern.data())) state_->folder = pattern;
    // The lambdas copy the shared pointer rather than this, so the routes keep working after the
    // FilesService object is gone.
    auto state = state_;
    recorder.addRoute(
        "GET", "/rmapi/qrw/listfile",
        [state](const httplib::Request& q, httplib::Response& r) { state->list(q, r); });
    recorder.addRoute(
        "GET", "/lib/php/fun_getfile.php",
        [state](const httplib::Request& q, httplib::Response& r) { state->download(q, r); });
}

FilesService::~FilesService() = default;

void FilesService::setFault(const FilesFault& fault) {
    std::lock_guard lock(state_->mutex);
    // Replaces any earlier fault together with its remaining count.
    state_->fault = fault;
}

void FilesService::clearFault() { setFault({}); }

// Uses the same make-once path as the routes, so calling it makes the file, but it does not count
// as a download.
std::string FilesService::fileBytes(int camera, const std::string& name) {
    const RecordingFile* file = state_->find(camera, name);
    return file ? state_->bytes(camera, *file) : std::string();
}

int FilesService::downloadCount() const {
    std::lock_guard lock(state_->mutex);
    return state_->downloads;
}

int FilesService::listCount() const {
    std::lock_guard lock(state_->mutex);
    return state_->lists;
}

void installFilesService(StandinRecorder& recorder,
                         std::shared_ptr<const PlaybackArchive> archive) {
    // The routes hold the service's state: it keeps answering with this fault.
    FilesService service(recorder, std::move(archive));
    // Text that does not parse is reported on stderr, and the service then runs without a fault.
    if (const char* text = std::getenv("STANDIN_FILES_FAULT")) {
        FilesFault fault;
        if (FilesFault::parse(text, fault))
            service.setFault(fault);
        else
            std::fprintf(stderr, "standin-recorder: STANDIN_FILES_FAULT not understood: %s\n",
                         text);
    }
}

}  // namespace standin
