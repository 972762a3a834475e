/*
 * Builds a RemoteCalendar from a recorder's calendar replies, one level at a time: the camera
 * list, then dates per camera, hours per date and a minute map per hour. The text replies go
 * through ParseCameraNames, which starts the list over, then ParseDateList, ParseHourList and
 * StoreMinuteMap. ReadDateQuery and ReadHourQuery fill dates and hours from the XML replies. Every
 * function that takes indexes checks them with validCamera, validDate or validTime and returns
 * false when they name no entry, so the levels must be filled in that order. The lists are capped
 * at kMaxCameras, kMaxDates and kMaxHours entries.
 */
#include "controls/link/remote_calendar.h"

#include <algorithm>
#include <cstdlib>

#include "controls/link/xml_path_document.h"

namespace infolink {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Reads the two characters at at and at+1 as decimal digits, so "07" gives 7. Callers check the
// token length first, so both characters exist.
int32_t pairValue(std::string_view text, size_t at) {
    return (text[at] - '0') * 10 + (text[at + 1] - '0');
}

// Calls take(token) for every non-empty run of characters outside separators.
template <typename Take>
void forEachToken(std::string_view text, std::string_view separators, Take take) {
    size_t pos = 0;
    while (pos < text.size()) {
        // Runs of separators are skipped whole: "a##b" with "#" yields "a" and "b", and a text
        // made only of separators yields nothing.
        size_t start = text.find_first_not_of(separators, pos);
        if (start == std::string_view::npos) break;
        size_t end = text.find_first_of(separators, start);
        if (end == std::string_view::npos) end = text.size();
        take(text.substr(start, end - start));
        pos = end;
    }
}

// The body up to its first zero byte, as the recorder's text replies are read.
std::string_view untilZero(std::string_view body) {
    size_t zero = body.find('\0');
    return zero == std::string_view::npos ? body : body.substr(0, zero);
}

void appendDate(CameraInfo& camera, const DateEntry& date) {
    if (camera.dates.size() < kMaxDates) camera.dates.push_back(date);
}

}  // namespace

bool validCamera(const RemoteCalendar& cameras, int camera) {
    return camera >= 0 && static_cast<size_t>(camera) < cameras.size();
}

bool validDate(const RemoteCalendar& cameras, int camera, int date) {
    return validCamera(cameras, camera) && date >= 0 &&
           static_cast<size_t>(date) < cameras[camera].dates.size();
}

bool validTime(const RemoteCalendar& cameras, int camera, int date, int time) {
    return validDate(cameras, camera, date) && time >= 0 &&
           static_cast<size_t>(time) < cameras[camera].dates[date].hours.size();
}

bool ParseDate(std::string_view token, DateEntry& date) {
    // Ten characters are read as a four-digit year, dash, month, dash, day, with every other
    // position a digit. The year is built from two pairs.
    if (token.size() == 10) {
        for (size_t i = 0; i < 10; ++i) {
            bool dash = i == 4 || i == 7;
            if (dash ? token[i] != '-' : !isDigit(token[i])) return false;
        }
        date.year = pairValue(token, 0) * 100 + pairValue(token, 2);
        date.month = pairValue(token, 5);
        date.day = pairValue(token, 8);
        return true;
    }
    if (token.size() == 6) {
        // Six characters are read as two digits each of year, month and day, with the year counted
        // from 2000.
        date.year = 2000 + pairValue(token, 0);
        date.month = pairValue(token, 2);
        date.day = pairValue(token, 4);
        return true;
    }
    return false;
}

bool ParseTime(std::string_view token, int32_t& hour, int32_t& minute) {
    if (token.size() != 5 || token[2] != ':') return false;
    if (!isDigit(token[0]) || !isDigit(token[1]) || !isDigit(token[3]) || !isDigit(token[4]))
        return false;
    hour = pairValue(token, 0);
    minute = pairValue(token, 3);
    return true;
}

bool ParseCameraNames(RemoteCalendar& cameras, std::string_view body) {
    cameras.clear();
    std::string_view text = untilZero(body);
    size_t start = 0;
    // Only text ended by '\n' makes a name. So "A\n\nB" gives the single camera "A": the empty
    // line is skipped and the unterminated last line is not taken.
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\n') continue;
        size_t length = i - start;
        if (length > 0 && cameras.size() < kMaxCameras) {
            CameraInfo camera;
            camera.name = std::string(text.substr(start, std::min(length, kMaxNameLength)));
            cameras.push_back(std::move(camera));
        }
        start = i + 1;
    }
    return !cameras.empty();
}

