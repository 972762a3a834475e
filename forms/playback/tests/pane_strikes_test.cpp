// The error rules of the status reports as tables: "404 Network Error" stops the playback once
// every shown pane has had 3 or more, also when one pane had more than 3 first; "1 Network Error"
// counts panes with 3 or more time-outs, panes with a not-found report and ended panes. The flag
// in a record's name, also for names without it.
#include "forms/playback/pane_strikes.h"

#include <gtest/gtest.h>

using namespace reeldesk;

namespace {

TEST(PaneStrikes, NotFoundOnEveryShownPaneStops) {
    PaneStrikes s;
    // Pane 0 gets 5 reports before pane 1 has its third: the third of pane 1 stops the playback.
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(s.notFound(0, 2)) << i;
    EXPECT_FALSE(s.notFound(1, 2));
    EXPECT_FALSE(s.notFound(1, 2));
    EXPECT_TRUE(s.notFound(1, 2));
    EXPECT_TRUE(s.notFound(0, 2)) << "a further report on a pane past 3 still counts it";
    s.clear();
    EXPECT_FALSE(s.notFound(0, 1));
    EXPECT_FALSE(s.notFound(0, 1));
    EXPECT_TRUE(s.notFound(0, 1));
    EXPECT_FALSE(s.notFound(16, 1));
    EXPECT_FALSE(s.notFound(-1, 1));
}

TEST(PaneStrikes, TimeoutsWithFailedAndEndedPanes) {
    struct Case {
        int shown, ended, notFoundPane, timeoutPane, timeouts;
        bool stops;
    } cases[] = {
        {1, 0, -1, 0, 3, true}, {1, 0, -1, 0, 2, false},
        {2, 1, -1, 0, 3, true},  // the other pane ended
        {2, 0, 1, 0, 3, true},   // the other pane had a not-found report
        {3, 0, 1, 0, 3, false},  // a third pane still plays
        {1, 0, -1, 0, 5, true},  // past 3 still counts
    };
    for (const auto& c : cases) {
        PaneStrikes s;
        if (c.notFoundPane >= 0) s.notFound(c.notFoundPane, 99);
        bool stopped = false;
        for (int i = 0; i < c.timeouts; ++i) stopped = s.timeout(c.timeoutPane, c.shown, c.ended);
        EXPECT_EQ(stopped, c.stops) << c.shown << " shown, " << c.timeouts << " time-outs";
    }
}

TEST(PaneStrikes, RecordNameFlag) {
    struct Case {
        const char* name;
        bool flag;
    } cases[] = {
        {"cam01-261025-020000-1.m4v", true},
        {"cam01-261025-020000-0.m4v", false},
        {"cam01-261025-020000.m4v", false},
        {"no dot at all", false},
        {".m4v", false},
        {"", false},
        {"a9.b1.c", true},
    };
    for (const auto& c : cases) EXPECT_EQ(recordNameFlag(c.name), c.flag) << c.name;
}

}  // namespace
