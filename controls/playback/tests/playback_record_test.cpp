/*
 * Tests parsePlaybackRecord and RecordAssembler by building 128-byte headers at fixed field
 * offsets, optionally preceded by an INFO prefix and followed by a payload, then checking either
 * the parsed fields or the RecordError returned. The parameterized suites cover the INFO prefix
 * forms and the edge cases of each header field. The size tests pin both boundaries of the record
 * size. The assembler tests check that pieces are joined in order, and that an oversized body is
 * dropped whole while the next body starts fresh.
 */
#include "controls/playback/playback_record.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace tapedeck5 {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A 128-byte header written field by field, as the recorder lays it out.
Bytes header(const std::string& idx, const std::string& frame, const std::string& seconds,
             const std::string& micros, const char* magic = "QMRP") {
    // Field offsets: magic at 0–3, idx at 4–67 (64 bytes), frame at 68–83 (16), a field at 84 that
    // gets "0", seconds at 100–119 (20) and micros at 120–127 (8). Longer values are cut to the
    // field width, and the zero bytes left over end each shorter field.
    Bytes h(kRecordHeaderSize, 0);
    std::memcpy(h.data(), magic, 4);
    std::memcpy(h.data() + 4, idx.data(), std::min<std::size_t>(idx.size(), 64));
    std::memcpy(h.data() + 68, frame.data(), std::min<std::size_t>(frame.size(), 16));
    // This "0" sits right after the frame field; NumberDoesNotRunIntoTheNextField relies on it to
    // catch a frame number read past its 16 bytes.
    std::memcpy(h.data() + 84, "0", 1);
    std::memcpy(h.data() + 100, seconds.data(), std::min<std::size_t>(seconds.size(), 20));
    std::memcpy(h.data() + 120, micros.data(), std::min<std::size_t>(micros.size(), 8));
    return h;
}

