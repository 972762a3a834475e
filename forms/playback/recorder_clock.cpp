/*
 * Parses the "yymmdd" date text into numbers, and moves a pane's reported time of day back to the
 * recorder's clock.
 */
#include "forms/playback/recorder_clock.h"

#include <cstdlib>
#include <string>

namespace reeldesk {

namespace {

constexpr int kSecondsPerDay = 24 * 3600;

int field(std::string_view text, std::size_t at) {
    if (at >= text.size()) return 0;
    // A text cut off inside a field passes only the characters that remain.
    return std::atoi(std::string(text.substr(at, 2)).c_str());
}

}  // namespace

RecorderDate RecorderDate::parse(std::string_view yymmdd) {
    return {2000 + field(yymmdd, 0), field(yymmdd, 2), field(yymmdd, 4)};
}

int recorderSecondOfDay(int hour, int minute, int second) {
    const int reported = hour * 3600 + minute * 60 + second;
    // For example, 03:00:00 gives 10800-28800 = -18000, and adding 86400 gives 68400 (19:00).
    const int shown = (reported - kPaneClockAheadSeconds) % kSecondsPerDay;
    return shown < 0 ? shown + kSecondsPerDay : shown;
}

}  // namespace reeldesk
