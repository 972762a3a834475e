// The rules of the alarm notice, inputs and outputs, system, network and audio pages as tables.
#include <gtest/gtest.h>

#include "forms/setup/pages/alarm_notice_rules.h"
#include "forms/setup/pages/audio_rules.h"
#include "forms/setup/pages/dido_rules.h"
#include "forms/setup/pages/page_values.h"
#include "forms/setup/pages/system_network_rules.h"

namespace {

using namespace configdesk;

// LeadingInt reads an optional leading minus and the digits after it, and stops at the first other
// character. A leading space or plus reads 0, as does a bare minus. A value past the int range
// also reads 0: 2147483647 is kept, but 2147483648 gives 0.
TEST(PageValues, LeadingIntReadsLeadingDigitsOnly) {
    struct Case {
        const char* text;
        int value;
    };
    // One table for every page's integer reading (users, record, system, network, rules).
    for (const Case& c :
         {Case{"", 0}, Case{"abc", 0}, Case{"12ab", 12}, Case{"-3", -3}, Case{"30.0", 30},
          Case{"99999999999999", 0}, Case{"1", 1}, Case{"007", 7}, Case{" 5", 0}, Case{"+5", 0},
          Case{"-", 0}, Case{"1-2", 1}, Case{"365", 365}, Case{"2147483647", 2147483647},
          Case{"2147483648", 0}}) {
        EXPECT_EQ(LeadingInt(c.text), c.value) << c.text;
    }
    EXPECT_EQ(TextFromMarks(MarksFromText("01x1")), "0101000000000000");
    EXPECT_EQ(TextFromMarks(MarksFromText("11111111111111111111")).size(), 16u);
}

// Each case gives AlarmRowFor the notice's values, the input count, and the expected camera list,
// input list and error and warning flags. The inputs list names only the first `inputs` positions,
// so 16 ones with 8 inputs list 1 to 8. Only "1" gives "Y"; "x" in the error field gives "N".
TEST(AlarmNoticeRules, RowListsNumbersAndSetsFlags) {
    struct Case {
        AlarmNoticeValues notice;
        int inputs;
        const char* cameras;
        const char* dis;
        const char* err;
        const char* warn;
    };
    for (const Case& c : {
             Case{{"5", "0100000000000000", "", "0", "0"}, 16, "2", "", "N", "N"},
             Case{{"5", "0000000000000000", "0000", "0", "0"}, 16, "", "", "N", "N"},
             Case{{"5", "1010100000000000", "1111111111111111", "1", "0"},
                  8,
                  "1,3,5",
                  "1,2,3,4,5,6,7,8",
                  "Y",
                  "N"},
             Case{{"5", "", "11", "x", "1"}, 0, "", "", "N", "Y"},
             // A character that reads as 2 is no source: only 1 counts in the list.
             Case{{"5", "2100000000000000", "", "0", "0"}, 16, "2", "", "N", "N"},
         }) {
        AlarmSourceFlags flags;
        // The row's number is the index plus one, so index 2 gives 3. The same call also sets the
        // error flag and the motion marks in flags.
        const AlarmNoticeRow row = AlarmRowFor(2, c.notice, c.inputs, flags);
        EXPECT_EQ(row.number, 3);
        EXPECT_EQ(row.cameras, c.cameras) << c.notice.cam;
        EXPECT_EQ(row.inputs, c.dis) << c.notice.di;
        EXPECT_EQ(row.sysError, c.err);
        EXPECT_EQ(row.sysWarning, c.warn);
        EXPECT_EQ(flags.sysError, std::string(c.err) == "Y");
        EXPECT_EQ(TextFromMarks(flags.motion).find('1') != std::string::npos,
                  std::string(c.cameras) != "");
    }
}

// One flags object is passed to both calls, so the motion marks gather cameras 2 and 4 from the
// two notices. UsedByOthers then removes the marks passed as the notice's own.
TEST(AlarmNoticeRules, OtherNoticesSourcesAreOfferedDisabledOwnOnesStayChoosable) {
    AlarmSourceFlags flags;
    AlarmRowFor(0, {"1", "0100000000000000", "", "0", "0"}, 16, flags);
    AlarmRowFor(1, {"1", "0001000000000000", "", "0", "0"}, 16, flags);
    // Adding: cameras 2 and 4 are used.
    EXPECT_EQ(TextFromMarks(UsedByOthers(flags.motion, {})), "0101000000000000");
    // Modifying notice 1: its own camera 2 stays choosable, camera 4 does not.
    EXPECT_EQ(TextFromMarks(UsedByOthers(flags.motion, MarksFromText("0100000000000000"))),
              "0001000000000000");
}

// The next number is the highest number plus one, not the last row's number plus one. With no rows
// it starts at 1.
TEST(AlarmNoticeRules, NumbersStayUnique) {
    EXPECT_EQ(NextAlarmNoticeNumber({}), 1);
    std::vector<AlarmNoticeRow> rows(3);
    rows[0].number = 1;
    rows[1].number = 3;  // read out of order: the last row is not the highest
    rows[2].number = 2;
    EXPECT_EQ(NextAlarmNoticeNumber(rows), 4);
}

// Each case pairs a choice with the refusal key expected for it. An empty key means the choice is
// accepted. The case with first field 1 and every flag false is refused for lack of an action, so
// a nonzero first field alone does not count as one.
TEST(AlarmNoticeRules, DialogRefusesNoSourceOrNoAction) {
    struct Case {
        AlarmNoticeChoice choice;
        const char* key;
    };
    for (const Case& c : {
             Case{{0, false, false, true, false, false, false}, kNoSourceKey},
             Case{{0, true, false, false, false, false, false}, kNoActionKey},
             Case{{0, true, false, false, true, false, false}, ""},
             Case{{2, false, false, false, false, false, true}, ""},
             Case{{1, false, false, false, false, false, false}, kNoActionKey},
             Case{{0, false, true, false, false, true, false}, ""},
         }) {
        EXPECT_EQ(AlarmNoticeRefusal(c.choice), c.key);
    }
}

// The stored text depends on the attribute. For smsto, spaces and brackets are dropped and the
// digits and '+' are kept, up to 200 characters. For mailto, spaces and angle brackets are
// dropped, up to 50 characters. Duration text passes through unchanged.
TEST(AlarmNoticeRules, NoticeTextsAreFilteredAndBounded) {
    struct Case {
        const char* attribute;
        std::string value;
        std::string stored;
    };
    for (const Case& c : {
             Case{"smsto1", "+49 (30) 123", "+4930123"},
             Case{"smsto3", std::string(250, '7'), std::string(200, '7')},
             Case{"mailto2", "a b<c>@d.e", "abc@d.e"},
             Case{"mailto1", std::string(60, 'm'), std::string(50, 'm')},
             Case{"duration", "1 2", "1 2"},
         }) {
        EXPECT_EQ(FilterNoticeText(c.attribute, c.value), c.stored) << c.attribute;
    }
    // NoticeDuration holds the value between 1 and 1440, so 0 becomes 1 and 2000 becomes 1440.
    EXPECT_EQ(NoticeDuration("0"), "1");
    EXPECT_EQ(NoticeDuration("2000"), "1440");
    EXPECT_EQ(NoticeDuration("15"), "15");
    // The baud list has 3 entries for 130 and 11 for 131, and the longer list ends at 921600.
    EXPECT_EQ(SmsBaudItems(130).size(), 3u);
    EXPECT_EQ(SmsBaudItems(131).size(), 11u);
    EXPECT_EQ(SmsBaudItems(131).back(), "921600");
}

TEST(DidoRules, CountItemsByLayoutAndModel) {
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    // With the first argument true, the items come from the pairs. Equal counts merge into "4
    // DI/DO", and unequal counts show both, as "8 DI/ 2 DO". The "0", empty and "16" pairs give no
    // item.
    EXPECT_EQ(DidoCountItems(
                  true, Pairs{{"4", "4"}, {"0", "0"}, {"8", "2"}, {"", ""}, {"16", "16"}}, "", 0),
              (std::vector<std::string>{"4 DI/DO", "8 DI/ 2 DO"}));
    // Without pairs, the model chooses the texts. For kw-3120 the camera count of 4 keeps only the
    // first item, and a model outside the table gives an empty list.
    EXPECT_EQ(DidoCountItems(false, {}, "rx-5210", 16),
              (std::vector<std::string>{"4DI/1DO", "8DI/2DO"}));
    EXPECT_EQ(DidoCountItems(false, {}, "kw-3240", 16),
              (std::vector<std::string>{"4DI/DO", "8DI/DO"}));
    EXPECT_EQ(DidoCountItems(false, {}, "kw-3120", 4), (std::vector<std::string>{"4DI/DO"}));
    EXPECT_TRUE(DidoCountItems(false, {}, "other", 16).empty());
    // 16 inputs configured on a 4-camera recorder select "4DI/DO".
    EXPECT_EQ(DidoCountItem(16, 4), 1);
    EXPECT_EQ(DidoCountItem(8, 16), 2);
}

// Each case gives DidoShape a type, k, camera count and product, and expects rows, columns and an
// attribute name. For type 1 the column count follows the camera count. A negative k gives zero
// rows but keeps the columns.
TEST(DidoRules, MatrixShapes) {
    struct Case {
        int type, k, cameras;
        const char* product;
        int rows, cols;
        const char* attribute;
    };
    for (const Case& c :
         {Case{0, 2, 16, "kw", 8, 16, "di2rec"}, Case{1, 2, 4, "kw", 8, 4, "motion2do"},
          Case{2, 2, 8, "rx-5210", 2, 8, "vloss2do"}, Case{3, 2, 16, "rx-5210", 8, 2, "di2do"},
          Case{4, 2, 16, "kw", 2, 8, "sysevent2do"}, Case{0, -1, 16, "kw", 0, 16, "di2rec"}}) {
        const DidoMatrixShape s = DidoShape(c.type, c.k, c.cameras, c.product);
        EXPECT_EQ(s.rows, c.rows) << c.type;
        EXPECT_EQ(s.cols, c.cols) << c.type;
        EXPECT_STREQ(s.attribute, c.attribute);
    }
}

// For type 4, cell [r][c] is written as character r of text c, so cells[1][2] shows up as position
// 1 of texts[2]. DidoCellsFromTexts reverses this, so the round trip gives back the same cells.
TEST(DidoRules, SystemEventMatrixIsTransposed) {
    DidoCells cells{};
    cells[1][2] = true;  // row 2 (system error), column 3 (output 3)
    const auto texts = DidoTextsFromCells(4, cells);
    EXPECT_EQ(texts[2], "0100000000000000");
    for (int e = 0; e < 16; ++e) {
        if (e != 2) {
            EXPECT_EQ(texts[static_cast<std::size_t>(e)], std::string(16, '0'));
        }
    }
    DidoCells back{};
    DidoCellsFromTexts(4, texts, back);
    EXPECT_EQ(back, cells);
}

// An empty text leaves its row of cells as it was. A non-empty text rewrites every one of the
// row's 16 cells, which is why the hidden column 15 is cleared by "1".
TEST(DidoRules, EmptyEntryLeavesCellsAndRoundTripKeepsHiddenMarks) {
    DidoCells cells{};
    cells[0][15] = true;  // a hidden column on a 4-camera recorder still round-trips
    std::array<std::string, 16> texts;
    texts[0] = "";
    DidoCellsFromTexts(0, texts, cells);
    EXPECT_TRUE(cells[0][15]);
    texts[0] = "1";  // short: the missing characters count as 0
    DidoCellsFromTexts(0, texts, cells);
    EXPECT_TRUE(cells[0][0]);
    EXPECT_FALSE(cells[0][15]);
    // A whole-number duration is shown with one decimal place.
    EXPECT_EQ(DidoDurationText("30"), "30.0");
}

TEST(SystemRules, SerialPortsAndTvOut) {
    using V = std::array<std::string, 6>;
    // The first value of the pair does not change between 130 and 131 for the same settings, while
    // the second goes from 0 to 6.
    EXPECT_EQ(ComChoices(V{"0", "0", "0", "0", "2", "0"}, 130), std::make_pair(0, 5));
    EXPECT_EQ(ComChoices(V{"1", "1", "0", "0", "0", "2"}, 130), std::make_pair(2, 0));
    EXPECT_EQ(ComChoices(V{"1", "1", "0", "0", "0", "2"}, 131), std::make_pair(2, 6));
    // A known code gives its standard name. Code "0" returns the fallback text it is given, and an
    // unknown code gives no name at all.
    EXPECT_EQ(TvOutName("3", "Disable"), "PAL-B");
    EXPECT_EQ(TvOutName("0", "Aus"), "Aus");
    EXPECT_EQ(TvOutName("10", "Disable"), std::nullopt);
}

TEST(NetworkRules, PortCheckAndSpinner) {
    struct Case {
        const char* text;
        bool accepted;
    };
    // Ports from 80 to 65535 are accepted. Empty text is refused, as are values outside that
    // range.
    for (const Case& c :
         {Case{"80", true}, Case{"65535", true}, Case{"79", false}, Case{"65536", false},
          Case{"", false}, Case{"8080", true}, Case{"999999", false}}) {
        EXPECT_EQ(NetworkPortAccepted(c.text), c.accepted) << c.text;
    }
    EXPECT_EQ(PortForSpinPosition(kPortSpinMin), "80");
    EXPECT_EQ(PortForSpinPosition(kPortSpinMin - 1), std::nullopt);
    EXPECT_EQ(PortForSpinPosition(kPortSpinMax), "65533");
    EXPECT_EQ(PortForSpinPosition(-32768), std::nullopt);  // stepping up from the top wraps
    EXPECT_EQ(SpinPositionForPort("80"), kPortSpinMin);
    EXPECT_EQ(SpinPositionForPort("65535"), kPortSpinMax);
}

TEST(NetworkRules, ShareDdnsFrameRate) {
    // ShareMarks keeps only the first count marks and pads short text to 16 marks.
    EXPECT_EQ(TextFromMarks(ShareMarks("1111111111111111", 4)), "1111000000000000");
    EXPECT_EQ(TextFromMarks(ShareMarks("01", 16)), "0100000000000000");
    // A DDNS label is built only when the first field is "1", as host.domain. An empty field or
    // "0" gives the fallback text.
    EXPECT_EQ(DdnsLabel("1", "cam", "example.org", "Disable"), "cam.example.org");
    EXPECT_EQ(DdnsLabel("", "cam", "d", "Disable"), "Disable");
    EXPECT_EQ(DdnsLabel("0", "cam", "d", "Disable"), "Disable");
    // "60" is item 1 of the frame-rate list, and a rate that is not listed has no item.
    // FrameRateText maps 0 to "30" and -1 to "120".
    EXPECT_EQ(FrameRateItem("60"), 1);
    EXPECT_EQ(FrameRateItem("45"), std::nullopt);
    EXPECT_EQ(FrameRateText(0), "30");
    EXPECT_EQ(FrameRateText(-1), "120");
}

TEST(NetworkRules, FirstAddressChangesOnlyWhenASaveChangedThePort) {
    const std::string first = "http://127.0.0.1:8080";
    // The address changes only when the save flag is true and the new port differs. The host and
    // the new port then form the new address.
    EXPECT_EQ(FirstAddressAfterSave(first, "127.0.0.1", "8080", "8080", true), first);
    EXPECT_EQ(FirstAddressAfterSave(first, "127.0.0.1", "8080", "9090", false), first);
    EXPECT_EQ(FirstAddressAfterSave(first, "127.0.0.1", "8080", "9090", true),
              "http://127.0.0.1:9090");
}

TEST(AudioRules, ChannelsAreBoundedByTheFiveRows) {
    struct Case {
        int reported, api, shown, ignored;
    };
    for (const Case& c :
         {Case{1, 131, 1, 0}, Case{3, 131, 3, 0}, Case{5, 140, 5, 0}, Case{8, 131, 5, 3},
          Case{4, 130, 1, 0}, Case{0, 131, 0, 0}, Case{-2, 131, 0, 0}}) {
        const AudioChannels a = AudioChannelsFor(c.reported, c.api);
        EXPECT_EQ(a.shown, c.shown) << c.reported << " " << c.api;
        EXPECT_EQ(a.ignored, c.ignored) << c.reported << " " << c.api;
    }
}

TEST(AudioRules, ChoosingATakenCameraSwaps) {
    struct Case {
        std::vector<int> before;
        int k, chosen;
        std::vector<int> after;
    };
    for (const Case& c :
         {Case{{1, 3}, 0, 3, {3, 1}}, Case{{1, 3}, 0, 0, {0, 3}}, Case{{1, 3, 0}, 2, 1, {0, 3, 1}},
          Case{{1, 3}, 1, 2, {1, 2}}, Case{{1, 3}, 5, 2, {1, 3}}}) {
        std::vector<int> r = c.before;
        ChooseAudioCamera(r, c.k, c.chosen);
        EXPECT_EQ(r, c.after);
    }
    // An empty text and "disable" both read as 0, and 0 is written back as "disable".
    EXPECT_EQ(AudioCameraFromText("disable"), 0);
    EXPECT_EQ(AudioCameraFromText(""), 0);
    EXPECT_EQ(AudioCameraFromText("7"), 7);
    EXPECT_EQ(AudioCameraText(0), "disable");
    EXPECT_EQ(AudioCameraText(12), "12");
}

}  // namespace
