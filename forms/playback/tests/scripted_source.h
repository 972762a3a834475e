// A recording source scripted by the tests: dates and hours per camera with their daylight tags
// and minute maps, counts that may be overridden, and a recorder whose clock goes back on
// 2026-10-25 (01:00 twice, on two cameras; a third camera without recordings).
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "forms/playback/recording_tree.h"

namespace reeldesk::testing {

struct Hour {
    int hour, minute;
    std::string tag, map;
};
struct Day {
    int y, m, d;
    std::vector<Hour> hours;
};

class ScriptedSource : public RecordingSource {
public:
    int channelCount() override { return channels; }
    std::string cameraName(int c) override { return "Camera " + std::to_string(c + 1); }
    int dateCount(int c) override {
        if (dateCountOverride) return dateCountOverride;
        return c < static_cast<int>(days.size()) ? static_cast<int>(days[c].size()) : 0;
    }
    bool date(int c, int i, int& y, int& m, int& d) override {
        if (c >= static_cast<int>(days.size()) || i >= static_cast<int>(days[c].size()))
            return false;
        y = days[c][i].y, m = days[c][i].m, d = days[c][i].d;
        return true;
    }
    int timeCount(int c, int i) override {
        if (timeCountOverride) return timeCountOverride;
        return static_cast<int>(days[c][i].hours.size());
    }
    bool time(int c, int i, int t, int& h, int& min, std::string& tag) override {
        if (i >= static_cast<int>(days[c].size()) || t >= static_cast<int>(days[c][i].hours.size()))
            return false;
        const Hour& e = days[c][i].hours[t];
        h = e.hour, min = e.minute, tag = e.tag;
        return true;
    }
    std::string minuteMap(int c, int i, int t) override { return days[c][i].hours[t].map; }

    int channels = 0;
    int dateCountOverride = 0, timeCountOverride = 0;
    std::vector<std::vector<Day>> days;
};

// Minute m recorded when listed: the map holds it at character 59 - m.
inline std::string mapOf(std::initializer_list<int> minutes) {
    std::string map(60, '0');
    for (int m : minutes) map[59 - m] = '1';
    return map;
}

inline ScriptedSource clockChangeRecorder() {
    ScriptedSource s;
    s.channels = 3;
    s.days.resize(3);
    // Camera 1: a normal day and the day the clock goes back (01:00 twice).
    s.days[0] = {{2026, 10, 24, {{23, 0, "out", mapOf({0, 1})}}},
                 {2026,
                  10,
                  25,
                  {{0, 0, "dst", mapOf({5})},
                   {1, 0, "dst", mapOf({10})},
                   {1, 0, "out", mapOf({20})},
                   {2, 0, "out", mapOf({59})}}}};
    // Camera 2: the same day, the repeated hour too.
    s.days[1] = {{2026, 10, 25, {{1, 0, "dst", mapOf({})}, {1, 0, "out", mapOf({30})}}}};
    // Camera 3: no recordings.
    return s;
}

}  // namespace reeldesk::testing
