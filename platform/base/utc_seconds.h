// The Unix seconds of a date and time in UTC given as its fields (month 1 to 12; a field out of
// its range carries into the next, as timegm carries it). Header only.
#pragma once

#include <ctime>

namespace nvr {

inline std::time_t utcSeconds(int year, int month, int day, int hour, int minute, int second = 0) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    return timegm(&tm);
}

}  // namespace nvr
