// The recorder's dates and times as the playback form reads them: the "yymmdd" text of the
// calendar's date and of the playing date, turned into the year, month and day the information
// control and the panes are asked for; and a pane's play time, which runs 8 hours ahead of the
// recorder's clock.
#pragma once

#include <string_view>

namespace reeldesk {

// A date from its "yymmdd" text, the year counted from 2000. Each two-character field reads as
// std::atoi reads it (its leading decimal number; 0 without one, also past the text's end).
struct RecorderDate {
    int year = 2000;
    int month = 0;
    int day = 0;
    static RecorderDate parse(std::string_view yymmdd);
};

// A pane reports a frame's time as the calendar time of the frame's Unix seconds plus 8 hours.
inline constexpr int kPaneClockAheadSeconds = 8 * 3600;
// The second of the day (0 to 86399) on the recorder's clock of a time of day a pane reported.
int recorderSecondOfDay(int hour, int minute, int second);

}  // namespace reeldesk
