/*
 * Answers the recorder's playback requests, the GET routes seek and read under /rmapi/qrw/. serve
 * cuts the query from the raw target and percent-decodes it without turning '+' into spaces.
 * handle passes it to answer, which reads the '+'-separated fields, finds a frame position in the
 * archive and builds the record; handle then counts and logs the request. Last, applyFault may
 * change the reply according to the PlaybackFault set. mutex_ guards the fault counters, the
 * served count and the log, and stall waits on a condition variable that stop() wakes, so a
 * stopping server is not held for the whole stall.
 */
#include "tools/recorder/playback/playback_api.h"

#include <httplib.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <ctime>

#include "tools/recorder/playback/record_writer.h"

namespace standin {
namespace {

// The Oversized fault pads a body to 1000 bytes past this limit.
constexpr std::size_t kMaxBody = 1048576;

// Takes only text that strtoll reads to its very end: "12" passes, while "12x" and "" fail.
bool parseInt(const std::string& text, long long& out) {
    if (text.empty()) return false;
    char* end = nullptr;
    out = std::strtoll(text.c_str(), &end, 10);
    return end && *end == '\0';
}

// "YYMMDD" and "HH-MM-SS" of the recorder's clock under a daylight tag to Unix seconds.
bool localToUnix(const std::string& ymd, const std::string& hms, const std::string& daylight,
                 double& out) {
    int y, mo, d, h, mi, s;
    // The string must be exactly six characters, read as three two-digit numbers.
    if (ymd.size() != 6 || std::sscanf(ymd.c_str(), "%2d%2d%2d", &y, &mo, &d) != 3) return false;
    if (std::sscanf(hms.c_str(), "%d-%d-%d", &h, &mi, &s) != 3) return false;
    std::tm tm{};
    // YY counts years from 2000, so "240315" becomes 15 March 2024 (tm_mon 2); the hms text has no
    // length check, so "1-2-3" is also taken.
    tm.tm_year = 100 + y;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    // timegm reads the fields as UTC, and the offset that recorderClockOffset gives for the
    // daylight tag is then subtracted.
    out = static_cast<double>(timegm(&tm) - recorderClockOffset(daylight));
    return true;
}

// Undoes %XX escapes; '+' stays a '+', the recorder's field separator.
std::string percentDecoded(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A '%' needs two hex digits after it, so a '%' in the last two places stays literal;
        // "%2B" becomes a '+' and is then read as a field separator.
        if (text[i] == '%' && i + 2 < text.size() &&
            std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace

// Fields split at '+'; the first one whose name before its first '=' matches exactly gives the
// rest. For "cam=3+sec=100" and "sec" this is "100". A field without '=' is skipped, and a missing
// name gives "", which parseInt refuses.
std::string queryField(std::string_view query, std::string_view name) {
    while (!query.empty()) {
        auto plus = query.find('+');
        auto field = query.substr(0, plus);
        auto eq = field.find('=');
        if (eq != std::string_view::npos && field.substr(0, eq) == name)
            return std::string(field.substr(eq + 1));
        if (plus == std::string_view::npos) break;
        query.remove_prefix(plus + 1);
    }
    return {};
}

PlaybackService::PlaybackService(std::shared_ptr<const PlaybackArchive> archive)
    : archive_(std::move(archive)) {}

// The counters start again, so a new fault counts afterReplies from zero.
void PlaybackService::setFault(const PlaybackFault& fault) {
    std::lock_guard lock(mutex_);
    fault_ = fault;
    goodReplies_ = 0;
    faultsGiven_ = 0;
    repliesInPlan_ = 0;
}

void PlaybackService::stop() {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    stopped_.notify_all();
}

void PlaybackService::stall(int ms) {
    std::unique_lock lock(mutex_);
    stopped_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopping_; });
}

int PlaybackService::faultsGiven() const {
    std::lock_guard lock(mutex_);
    return faultsGiven_;
}

std::size_t PlaybackService::requestsServed() const {
    std::lock_guard lock(mutex_);
    return served_;
}

std::vector<std::string> PlaybackService::requestLog() const {
    std::lock_guard lock(mutex_);
    return log_;
}

// The idx is the file name plus ":0"; read uses the part before the ':' to find the file again.
PlaybackReply PlaybackService::record(const FramePosition& at, bool withInfo) const {
    const RecordingFile& f = *at.file;
    RecordFields fields;
    fields.idx = f.name + ":0";
    int n = at.frame;
    if (n >= f.frameCount) {
        // One past the last frame of the camera: the end mark, carrying the last frame's time.
        fields.frame = -2;
        fields.seconds = f.recordSeconds(f.frameCount - 1);
        fields.microseconds = f.frameMicros(f.frameCount - 1);
        return {200, writePlaybackRecord(fields, {}), 0, false};
    }
    // With 100 frames, frame 99 is sent as -1 when a later file of the camera follows, and as 99
    // in the camera's last file.
    fields.frame = (n == f.frameCount - 1 && !at.lastFileOfCamera) ? -1 : n;
    fields.seconds = f.recordSeconds(n);
    fields.microseconds = f.frameMicros(n);
    // Seek replies and frame 0 carry the picture size and frame rate.
    if (withInfo || n == 0) fields.info = RecordInfo{f.clip->width, f.clip->height, f.fps};
    return {200, writePlaybackRecord(fields, f.payload(n)), 0, false};
}

PlaybackReply PlaybackService::answer(std::string_view path, std::string_view query, int& camera) {
    if (path == "/rmapi/qrw/seek") {
        long long cam = 0;
        if (!parseInt(queryField(query, "cam"), cam)) return {400, {}, 0, false};
        camera = static_cast<int>(cam);
        double when = 0;
        long long sec = 0;
        if (parseInt(queryField(query, "sec"), sec)) {
            // A second no recording can carry (beyond 32 bits, as records hold it) is refused
            // before any arithmetic on it.
            if (sec < 0 || sec > 0xFFFFFFFFLL) return {400, {}, 0, false};
            // NEXT: the first whole second after the recorder second of the frame last played.
            when = archive_->unixFromRecorderSeconds(camera, sec) + 1;
        } else if (!localToUnix(queryField(query, "ymd"), queryField(query, "hms"),
                                queryField(query, "daylight"), when)) {
            return {400, {}, 0, false};
        }
        auto at = archive_->seekFrom(camera, when);
        // 413 when the camera has files but seekFrom finds no frame for the time, 404 when it has
        // none.
        if (!at) return {archive_->files(camera) ? 413 : 404, {}, 0, false};
        return record(*at, true);
    }
    if (path == "/rmapi/qrw/read") {
        auto idx = queryField(query, "idx");
        long long frame = 0;
        if (idx.empty() || !parseInt(queryField(query, "frame"), frame) || frame < 0)
            return {400, {}, 0, false};
        // Without a ':' find gives npos, and the whole idx is taken as the file name.
        auto at = archive_->file(std::string_view(idx).substr(0, idx.find(':')));
        if (!at) return {404, {}, 0, false};
        camera = at->camera;
        // Only the camera's last file takes frame == frameCount, which gives the end mark; any
        // frame past the end is 413.
        bool endMark = at->lastFileOfCamera && frame == at->file->frameCount;
        if (frame >= at->file->frameCount && !endMark) return {413, {}, 0, false};
        at->frame = static_cast<int>(frame);
        return record(*at, false);
    }
    return {404, {}, 0, false};
}

// Replies of other cameras, and with a camera set also those whose camera stayed -1, are left as
// they are and not counted.
void PlaybackService::applyFault(PlaybackReply& reply, int camera) {
    std::lock_guard lock(mutex_);
    if (fault_.kind == PlaybackFault::Kind::None || (fault_.camera >= 0 && fault_.camera != camera))
        return;
    if (goodReplies_ < fault_.afterReplies) {
        ++goodReplies_;
        return;
    }
    if (fault_.times >= 0 && faultsGiven_ >= fault_.times) return;
    // With every = 3 the 1st, 4th and 7th replies after the first afterReplies get the fault;
    // repliesInPlan_ stops counting once times faults are given.
    if (fault_.every > 1 && repliesInPlan_++ % fault_.every != 0) return;
    ++faultsGiven_;
    switch (fault_.kind) {
        case PlaybackFault::Kind::None:
            break;
        case PlaybackFault::Kind::Stall:
            reply.stallMs = fault_.stallMs;
            break;
        case PlaybackFault::Kind::Status:
            // The fault status replaces the whole reply, and the body is dropped.
            reply = {fault_.status, {}, 0, false};
            break;
        case PlaybackFault::Kind::DropMidBody:
            reply.dropMidBody = true;
            break;
        case PlaybackFault::Kind::Oversized:
            // Zero bytes are added after the real record, which stays at the start.
            reply.body.resize(kMaxBody + 1000, '\0');
            break;
        case PlaybackFault::Kind::Truncated:
            // At most the first 100 bytes are kept.
            reply.body.resize(std::min<std::size_t>(reply.body.size(), 100));
            break;
        case PlaybackFault::Kind::BadPrefix:
            reply.body = "INFO:352:288:" + reply.body;
            break;
    }
}

// camera stays -1 when answer fails before it learns the camera. The log keeps only the first
// kLoggedRequests entries, such as "seek cam=2+sec=100".
PlaybackReply PlaybackService::handle(std::string_view path, std::string_view query) {
    int camera = -1;
    PlaybackReply reply = answer(path, query, camera);
    {
        std::lock_guard lock(mutex_);
        ++served_;
        if (log_.size() < kLoggedRequests)
            log_.push_back(std::string(path.substr(path.rfind('/') + 1)) + " " +
                           std::string(query));
    }
    applyFault(reply, camera);
    return reply;
}

void PlaybackService::serve(const httplib::Request& req, httplib::Response& res) {
    // The recorder's query joins its fields with '+', which must not be read as spaces.
    std::string_view target = req.target;
    auto q = target.find('?');
    auto query =
        percentDecoded(q == std::string_view::npos ? std::string_view{} : target.substr(q + 1));
    PlaybackReply reply = handle(req.path, query);
    // The stall blocks this pool thread before any reply is written.
    if (reply.stallMs > 0) stall(reply.stallMs);
    res.status = reply.status;
    if (reply.dropMidBody) {
        auto body = std::make_shared<std::string>(std::move(reply.body));
        // The full length is announced but only the first half is written: for 10 bytes, 5 go out
        // at offset 0, and the next call, at offset 5, returns false and cuts the connection
        // short.
        res.set_content_provider(body->size(), "application/octet-stream",
                                 [body](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                     if (offset >= body->size() / 2) return false;
                                     sink.write(body->data(), body->size() / 2);
                                     return true;
                                 });
        return;
    }
    res.set_content(std::move(reply.body), "application/octet-stream");
}

void PlaybackService::mount(httplib::Server& server) {
    // The handler holds this, so the service must outlive the server's use of these routes.
    auto handler = [this](const httplib::Request& req, httplib::Response& res) { serve(req, res); };
    // A reply goes out as two writes (headers, body); without this the client's delayed
    // acknowledgement holds every record back by tens of milliseconds.
    server.set_tcp_nodelay(true);
    server.Get("/rmapi/qrw/seek", handler);
    server.Get("/rmapi/qrw/read", handler);
}

}  // namespace standin
