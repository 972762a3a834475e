/*
 * Turns UTF-16 text into the 168 marks, with 'X' for a missing or unknown character, and paints
 * one mark over a block of days and hours.
 */
#include "controls/zones/week_schedule.h"

namespace zones {

void WeekSchedule::setText(std::u16string_view text) {
    for (std::size_t i = 0; i < marks_.size(); ++i) {
        const char16_t c = i < text.size() ? text[i] : u'X';
        marks_[i] = isMark(c) ? static_cast<char>(c) : 'X';
    }
}

void WeekSchedule::paint(int firstDay, int firstHour, int lastDay, int lastHour, char mark) {
    for (int day = firstDay; day <= lastDay; ++day)
        for (int hour = firstHour; hour <= lastHour; ++hour) setMark(day, hour, mark);
}

}  // namespace zones
