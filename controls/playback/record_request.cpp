/*
 * Builds the record requests' paths and queries and judges each finished transfer. The first
 * request is a seek built from a camera and date, and the camera is read back from its query. Each
 * following seek or read comes from the latest record and the first path's directory, and
 * outcomeOf maps a transfer result and HTTP status to a fetch result and report.
 */
#include "controls/playback/record_request.h"

#include <cstdio>
#include <cstdlib>

namespace tapedeck5 {

bool SeekTime::valid() const {
    // Each field is checked alone: day 31 passes for any month, so 2024-02-31 is accepted, and the
    // year has no upper bound.
    return year >= 2000 && month >= 1 && month <= 12 && day >= 1 && day <= 31 && hour >= 0 &&
           hour <= 23 && minute >= 0 && minute <= 59 && second >= 0 && second <= 59;
}

std::optional<std::string> seekPathAndQuery(int camera, const SeekTime& t,
                                            std::string_view daylight) {
    if (!t.valid()) return std::nullopt;
    char buffer[204];
    std::string tag(daylight);
    std::snprintf(
        buffer, sizeof buffer,
        "/rmapi/qrw/seek?dir=NEXT+cam=%03d+ymd=%02d%02d%02d+hms=%02d-%02d-%02d+daylight=%s",
        camera % 16, (t.year - 2000) % 100, t.month % 100, t.day % 100, t.hour % 100,
        t.minute % 100, t.second % 100, tag.c_str());
    return std::string(buffer);
}

unsigned cameraFromQuery(std::string_view query) {
    auto at = query.find("cam=");
    if (at == std::string_view::npos) return 0;
    // At most three characters are read, and atoi stops at the first non-digit, so "cam=7+x" gives
    // 7.
    std::string three(query.substr(at + 4, 3));
    return static_cast<unsigned>(std::atoi(three.c_str()));
}

NextRequest nextRequest(std::string_view firstPath, const PlaybackRecord& record, unsigned camera,
                        std::string_view daylight) {
    NextRequest out;
    if (record.frame == kFrameEndOfRecording) return out;
    auto slash = firstPath.rfind('/');
    // A first path "/rmapi/qrw/seek" gives the directory "/rmapi/qrw" and so "/rmapi/qrw/read".
    // With no '/' the directory is empty, giving "/read".
    std::string dir(slash == std::string_view::npos ? std::string_view{}
                                                    : firstPath.substr(0, slash));
    char query[1200];
    if (record.frame == kFrameSeekOnward) {
        out.kind = NextRequest::Kind::Seek;
        out.path = dir + "/seek";
        std::snprintf(query, sizeof query, "?dir=NEXT+cam=%03u+sec=%u", camera, record.seconds);
    } else {
        out.kind = NextRequest::Kind::Read;
        out.path = dir + "/read";
        std::string tag(daylight);
        std::snprintf(query, sizeof query, "?idx=%s+frame=%u+daylight=%s", record.idx.c_str(),
                      static_cast<unsigned>(record.frame) + 1u, tag.c_str());
    }
    out.query = query;
    // Both parts are built in full first; an overlong one then marks the request TooLong rather
    // than being cut to the 63 characters kept.
    if (out.path.size() > kUrlPartCapacity || out.query.size() > kUrlPartCapacity) {
        out.kind = NextRequest::Kind::TooLong;
    }
    return out;
}

FetchOutcome outcomeOf(TransferResult transfer, int httpStatus) {
    switch (transfer) {
        case TransferResult::NoConnection:
        case TransferResult::Cut:
            return {-1, "1 Network Error", kValueNoReply, false};
        case TransferResult::TooLong:
        case TransferResult::Stopping:
            return {0, nullptr, 0, false};
        case TransferResult::Done:
            break;
    }
    switch (httpStatus) {
        case kHttpOk:
            return {0, nullptr, kValueNone, false};
        case kHttpUnauthorized:
            return {-1, "401 Network Error", kValueBadReply, false};
        case kHttpNotFound:
            return {-1, "404 Network Error", kValueBadReply, true};
        case kHttpEndOfRecording:
            return {-2, "END OF FILE", kValueBadReply, true};
        case 0:  // no status line could be read
            return {-1, "0 Network Error", kValueBadReply, false};
        default:
            return {-1, "!200 Network Error", kValueBadReply, false};
    }
}

}  // namespace tapedeck5
