// The recording tree from a scripted information source: dates and hours per camera, a camera
// without recordings, a clock change with its repeated hour (on two cameras), the hour lists of
// the three layouts, the daylight slots, the minute maps and bars, and answers out of bounds.
#include "forms/playback/recording_tree.h"

#include <gtest/gtest.h>

#include <map>
#include <tuple>

#include "forms/playback/tests/scripted_source.h"

using namespace reeldesk;

using namespace reeldesk::testing;

namespace {

TEST(RecordingTree, CamerasDatesAndTimesOfTheSelectedDate) {
    ScriptedSource s = clockChangeRecorder();
    RecordingTree tree = RecordingTree::build(s, "261025");
    ASSERT_EQ(tree.cameras.size(), 3u);
    EXPECT_EQ(tree.cameras[0].name, "Camera 1");
    // Dates in the order of the tree: last index first.
    ASSERT_EQ(tree.cameras[0].dates.size(), 2u);
    EXPECT_EQ(tree.cameras[0].dates[0].text(), "2026-10-25");
    EXPECT_EQ(tree.cameras[0].dates[1].text(), "2026-10-24");
    EXPECT_EQ(tree.cameras[0].dates[0].times.size(), 4u);
    EXPECT_TRUE(tree.cameras[0].dates[1].times.empty());  // not the selected date
    EXPECT_TRUE(tree.hasRecordings[0]);
    EXPECT_TRUE(tree.hasRecordings[1]);
    EXPECT_FALSE(tree.hasRecordings[2]);
    EXPECT_TRUE(tree.cameras[2].dates.empty());
    EXPECT_EQ(tree.recordDates, (std::vector<std::string>{"2026-10-25", "2026-10-24"}));
    // Slots: 0 dst, 1 dst, the repeated 1 -> 2 out, 2 -> 3 out; camera 2 does not shift them.
    EXPECT_EQ(tree.daylightTags[0], "dst");
    EXPECT_EQ(tree.daylightTags[1], "dst");
    EXPECT_EQ(tree.daylightTags[2], "out");
    EXPECT_EQ(tree.daylightTags[3], "out");
    EXPECT_EQ(tree.daylightTags[4], "");
}

TEST(RecordingTree, DaylightTagsAreRebuiltPerDate) {
    ScriptedSource s = clockChangeRecorder();
    RecordingTree first = RecordingTree::build(s, "261025");
    RecordingTree second = RecordingTree::build(s, "261024");
    EXPECT_EQ(first.daylightTags[23], "");
    EXPECT_EQ(second.daylightTags[23], "out");
    EXPECT_EQ(second.daylightTags[1], "") << "the other date's tags do not linger";
}

TEST(RecordingTree, HourTableAndHourLists) {
    ScriptedSource s = clockChangeRecorder();
    RecordingTree tree = RecordingTree::build(s, "261025");
    HourTable table = HourTable::forDate(tree, 2026, 10, 25);
    EXPECT_EQ(table.repeatedHour, 1);
    EXPECT_TRUE(table.flags[0][0]);
    EXPECT_TRUE(table.flags[1][1]);
    EXPECT_FALSE(table.flags[1][0]);

    PaneCameras cams;
    cams.fill(kNoCamera);
    cams[0] = 1;
    auto texts = [](const std::vector<HourNode>& nodes) {
        std::vector<std::string> out;
        for (const auto& n : nodes) out.push_back(n.text);
        return out;
    };
    const std::string star = std::string("01:00 ") + kStarMark;
    EXPECT_EQ(texts(fillHourList(table, 1, cams)),
              (std::vector<std::string>{"00:00", "01:00", star, "02:00"}));
    cams[0] = 2;
    EXPECT_EQ(texts(fillHourList(table, 1, cams)), (std::vector<std::string>{"01:00", star}));
    cams[0] = 3;  // no recordings
    EXPECT_EQ(texts(fillHourList(table, 1, cams)), (std::vector<std::string>{"No Data"}));
    cams[0] = kNoCamera;
    EXPECT_EQ(texts(fillHourList(table, 1, cams)), (std::vector<std::string>{"No Data"}));
    // Four panes: the union of the pane cameras' hours, each once.
    cams[0] = 2, cams[1] = 3;
    EXPECT_EQ(texts(fillHourList(table, 4, cams)), (std::vector<std::string>{"01:00", star}));
    // Sixteen panes: every camera's hours, whatever the panes show.
    EXPECT_EQ(texts(fillHourList(table, 16, cams)),
              (std::vector<std::string>{"00:00", "01:00", star, "02:00"}));
}

TEST(RecordingTree, DaylightSlots) {
    struct Case {
        int hour;
        bool starred;
        int repeated, slot;
    } cases[] = {
        {1, false, 1, 1}, {1, true, 1, 2},     {2, false, 1, 3},
        {0, false, 1, 0}, {14, false, -1, 14}, {23, true, 23, 24},
    };
    for (const auto& c : cases)
        EXPECT_EQ(daylightSlotFor(c.hour, c.starred, c.repeated), c.slot) << c.hour;
}

TEST(RecordingTree, MinuteMapsOfThePlayedHourAndTag) {
    ScriptedSource s = clockChangeRecorder();
    RecordingTree tree = RecordingTree::build(s, "261025");
    EXPECT_EQ(loadMinuteMap(s, tree, 1, "261025", 1, "dst"), mapOf({10}));
    EXPECT_EQ(loadMinuteMap(s, tree, 1, "261025", 1, "out"), mapOf({20}));
    EXPECT_EQ(loadMinuteMap(s, tree, 2, "261025", 1, "out"), mapOf({30}));
    EXPECT_EQ(loadMinuteMap(s, tree, 3, "261025", 1, "out"), "");  // no recordings
    EXPECT_EQ(loadMinuteMap(s, tree, 1, "261026", 1, "out"), "");  // no such date
    EXPECT_EQ(loadMinuteMap(s, tree, 17, "261025", 1, "out"), "");
    EXPECT_TRUE(minuteRecorded(mapOf({20}), 20));
    EXPECT_FALSE(minuteRecorded(mapOf({20}), 21));
    EXPECT_FALSE(minuteRecorded("", 0));
    EXPECT_FALSE(minuteRecorded(mapOf({0}), 60));
    const std::string a = mapOf({3, 40}), b = mapOf({12});
    EXPECT_EQ(previousRecordedMinute({&a, &b}, 40), 12);
    EXPECT_EQ(previousRecordedMinute({&a, &b}, 3), -1);
    EXPECT_EQ(previousRecordedMinute({&a, &b}, 4), 3);
}

TEST(RecordingTree, AnswersOutOfBoundsAreCut) {
    ScriptedSource s = clockChangeRecorder();
    s.channels = 1000;  // more cameras than panes
    RecordingTree tree = RecordingTree::build(s, "261025");
    EXPECT_EQ(tree.cameraCount, kPaneCount);
    EXPECT_EQ(tree.cameras.size(), static_cast<std::size_t>(kPaneCount));

    ScriptedSource hours = clockChangeRecorder();
    hours.days[0][1].hours.push_back({99, 0, "out", ""});  // an hour that indexes nothing
    hours.days[0][1].hours.push_back({-3, 0, "out", ""});
    hours.days[0][1].hours.push_back({5, 77, "out", ""});
    RecordingTree cut = RecordingTree::build(hours, "261025");
    EXPECT_EQ(cut.cameras[0].dates[0].times.size(), 4u);

    ScriptedSource counts = clockChangeRecorder();
    counts.dateCountOverride = 2000000000;  // the source then fails the reads past its dates
    counts.timeCountOverride = 2000000000;
    RecordingTree huge = RecordingTree::build(counts, "261025");
    EXPECT_LE(huge.cameras[0].dates.size(), static_cast<std::size_t>(kMaxDates));
}

TEST(RecordingTree, MinuteBarColours) {
    const int width = 300, height = 5;
    std::vector<std::uint32_t> bits(width * height, 0xDEADBEEF);
    paintMinuteBar(bits.data(), width, height, mapOf({0, 59}), true);
    auto at = [&](int x, int pictureRow) { return bits[(height - 1 - pictureRow) * width + x]; };
    EXPECT_EQ(at(0, 0), 0x00FF0000u);  // minute 0 recorded, red rows of falling intensity
    EXPECT_EQ(at(0, 1), 0x00D20000u);
    EXPECT_EQ(at(0, 3), 0x00780000u);
    EXPECT_EQ(at(4, 0), 0xDEADBEEFu);  // the last column of a cell keeps its colour
    EXPECT_EQ(at(5, 0), 0x00000050u);  // minute 1 not recorded: grey-blue
    EXPECT_EQ(at(5, 2), 0x003C3C8Cu);
    EXPECT_EQ(at(5, 4), 0xDEADBEEFu);  // the fifth row is not painted
    EXPECT_EQ(at(295, 0), 0x00FF0000u);
    // A camera of none paints every minute grey-blue; a width not a multiple of 60 keeps the rest.
    std::vector<std::uint32_t> odd(310 * 5, 1);
    paintMinuteBar(odd.data(), 310, 5, mapOf({0}), false);
    EXPECT_EQ(odd[4 * 310 + 0], 0x00000050u);
    EXPECT_EQ(odd[4 * 310 + 305], 1u);
}

}  // namespace
