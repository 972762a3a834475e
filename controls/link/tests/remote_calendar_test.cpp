// The calendar parsers over both recorder generations: camera names, date lists and date queries,
// hour lists and hour queries (with the repeated hour of a clock change), minute maps in their
// opposite orders, empty days, a month change, and the bounds on every list.
#include "controls/link/remote_calendar.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/link/xml_path_document.h"

namespace {

using infolink::RemoteCalendar;

// Entries are named cam0, cam1 and so on, so a test can see whether a parser replaced the list or
// kept its old names.
RemoteCalendar cameras(int count) {
    RemoteCalendar list(count);
    for (int i = 0; i < count; ++i) list[i].name = "cam" + std::to_string(i);
    return list;
}

// "y-m-d" texts of one camera's dates.
std::vector<std::string> dates(const RemoteCalendar& list, int camera) {
    // Fields are printed without zero padding, so 2007-03-01 reads "2007-3-1".
    std::vector<std::string> out;
    for (const auto& d : list[camera].dates)
        out.push_back(std::to_string(d.year) + "-" + std::to_string(d.month) + "-" +
                      std::to_string(d.day));
    return out;
}

TEST(RemoteCalendar, CameraNames) {
    struct Case {
        std::string body;
        std::vector<std::string> names;
    };
    // Only lines ended by a line feed count: a trailing "Back" is dropped, a carriage return stays
    // in the name, empty lines are skipped, a 300-character name is cut to 255, and a zero byte
    // ends the text. An empty result makes the parser return false.
    const Case cases[] = {
        {"Front\nBack\n", {"Front", "Back"}},
        {"Front\nBack", {"Front"}},
        {"Front\r\n", {"Front\r"}},
        {"\n\nFront\n", {"Front"}},
        {"", {}},
        {"no line feed", {}},
        {std::string(300, 'x') + "\n", {std::string(255, 'x')}},
        {std::string("A\n\0B\n", 5), {"A"}},  // the text ends at its zero byte
    };
    // Each case starts from three entries, yet got matches only the parsed names, so the parser
    // replaces the list; for "" it ends up empty.
    for (const Case& c : cases) {
        RemoteCalendar list = cameras(3);
        EXPECT_EQ(infolink::ParseCameraNames(list, c.body), !c.names.empty()) << c.body;
        std::vector<std::string> got;
        for (const auto& cam : list) got.push_back(cam.name);
        EXPECT_EQ(got, c.names) << c.body;
    }
}

// A thousand lines are given, but only the first kMaxCameras are kept, so the last name is c15.
TEST(RemoteCalendar, CameraCountIsBounded) {
    std::string body;
    for (int i = 0; i < 1000; ++i) body += "c" + std::to_string(i) + "\n";
    RemoteCalendar list;
    ASSERT_TRUE(infolink::ParseCameraNames(list, body));
    ASSERT_EQ(list.size(), infolink::kMaxCameras);
    EXPECT_EQ(list.back().name, "c" + std::to_string(infolink::kMaxCameras - 1));
    // The recorders have at most 16 cameras: a longer list is cut there.
    EXPECT_EQ(list.size(), 16u);
}

// Two forms pass: ten characters with dashes and two-digit month and day, or six characters where
// 070301 gives 2007-3-1. Single-digit fields, a trailing line feed, slashes, a letter in the year,
// seven characters and an empty token fail.
TEST(RemoteCalendar, DateTokens) {
    struct Case {
        const char* token;
        bool ok;
        int year, month, day;
    };
    const Case cases[] = {
        {"2007-03-01", true, 2007, 3, 1}, {"070301", true, 2007, 3, 1},
        {"2007-3-1", false, 0, 0, 0},     {"2007-03-01\n", false, 0, 0, 0},
        {"2007/03/01", false, 0, 0, 0},   {"20a7-03-01", false, 0, 0, 0},
        {"0703011", false, 0, 0, 0},      {"", false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        infolink::DateEntry date;
        EXPECT_EQ(infolink::ParseDate(c.token, date), c.ok) << c.token;
        if (!c.ok) continue;
        EXPECT_EQ(date.year, c.year) << c.token;
        EXPECT_EQ(date.month, c.month) << c.token;
        EXPECT_EQ(date.day, c.day) << c.token;
    }
    // Six characters are read as digits unchecked: a year of 2007 and a month that is no number.
    infolink::DateEntry odd;
    ASSERT_TRUE(infolink::ParseDate("07ab01", odd));
    EXPECT_EQ(odd.year, 2007);
    EXPECT_NE(odd.month, 0);
    EXPECT_EQ(odd.day, 1);
}

// A "[n]" token selects camera n - 1, so [1] fills camera 0 and [2] camera 1, and dates follow
// separated by ~, @ or #. A selector of 0, one past the camera count or one too large for a number
// selects nothing, and dates are dropped until a valid selector; for example, [999...] drops
// 2007-03-01, then [1] takes 2007-03-04.
TEST(RemoteCalendar, DateListOldGeneration) {
    struct Case {
        const char* body;
        int cameraCount;
        std::vector<std::string> cam0, cam1;
    };
    const Case cases[] = {
        {"[1]~2007-03-01@2007-03-02#[2]~070301", 2, {"2007-3-1", "2007-3-2"}, {"2007-3-1"}},
        {"[0]~2007-03-01", 2, {}, {}},
        {"[3]~2007-03-01", 2, {}, {}},
        {"2007-03-01#[1]", 2, {}, {}},  // no camera selected yet
        {"~~[2]##2007-01-31@@2007-02-01~~", 2, {}, {"2007-1-31", "2007-2-1"}},  // a month change
        {"[1]~2007-3-1#2007-03-01\n", 1, {}, {}},
        {"[99999999999999999999]~2007-03-01#[1]~2007-03-04", 2, {"2007-3-4"}, {}},
        {"[1]", 2, {}, {}},
        {"", 2, {}, {}},
    };
    for (const Case& c : cases) {
        RemoteCalendar list = cameras(c.cameraCount);
        infolink::ParseDateList(list, c.body);
        EXPECT_EQ(dates(list, 0), c.cam0) << c.body;
        if (c.cameraCount > 1) {
            EXPECT_EQ(dates(list, 1), c.cam1) << c.body;
        }
    }
}

// The cam elements map to cameras in order, and a child's name attribute is read whatever its tag,
// so both d and e count. The fourth camera has no cam element and stays empty.
TEST(RemoteCalendar, DateQueryNewGeneration) {
    CXmlPathDocument doc;
    ASSERT_TRUE(
        doc.Parse("<kestrelwing>"
                  "<cam><d name=\"2007-01-31\"/><e name=\"070201\"/><x/>"
                  "<d name=\"2007-02-02\"/></cam>"
                  "<cam/>"
                  "<cam><d name=\"bad\"/><d name=\"2008-12-31\"/></cam>"
                  "</kestrelwing>"));
    RemoteCalendar list = cameras(4);
    infolink::ReadDateQuery(list, doc);
    // The child without a name ends camera 0's list; a token that is no date is skipped.
    EXPECT_EQ(dates(list, 0), (std::vector<std::string>{"2007-1-31", "2007-2-1"}));
    EXPECT_TRUE(dates(list, 1).empty());
    EXPECT_EQ(dates(list, 2), (std::vector<std::string>{"2008-12-31"}));
    EXPECT_TRUE(dates(list, 3).empty());
}

// kMaxDates + 10 entries are offered to each parser; both stop at kMaxDates for the camera.
TEST(RemoteCalendar, DatesPerCameraAreBounded) {
    std::string body = "[1]";
    std::string xml = "<kestrelwing><cam>";
    for (size_t i = 0; i < infolink::kMaxDates + 10; ++i) {
        body += "#070301";
        xml += "<d name=\"070301\"/>";
    }
    xml += "</cam></kestrelwing>";
    RemoteCalendar list = cameras(1);
    infolink::ParseDateList(list, body);
    EXPECT_EQ(list[0].dates.size(), infolink::kMaxDates);
    CXmlPathDocument doc;
    ASSERT_TRUE(doc.Parse(xml.c_str()));
    RemoteCalendar fromQuery = cameras(1);
    infolink::ReadDateQuery(fromQuery, doc);
    EXPECT_EQ(fromQuery[0].dates.size(), infolink::kMaxDates);
}

// A camera's children are read at most kMaxDates times, whether their names parse or not: a run
// of names that are no dates ends the camera's list once it is that long.
TEST(RemoteCalendar, DateQueryReadsAtMostTheBoundOfChildrenPerCamera) {
    struct Case {
        const char* label;
        size_t badBefore;  // children whose name is no date, before one that is
        size_t dates;      // dates read for camera 0
    };
    // With kMaxDates - 1 bad children the good one is child number kMaxDates and is kept; one more
    // bad child puts it past the bound, so nothing is read.
    const Case cases[] = {{"good date within the bound", infolink::kMaxDates - 1, 1},
                          {"good date beyond the bound", infolink::kMaxDates, 0},
                          {"far beyond the bound", 20 * infolink::kMaxDates, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::string xml = "<kestrelwing><cam>";
        for (size_t i = 0; i < c.badBefore; ++i) xml += "<d name=\"x\"/>";
        xml += "<d name=\"2007-03-01\"/></cam><cam><d name=\"070302\"/></cam></kestrelwing>";
        CXmlPathDocument doc;
        ASSERT_TRUE(doc.Parse(xml.c_str()));
        RemoteCalendar list = cameras(2);
        infolink::ReadDateQuery(list, doc);
        EXPECT_EQ(list[0].dates.size(), c.dates);
        // The next camera is read as before.
        EXPECT_EQ(dates(list, 1), (std::vector<std::string>{"2007-3-2"}));
    }
}

// Camera 1 alone has a date, 2007-3-1 with no hours, so camera 1, date 0 is the only valid pair of
// indexes.
RemoteCalendar oneDate() {
    RemoteCalendar list = cameras(2);
    list[1].dates.push_back({2007, 3, 1, {}});
    return list;
}

TEST(RemoteCalendar, HourListOldGeneration) {
    struct Case {
        const char* body;
        std::vector<std::pair<int, int>> hours;
    };
    // Tokens are split on '#', and each must be exactly "hh:mm"; "8:00", "08:00\n" and "ab:cd" are
    // skipped. "No" anywhere empties the list, but the parser still returns true, and a repeated
    // hour is kept in place.
    const Case cases[] = {
        {"08:00#09:30#", {{8, 0}, {9, 30}}},
        {"##08:00##", {{8, 0}}},
        {"No", {}},
        {"08:00#Not here", {}},  // "No" anywhere means no hours
        {"8:00#08:00\n#ab:cd#12:05", {{12, 5}}},
        {"01:00#02:00#02:00#03:00", {{1, 0}, {2, 0}, {2, 0}, {3, 0}}},  // a repeated hour
        {"", {}},
    };
    for (const Case& c : cases) {
        RemoteCalendar list = oneDate();
        // The prefilled 23:00 entry must be gone after parsing, which shows that the hour list is
        // replaced.
        list[1].dates[0].hours.push_back({23, 0, "old", std::nullopt});  // replaced, not kept
        ASSERT_TRUE(infolink::ParseHourList(list, c.body, 1, 0)) << c.body;
        std::vector<std::pair<int, int>> got;
        for (const auto& h : list[1].dates[0].hours) {
            got.emplace_back(h.hour, h.minute);
            EXPECT_EQ(h.daylight, "out");
            EXPECT_FALSE(h.minuteMap);
        }
        EXPECT_EQ(got, c.hours) << c.body;
    }
    // Forty identical tokens are offered; the list stops at kMaxHours.
    std::string many;
    for (int i = 0; i < 40; ++i) many += "10:00#";
    RemoteCalendar list = oneDate();
    ASSERT_TRUE(infolink::ParseHourList(list, many, 1, 0));
    EXPECT_EQ(list[1].dates[0].hours.size(), infolink::kMaxHours);
}

TEST(RemoteCalendar, IndexesOutsideTheListsAreRefused) {
    struct Case {
        int camera, date, time;
    };
    // Only camera 1, date 0 exists, with one hour at time index 0. The two hour readers check
    // camera and date alone, while StoreMinuteMap also needs the time index in range; the empty
    // document still succeeds for the valid pair.
    const Case cases[] = {{-1, 0, 0}, {2, 0, 0}, {0, 0, 0}, {1, -1, 0},
                          {1, 1, 0},  {1, 0, 1}, {1, 0, -1}};
    CXmlPathDocument doc;
    ASSERT_TRUE(doc.Parse("<kestrelwing/>"));
    const std::string map(60, '1');
    for (const Case& c : cases) {
        RemoteCalendar list = oneDate();
        list[1].dates[0].hours.push_back({8, 0, "out", std::nullopt});
        bool dateOk = c.camera == 1 && c.date == 0;
        EXPECT_EQ(infolink::ParseHourList(list, "09:00", c.camera, c.date), dateOk);
        list = oneDate();
        list[1].dates[0].hours.push_back({8, 0, "out", std::nullopt});
        EXPECT_EQ(infolink::ReadHourQuery(list, doc, c.camera, c.date), dateOk);
        list = oneDate();
        list[1].dates[0].hours.push_back({8, 0, "out", std::nullopt});
        EXPECT_EQ(infolink::StoreMinuteMap(list, map, c.camera, c.date, c.time),
                  dateOk && c.time == 0);
    }
}

// An hour-query element; min of the given text.
std::string hourElement(const char* no, const std::string& min, const char* time,
                        const char* daylight) {
    std::string e = "<hour";
    if (no) e += std::string(" no=\"") + no + "\"";
    if (!min.empty()) e += " min=\"" + min + "\"";
    if (time) e += std::string(" time=\"") + time + "\"";
    if (daylight) e += std::string(" daylight=\"") + daylight + "\"";
    return e + "/>";
}

TEST(RemoteCalendar, HourQueryNewGeneration) {
    // Of the eight elements, four are kept: those numbered 1, 6, 7 and 8. Elements with no "no",
    // an all-zero map, 61 characters or no time are skipped; time "02" reads as hour 2, and a
    // missing daylight gives an empty optional.
    std::string first = std::string(10, '1') + std::string(50, '0');  // minutes 0..9
    std::string dst1 = std::string(30, '0') + std::string(30, '1');
    std::string dst2 = std::string(60, '1');
    std::string xml = "<kestrelwing>" + hourElement("1", first, "0", "none") +
                      hourElement(nullptr, first, "1", "none") +             // no "no": skipped
                      hourElement("3", std::string(60, '0'), "3", "none") +  // nothing recorded
                      hourElement("4", first + "1", "4", "none") +           // 61 characters
                      hourElement("5", first, nullptr, "none") +             // no time
                      hourElement("6", dst1, "02", "dst") +  // the repeated hour, twice
                      hourElement("7", dst2, "2", "std") + hourElement("8", first, "9", nullptr) +
                      "</kestrelwing>";
    CXmlPathDocument doc;
    ASSERT_TRUE(doc.Parse(xml.c_str()));
    RemoteCalendar list = oneDate();
    ASSERT_TRUE(infolink::ReadHourQuery(list, doc, 1, 0));
    const auto& hours = list[1].dates[0].hours;
    ASSERT_EQ(hours.size(), 4u);
    EXPECT_EQ(hours[0].hour, 0);
    EXPECT_EQ(hours[0].daylight, "none");
    EXPECT_EQ(hours[1].hour, 2);
    EXPECT_EQ(hours[1].daylight, "dst");
    EXPECT_EQ(hours[2].hour, 2);
    EXPECT_EQ(hours[2].daylight, "std");
    EXPECT_EQ(hours[3].hour, 9);
    EXPECT_FALSE(hours[3].daylight);
    for (const auto& h : hours) EXPECT_EQ(h.minute, 0);
    // The hour query's map reads out reversed: minute m is character 59 - m.
    EXPECT_EQ(infolink::minuteMapOut(hours[0]), std::string(50, '0') + std::string(10, '1'));
    EXPECT_EQ(infolink::minuteMapOut(hours[1]), std::string(30, '1') + std::string(30, '0'));
}

// Times 0 to 25 are offered; 25 elements are read, so the last kept hour is 24 and time 25 is
// dropped.
TEST(RemoteCalendar, HourQueryReadsAtMost25Elements) {
    std::string xml = "<kestrelwing>";
    for (int i = 0; i < 26; ++i)
        xml += hourElement("1", std::string(60, '1'), std::to_string(i).c_str(), "none");
    xml += "</kestrelwing>";
    CXmlPathDocument doc;
    ASSERT_TRUE(doc.Parse(xml.c_str()));
    RemoteCalendar list = oneDate();
    ASSERT_TRUE(infolink::ReadHourQuery(list, doc, 1, 0));
    ASSERT_EQ(list[1].dates[0].hours.size(), 25u);
    EXPECT_EQ(list[1].dates[0].hours.back().hour, 24);
}

// In this generation the map must be exactly 60 characters with no line feed, and it reads out in
// the order sent, unlike the hour query. A refused map leaves the entry without one, so
// minuteMapOut gives "".
TEST(RemoteCalendar, MinuteMapOldGenerationReadsOutAsSent) {
    struct Case {
        std::string body;
        bool ok;
    };
    const std::string sent = std::string(10, '1') + std::string(50, '0');
    const Case cases[] = {
        {sent, true},
        {sent + "\n", false},
        {sent.substr(1), false},
        {std::string(4096, '1'), false},
        {"", false},
    };
    for (const Case& c : cases) {
        RemoteCalendar list = oneDate();
        list[1].dates[0].hours.push_back({8, 0, "out", std::nullopt});
        EXPECT_EQ(infolink::StoreMinuteMap(list, c.body, 1, 0, 0), c.ok) << c.body.size();
        const auto& entry = list[1].dates[0].hours[0];
        EXPECT_EQ(infolink::minuteMapOut(entry), c.ok ? c.body : std::string()) << c.body.size();
    }
}

}  // namespace