void ParseDateList(RemoteCalendar& cameras, std::string_view body) {
    int64_t selected = -1;
    // Each token between ~, @ and # is either a selector "[n]" naming camera n counted from 1, or
    // a date for the camera selected last.
    forEachToken(untilZero(body), "~@#", [&](std::string_view token) {
        if (token.front() == '[') {
            // The number is read character by character as written; it stops growing once it
            // names no camera, so a long run cannot overflow.
            int64_t number = 0;
            for (size_t i = 1; i < token.size() && token[i] != ']'; ++i) {
                number = number * 10 + (token[i] - '0');
                if (number > static_cast<int64_t>(kMaxCameras) || number < 0) {
                    number = -1;
                    break;
                }
            }
            // For example, "[3]" selects index 2. "[0]" or a number above kMaxCameras selects
            // none, and the dates after it are dropped until the next selector.
            selected = number > 0 ? number - 1 : -1;
            return;
        }
        if (selected < 0 || selected >= static_cast<int64_t>(cameras.size())) return;
        DateEntry date;
        if (ParseDate(token, date)) appendDate(cameras[selected], date);
    });
}

void ReadDateQuery(RemoteCalendar& cameras, CXmlPathDocument& document) {
    CXmlElementCursor cam = document.Elements("kestrelwing\\cam");
    // The i-th cam element fills the i-th camera, and the loop stops when either list ends.
    for (size_t i = 0; i < cameras.size() && cam; ++i, cam.Next()) {
        // Every child read counts, whether its name parses or not: a camera costs at most
        // kMaxDates steps however many children the reply gives it.
        size_t read = 0;
        for (CXmlElementCursor child = cam.Children(); child && read < kMaxDates;
             child.Next(), ++read) {
            const char* name = child.Attr("name");
            // A child without a name ends this camera's dates.
            if (!name) break;
            DateEntry date;
            if (ParseDate(name, date)) appendDate(cameras[i], date);
        }
    }
}

bool ParseHourList(RemoteCalendar& cameras, std::string_view body, int camera, int date) {
    if (!validDate(cameras, camera, date)) return false;
    std::vector<TimeEntry>& hours = cameras[camera].dates[date].hours;
    hours.clear();
    std::string_view text = untilZero(body);
    // A reply containing "No" anywhere leaves this date with no hours, but still counts as read.
    if (text.find("No") != std::string_view::npos) return true;
    forEachToken(text, "#", [&](std::string_view token) {
        TimeEntry entry;
        if (hours.size() < kMaxHours && ParseTime(token, entry.hour, entry.minute)) {
            entry.daylight = "out";
            hours.push_back(std::move(entry));
        }
    });
    return true;
}

bool ReadHourQuery(RemoteCalendar& cameras, CXmlPathDocument& document, int camera, int date) {
    if (!validDate(cameras, camera, date)) return false;
    std::vector<TimeEntry>& hours = cameras[camera].dates[date].hours;
    hours.clear();
    const std::string empty(kMinutes, '0');
    CXmlElementCursor hour = document.Elements("kestrelwing\\hour");
    // n counts every hour element, skipped ones too, so at most kMaxHours elements are examined.
    for (size_t n = 0; n < kMaxHours && hour; ++n, hour.Next()) {
        if (!hour.Attr("no")) continue;
        const char* min = hour.Attr("min");
        const char* time = hour.Attr("time");
        if (!min || !time) continue;
        std::string_view map(min);
        // A map of the wrong length, or one made only of zeros, adds no hour.
        if (map.size() != kMinutes || map == empty) continue;
        TimeEntry entry;
        entry.hour = static_cast<int32_t>(std::strtol(time, nullptr, 10));
        const char* daylight = hour.Attr("daylight");
        if (daylight) entry.daylight = daylight;
        // The map is kept in the order written, whereas StoreMinuteMap stores its map reversed.
        entry.minuteMap = std::string(map);
        hours.push_back(std::move(entry));
    }
    return true;
}

bool StoreMinuteMap(RemoteCalendar& cameras, std::string_view body, int camera, int date,
                    int time) {
    if (!validTime(cameras, camera, date, time)) return false;
    std::string_view text = untilZero(body);
    // A body of any other length leaves the stored map unchanged.
    if (text.size() != kMinutes) return false;
    cameras[camera].dates[date].hours[time].minuteMap = std::string(text.rbegin(), text.rend());
    return true;
}

std::string minuteMapOut(const TimeEntry& entry) {
    // An entry with no map gives an empty string. Otherwise the stored map is reversed, so a map
    // from a text reply comes out in the order it arrived.
    if (!entry.minuteMap) return {};
    return std::string(entry.minuteMap->rbegin(), entry.minuteMap->rend());
}

}  // namespace infolink
