// The recorder's recordings as the playback form keeps them: cameras > dates > recorded hours, a
// value built from the information control's answers, every count and hour bounded before it
// indexes anything. From it the hour table of one date (which camera records in which hour, the
// hour that occurs twice on a clock change, the daylight tag of every hour slot), the hour list
// the user picks from, and the minute maps and bars of the selected hour.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "forms/playback/pane_layout.h"

namespace reeldesk {

inline constexpr int kMaxDates = 1000;       // per camera
inline constexpr int kMaxTimes = 48;         // per date: 24 hours, each at most twice
inline constexpr int kHourSlots = 25;        // hours 0..23 and the second of a repeated 23
inline constexpr int kMinuteMapLength = 60;  // minute m at character 59 - m
// The two bytes that mark the second occurrence of a repeated hour in the hour list.
inline constexpr const char* kStarMark = "\xA1\xB9";

struct RecordedTime {
    int hour = 0, minute = 0;
    std::string daylight;
};

struct RecordedDate {
    int year = 0, month = 0, day = 0;
    int index = 0;                    // the information control's date index
    std::vector<RecordedTime> times;  // filled for the selected date only
    std::string text() const;         // "%d-%02d-%02d"
    std::string yymmdd() const;       // "%02d%02d%02d" of year - 2000
};

struct RecordedCamera {
    std::string name;
    std::vector<RecordedDate> dates;  // in the order the tree shows them (last index first)
};

// What the form reads from the information control (IRemoteInfo's getters, camera 0-based).
class RecordingSource {
public:
    virtual ~RecordingSource() = default;
    virtual int channelCount() = 0;
    virtual std::string cameraName(int camera) = 0;
    virtual int dateCount(int camera) = 0;
    virtual bool date(int camera, int index, int& year, int& month, int& day) = 0;
    virtual int timeCount(int camera, int dateIndex) = 0;
    virtual bool time(int camera, int dateIndex, int timeIndex, int& hour, int& minute,
                      std::string& daylight) = 0;
    // 60 characters, minute m at 59 - m; "" when there is none.
    virtual std::string minuteMap(int camera, int dateIndex, int timeIndex) = 0;
};

struct RecordingTree {
    std::vector<RecordedCamera> cameras;  // at most 16
    CameraFlags hasRecordings{};          // per camera: it has a recording date
    int cameraCount = 0;                  // the recorder's channel count, at most 16
    int selectedDateIndex = -1;
    // The daylight tag of every hour slot of the selected date; a second time entry with the same
    // hour puts its tag into the next slot. Rebuilt for every date.
    std::array<std::string, kHourSlots> daylightTags{};
    std::vector<std::string> recordDates;  // "%04d-%02d-%02d", each once

    // Reads the whole tree; times of the date `selectedYymmdd` ("yymmdd") only.
    static RecordingTree build(RecordingSource& source, const std::string& selectedYymmdd);
};

// Which camera records in which hour of a date, and the hour listed twice (-1: none).
struct HourTable {
    std::array<std::array<bool, kHourSlots>, kPaneCount> flags{};
    int repeatedHour = -1;
    static HourTable forDate(const RecordingTree& tree, int year, int month, int day);
};

struct HourNode {
    std::string text;  // "%02d:00", or "%02d:00 " + star mark for the second occurrence
    int hour = -1;     // -1: "No Data"
    bool starred = false;
};

// The hour list of a layout (1, 4 or 16 panes) for the pane cameras.
std::vector<HourNode> fillHourList(const HourTable& table, int splitCount,
                                   const PaneCameras& cameras);

// The daylight slot of a chosen hour: the starred node, or any hour after the repeated one, plays
// the slot after it.
int daylightSlotFor(int hour, bool starred, int repeatedHour);

// Minute maps of the selected hour per camera 1..16 (index camera - 1), each at most 60
// characters as received.
using MinuteMaps = std::array<std::string, kPaneCount>;
bool minuteRecorded(const std::string& map, int minute);
// The information control's map for camera c (1..16) of `playingDate` at `hour` with the tag;
// "" when the date or hour is not there.
std::string loadMinuteMap(RecordingSource& source, const RecordingTree& tree, int camera,
                          const std::string& playingDate, int hour, const std::string& daylight);

// Paints a minute bar into a 32-bit bottom-up picture: 60 cells of width / 60 pixels, the last
// column of each cell kept, four rows from the bottom; recorded minutes red, others grey-blue.
void paintMinuteBar(std::uint32_t* bits, int width, int height, const std::string& map,
                    bool hasCamera);

// The previous recorded minute before `from` of any of the maps, -1 when none.
int previousRecordedMinute(const std::vector<const std::string*>& maps, int from);

}  // namespace reeldesk
