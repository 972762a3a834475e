/*
 * Tests the request helpers without any network: building a seek path from a camera, date and
 * daylight text, reading the camera back from a query, choosing the next request from a record's
 * frame number, and turning a transfer result and HTTP status into a fetch outcome. Each test
 * walks a table of cases through one helper and compares whole strings and fields.
 */
#include "controls/playback/record_request.h"

#include <gtest/gtest.h>

namespace tapedeck5 {
namespace {

TEST(SeekPath, FormatsCameraDateAndDaylight) {
    struct Case {
        int camera;
        SeekTime t;
        const char* daylight;
        const char* want;
    } cases[] = {
        {3,
         {2026, 12, 13, 14, 5, 9},
         "out",
         "/rmapi/qrw/seek?dir=NEXT+cam=003+ymd=261213+hms=14-05-09+daylight=out"},
        {17,
         {2026, 1, 2, 0, 0, 0},
         "at",
         "/rmapi/qrw/seek?dir=NEXT+cam=001+ymd=260102+hms=00-00-00+daylight=at"},
        {-1,
         {2100, 1, 2, 23, 59, 59},
         "out",
         "/rmapi/qrw/seek?dir=NEXT+cam=-01+ymd=000102+hms=23-59-59+daylight=out"},
    };
    for (const auto& c : cases) {
        auto got = seekPathAndQuery(c.camera, c.t, c.daylight);
        // ASSERT rather than EXPECT, so an empty result ends the test before it is dereferenced on
        // the next line.
        ASSERT_TRUE(got);
        EXPECT_EQ(*got, c.want);
    }
}

TEST(SeekPath, InvalidDateOrTimeBuildsNothing) {
    // Each case pushes one field just past its range (year 1999, month 13 or 0, day 32, hour 24,
    // minute or second 60), and each must build nothing.
    SeekTime bad[] = {{1999, 1, 1, 0, 0, 0},  {2026, 13, 1, 0, 0, 0}, {2026, 0, 1, 0, 0, 0},
                      {2026, 1, 32, 0, 0, 0}, {2026, 1, 1, 24, 0, 0}, {2026, 1, 1, 0, 60, 0},
                      {2026, 1, 1, 0, 0, 60}};
    for (const auto& t : bad) EXPECT_FALSE(seekPathAndQuery(0, t, "out"));
}

TEST(SeekPath, LongDaylightIsCutAt203Characters) {
    // A 500-character daylight value is cut, so the whole path and query comes to exactly 203
    // characters.
    auto got = seekPathAndQuery(0, {2026, 1, 1, 0, 0, 0}, std::string(500, 'd'));
    ASSERT_TRUE(got);
    EXPECT_EQ(got->size(), 203u);
}

// Only the three characters after "cam=" are read: "0157" gives 15, "-01" gives -1 seen as
// unsigned, a query without "cam=" gives 0, and "7" at the end of the text gives 7.
TEST(CameraFromQuery, ReadsThreeCharacters) {
    EXPECT_EQ(cameraFromQuery("?dir=NEXT+cam=003+ymd=261213"), 3u);
    EXPECT_EQ(cameraFromQuery("?dir=NEXT+cam=0157"), 15u);
    EXPECT_EQ(cameraFromQuery("?dir=NEXT+cam=-01+ymd"), static_cast<unsigned>(-1));
    EXPECT_EQ(cameraFromQuery("?dir=NEXT"), 0u);
    EXPECT_EQ(cameraFromQuery("?cam=7"), 7u);
}

// Sets only the record fields the next-request choice reads.
PlaybackRecord record(const char* idx, int frame, std::uint32_t seconds) {
    PlaybackRecord r;
    r.idx = idx;
    r.frame = frame;
    r.seconds = seconds;
    return r;
}

// Frame 41 leads to a read of frame 42 and frame 0 to frame 1; frame -1 leads to a seek by the
// record's seconds, with the camera written in full decimal (4294967295 for -1); frame -2 ends
// with an empty path and query.
TEST(NextRequest, FollowsTheFrameNumber) {
    struct Case {
        PlaybackRecord r;
        unsigned camera;
        NextRequest::Kind kind;
        const char* path;
        const char* query;
    } cases[] = {
        {record("rec01.m4v:77:x", 41, 5), 3, NextRequest::Kind::Read, "/rmapi/qrw/read",
         "?idx=rec01.m4v:77:x+frame=42+daylight=out"},
        {record("r", 0, 5), 3, NextRequest::Kind::Read, "/rmapi/qrw/read",
         "?idx=r+frame=1+daylight=out"},
        {record("r", -1, 1765634459), 3, NextRequest::Kind::Seek, "/rmapi/qrw/seek",
         "?dir=NEXT+cam=003+sec=1765634459"},
        {record("r", -1, 9), static_cast<unsigned>(-1), NextRequest::Kind::Seek, "/rmapi/qrw/seek",
         "?dir=NEXT+cam=4294967295+sec=9"},
        {record("r", -2, 9), 3, NextRequest::Kind::End, "", ""},
    };
    for (const auto& c : cases) {
        auto next = nextRequest("/rmapi/qrw/seek", c.r, c.camera, "out");
        EXPECT_EQ(next.kind, c.kind);
        EXPECT_EQ(next.path, c.path);
        EXPECT_EQ(next.query, c.query);
    }
}

TEST(NextRequest, ReadQueryThatWouldOverflowIsRefused) {
    // "?idx=" + idx + "+frame=1+daylight=out" holds 63 characters at most.
    std::string fits(63 - 26, 'i');
    auto ok = nextRequest("/rmapi/qrw/seek", record(fits.c_str(), 0, 1), 0, "out");
    EXPECT_EQ(ok.kind, NextRequest::Kind::Read);
    EXPECT_EQ(ok.query.size(), 63u);
    std::string longer = fits + "i";
    EXPECT_EQ(nextRequest("/rmapi/qrw/seek", record(longer.c_str(), 0, 1), 0, "out").kind,
              NextRequest::Kind::TooLong);
    EXPECT_EQ(nextRequest("/rmapi/qrw/seek", record("a", 0, 1), 0, std::string(60, 'd')).kind,
              NextRequest::Kind::TooLong);
}

TEST(NextRequest, KeepsTheFirstPathsDirectory) {
    // Only the last path segment is swapped for "read", so "/other/base" stays.
    auto next = nextRequest("/other/base/seek", record("a", 1, 1), 0, "out");
    EXPECT_EQ(next.path, "/other/base/read");
}

TEST(FetchOutcome, StatusCodesToReports) {
    struct Case {
        TransferResult transfer;
        int status;
        int result;
        const char* text;
        int value;
        bool forgetHost;
    } cases[] = {
        {TransferResult::NoConnection, 0, -1, "1 Network Error", 3, false},
        {TransferResult::Stopping, 0, 0, nullptr, 0, false},
        {TransferResult::Done, 200, 0, nullptr, 0, false},
        {TransferResult::Done, 401, -1, "401 Network Error", 4, false},
        {TransferResult::Done, 404, -1, "404 Network Error", 4, true},
        {TransferResult::Done, 413, -2, "END OF FILE", 4, true},
        {TransferResult::Done, 0, -1, "0 Network Error", 4, false},
        {TransferResult::Done, 302, -1, "!200 Network Error", 4, false},
        {TransferResult::Done, 500, -1, "!200 Network Error", 4, false},
    };
    for (const auto& c : cases) {
        auto o = outcomeOf(c.transfer, c.status);
        EXPECT_EQ(o.result, c.result) << c.status;
        if (c.text) {
            ASSERT_NE(o.text, nullptr);
            EXPECT_STREQ(o.text, c.text);
        } else {
            EXPECT_EQ(o.text, nullptr);
        }
        EXPECT_EQ(o.value, c.value);
        EXPECT_EQ(o.forgetHost, c.forgetHost);
    }
}

}  // namespace
}  // namespace tapedeck5
