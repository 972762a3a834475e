// The file-list requests of the download dialog: the play position read from a pane's record
// identifier, the request(s) for the two hours around it (two around midnight: the last hour of
// the day before, then the first hour of the day itself) and the round of outstanding requests.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace nvr::download {

// What a record identifier says, by character position (1-based): 9-11 the camera, 16-21 the
// date "yymmdd", 23-24 the hour, 26-27 the minute, 29-30 the second; its last 14 characters (the
// whole text when shorter) name the recording file being played.
struct PlayPosition {
    int camera = 0;    // as the identifier gives it
    std::string date;  // "yymmdd"
    int hour = 0, minute = 0, second = 0;
    std::string currentFile;
};

// Nothing when the identifier is too short or a field is not digits (or out of range).
std::optional<PlayPosition> parseRecordIdentifier(std::string_view identifier);

// The current-file part of an identifier alone (its last 14 characters).
std::string currentFileOf(std::string_view identifier);

// "yymmdd" of the day before a "yymmdd" date (20yy); "" for a date that does not parse.
std::string dayBefore(std::string_view yymmdd);

enum class ListHalf { Whole, BeforeMidnight, AfterMidnight };

struct ListRequest {
    int pane = 0;  // 1..16
    ListHalf half = ListHalf::Whole;
    std::string url;
};

// The request of a half for a camera (1-based; 0-based on the wire) at a position; base is the
// recorder's address ("http://host:port").
ListRequest listRequest(const std::string& base, int pane, int camera, const PlayPosition& at,
                        ListHalf half);

// The requests of one listing round and their count. Every request is outstanding from when it
// is planned until its own completion; a completion of a request that is not outstanding (a
// repeat) changes nothing. A midnight pane's second half is planned when its first half
// completes, before the first half stops counting, so the round never looks finished while a
// second half is still to come.
class ListRound {
public:
    // The first request of a pane: the whole span, or the first half when the hour is 0.
    ListRequest plan(const std::string& base, int pane, int camera, const PlayPosition& at);
    // Marks a request complete; answers the follow-up request to send (a second half), if any.
    std::optional<ListRequest> complete(int pane, ListHalf half);
    int outstanding() const { return static_cast<int>(outstanding_.size()); }
    bool finished() const { return outstanding_.empty(); }

private:
    struct Pending {
        std::string base;
        int camera = 0;
        PlayPosition at;
    };
    std::set<std::pair<int, ListHalf>> outstanding_;
    std::vector<std::pair<int, Pending>> midnight_;
};

}  // namespace nvr::download
