// The recorder's "yymmdd" dates as the form hands them on, and a pane's play time shown on the
// recorder's clock, 8 hours earlier and across midnight.
#include "forms/playback/recorder_clock.h"

#include <gtest/gtest.h>

#include <string>

using namespace reeldesk;

namespace {

TEST(RecorderClock, DateTextGivesYearMonthAndDay) {
    struct Case {
        const char* text;
        int year, month, day;
    };
    const Case cases[] = {
        {"261025", 2026, 10, 25},  // a date of the calendar
        {"000101", 2000, 1, 1},    // the first day the text can say
        {"991231", 2099, 12, 31},  // the last one
        {"2610", 2026, 10, 0},     // cut short: the missing field reads 0
        {"26102", 2026, 10, 2},    // a field cut to one digit
        {"", 2000, 0, 0},          // no text at all
        {"2x10y5", 2002, 10, 0},   // a field reads its leading digits only
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.text + "\"");
        const RecorderDate d = RecorderDate::parse(c.text);
        EXPECT_EQ(d.year, c.year);
        EXPECT_EQ(d.month, c.month);
        EXPECT_EQ(d.day, c.day);
    }
}

TEST(RecorderClock, PaneTimeIsShownEightHoursEarlier) {
    struct Case {
        int hour, minute, second;
        int shown;  // seconds of the day on the recorder's clock
    };
    const Case cases[] = {
        {2, 30, 0, 18 * 3600 + 30 * 60},  // back over midnight
        {8, 0, 0, 0},
        {7, 59, 59, 86399},
        {23, 59, 59, 15 * 3600 + 59 * 60 + 59},
        {0, 0, 0, 16 * 3600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.hour) + ":" + std::to_string(c.minute) + ":" +
                     std::to_string(c.second));
        EXPECT_EQ(recorderSecondOfDay(c.hour, c.minute, c.second), c.shown);
    }
}

}  // namespace
