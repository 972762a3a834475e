// The recording calendar of the information control: cameras, their recording dates, each date's
// hours and each hour's minute map, and the parsers that fill it from the recorder's replies of
// both generations (text lists under "/lib/php/" before API 132, the storage queries' XML from
// 132 on).
//
// Contract
// - Pure functions over a RemoteCalendar; nothing here sends or keeps anything else.
// - Entries are appended in reply order, never sorted or merged. A token or element that does not
//   parse is skipped and never fails a parse.
// - Every list is bounded while it is filled: at most kMaxCameras cameras, kMaxDates dates per
//   camera and kMaxHours hours per date; entries beyond are dropped. Camera names are cut to
//   kMaxNameLength bytes. A minute map is exactly kMinutes characters.
// - Minute-map order: the stored map is read out reversed (see minuteMapOut). The old minute-map
//   reply is stored reversed, so it reads out as sent (minute m at character 59 - m); the hour
//   query's `min` is stored as sent, so it reads out reversed (again minute m at 59 - m).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class CXmlPathDocument;

namespace infolink {

inline constexpr size_t kMaxCameras = 16;  // the recorders have up to 16 cameras
inline constexpr size_t kMaxDates = 1024;
inline constexpr size_t kMaxHours = 25;  // a day with the repeated hour of a clock change
inline constexpr size_t kMaxNameLength = 255;
inline constexpr size_t kMinutes = 60;

struct TimeEntry {
    int32_t hour = 0;
    int32_t minute = 0;
    std::optional<std::string> daylight;   // "out" for hours from the hour list
    std::optional<std::string> minuteMap;  // kMinutes characters once stored
};

struct DateEntry {
    int32_t year = 0;
    int32_t month = 0;
    int32_t day = 0;
    std::vector<TimeEntry> hours;
};

struct CameraInfo {
    std::string name;
    std::vector<DateEntry> dates;
};

using RemoteCalendar = std::vector<CameraInfo>;

// "YYYY-MM-DD" (digits checked) or six characters YYMMDD (pairs read as digits unchecked).
bool ParseDate(std::string_view token, DateEntry& date);
// "HH:MM", digits checked; no range check.
bool ParseTime(std::string_view token, int32_t& hour, int32_t& minute);

// Builds the list anew from one name per line-feed-ended line (empty lines skipped, text after
// the last line feed ignored); true when at least one camera was read.
bool ParseCameraNames(RemoteCalendar& cameras, std::string_view body);
// Appends dates from the '~', '@', '#' separated list; "[N]" selects camera N - 1.
void ParseDateList(RemoteCalendar& cameras, std::string_view body);
// Appends dates from the date query: child elements of the i-th "kestrelwing\cam", attribute name;
// the first child without a name ends a camera's dates, and at most kMaxDates children of a
// camera are read (those whose name does not parse are skipped but counted).
void ReadDateQuery(RemoteCalendar& cameras, CXmlPathDocument& document);
// Replaces the hours of one date from the '#' separated "HH:MM" list ("No" anywhere: none);
// false when an index is outside the lists.
bool ParseHourList(RemoteCalendar& cameras, std::string_view body, int camera, int date);
// Replaces the hours of one date from the hour query's "kestrelwing\hour" elements (at most
// kMaxHours are read; an element without no, min or time, or whose map is not kMinutes
// characters or is all '0', is skipped); false when an index is outside the lists.
bool ReadHourQuery(RemoteCalendar& cameras, CXmlPathDocument& document, int camera, int date);
// Stores the reversed body as one hour's minute map; false when an index is outside the lists or
// the body is not kMinutes characters.
bool StoreMinuteMap(RemoteCalendar& cameras, std::string_view body, int camera, int date, int time);
// The map as handed out: the stored text reversed; empty when none is stored.
std::string minuteMapOut(const TimeEntry& entry);

// Index checks shared by the parsers and the accessors.
bool validCamera(const RemoteCalendar& cameras, int camera);
bool validDate(const RemoteCalendar& cameras, int camera, int date);
bool validTime(const RemoteCalendar& cameras, int camera, int date, int time);

}  // namespace infolink
