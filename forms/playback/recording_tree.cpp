/*
 * Builds from a RecordingSource the cameras, their recorded dates and, only for the selected date,
 * their hours. It then derives a per-date table of which camera recorded each hour, the hour list
 * for a split layout, and the minute maps painted as a 60-cell bar. Daylight tags are kept per
 * hour slot: a repeated hour pushes the hours after it up one slot, and daylightSlotFor maps a
 * shown hour back to its slot.
 */
#include "forms/playback/recording_tree.h"

#include <algorithm>
#include <cstdio>

namespace reeldesk {

namespace {

std::string yymmddOf(int year, int month, int day) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d%02d%02d",
                  (year - 2000) % 100 < 0 ? 0 : (year - 2000) % 100, month % 100, day % 100);
    return text;
}

bool validDate(int year, int month, int day) {
    // Day 31 is accepted for any month.
    return year >= 2000 && year <= 2099 && month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

}  // namespace

std::string RecordedDate::text() const {
    char text[32];
    std::snprintf(text, sizeof text, "%d-%02d-%02d", year, month, day);
    return text;
}

std::string RecordedDate::yymmdd() const { return yymmddOf(year, month, day); }

RecordingTree RecordingTree::build(RecordingSource& source, const std::string& selectedYymmdd) {
    RecordingTree tree;
    // Only cameras that report zero dates are cleared, so entries past cameraCount stay true.
    tree.hasRecordings.fill(true);
    tree.cameraCount = std::clamp(source.channelCount(), 0, kPaneCount);
    for (int c = 0; c < tree.cameraCount; ++c) {
        RecordedCamera camera;
        camera.name = source.cameraName(c);
        const int count = std::clamp(source.dateCount(c), 0, kMaxDates);
        if (count == 0) tree.hasRecordings[c] = false;
        // Each camera's repeated hours shift the slots of its later hours; the first camera that
        // lists a slot gives its tag.
        std::array<std::string, kHourSlots> cameraTags{};
        // Dates are walked from the last index down, so camera.dates holds them in reverse index
        // order.
        for (int i = count - 1; i >= 0; --i) {
            RecordedDate date;
            date.index = i;
            if (!source.date(c, i, date.year, date.month, date.day) ||
                !validDate(date.year, date.month, date.day))
                continue;
            const std::string text = date.text();
            // For years 2000 to 2099 the "%d" text and the "%04d" entry are the same, so the
            // search finds earlier entries.
            if (std::find(tree.recordDates.begin(), tree.recordDates.end(), text) ==
                tree.recordDates.end()) {
                char full[16];
                std::snprintf(full, sizeof full, "%04d-%02d-%02d", date.year, date.month, date.day);
                tree.recordDates.push_back(full);
            }
            if (date.yymmdd() == selectedYymmdd) {
                // When several dates or cameras match, the last match of the walk wins.
                tree.selectedDateIndex = i;
                const int times = std::clamp(source.timeCount(c, i), 0, kMaxTimes);
                for (int t = 0; t < times; ++t) {
                    RecordedTime time;
                    if (!source.time(c, i, t, time.hour, time.minute, time.daylight)) continue;
                    if (time.hour < 0 || time.hour > 23 || time.minute < 0 || time.minute > 59)
                        continue;
                    // A slot counts as taken only when it has a non-empty tag. For example, hours
                    // 1, 1 and 2 take slots 1, 2 and then 3, because slot 2 is already taken when
                    // hour 2 arrives.
                    const int slot = cameraTags[time.hour].empty() ? time.hour : time.hour + 1;
                    cameraTags[slot] = time.daylight;
                    date.times.push_back(std::move(time));
                }
            }
            camera.dates.push_back(std::move(date));
        }
        for (int s = 0; s < kHourSlots; ++s)
            if (tree.daylightTags[s].empty()) tree.daylightTags[s] = cameraTags[s];
        tree.cameras.push_back(std::move(camera));
    }
    return tree;
}

HourTable HourTable::forDate(const RecordingTree& tree, int year, int month, int day) {
    HourTable table;
    for (std::size_t c = 0; c < tree.cameras.size() && c < kPaneCount; ++c) {
        for (const auto& date : tree.cameras[c].dates) {
            if (date.year != year || date.month != month || date.day != day) continue;
            for (const auto& time : date.times) {
                auto& flag = table.flags[c][time.hour];
                // Only one repeated hour is kept; if several are found, the last one seen wins.
                if (flag)
                    table.repeatedHour = time.hour;
                else
                    flag = true;
            }
        }
    }
    return table;
}

