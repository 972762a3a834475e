// The week schedule's text form (day-major from Sunday) and malformed texts.
#include "controls/zones/week_schedule.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using zones::WeekSchedule;

std::u16string u16(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

TEST(WeekSchedule, NewScheduleIsNoRecording) {
    EXPECT_EQ(WeekSchedule().text(), std::string(168, 'X'));
}

TEST(WeekSchedule, CharacterTwentyFourDayPlusHourIsThatHour) {
    struct Case {
        int day, hour, index;
    };
    // Sunday 00, Sunday 23, Monday 00, Wednesday 13, Saturday 23.
    const Case cases[] = {{0, 0, 0}, {0, 23, 23}, {1, 0, 24}, {3, 13, 85}, {6, 23, 167}};
    for (const Case& c : cases) {
        std::string text(168, 'O');
        text[c.index] = '*';
        WeekSchedule schedule;
        schedule.setText(u16(text));
        EXPECT_EQ(schedule.mark(c.day, c.hour), '*') << c.index;
        EXPECT_EQ(schedule.text(), text) << c.index;
        WeekSchedule painted;
        painted.paint(0, 0, 6, 23, 'O');
        painted.setMark(c.day, c.hour, '*');
        EXPECT_EQ(painted.text(), text) << c.index;
    }
}

TEST(WeekSchedule, FullTextsRoundTrip) {
    std::string mixed;
    for (int i = 0; i < 168; ++i) mixed += "O*X"[(i * 7 + i / 24) % 3];
    for (const std::string& text : {std::string(168, 'O'), std::string(168, '*'), mixed}) {
        WeekSchedule schedule;
        schedule.setText(u16(text));
        EXPECT_EQ(schedule.text(), text);
    }
}

// Malformed texts: the schedule stays 168 valid marks. A mark the text does not reach and a
// character that is no mark become 'X'; characters after the 168th are ignored. Every case
// starts from an all-'O' schedule so that replaced hours show.
TEST(WeekSchedule, MalformedTextsKeepOneHundredSixtyEightMarks) {
    const std::string allO(168, 'O');
    struct Case {
        const char* what;
        std::u16string text;
        std::string expected;
    };
    const Case cases[] = {
        {"empty", u"", std::string(168, 'X')},
        {"short", u"**", "**" + std::string(166, 'X')},
        {"167", u16(std::string(167, '*')), std::string(167, '*') + "X"},
        {"long", u16(std::string(168, '*') + "OOOO"), std::string(168, '*')},
        {"lower case is no mark", u16("o" + std::string(167, '*')), "X" + std::string(167, '*')},
        {"embedded NUL", u16("**") + u'\0' + u16(std::string(165, '*')),
         "**X" + std::string(165, '*')},
        {"non-ASCII", u"\u00D8" + u16(std::string(167, '*')), "X" + std::string(167, '*')},
        {"high byte of a mark (U+014F)", u"\u014F" + u16(std::string(167, '*')),
         "X" + std::string(167, '*')},
    };
    for (const Case& c : cases) {
        WeekSchedule schedule;
        schedule.setText(u16(allO));
        schedule.setText(c.text);
        EXPECT_EQ(schedule.text(), c.expected) << c.what;
    }
}

}  // namespace
