// The dataflow's record assembler: records split across chunks in every way, the payload
// limit, unknown types, short records and status words.
#include "controls/live/session/record_assembler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace nvr::live {
namespace {

// Handler that records every callback: each video's handler, channel and its own copy of the frame
// bytes, and each status's sixteen words, so the tests can check them after feed returns.
struct Seen : RecordHandler {
    struct Video {
        std::uint32_t handler;
        int channel;
        std::vector<unsigned char> frame;
    };
    std::vector<Video> videos;
    std::vector<std::vector<std::int32_t>> statuses;
    void onVideo(std::uint32_t handler, int channel, unsigned char* frame,
                 std::size_t length) override {
        videos.push_back({handler, channel, std::vector<unsigned char>(frame, frame + length)});
    }
    void onStatus(const std::int32_t (&words)[16]) override {
        statuses.emplace_back(words, words + 16);
    }
};

// Writes v least significant byte first, so 0x01020304 becomes 04 03 02 01. Every length, handler
// and status word in these records uses this order.
void put32(std::vector<unsigned char>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

// Frames a payload as the assembler reads it: one type byte, a four-byte length, then the payload,
// so the record is five bytes longer than its payload.
std::vector<unsigned char> record(int type, const std::vector<unsigned char>& payload) {
    std::vector<unsigned char> out{static_cast<unsigned char>(type)};
    put32(out, static_cast<std::uint32_t>(payload.size()));
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

// Builds a type 1 record whose payload is the handler (4 bytes), the channel (1), sixteen filler
// bytes, the frame and five trailing bytes. That is 26 bytes around the frame, so kFrame's nine
// bytes give a 35-byte payload and a 40-byte record.
std::vector<unsigned char> video(std::uint32_t handler, int channel,
                                 const std::vector<unsigned char>& frame) {
    std::vector<unsigned char> payload;
    put32(payload, handler);
    payload.push_back(static_cast<unsigned char>(channel));
    payload.insert(payload.end(), 16, 0xAA);
    payload.insert(payload.end(), frame.begin(), frame.end());
    payload.insert(payload.end(), 5, 0xBB);  // the five bytes not passed on
    return record(1, payload);
}

// Builds a type 2 record of sixteen words, missing ones filled with zero and extra ones dropped,
// plus one more word: a 68-byte payload.
std::vector<unsigned char> status(const std::vector<std::int32_t>& words) {
    std::vector<unsigned char> payload;
    for (int i = 0; i < 16; ++i)
        put32(payload,
              static_cast<std::uint32_t>(i < static_cast<int>(words.size()) ? words[i] : 0));
    put32(payload, 0x12345678);
    return record(2, payload);
}

// Feeds the bytes in pieces ending at each cut, an ascending list of offsets, then the remainder;
// cuts {2, 5} feed bytes 0-1, then 2-4, then 5 onward. It stops at the first result other than Ok
// and returns it.
RecordAssembler::Result feedSplit(RecordAssembler& a, const std::vector<unsigned char>& bytes,
                                  const std::vector<size_t>& cuts, Seen& seen) {
    size_t at = 0;
    auto result = RecordAssembler::Result::Ok;
    for (size_t cut : cuts) {
        result = a.feed(bytes.data() + at, cut - at, seen);
        at = cut;
        if (result != RecordAssembler::Result::Ok) return result;
    }
    return a.feed(bytes.data() + at, bytes.size() - at, seen);
}

const std::vector<unsigned char> kFrame{1, 2, 3, 4, 5, 6, 7, 8, 9};

struct SplitCase {
    const char* name;
    std::vector<size_t> cuts;  // chunk boundaries in the 40-byte video record
};
void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.name; }

class AssemblerSplits : public ::testing::TestWithParam<SplitCase> {};

// After the last piece nothing should be left gathered, however the record was split.
TEST_P(AssemblerSplits, OneRecordWhateverTheChunks) {
    auto bytes = video(0x01020304, 7, kFrame);
    ASSERT_EQ(bytes.size(), 40u);
    RecordAssembler a;
    Seen seen;
    EXPECT_EQ(feedSplit(a, bytes, GetParam().cuts, seen), RecordAssembler::Result::Ok);
    ASSERT_EQ(seen.videos.size(), 1u);
    EXPECT_EQ(seen.videos[0].handler, 0x01020304u);
    EXPECT_EQ(seen.videos[0].channel, 7);
    EXPECT_EQ(seen.videos[0].frame, kFrame);
    EXPECT_EQ(a.gathered(), 0u);
}

// The cuts land inside the header, on its end (offset 5 follows the type byte and the length),
// inside the payload and before the final byte.
INSTANTIATE_TEST_SUITE_P(
    Chunks, AssemblerSplits,
    ::testing::Values(SplitCase{"whole", {}}, SplitCase{"header2plus3", {2}},
                      SplitCase{"header2plus3_payload3parts", {2, 5, 15, 30}},
                      SplitCase{"byteByByte", {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13,
                                               14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26,
                                               27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39}},
                      SplitCase{"headerAlone", {5}}, SplitCase{"lastByteAlone", {39}}),
    [](const auto& info) { return std::string(info.param.name); });

// Four records back to back in one chunk: the type 3 record in the middle is passed over without a
// callback, and the record after it is still delivered.
TEST(LiveRecordAssembler, SeveralRecordsInOneChunk) {
    auto bytes = video(1, 0, kFrame);
    auto second = status({0x11, 0, 0, 0, 0, 0x10});
    auto third = record(3, {9, 9, 9});
    auto fourth = video(2, 15, {0x42});
    for (auto* r : {&second, &third, &fourth}) bytes.insert(bytes.end(), r->begin(), r->end());
    RecordAssembler a;
    Seen seen;
    EXPECT_EQ(a.feed(bytes.data(), bytes.size(), seen), RecordAssembler::Result::Ok);
    ASSERT_EQ(seen.videos.size(), 2u);
    EXPECT_EQ(seen.videos[1].channel, 15);
    EXPECT_EQ(seen.videos[1].frame, std::vector<unsigned char>{0x42});
    ASSERT_EQ(seen.statuses.size(), 1u);
    EXPECT_EQ(seen.statuses[0][0], 0x11);
    EXPECT_EQ(seen.statuses[0][5], 0x10);
}

// One feed of bytes, with the expected result, the counts of video and status callbacks and the
// ignoredRecords count.
struct LimitCase {
    const char* name;
    std::vector<unsigned char> bytes;
    RecordAssembler::Result result;
    size_t videos;
    size_t statuses;
    std::uint64_t ignored;
};
void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.name; }

std::vector<unsigned char> header(int type, std::uint32_t length) {
    std::vector<unsigned char> out{static_cast<unsigned char>(type)};
    put32(out, length);
    return out;
}

std::vector<unsigned char> concat(std::vector<std::vector<unsigned char>> parts) {
    std::vector<unsigned char> out;
    for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

class AssemblerLimits : public ::testing::TestWithParam<LimitCase> {};

TEST_P(AssemblerLimits, Table) {
    const LimitCase& c = GetParam();
    RecordAssembler a;
    Seen seen;
    EXPECT_EQ(a.feed(c.bytes.data(), c.bytes.size(), seen), c.result);
    EXPECT_EQ(seen.videos.size(), c.videos);
    EXPECT_EQ(seen.statuses.size(), c.statuses);
    EXPECT_EQ(a.ignoredRecords(), c.ignored);
}

// video() wraps this frame in 26 more bytes, and the case expects the assembler to accept the
// result with one video callback.
const std::vector<unsigned char> kLargest = [] {
    std::vector<unsigned char> frame(kMaxPayload - kVideoHeader, 0x5A);
    return video(3, 1, frame);
}();

// Cases around each size rule. A length one over kMaxPayload fails before any payload arrives and
// drops the video behind it. An unknown type (4 or 0) stops the chunk after the records before it.
// A video payload under 26 bytes, a status payload under 68 and channel 16 are counted as ignored.
// Type 3 is skipped without being counted.
INSTANTIATE_TEST_SUITE_P(
    Records, AssemblerLimits,
    ::testing::Values(
        LimitCase{"largest", kLargest, RecordAssembler::Result::Ok, 1, 0, 0},
        LimitCase{"oneOverTheLimit_restDropped",
                  concat({header(1, kMaxPayload + 1), video(1, 0, kFrame)}),
                  RecordAssembler::Result::Oversized, 0, 0, 0},
        LimitCase{"unknownType_restDropped",
                  concat({video(1, 0, kFrame), record(4, {1}), video(1, 0, kFrame)}),
                  RecordAssembler::Result::UnknownType, 1, 0, 0},
        LimitCase{"typeZero", record(0, {}), RecordAssembler::Result::UnknownType, 0, 0, 0},
        // A short video record: its 10 bytes are all it has; never read beyond them.
        LimitCase{"video25Bytes", record(1, std::vector<unsigned char>(25, 0)),
                  RecordAssembler::Result::Ok, 0, 0, 1},
        LimitCase{"video26Bytes_emptyFrame", video(1, 0, {}), RecordAssembler::Result::Ok, 1, 0, 0},
        LimitCase{"status67Bytes", record(2, std::vector<unsigned char>(67, 0x10)),
                  RecordAssembler::Result::Ok, 0, 0, 1},
        LimitCase{"status68Bytes", record(2, std::vector<unsigned char>(68, 0x10)),
                  RecordAssembler::Result::Ok, 0, 1, 0},
        LimitCase{"channel16Ignored", video(1, 16, kFrame), RecordAssembler::Result::Ok, 0, 0, 1},
        LimitCase{"type3Skipped", record(3, std::vector<unsigned char>(1000, 7)),
                  RecordAssembler::Result::Ok, 0, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// After a short record, the next record is read from its own bytes, not the stale buffer.
TEST(LiveRecordAssembler, ShortRecordAfterALongOneReadsNoStaleBytes) {
    // A full status, then a 4-byte status and a 5-byte video (both too short, so both ignored)
    // around an empty-frame video. The empty frame must come out empty, not filled from the
    // earlier status's bytes.
    auto bytes = concat({status({0x11, 0x11, 0x11}), record(2, {0, 0, 0, 0}), video(9, 2, {}),
                         record(1, {9, 0, 0, 0, 3})});
    RecordAssembler a;
    Seen seen;
    EXPECT_EQ(a.feed(bytes.data(), bytes.size(), seen), RecordAssembler::Result::Ok);
    EXPECT_EQ(seen.statuses.size(), 1u);
    ASSERT_EQ(seen.videos.size(), 1u);
    EXPECT_TRUE(seen.videos[0].frame.empty());
    EXPECT_EQ(a.ignoredRecords(), 2u);
}

// There is no clear() between the feeds: the failing feed must leave the assembler ready for a new
// record on its own.
TEST(LiveRecordAssembler, StartsAfreshAfterAFailure) {
    RecordAssembler a;
    Seen seen;
    auto bad = header(1, kMaxPayload + 1);
    EXPECT_EQ(a.feed(bad.data(), bad.size(), seen), RecordAssembler::Result::Oversized);
    auto good = video(5, 4, kFrame);
    EXPECT_EQ(a.feed(good.data(), good.size(), seen), RecordAssembler::Result::Ok);
    EXPECT_EQ(seen.videos.size(), 1u);
}

}  // namespace
}  // namespace nvr::live