std::vector<HourNode> fillHourList(const HourTable& table, int splitCount,
                                   const PaneCameras& cameras) {
    std::vector<HourNode> nodes;
    std::array<bool, 24> seen{};
    // seen stops a second pane from adding the same hour again; the repeated hour gets a starred
    // node right after its plain one.
    auto add = [&](int h) {
        seen[h] = true;
        char text[16];
        std::snprintf(text, sizeof text, "%02d:00", h);
        nodes.push_back({text, h, false});
        if (h == table.repeatedHour)
            nodes.push_back({std::string(text) + " " + kStarMark, h, true});
    };
    for (int h = 0; h < 24; ++h) {
        // cameras holds 1-based camera numbers; 0 or a number out of range adds nothing.
        if (splitCount == 1) {
            const int c = cameras[0];
            if (c >= 1 && c <= kPaneCount && table.flags[c - 1][h]) add(h);
            continue;
        }
        const int n = std::min(splitCount, kPaneCount);
        for (int k = 0; k < n && !seen[h]; ++k) {
            // The 4-way split uses each pane's assigned camera; other splits read camera k for
            // pane k.
            if (splitCount == 4) {
                const int c = cameras[k];
                if (c >= 1 && c <= kPaneCount && table.flags[c - 1][h]) add(h);
            } else if (table.flags[k][h]) {
                add(h);
            }
        }
    }
    // The placeholder node has hour -1.
    if (nodes.empty()) nodes.push_back({"No Data", -1, false});
    return nodes;
}

int daylightSlotFor(int hour, bool starred, int repeatedHour) {
    // With repeatedHour 1, a starred 01:00 gives slot 2, 02:00 gives slot 3, and 00:00 stays at 0,
    // matching the shift build() applies.
    if (starred || (repeatedHour != -1 && hour > repeatedHour))
        return std::min(hour + 1, kHourSlots - 1);
    return std::clamp(hour, 0, kHourSlots - 1);
}

bool minuteRecorded(const std::string& map, int minute) {
    if (minute < 0 || minute >= kMinuteMapLength) return false;
    // Minute 0 is the map's last character; '0' or NUL means not recorded.
    const std::size_t at = static_cast<std::size_t>(kMinuteMapLength - 1 - minute);
    return at < map.size() && map[at] != '0' && map[at] != '\0';
}

std::string loadMinuteMap(RecordingSource& source, const RecordingTree& tree, int camera,
                          const std::string& playingDate, int hour, const std::string& daylight) {
    // camera is 1-based.
    if (camera < 1 || camera > std::min(tree.cameraCount, kPaneCount)) return {};
    const int c = camera - 1;
    const int dates = std::clamp(source.dateCount(c), 0, kMaxDates);
    for (int i = 0; i < dates; ++i) {
        int y = 0, m = 0, d = 0;
        if (!source.date(c, i, y, m, d) || yymmddOf(y, m, d) != playingDate) continue;
        const int times = std::clamp(source.timeCount(c, i), 0, kMaxTimes);
        for (int t = 0; t < times; ++t) {
            int h = -1, minute = 0;
            std::string tag;
            if (!source.time(c, i, t, h, minute, tag) || h != hour || tag != daylight) continue;
            return source.minuteMap(c, i, t).substr(0, kMinuteMapLength);
        }
        // Only the first date matching playingDate is searched; if none of its times match, the
        // result is empty.
        return {};
    }
    return {};
}

void paintMinuteBar(std::uint32_t* bits, int width, int height, const std::string& map,
                    bool hasCamera) {
    if (!bits || width <= 0 || height <= 0) return;
    // Each cell draws cell-1 columns, leaving a one-pixel gap; a width under 120 draws no columns
    // at all.
    const int cell = width / 60;
    for (int m = 0; m < 60; ++m) {
        const bool recorded = hasCamera && minuteRecorded(map, m);
        for (int x = m * cell; x <= m * cell + cell - 2; ++x) {
            // Only the picture's top four rows are painted.
            for (int r = 0; r < 4 && r < height; ++r) {
                // Rows are stored bottom-up: stored row height - 1 - r is picture row r.
                const std::uint32_t colour = recorded
                                                 ? static_cast<std::uint32_t>(255 - 45 * r) << 16
                                                 : (static_cast<std::uint32_t>(30 * r) << 16) |
                                                       (static_cast<std::uint32_t>(30 * r) << 8) |
                                                       static_cast<std::uint32_t>(80 + 30 * r);
                // Recorded minutes run red from 255 down to 120 across rows 0 to 3; the others run
                // from (0,0,80) to (90,90,170).
                bits[static_cast<std::size_t>(height - 1 - r) * static_cast<std::size_t>(width) +
                     static_cast<std::size_t>(x)] = colour;
            }
        }
    }
}

int previousRecordedMinute(const std::vector<const std::string*>& maps, int from) {
    // Searches the minutes before from, capped at 60, going downward, and returns the first one
    // any map records. For example, from 10 checks 9 down to 0; null maps are skipped, and -1
    // means none was found.
    for (int m = std::min(from, 60) - 1; m >= 0; --m) {
        for (const std::string* map : maps) {
            // A map shorter than the minute (or empty) marks it as not recorded.
            if (map && minuteRecorded(*map, m)) return m;
        }
    }
    return -1;
}

}  // namespace reeldesk
