/*
 * Checks two parts of the playback module: that fault plan texts parse into the expected kind and
 * counters or are refused, and that a recording's file names, record seconds and drawn frame times
 * agree. Both tests are table-driven: each case is checked in turn, and every mismatch is reported
 * with the case's text or frame number.
 */
#include "tools/recorder/playback/playback_module.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>

namespace standin {
namespace {

TEST(PlaybackModule, FaultPlansParse) {
    using K = PlaybackFault::Kind;
    // One row per fault text. The ok column says whether parsing must succeed. value is compared
    // with stallMs for Stall faults and with status for every other kind. The last three columns
    // are compared with afterReplies, times and every. Rows with ok false still fill the other
    // columns, but those are never read.
    struct Case {
        const char* text;
        bool ok;
        K kind;
        int value, after, times, every;
    } cases[] = {
        {"stall:3000", true, K::Stall, 3000, 0, -1, 1},
        {"stall:2500/40", true, K::Stall, 2500, 40, -1, 1},
        {"status:401/5/2", true, K::Status, 401, 5, 2, 1},
        {"drop/3/1", true, K::DropMidBody, 0, 3, 1, 1},
        {"oversized", true, K::Oversized, 0, 0, -1, 1},
        {"truncated/10", true, K::Truncated, 0, 10, -1, 1},
        {"badprefix", true, K::BadPrefix, 0, 0, -1, 1},
        {"badprefix/5/30/3", true, K::BadPrefix, 0, 5, 30, 3},
        {"truncated/0/4/0", true, K::Truncated, 0, 0, 4, 1},
        {"explode", false, K::None, 0, 0, -1, 1},
        {"", false, K::None, 0, 0, -1, 1},
    };
    for (const auto& c : cases) {
        auto f = parsePlaybackFault(c.text);
        // A mismatch here ends the whole test, so the field checks below only run on a parse whose
        // outcome matched the table.
        ASSERT_EQ(f.has_value(), c.ok) << c.text;
        if (!f) continue;
        EXPECT_EQ(f->kind, c.kind) << c.text;
        EXPECT_EQ(f->kind == K::Stall ? f->stallMs : f->status, c.value) << c.text;
        EXPECT_EQ(f->afterReplies, c.after) << c.text;
        EXPECT_EQ(f->times, c.times) << c.text;
        EXPECT_EQ(f->every, c.every) << c.text;
    }
}

// The program's recordings: file names, the seconds the records carry (broken down as UTC) and the
// time drawn into the pictures all read the recorder's clock, 14:00 on 2026-12-13.
TEST(PlaybackModule, NamesRecordTimesAndPicturesReadOneClock) {
    StandinRecorder recorder;
    auto archive = installPlayback(recorder, ModuleOptions{});
    ASSERT_TRUE(archive);
    const auto* files = archive->files(3);
    ASSERT_TRUE(files);
    // Ten files are expected for channel 3, and file 5 is expected to be named five minutes after
    // file 0.
    ASSERT_EQ(files->size(), 10u);
    const RecordingFile& first = files->front();
    EXPECT_EQ(first.name, "cam03-261213-140000.m4v");
    EXPECT_EQ((*files)[5].name, "cam03-261213-140500.m4v");
    struct Case {
        int frame;
        const char* clock;  // the record's seconds as UTC, and its frame within the second
        const char* drawn;
    } cases[] = {
        {0, "2026-12-13 14:00:00.00", "14:00:00.00"},
        {1, "2026-12-13 14:00:00.01", "14:00:00.01"},
        {3 * 25 + 7, "2026-12-13 14:00:03.07", "14:00:03.07"},
    };
    for (const auto& c : cases) {
        // Frame 82 (3 * 25 + 7) should fall 3 seconds after the file's start. frameMicros is
        // expected to give the offset within that second, and dividing by 40000 (one frame at 25
        // per second) prints 280000 as .07.
        const std::time_t t = first.recordSeconds(c.frame);
        std::tm tm{};
        gmtime_r(&t, &tm);
        char clock[96];  // room for any int in each field
        std::snprintf(clock, sizeof clock, "%04d-%02d-%02d %02d:%02d:%02d.%02u", tm.tm_year + 1900,
                      tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                      first.frameMicros(c.frame) / 40000);
        EXPECT_STREQ(clock, c.clock) << "frame " << c.frame;
        EXPECT_EQ(first.drawnTime(c.frame), c.drawn) << "frame " << c.frame;
    }
}

}  // namespace
}  // namespace standin
