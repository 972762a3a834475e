// The file-list requests around a play position (midnight halves too) and the round's count.
#include "forms/playback/download/list_requests.h"

#include <gtest/gtest.h>

namespace {

using nvr::download::ListHalf;
using nvr::download::ListRound;
using nvr::download::parseRecordIdentifier;

// Expected requests are written as this base plus a path.
const std::string kBase = "http://127.0.0.1:8080";

// A record identifier with the fields at the positions the dialog reads.
std::string identifier(const char* camera, const char* yymmdd, const char* hms) {
    // 1-8: prefix, 9-11 camera, 12-15 filler, 16-21 date, 22 '-', 23-30 "HH-MM-SS", then the file.
    return std::string("rec:idx:") + camera + "-cm-" + yymmdd + "-" + hms + ":" + "cam02-0503.kv3";
}

// The camera field "002" reads as 2, the time field as hour, minute and second, and the text after
// the last ':' as the current file.
TEST(ListRequests, ReadsTheRecordIdentifier) {
    auto at = parseRecordIdentifier(identifier("002", "050301", "10-25-40"));
    ASSERT_TRUE(at);
    EXPECT_EQ(at->camera, 2);
    EXPECT_EQ(at->date, "050301");
    EXPECT_EQ(at->hour, 10);
    EXPECT_EQ(at->minute, 25);
    EXPECT_EQ(at->second, 40);
    EXPECT_EQ(at->currentFile, "cam02-0503.kv3");
    // Empty or short text, a non-digit camera, month 13 and hour 25 are all refused.
    EXPECT_FALSE(parseRecordIdentifier(""));
    EXPECT_FALSE(parseRecordIdentifier("short"));
    EXPECT_FALSE(parseRecordIdentifier(identifier("0x2", "050301", "10-25-40")));
    EXPECT_FALSE(parseRecordIdentifier(identifier("002", "051301", "10-25-40")));
    EXPECT_FALSE(parseRecordIdentifier(identifier("002", "050301", "25-25-40")));
    // "abc" is too short to be an identifier, and currentFileOf gives the text back unchanged.
    EXPECT_EQ(nvr::download::currentFileOf("abc"), "abc");
}

// The two-digit year decides leap years: 050301 gives 050228 but 040301 gives 040229; 260101 goes
// back across the year to 251231, and month 13 or five digits give an empty string.
TEST(ListRequests, DayBefore) {
    struct Case {
        const char *day, *before;
    } cases[] = {{"050301", "050228"}, {"040301", "040229"}, {"260101", "251231"},
                 {"261213", "261212"}, {"001301", ""},       {"05030", ""}};
    for (const auto& c : cases) EXPECT_EQ(nvr::download::dayBefore(c.day), c.before) << c.day;
}

// Each request spans one hour either side of the play position. Late in the day the end is simply
// written past 24, as 24-50-00 on the same day; just after midnight the window splits into the
// previous day up to 23-59-59, sent first, then the day from 00-00-00.
TEST(ListRequests, UrlsAroundThePlayPosition) {
    struct Case {
        const char *date, *hms;
        std::vector<std::string> urls;  // in the order they are sent
    } cases[] = {
        {"050312",
         "10-25-40",
         {"/rmapi/qrw/listfile?cam=002+ymd=050312+from=09-25-40+to=11-25-40"}},
        {"050312",
         "23-50-00",
         {"/rmapi/qrw/listfile?cam=002+ymd=050312+from=22-50-00+to=24-50-00"}},
        {"050301",
         "00-10-05",
         {"/rmapi/qrw/listfile?cam=002+ymd=050228+from=23-10-05+to=23-59-59",
          "/rmapi/qrw/listfile?cam=002+ymd=050301+from=00-00-00+to=01-10-05"}},
    };
    for (const auto& c : cases) {
        auto at = parseRecordIdentifier(identifier("002", c.date, c.hms));
        ASSERT_TRUE(at);
        ListRound round;
        auto request = round.plan(kBase, 1, 3, *at);
        std::vector<std::string> sent{request.url};
        // complete hands back the pane's next request until none is left, so the loop collects
        // every request in the order sent.
        while (auto next = round.complete(request.pane, request.half)) {
            sent.push_back(next->url);
            request = *next;
        }
        std::vector<std::string> expected;
        for (const auto& url : c.urls) expected.push_back(kBase + url);
        EXPECT_EQ(sent, expected) << c.hms;
        EXPECT_TRUE(round.finished());
    }
}

// outstanding starts at 2 for two panes although the midnight pane needs two requests, and reaches
// 0 only after that pane's second half arrives.
TEST(ListRequests, TheRoundCountsEachRequestOnce) {
    auto midnight = *parseRecordIdentifier(identifier("000", "050301", "00-10-05"));
    auto day = *parseRecordIdentifier(identifier("000", "050301", "12-00-00"));
    ListRound round;
    auto first = round.plan(kBase, 1, 1, midnight);
    auto other = round.plan(kBase, 2, 5, day);
    EXPECT_EQ(round.outstanding(), 2);
    // The second pane's list arrives, twice (a repeated completion changes nothing).
    EXPECT_FALSE(round.complete(other.pane, other.half));
    EXPECT_FALSE(round.complete(other.pane, other.half));
    EXPECT_EQ(round.outstanding(), 1);
    // The midnight pane's first half: its second half is due, the round is not finished.
    auto second = round.complete(first.pane, first.half);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->half, ListHalf::AfterMidnight);
    EXPECT_FALSE(round.finished());
    // Completing the first half again neither yields another request nor changes the count.
    EXPECT_FALSE(round.complete(first.pane, first.half));
    EXPECT_EQ(round.outstanding(), 1);
    EXPECT_FALSE(round.complete(second->pane, second->half));
    EXPECT_TRUE(round.finished());
    // A completion after the round has finished is ignored.
    EXPECT_FALSE(round.complete(second->pane, second->half));
    EXPECT_EQ(round.outstanding(), 0);
}

}  // namespace