// The pieces go in the order prefix, header, payload, so an empty prefix gives a plain record with
// no INFO part.
Bytes join(const std::string& prefix, Bytes body, const std::string& payload = "") {
    Bytes out(prefix.begin(), prefix.end());
    out.insert(out.end(), body.begin(), body.end());
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

TEST(PlaybackRecord, ReadsHeaderFieldsAndPayload) {
    auto body = join("", header("rec01.m4v:7", "41", "1765634400", "480000"), "frame-bytes");
    auto parse = parsePlaybackRecord(body);
    ASSERT_TRUE(parse.ok()) << recordErrorText(parse.error);
    const auto& r = parse.record;
    EXPECT_FALSE(r.info);
    EXPECT_EQ(r.idx, "rec01.m4v:7");
    EXPECT_EQ(r.frame, 41);
    EXPECT_EQ(r.seconds, 1765634400u);
    EXPECT_EQ(r.microseconds, 480000);
    // Derived from the microseconds field: 480000 / 1000 = 480.
    EXPECT_EQ(r.milliseconds(), 480);
    EXPECT_EQ(std::string(r.payload.begin(), r.payload.end()), "frame-bytes");
    // The frame time wraps into 32 bits: 1765634400 * 1000 + 480 modulo 2^32, as signed.
    EXPECT_EQ(r.frameTime(), static_cast<std::int32_t>(1765634400u * 1000u + 480u));
}

// Exactly 128 bytes is the smallest record accepted; SizeLimits shows that 127 bytes is refused.
TEST(PlaybackRecord, ExactlyHeaderSizeGivesEmptyPayload) {
    auto parse = parsePlaybackRecord(header("a", "0", "1", "0"));
    ASSERT_TRUE(parse.ok());
    EXPECT_TRUE(parse.record.payload.empty());
}

struct PrefixCase {
    const char* name;
    std::string prefix;
    RecordError error;
    int width, height, third;
};

// Makes gtest print the case name instead of dumping the struct's bytes.
void PrintTo(const PrefixCase& c, std::ostream* os) { *os << c.name; }

class InfoPrefix : public ::testing::TestWithParam<PrefixCase> {};

TEST_P(InfoPrefix, ReadsOrRefuses) {
    const auto& c = GetParam();
    auto body = join(c.prefix, header("x:1", "3", "100", "0"), "pp");  // the payload points into it
    auto parse = parsePlaybackRecord(body);
    EXPECT_EQ(parse.error, c.error) << recordErrorText(parse.error);
    if (c.error == RecordError::None) {
        ASSERT_TRUE(parse.record.info);
        EXPECT_EQ(parse.record.info->width, c.width);
        EXPECT_EQ(parse.record.info->height, c.height);
        EXPECT_EQ(parse.record.info->third, c.third);
        EXPECT_EQ(parse.record.frame, 3);
        EXPECT_EQ(std::string(parse.record.payload.begin(), parse.record.payload.end()), "pp");
    }
}

// As the cases show, the character after INFO is not checked, and the third number may be
// negative. A picture size of 16 or 4096 passes, while 12, 4100, 322 (not a multiple of 4) and a
// negative value fail with BadPictureSize. A number too large for an int fails earlier, as
// BadInfoPrefix.
INSTANTIATE_TEST_SUITE_P(
    Forms, InfoPrefix,
    ::testing::Values(
        PrefixCase{"cif", "INFO:352:288:25:", RecordError::None, 352, 288, 25},
        PrefixCase{"separator_not_checked", "INFO#320:240:0:", RecordError::None, 320, 240, 0},
        PrefixCase{"smallest", "INFO:16:16:-7:", RecordError::None, 16, 16, -7},
        PrefixCase{"largest", "INFO:4096:4096:1:", RecordError::None, 4096, 4096, 1},
        PrefixCase{"no_third", "INFO:352:288:", RecordError::BadInfoPrefix, 0, 0, 0},
        PrefixCase{"third_without_colon", "INFO:352:288:25", RecordError::BadInfoPrefix, 0, 0, 0},
        PrefixCase{"only_tag", "INFO", RecordError::BadInfoPrefix, 0, 0, 0},
        PrefixCase{"width_too_small", "INFO:12:240:0:", RecordError::BadPictureSize, 0, 0, 0},
        PrefixCase{"height_too_big", "INFO:320:4100:0:", RecordError::BadPictureSize, 0, 0, 0},
        PrefixCase{"not_multiple_of_4", "INFO:322:240:0:", RecordError::BadPictureSize, 0, 0, 0},
        PrefixCase{"negative", "INFO:-320:240:0:", RecordError::BadPictureSize, 0, 0, 0},
        PrefixCase{"huge_number", "INFO:99999999999999:240:0:", RecordError::BadInfoPrefix, 0, 0,
                   0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PlaybackRecord, PrefixFollowedByIncompleteHeaderIsTooShort) {
    auto whole = join("INFO:320:240:0:", header("x", "1", "1", "0"));
    // The 15-byte prefix plus the header makes 143 bytes. Cutting to 132 keeps the body above 128,
    // so the TooShort must come from the header after the prefix being incomplete, not from the
    // plain size check.
    whole.resize(kRecordHeaderSize + 4);  // at least 128 bytes, but the header is cut
    EXPECT_EQ(parsePlaybackRecord(whole).error, RecordError::TooShort);
}

struct FieldCase {
    const char* name;
    std::string idx, frame, seconds, micros;
    const char* magic;
    RecordError error;
    int wantFrame;
    std::uint32_t wantSeconds;
};

void PrintTo(const FieldCase& c, std::ostream* os) { *os << c.name; }

class HeaderFields : public ::testing::TestWithParam<FieldCase> {};

TEST_P(HeaderFields, ReadsInsideWidths) {
    const auto& c = GetParam();
    auto parse = parsePlaybackRecord(header(c.idx, c.frame, c.seconds, c.micros, c.magic));
    EXPECT_EQ(parse.error, c.error) << recordErrorText(parse.error);
    if (c.error == RecordError::None) {
        EXPECT_EQ(parse.record.frame, c.wantFrame);
        EXPECT_EQ(parse.record.seconds, c.wantSeconds);
    }
}

// Frames -1 and -2 are accepted as marks, and -3 is refused. Twenty digits of seconds up to
// 4294967295 fit, but 4294967296 does not. A frame of 2147483648, one past the largest int, is
// refused. An idx with no NUL within its 64 bytes is refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, HeaderFields,
    ::testing::Values(
        FieldCase{"seek_onward", "a:1", "-1", "5", "0", "QMRP", RecordError::None, -1, 5},
        FieldCase{"end", "a:1", "-2", "5", "0", "QMRP", RecordError::None, -2, 5},
        FieldCase{"number_ends_at_non_digit", "a", "12abc", "77x9", "0", "QMRP", RecordError::None,
                  12, 77},
        FieldCase{"sixteen_digits_fill_the_field", "a", "0000000000000042", "1", "0", "QMRP",
                  RecordError::None, 42, 1},
        FieldCase{"seconds_fill_twenty", "a", "1", "00000000004294967295", "0", "QMRP",
                  RecordError::None, 1, 4294967295u},
        FieldCase{"seconds_beyond_32_bits", "a", "1", "4294967296", "0", "QMRP",
                  RecordError::BadNumber, 0, 0},
        FieldCase{"frame_beyond_int", "a", "2147483648", "1", "0", "QMRP", RecordError::BadNumber,
                  0, 0},
        FieldCase{"frame_below_end_mark", "a", "-3", "1", "0", "QMRP", RecordError::BadNumber, 0,
                  0},
        FieldCase{"negative_seconds", "a", "1", "-5", "0", "QMRP", RecordError::BadNumber, 0, 0},
        FieldCase{"idx_fills_field_without_nul", std::string(64, 'i'), "1", "1", "0", "QMRP",
                  RecordError::BadIdx, 0, 0},
        FieldCase{"wrong_magic", "a", "1", "1", "0", "QMRX", RecordError::BadMagic, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PlaybackRecord, NumberDoesNotRunIntoTheNextField) {
    // A frame field full of digits with no terminator must stop at its 16th character.
    auto h = header("a", "1234567890123456", "9", "0");
    auto parse = parsePlaybackRecord(h);
    EXPECT_EQ(parse.error, RecordError::BadNumber);  // 16 digits exceed an int
    auto h2 = header("a", "000000000000007", "9", "0");
    // The 15 characters plus '8' in byte 83 read as 0000000000000078 = 78. If the read ran on into
    // byte 84's '0', it would give 780.
    h2[68 + 15] = '8';  // 16 characters, the last touching the reserved field's "0"
    auto parse2 = parsePlaybackRecord(h2);
    ASSERT_TRUE(parse2.ok());
    EXPECT_EQ(parse2.record.frame, 78);
}

// Both boundaries are tested: one byte under the header size, and kMaxRecordBody exactly followed
// by one byte more.
TEST(PlaybackRecord, SizeLimits) {
    Bytes small(127, 'x');
    EXPECT_EQ(parsePlaybackRecord(small).error, RecordError::TooShort);
    auto big =
        join("", header("a", "1", "1", "0"), std::string(kMaxRecordBody - kRecordHeaderSize, 'p'));
    EXPECT_TRUE(parsePlaybackRecord(big).ok());
    big.push_back('p');
    EXPECT_EQ(parsePlaybackRecord(big).error, RecordError::TooLong);
}

TEST(PlaybackRecordAssembler, CollectsPiecesIntoOneBody) {
    RecordAssembler a;
    auto body = join("", header("a", "1", "1", "0"), "payload");
    // The last piece is shorter whenever the body size is not a multiple of 10.
    for (std::size_t at = 0; at < body.size(); at += 10) {
        a.append(std::span(body).subspan(at, std::min<std::size_t>(10, body.size() - at)));
    }
    auto whole = a.finish();
    EXPECT_EQ(Bytes(whole.begin(), whole.end()), body);
    // The next body starts empty.
    a.append(std::span(body).first(3));
    EXPECT_EQ(a.finish().size(), 3u);
}

TEST(PlaybackRecordAssembler, OversizedBodyIsDroppedWholeNotItsTail) {
    RecordAssembler a;
    Bytes chunk(10000, 'z');
    // Appends happen while the running total is at most kMaxRecordBody, so the body has passed the
    // limit when the loop ends.
    for (std::size_t total = 0; total <= kMaxRecordBody; total += chunk.size()) a.append(chunk);
    // The tail after the overflow could look like a record; it must not become one.
    auto tail = header("evil", "1", "1", "0");
    a.append(tail);
    EXPECT_TRUE(a.overflowed());
    // After an overflow, finish yields nothing and resets the state: the next append of the same
    // header comes back at its full size.
    EXPECT_TRUE(a.finish().empty());
    // The following body is taken normally.
    a.append(tail);
    auto next = a.finish();
    EXPECT_EQ(next.size(), tail.size());
}

}  // namespace
}  // namespace tapedeck5
