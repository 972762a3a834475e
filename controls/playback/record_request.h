// The requests of the playback record stream. The first is a seek URL built from a date and time;
// every following request keeps the first URL's host, port and path up to its last '/' and
// replaces the rest as the latest record directs. The kept host, path and query each hold at most
// 63 characters: a request that would not fit is refused, never cut or overflowed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "controls/playback/play_state.h"
#include "controls/playback/playback_record.h"

namespace tapedeck5 {

inline constexpr std::size_t kUrlPartCapacity = 63;     // 64-byte fields less the NUL
inline constexpr std::size_t kStreamUrlCapacity = 259;  // 260-byte URL copy less the NUL

struct SeekTime {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    bool valid() const;
};

// "/rmapi/qrw/seek?dir=NEXT+cam=%03d+ymd=%02d%02d%02d+hms=%02d-%02d-%02d+daylight=%s", with the
// camera modulo 16 (sign of the camera kept) and each date field modulo 100, cut to 203
// characters as the control's 204-byte buffer holds it. Nothing for an invalid date or time.
std::optional<std::string> seekPathAndQuery(int camera, const SeekTime& t,
                                            std::string_view daylight);

// The camera of the first URL's query: the three characters after "cam=" read as a decimal
// number (atoi's way: "-01" is -1, kept as an unsigned value); 0 without "cam=".
unsigned cameraFromQuery(std::string_view query);

// The path and query of the request that follows `record`.
struct NextRequest {
    enum class Kind { Seek, Read, End, TooLong } kind = Kind::End;
    std::string path;   // directory of the first path + "seek" or "read"
    std::string query;  // "?dir=NEXT+cam=%03u+sec=%u" or "?idx=%s+frame=%u+daylight=%s"
};
NextRequest nextRequest(std::string_view firstPath, const PlaybackRecord& record, unsigned camera,
                        std::string_view daylight);

// What a finished transfer means for the stream: the result of the fetch, and the report
// (OnStatus(7, text, value)) it raises, if any.
struct FetchOutcome {
    int result = 0;              // 0 taken in, -1 failed, -2 end of file
    const char* text = nullptr;  // OnStatus message, nullptr when nothing is reported
    int value = 0;               // OnStatus value
    bool forgetHost = false;     // the kept host name is emptied (404, 413)
};
// The recorder's reply status codes the stream acts on.
inline constexpr int kHttpOk = 200;
inline constexpr int kHttpUnauthorized = 401;
inline constexpr int kHttpNotFound = 404;
inline constexpr int kHttpEndOfRecording = 413;  // the recording has no further frame
// Transfer results of the record request. A body that ends short (fewer bytes than its
// Content-Length, a failed read, the watchdog) is `Cut`: nothing of it may be taken for a record.
// A body that grows past the largest record is `TooLong`: its transfer was aborted while reading.
enum class TransferResult { Done = 0, NoConnection = 1, Cut = 2, Stopping = 3, TooLong = 4 };
FetchOutcome outcomeOf(TransferResult transfer, int httpStatus);

}  // namespace tapedeck5
