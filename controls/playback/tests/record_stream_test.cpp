// The record stream against a host that answers from a script: requests, parsing, slots and the
// reports of each reply.
#include "controls/playback/record_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>

#include "controls/playback/tests/test_media.h"
#include "tools/recorder/playback/record_writer.h"
#include "tools/recorder/playback/video_clip.h"

namespace tapedeck5 {
namespace {

struct Reply {
    TransferResult transfer = TransferResult::Done;
    int status = 200;
    std::string body;
};

struct Report {
    int status;
    std::string message;
    int value;
};

class ScriptedHost : public RecordStreamHost {
public:
    // The stream's record requests, answered from `replies` and kept in `requests`.
    class Source : public RecordSource {
    public:
        explicit Source(ScriptedHost& host) : host_(host) {}
        void setServer(const std::string& h, int p) override {
            host_.host = h;
            host_.port = p;
        }
        TransferResult get(const std::string& pathAndQuery, std::vector<std::uint8_t>& body,
                           int& status) override {
            host_.requests.push_back(pathAndQuery);
            if (host_.replies.empty()) {
                status = 0;
                return TransferResult::NoConnection;
            }
            Reply r = host_.replies.front();
            host_.replies.pop_front();
            body.assign(r.body.begin(), r.body.end());
            status = r.status;
            return r.transfer;
        }
        void abort() override {}

    private:
        ScriptedHost& host_;
    };
    std::unique_ptr<RecordSource> source() { return std::make_unique<Source>(*this); }

    ConnectionSettings account() const override { return {}; }
    const std::atomic<bool>& stopping() const override { return stop; }
    RequestWatchdog& watchdog() override { return requestWatchdog; }
    HWND window() const override { return 0; }
    int state() const override { return playState; }
    std::string daylight() const override { return "out"; }
    void raiseStatus(int status, const char* message, int value) override {
        reports.push_back({status, message, value});
    }

