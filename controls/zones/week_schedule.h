// The week schedule: one mark for every hour of the week, 168 characters day by day from Sunday,
// hour by hour from 00 (character 24d + h is day d, hour h). A mark is 'O' (full recording),
// '*' (event recording) or 'X' (no recording). Contract: a plain value; one thread at a time.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace zones {

class WeekSchedule {
public:
    static constexpr int kDays = 7;
    static constexpr int kHours = 24;
    static constexpr int kLength = kDays * kHours;  // 168

    WeekSchedule() { marks_.fill('X'); }

    char mark(int day, int hour) const { return marks_[day * kHours + hour]; }
    void setMark(int day, int hour, char mark) { marks_[day * kHours + hour] = mark; }
    static bool isMark(char16_t c) { return c == u'O' || c == u'*' || c == u'X'; }

    std::string text() const { return std::string(marks_.begin(), marks_.end()); }
    // The schedule becomes what the text says, read as UTF-16 units: character i of the text for
    // hour i when it is one of the three marks; 'X' (no recording) for an hour the text does not
    // reach (a short text) and for any other character. Characters after the 168th are ignored.
    // The schedule stays 168 valid marks, so what is drawn is what reads back and is saved.
    void setText(std::u16string_view text);

    // Paints the marks from (firstDay, firstHour) to (lastDay, lastHour), all inside the week.
    void paint(int firstDay, int firstHour, int lastDay, int lastHour, char mark);

    bool operator==(const WeekSchedule&) const = default;

private:
    std::array<char, kLength> marks_;
};

}  // namespace zones
