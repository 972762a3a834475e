/*
 * Reads a play position out of a record identifier and builds the file-list request URLs for the
 * two hours around it. parseRecordIdentifier checks fields with digits and validates the date
 * through dayBefore, and listRequest formats one half's URL. ListRound plans a pane's first
 * request; when a midnight pane's first half completes, complete hands back the stored second
 * half. A pane's calls go plan first, then complete for each request returned.
 */
#include "forms/playback/download/list_requests.h"

#include <charconv>
#include <cstdio>
#include <ctime>

namespace nvr::download {

namespace {

// Checks every character before from_chars, so a leading '-' is refused; empty text fails the
// final test.
bool digits(std::string_view text, int& out) {
    for (char c : text)
        if (c < '0' || c > '9') return false;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
    return !text.empty() && error == std::errc() && end == text.data() + text.size();
}

std::string twoDigits(int value) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d", value);
    return text;
}

}  // namespace

std::optional<PlayPosition> parseRecordIdentifier(std::string_view id) {
    // 30 characters reach the last field read, the seconds at offsets 28-29; the separators
    // between fields are never checked. E.g. "rec:idx:002-cm-261213-14-05-00" gives camera 2, date
    // 261213, 14:05:00.
    if (id.size() < 30) return std::nullopt;
    PlayPosition at;
    int yymmdd = 0;
    if (!digits(id.substr(8, 3), at.camera) || !digits(id.substr(15, 6), yymmdd) ||
        !digits(id.substr(22, 2), at.hour) || !digits(id.substr(25, 2), at.minute) ||
        !digits(id.substr(28, 2), at.second) || at.hour > 23 || at.minute > 59 || at.second > 59)
        return std::nullopt;
    at.date = std::string(id.substr(15, 6));
    // The date is accepted only if dayBefore can parse it, which limits the month to 1..12 and the
    // day to 1..31.
    if (dayBefore(at.date).empty()) return std::nullopt;
    at.currentFile = currentFileOf(id);
    return at;
}

std::string currentFileOf(std::string_view id) {
    // The last 14 characters, or the whole identifier when it has 14 or fewer.
    return std::string(id.size() > 14 ? id.substr(id.size() - 14) : id);
}

std::string dayBefore(std::string_view yymmdd) {
    int yy = 0, mm = 0, dd = 0;
    if (yymmdd.size() != 6 || !digits(yymmdd.substr(0, 2), yy) ||
        !digits(yymmdd.substr(2, 2), mm) || !digits(yymmdd.substr(4, 2), dd) || mm < 1 || mm > 12 ||
        dd < 1 || dd > 31)
        return {};
    std::tm tm{};
    // The year is 2000 + yy. E.g. 260301 sets 2026-03-00, which timegm turns into 28 February,
    // giving "260228"; 260101 gives "251231".
    tm.tm_year = 100 + yy;
    tm.tm_mon = mm - 1;
    tm.tm_mday = dd - 1;  // normalised by timegm: day 0 is the last day of the month before
    std::time_t t = timegm(&tm);
    std::tm out{};
    gmtime_r(&t, &out);
    return twoDigits(out.tm_year % 100) + twoDigits(out.tm_mon + 1) + twoDigits(out.tm_mday);
}

ListRequest listRequest(const std::string& base, int pane, int camera, const PlayPosition& at,
                        ListHalf half) {
    char text[2048];
    const char* path = "/rmapi/qrw/listfile";
    switch (half) {
        case ListHalf::Whole:
            // One hour either side at the same minute and second: camera 3 at 261213 14:05:00 asks
            // cam=002 from=13-05-00 to=15-05-00.
            std::snprintf(text, sizeof text,
                          "%s%s?cam=%03d+ymd=%s+from=%02d-%02d-%02d+to=%02d-%02d-%02d",
                          base.c_str(), path, camera - 1, at.date.c_str(), at.hour - 1, at.minute,
                          at.second, at.hour + 1, at.minute, at.second);
            break;
        // The last hour of the previous date, from 23 at the play minute and second to 23-59-59:
        // camera 3 at 261213 00:05:00 asks ymd=261212 from=23-05-00.
        case ListHalf::BeforeMidnight:
            std::snprintf(text, sizeof text, "%s%s?cam=%03d+ymd=%s+from=23-%02d-%02d+to=23-59-59",
                          base.c_str(), path, camera - 1, dayBefore(at.date).c_str(), at.minute,
                          at.second);
            break;
        // The first hour of the play date itself, from midnight to 01 at the play minute and
        // second.
        case ListHalf::AfterMidnight:
            std::snprintf(text, sizeof text, "%s%s?cam=%03d+ymd=%s+from=00-00-00+to=01-%02d-%02d",
                          base.c_str(), path, camera - 1, at.date.c_str(), at.minute, at.second);
            break;
    }
    return {pane, half, text};
}

ListRequest ListRound::plan(const std::string& base, int pane, int camera, const PlayPosition& at) {
    // Only hour 0 splits, because the hour before it lies on the previous date.
    if (at.hour != 0) {
        outstanding_.insert({pane, ListHalf::Whole});
        return listRequest(base, pane, camera, at, ListHalf::Whole);
    }
    outstanding_.insert({pane, ListHalf::BeforeMidnight});
    // The position is kept by pane so that complete can build the second half later.
    midnight_.push_back({pane, Pending{base, camera, at}});
    return listRequest(base, pane, camera, at, ListHalf::BeforeMidnight);
}

std::optional<ListRequest> ListRound::complete(int pane, ListHalf half) {
    // A repeated or unknown completion erases nothing and yields no follow-up; only a
    // BeforeMidnight completion can produce one.
    if (outstanding_.erase({pane, half}) == 0) return std::nullopt;
    if (half != ListHalf::BeforeMidnight) return std::nullopt;
    for (auto it = midnight_.begin(); it != midnight_.end(); ++it) {
        if (it->first != pane) continue;
        Pending p = std::move(it->second);
        midnight_.erase(it);
        // The second half becomes outstanding within this same call, so finished() stays false
        // between the halves. Its Pending entry is removed, so the second half is produced only
        // once.
        outstanding_.insert({pane, ListHalf::AfterMidnight});
        return listRequest(p.base, pane, p.camera, p.at, ListHalf::AfterMidnight);
    }
    return std::nullopt;
}

}  // namespace nvr::download