    std::deque<Reply> replies;
    std::vector<std::string> requests;
    std::vector<Report> reports;
    std::string host;
    int port = 0;
    int playState = kBuffering;
    std::atomic<bool> stop{false};
    RequestWatchdog requestWatchdog;
};

std::string record(int frame, std::uint32_t seconds, const std::string& idx = "rec01.m4v:0",
                   std::optional<standin::RecordInfo> info = std::nullopt,
                   const std::vector<std::uint8_t>& payload = {}) {
    standin::RecordFields f;
    f.info = info;
    f.idx = idx;
    f.frame = frame;
    f.seconds = seconds;
    f.microseconds = 40000;
    return standin::writePlaybackRecord(f, payload);
}

constexpr const char* kUrl =
    "http://127.0.0.1:8080/rmapi/qrw/seek?dir=NEXT+cam=003+ymd=261213+hms=14-00-00+daylight=out";

TEST(RecordStream, OpensTheUrlAndFollowsEachRecord) {
    ScriptedHost host;
    host.replies = {{TransferResult::Done, 200, record(40, 100)},  // first fetch, on open
                    {TransferResult::Done, 200, record(41, 100)},
                    {TransferResult::Done, 200, record(-1, 101)},
                    {TransferResult::Done, 200, record(0, 102, "rec02.m4v:7")},
                    {TransferResult::Done, 200, record(-2, 103, "rec02.m4v:7")}};
    CHttpRecordStream stream(host, host.source());
    EXPECT_EQ(stream.OpenRecordStream(kUrl), 0);
    EXPECT_EQ(host.host, "127.0.0.1");
    EXPECT_EQ(host.port, 8080);
    EXPECT_EQ(stream.camera(), 3u);
    ASSERT_EQ(host.reports.size(), 1u);  // the prefetch's "Buffering" while the state is 1
    EXPECT_EQ(host.reports[0].message, "Buffering");
    for (int i = 0; i < 4; ++i) EXPECT_EQ(stream.FetchNextRecord(), 0);
    std::vector<std::string> want = {
        "/rmapi/qrw/seek?dir=NEXT+cam=003+ymd=261213+hms=14-00-00+daylight=out",
        "/rmapi/qrw/read?idx=rec01.m4v:0+frame=41+daylight=out",
        "/rmapi/qrw/read?idx=rec01.m4v:0+frame=42+daylight=out",
        "/rmapi/qrw/seek?dir=NEXT+cam=003+sec=101",
        "/rmapi/qrw/read?idx=rec02.m4v:7+frame=1+daylight=out",
    };
    EXPECT_EQ(host.requests, want);
    // The end record is not queued; the stream has ended and asks for nothing more.
    EXPECT_EQ(stream.readyCount(), 4);
    EXPECT_EQ(stream.condition(), kConditionEnded);
    EXPECT_EQ(stream.ErrorCode(), -2);
    EXPECT_EQ(stream.FetchNextRecord(), -1);
    EXPECT_EQ(host.requests.size(), want.size());
    FrameSlot* slot = nullptr;
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(stream.PeekFrame(slot), 0);
        ASSERT_NE(slot, nullptr);
        stream.PopFrame();
        stream.ReleaseFrame(slot);
    }
    EXPECT_EQ(stream.PeekFrame(slot), -2);
    EXPECT_EQ(slot, nullptr);
    // The record name is the part before the first ':', and the kept text is not cut.
    char name[16];
    EXPECT_EQ(stream.GetRecordName(name, sizeof name), 10);  // length + 1
    EXPECT_STREQ(name, "rec02.m4v");
    EXPECT_EQ(stream.GetRecordName(name, sizeof name), 10);  // length + 1
}

// Each transfer result and status: the fetch's result, its report, whether the host is
// forgotten, whether the reply's body was taken in, and the end of the recording (413, whose
// report the engine raises once the cached frames have been shown).
TEST(RecordStream, StatusCodesAreReportedAndDecideTheResult) {
    struct Case {
        Reply reply;
        int result;
        const char* message;
        int value;
        bool hostForgotten;
        bool endOfFile = false;
    } cases[] = {
        {{TransferResult::NoConnection, 0, ""}, -1, "1 Network Error", 3, false},
        // A body that ended short is a failed fetch, also when what arrived parses.
        {{TransferResult::Cut, 200, record(2, 1)}, -1, "1 Network Error", 3, false},
        {{TransferResult::Cut, 200, ""}, -1, "1 Network Error", 3, false},
        // Aborted past the largest record: dropped without a report.
        {{TransferResult::TooLong, 200, record(2, 1)}, 0, nullptr, 0, false},
        {{TransferResult::Done, 401, ""}, -1, "401 Network Error", 4, false},
        {{TransferResult::Done, 404, ""}, -1, "404 Network Error", 4, true},
        {{TransferResult::Done, 413, ""}, -2, nullptr, 0, true, true},
        {{TransferResult::Done, 0, ""}, -1, "0 Network Error", 4, false},
        {{TransferResult::Done, 302, ""}, -1, "!200 Network Error", 4, false},
        {{TransferResult::Stopping, 0, ""}, 0, nullptr, 0, false},
    };
    for (const auto& c : cases) {
        ScriptedHost host;
        host.playState = kPlaying;
        host.replies = {{TransferResult::Done, 200, record(1, 1)}, c.reply};
        CHttpRecordStream stream(host, host.source());
        stream.OpenRecordStream(kUrl);
        EXPECT_EQ(stream.FetchNextRecord(), c.result) << c.reply.status;
        if (c.message) {
            ASSERT_EQ(host.reports.size(), 1u);
            EXPECT_EQ(host.reports[0].status, 7);
            EXPECT_EQ(host.reports[0].message, c.message);
            EXPECT_EQ(host.reports[0].value, c.value);
        } else {
            EXPECT_TRUE(host.reports.empty());
        }
        EXPECT_EQ(stream.readyCount(), 1) << "only the first record is taken in";
        EXPECT_EQ(stream.endOfFile(), c.endOfFile);
        EXPECT_EQ(stream.ended(), c.endOfFile);
        // Without a host name no request is made any more; otherwise the same request follows.
        auto made = host.requests.size();
        host.replies = {{TransferResult::Done, 200, record(2, 1)}};
        stream.FetchNextRecord();
        ASSERT_EQ(host.requests.size(), c.hostForgotten ? made : made + 1) << c.reply.status;
        if (!c.hostForgotten) {
            EXPECT_EQ(host.requests.back(), host.requests[made - 1]);
        }
    }
}

TEST(RecordStream, DroppedBodiesRepeatTheSameRequest) {
    std::string oversized = record(5, 1) + std::string(kMaxRecordBody, 'x');
    std::string longIdx = record(5, 1, std::string(40, 'i'));  // the read query would overflow
    for (const std::string& bad :
         {std::string(100, 'q'), oversized, std::string("INFO:352:288:") + record(5, 1),
          std::string("INFO:350:288:25:") + record(5, 1), longIdx}) {
        ScriptedHost host;
        host.replies = {{TransferResult::Done, 200, record(1, 1)},
                        {TransferResult::Done, 200, bad},
                        {TransferResult::Done, 200, record(2, 1)}};
        CHttpRecordStream stream(host, host.source());
        stream.OpenRecordStream(kUrl);
        EXPECT_EQ(stream.FetchNextRecord(), 0);
        EXPECT_EQ(stream.readyCount(), 1);
        EXPECT_EQ(stream.FetchNextRecord(), 0);
        EXPECT_EQ(stream.readyCount(), 2);
        ASSERT_EQ(host.requests.size(), 3u);
        EXPECT_EQ(host.requests[1], host.requests[2]);
        EXPECT_TRUE(host.reports.size() <= 1);  // only "Buffering"
    }
}

TEST(RecordStream, NoRequestWhileAllSlotsAreTaken) {
    ScriptedHost host;
    for (int i = 0; i < 25; ++i) host.replies.push_back({TransferResult::Done, 200, record(i, 1)});
    CHttpRecordStream stream(host, host.source());
    stream.OpenRecordStream(kUrl);
    std::int32_t current = 0, next = 0;
    while (stream.readyCount() < 20) ASSERT_EQ(stream.FetchNextRecord(), 0);
    EXPECT_EQ(stream.FetchNextRecord(), -1);  // 20 ready, none free
    ASSERT_TRUE(stream.showNextFrame(current, next));
    EXPECT_EQ(stream.readyCount(), 19);
    auto made = host.requests.size();
    EXPECT_EQ(stream.FetchNextRecord(), -1);  // 19 ready and one on show
    EXPECT_EQ(host.requests.size(), made);
    ASSERT_TRUE(
        stream.showNextFrame(current, next));  // the previous frame goes back to the free queue
    EXPECT_EQ(stream.FetchNextRecord(), 0);
}

// Real frames: the INFO prefix resizes the decoder and each slot as it is filled, and the pictures
// in the slots match ffmpeg's own decode of the same frames.
TEST(RecordStream, DecodesIntoTheSlotsAsFfmpegDoes) {
    auto file = testing::makeStream("stream176", 176, 144, 30, 10);
    auto clip = standin::clipFromElementaryStream(testing::readFile(file), 176, 144);
    ASSERT_TRUE(clip);
    auto reference = testing::ffmpegDecode(file, 176, 144);
    ASSERT_EQ(reference.size(), clip->size());

    ScriptedHost host;
    for (std::size_t i = 0; i < clip->size(); ++i) {
        std::optional<standin::RecordInfo> info;
        if (i == 0) info = standin::RecordInfo{176, 144, 25};
        host.replies.push_back({TransferResult::Done, 200,
                                record(static_cast<int>(i), 1, "c.m4v:0", info, clip->frames[i])});
    }
    CHttpRecordStream stream(host, host.source());
    stream.OpenRecordStream(kUrl);
    EXPECT_EQ(stream.pictureWidth(), 176);
    EXPECT_EQ(stream.pictureHeight(), 144);
    for (std::size_t i = 0; i < clip->size(); ++i) {
        while (stream.readyCount() < 19 && host.replies.size() > 0) stream.FetchNextRecord();
        std::int32_t current = 0, next = 0;
        ASSERT_TRUE(stream.showNextFrame(current, next));
        stream.withFrameOnShow([&](const FrameSlot& f) {
            EXPECT_EQ(f.width(), 176);
            EXPECT_EQ(f.height(), 144);
            EXPECT_EQ(f.frame, static_cast<int>(i));
            EXPECT_GT(testing::psnrAgainstBottomUpBgr(reference[i], f.bits, 176, 144), 40.0)
                << "frame " << i;
        });
    }
}

// A frame that fails to decode (a broken payload, or none) keeps its place and time, but the
// picture its slot held before (a frame of a second earlier) is never shown for it.
TEST(RecordStream, AFrameThatFailsToDecodeIsShownBlank) {
    auto file = testing::makeStream("stream176", 176, 144, 30, 10);
    auto clip = standin::clipFromElementaryStream(testing::readFile(file), 176, 144);
    ASSERT_TRUE(clip);
    ScriptedHost host;
    for (int i = 0; i < kFrameSlots; ++i) {
        std::optional<standin::RecordInfo> info;
        if (i == 0) info = standin::RecordInfo{176, 144, 25};
        host.replies.push_back(
            {TransferResult::Done, 200,
             record(i, 1, "c.m4v:0", info, clip->frames[static_cast<std::size_t>(i)])});
    }
    const std::vector<std::uint8_t> garbage(300, 0xA5);
    host.replies.push_back({TransferResult::Done, 200, record(20, 2, "c.m4v:0", {}, garbage)});
    host.replies.push_back({TransferResult::Done, 200, record(21, 2, "c.m4v:0")});
    CHttpRecordStream stream(host, host.source());
    stream.OpenRecordStream(kUrl);
    while (stream.readyCount() < kFrameSlots) ASSERT_EQ(stream.FetchNextRecord(), 0);
    auto lit = [](const FrameSlot& f) {
        auto size = static_cast<std::size_t>(f.info.bmiHeader.biSizeImage);
        return std::any_of(f.bits, f.bits + size, [](std::uint8_t b) { return b != 0; });
    };
    std::int32_t current = 0, next = 0;
    // Every slot has held a decoded picture; two go back to the free queue for the bad frames.
    for (int shown = 0; shown < 3; ++shown) {
        ASSERT_TRUE(stream.showNextFrame(current, next));
        stream.withFrameOnShow([&](const FrameSlot& f) { EXPECT_TRUE(lit(f)); });
    }
    ASSERT_EQ(stream.FetchNextRecord(), 0);
    ASSERT_EQ(stream.FetchNextRecord(), 0);
    ASSERT_EQ(stream.readyCount(), 19);
    for (int frame = 3; frame < 22; ++frame) {
        ASSERT_TRUE(stream.showNextFrame(current, next));
        stream.withFrameOnShow([&](const FrameSlot& f) {
            EXPECT_EQ(f.frame, frame);
            EXPECT_EQ(lit(f), frame < 20) << "frame " << frame;
        });
    }
}

}  // namespace
}  // namespace tapedeck5
