#include "tools/recorder/playback/playback_api.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <thread>

#include "controls/playback/playback_record.h"
#include "tools/recorder/playback/record_writer.h"

namespace standin {
namespace {

using tapedeck5::parsePlaybackRecord;

std::span<const std::uint8_t> bytes(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

TEST(RecordWriter, RoundTripsThroughTheClientsReader) {
    RecordFields f;
    f.info = RecordInfo{352, 288, 25};
    f.idx = "cam03-261213-140000.m4v:0";
    f.frame = 41;
    f.seconds = 1797141600;
    f.microseconds = 480000;
    std::string payload = "\x00\x00\x01\xb6payload";
    auto body = writePlaybackRecord(f, bytes(payload));
    EXPECT_EQ(body.substr(0, 16), "INFO:352:288:25:");
    auto parse = parsePlaybackRecord(bytes(body));
    ASSERT_TRUE(parse.ok()) << tapedeck5::recordErrorText(parse.error);
    EXPECT_EQ(parse.record.info->width, 352);
    EXPECT_EQ(parse.record.info->height, 288);
    EXPECT_EQ(parse.record.idx, f.idx);
    EXPECT_EQ(parse.record.frame, 41);
    EXPECT_EQ(parse.record.seconds, f.seconds);
    EXPECT_EQ(parse.record.microseconds, 480000);
    EXPECT_EQ(std::string(parse.record.payload.begin(), parse.record.payload.end()), payload);
}

TEST(QueryField, SplitsOnPlus) {
    std::string q = "idx=cam01-x.m4v:0+frame=42+daylight=out";
    EXPECT_EQ(queryField(q, "idx"), "cam01-x.m4v:0");
    EXPECT_EQ(queryField(q, "frame"), "42");
    EXPECT_EQ(queryField(q, "daylight"), "out");
    EXPECT_EQ(queryField(q, "cam"), "");
}

// A clip of 10 frames with a key frame every 5; the bytes are not real video.
std::shared_ptr<const VideoClip> fakeClip() {
    auto clip = std::make_shared<VideoClip>();
    clip->width = 320;
    clip->height = 240;
    for (int i = 0; i < 10; ++i) {
        clip->frames.push_back({0, 0, 1, 0xB6, static_cast<std::uint8_t>(i)});
        clip->key.push_back(i % 5 == 0);
    }
    return clip;
}

// 2026-12-13 14:00:00 at the recorder (UTC+8): the Unix time, and what records carry (the
// recorder's clock written as UTC).
constexpr std::uint32_t kStart = 1797141600;
constexpr std::uint32_t kRecorderStart = kStart + 8 * 3600;

struct Fixture : ::testing::Test {
    Fixture() {
        auto archive = std::make_shared<PlaybackArchive>();
        // Camera 3: two files of 2 s at 5 fps (10 frames each).
        addCameraRecordings(*archive, 3, kStart, 2, 2, 5, fakeClip());
        service = std::make_unique<PlaybackService>(archive);
    }
    tapedeck5::PlaybackRecord get(const char* path, const std::string& query,
                                  int wantStatus = 200) {
        reply = service->handle(path, query);
        EXPECT_EQ(reply.status, wantStatus) << path << "?" << query;
        if (reply.status != 200) return {};
        auto parse = parsePlaybackRecord(bytes(reply.body));
        EXPECT_TRUE(parse.ok()) << tapedeck5::recordErrorText(parse.error);
        return parse.record;
    }
    std::unique_ptr<PlaybackService> service;
    PlaybackReply reply;
};

TEST_F(Fixture, SeekByLocalTimeLandsOnNextKeyFrameWithInfo) {
    auto r = get("/rmapi/qrw/seek", "dir=NEXT+cam=003+ymd=261213+hms=14-00-00+daylight=out");
    EXPECT_EQ(r.idx, "cam03-261213-140000.m4v:0");
    EXPECT_EQ(r.frame, 0);
    EXPECT_EQ(r.seconds, kRecorderStart);
    ASSERT_TRUE(r.info);
    EXPECT_EQ(r.info->width, 320);
    // 14:00:00.2 is frame 1, not a key frame: the seek goes on to frame 5.
    r = get("/rmapi/qrw/seek", "dir=NEXT+cam=003+ymd=261213+hms=14-00-01");
    EXPECT_EQ(r.frame, 5);
    EXPECT_EQ(r.seconds, kRecorderStart + 1);
    EXPECT_EQ(r.microseconds, 0);
    // Before the recordings: the first frame. A summer-time tag moves the clock one hour.
    EXPECT_EQ(get("/rmapi/qrw/seek", "dir=NEXT+cam=003+ymd=261213+hms=13-00-00").seconds,
              kRecorderStart);
    r = get("/rmapi/qrw/seek", "dir=NEXT+cam=003+ymd=261213+hms=15-00-01+daylight=at");
    EXPECT_EQ(r.frame, 5);
    EXPECT_EQ(r.seconds, kRecorderStart + 1) << "the file itself was recorded without summer time";
}

TEST_F(Fixture, ReadsRunToSeekOnwardThenToTheEnd) {
    auto r = get("/rmapi/qrw/read", "idx=cam03-261213-140000.m4v:0+frame=3+daylight=out");
    EXPECT_EQ(r.frame, 3);
    EXPECT_FALSE(r.info);
    EXPECT_EQ(r.microseconds, 600000);
    EXPECT_EQ(r.payload.back(), 3);
    // The last frame of a file with a successor says "seek onward".
    r = get("/rmapi/qrw/read", "idx=cam03-261213-140000.m4v:0+frame=9");
    EXPECT_EQ(r.frame, -1);
    EXPECT_EQ(r.seconds, kRecorderStart + 1);
    // Seeking after that second lands on the next file's first frame.
    r = get("/rmapi/qrw/seek", "dir=NEXT+cam=003+sec=" + std::to_string(r.seconds));
    EXPECT_EQ(r.idx, "cam03-261213-140002.m4v:0");
    EXPECT_EQ(r.frame, 0);
    // The camera's last frame is an ordinary one; one further read is the end mark, then 413.
    EXPECT_EQ(get("/rmapi/qrw/read", "idx=cam03-261213-140002.m4v:0+frame=9").frame, 9);
    r = get("/rmapi/qrw/read", "idx=cam03-261213-140002.m4v:0+frame=10");
    EXPECT_EQ(r.frame, -2);
    EXPECT_TRUE(r.payload.empty());
    get("/rmapi/qrw/read", "idx=cam03-261213-140002.m4v:0+frame=11", 413);
    get("/rmapi/qrw/read", "idx=cam03-261213-140000.m4v:0+frame=10", 413);
    get("/rmapi/qrw/seek", "dir=NEXT+cam=003+sec=" + std::to_string(kRecorderStart + 10), 413);
    // Seconds no record can carry are refused, not computed with.
    for (const char* sec : {"-9223372036854775807", "-1", "4294967296"})
        get("/rmapi/qrw/seek", std::string("dir=NEXT+cam=003+sec=") + sec, 400);
}

// The day the clock goes back at 03:00 summer time (UTC+9 -> UTC+8): file "a" 02:10-02:30 summer
// time, then "b" 01:30-02:15 standard time, so 02:10 to 02:15 happened twice.
struct ClockChange : Fixture {
    static constexpr std::uint32_t kChange = 1792861800;  // 2026-10-24 17:10:00 UTC
    ClockChange() {
        auto archive = std::make_shared<PlaybackArchive>();
        archive->addFile(0, file("a", kChange, 20 * 60, "dst"));
        archive->addFile(0, file("b", kChange + 20 * 60, 45 * 60, "out"));
        service = std::make_unique<PlaybackService>(archive);
    }
    static RecordingFile file(const char* name, std::uint32_t start, int seconds,
                              const char* daylight) {
        RecordingFile f;
        f.name = name;
        f.daylight = daylight;
        f.startSeconds = start;
        f.fps = 5;
        f.frameCount = seconds * 5;
        f.clip = fakeClip();
        return f;
    }
    // 2026-10-25 HH:MM:SS on the recorder's clock, as records carry it.
    static std::uint32_t clock(int h, int m, int s) {
        return 1792886400u + static_cast<std::uint32_t>(h * 3600 + m * 60 + s);
    }
};

TEST_F(ClockChange, RecordsCarryTheClockOfTheirHourAndSeekingOnwardNeverGoesBack) {
    const std::string onward = "dir=NEXT+cam=000+sec=";
    struct Case {
        std::string query;
        const char* idx;
        std::uint32_t seconds;
    };
    const Case cases[] = {
        // The hour's daylight tag picks its occurrence.
        {"dir=NEXT+cam=000+ymd=261025+hms=02-12-00+daylight=dst", "a:0", clock(2, 12, 0)},
        {"dir=NEXT+cam=000+ymd=261025+hms=02-12-00+daylight=out", "b:0", clock(2, 12, 0)},
        {"dir=NEXT+cam=000+ymd=261025+hms=01-40-00+daylight=out", "b:0", clock(1, 40, 0)},
        // Onward from the last second of "a" (summer time) is the first of "b" (standard time),
        // although its clock reads 40 minutes earlier.
        {onward + std::to_string(clock(2, 29, 59)), "b:0", clock(1, 30, 0)},
        // A second of the repeated part counts as its later occurrence: onward stays in "b".
        {onward + std::to_string(clock(2, 12, 0)), "b:0", clock(2, 12, 1)},
    };
    for (const Case& c : cases) {
        auto r = get("/rmapi/qrw/seek", c.query);
        EXPECT_EQ(r.idx, c.idx) << c.query;
        EXPECT_EQ(r.seconds, c.seconds) << c.query;
    }
    // The last frame of "a" says "seek onward" with its own clock's second.
    auto r = get("/rmapi/qrw/read", "idx=a:0+frame=5999");
    EXPECT_EQ(r.frame, -1);
    EXPECT_EQ(r.seconds, clock(2, 29, 59));
}

TEST_F(Fixture, UnknownCameraOrFileAndBadQueries) {
    get("/rmapi/qrw/seek", "dir=NEXT+cam=007+ymd=261213+hms=14-00-00", 404);
    get("/rmapi/qrw/read", "idx=nosuch.m4v:0+frame=1", 404);
    get("/rmapi/qrw/read", "idx=cam03-261213-140000.m4v:0+frame=x", 400);
    get("/rmapi/qrw/seek", "dir=NEXT+cam=003", 400);
}

TEST_F(Fixture, FaultPlanCountsGoodRepliesThenMisbehaves) {
    const std::string read = "idx=cam03-261213-140000.m4v:0+frame=1";
    struct Case {
        PlaybackFault::Kind kind;
        int status;
        std::size_t minSize, maxSize;
    } cases[] = {
        {PlaybackFault::Kind::Status, 401, 0, 0},
        {PlaybackFault::Kind::Oversized, 200, tapedeck5::kMaxRecordBody + 1, SIZE_MAX},
        {PlaybackFault::Kind::Truncated, 200, 1, 127},
    };
    for (const auto& c : cases) {
        PlaybackFault f;
        f.kind = c.kind;
        f.status = c.status;
        f.afterReplies = 2;
        f.times = 1;
        service->setFault(f);
        get("/rmapi/qrw/read", read);
        get("/rmapi/qrw/read", read);
        reply = service->handle("/rmapi/qrw/read", read);
        EXPECT_EQ(reply.status, c.status);
        EXPECT_GE(reply.body.size(), c.minSize);
        EXPECT_LE(reply.body.size(), c.maxSize);
        get("/rmapi/qrw/read", read);  // only once
    }
    PlaybackFault prefix;
    prefix.kind = PlaybackFault::Kind::BadPrefix;
    service->setFault(prefix);
    reply = service->handle("/rmapi/qrw/read", read);
    EXPECT_EQ(parsePlaybackRecord(bytes(reply.body)).error, tapedeck5::RecordError::BadInfoPrefix);
}

// A spaced plan: after the good replies, every third reply is faulty until the count is given.
TEST_F(Fixture, SpacedFaultPlanInterleavesBadRecordsWithGoodOnes) {
    const std::string read = "idx=cam03-261213-140000.m4v:0+frame=1";
    PlaybackFault f;
    f.kind = PlaybackFault::Kind::Truncated;
    f.afterReplies = 2;
    f.times = 3;
    f.every = 3;
    service->setFault(f);
    std::string pattern;
    for (int i = 0; i < 14; ++i) {
        reply = service->handle("/rmapi/qrw/read", read);
        pattern += reply.body.size() < 128 ? 'x' : '.';
    }
    EXPECT_EQ(pattern, "..x..x..x.....");
    EXPECT_EQ(service->faultsGiven(), 3);
}

// Over HTTP on 127.0.0.1: the '+' joined query arrives intact, a dropped body is cut short and a
// stall ends when the service stops.
TEST_F(Fixture, ServesOverHttpWithDropAndStall) {
    httplib::Server server;
    service->mount(server);
    int port = server.bind_to_any_port("127.0.0.1");
    std::thread runner([&] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    httplib::Client client("127.0.0.1", port);
    client.set_url_encode(false);  // send the query as the recorder's clients do
    auto res = client.Get("/rmapi/qrw/seek?dir=NEXT+cam=003+ymd=261213+hms=14-00-00+daylight=out");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_TRUE(parsePlaybackRecord(bytes(res->body)).ok());

    PlaybackFault drop;
    drop.kind = PlaybackFault::Kind::DropMidBody;
    service->setFault(drop);
    auto cut = client.Get("/rmapi/qrw/read?idx=cam03-261213-140000.m4v:0+frame=1");
    EXPECT_TRUE(!cut || cut->body.size() < 200u);

    PlaybackFault stall;
    stall.kind = PlaybackFault::Kind::Stall;
    stall.stallMs = 60000;
    service->setFault(stall);
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        service->stop();
    });
    auto t0 = std::chrono::steady_clock::now();
    auto late = client.Get("/rmapi/qrw/read?idx=cam03-261213-140000.m4v:0+frame=1");
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
    EXPECT_TRUE(late);
    stopper.join();
    server.stop();
    runner.join();
    auto log = service->requestLog();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front(), "seek dir=NEXT+cam=003+ymd=261213+hms=14-00-00+daylight=out");
}

// A long-running service keeps the first requests for its log, not every request: the log stops
// growing at its size, and every request is still counted.
TEST_F(Fixture, TheRequestLogIsBounded) {
    const std::size_t total = PlaybackService::kLoggedRequests + 100;
    for (std::size_t i = 0; i < total; ++i) {
        service->handle("/rmapi/qrw/read",
                        "idx=cam03-261213-140000.m4v:0+frame=" + std::to_string(i % 10));
    }
    auto log = service->requestLog();
    EXPECT_EQ(log.size(), PlaybackService::kLoggedRequests);
    EXPECT_EQ(log.front(), "read idx=cam03-261213-140000.m4v:0+frame=0");
    EXPECT_EQ(service->requestsServed(), total);
}

}  // namespace
}  // namespace standin
