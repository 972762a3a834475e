/*
 * Parses one reply body of the recorder and collects a body that arrives in pieces.
 * parsePlaybackRecord checks the size limits first, then reads an optional INFO prefix through the
 * bounded reader and then the 128-byte header. Within the header it checks the magic, takes the
 * idx up to its NUL, and reads three decimal fields, each confined to its own slice and range; the
 * payload is whatever the reader has left after the header. RecordAssembler fills one buffer that
 * is allocated up front. After finish, the next append (or a second finish) starts a fresh body,
 * and once a body overflows its later pieces are ignored until finish.
 */
#include "controls/playback/playback_record.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "controls/playback/bounded_reader.h"

namespace tapedeck5 {
namespace {

// Header layout after the magic: offsets and widths of the text fields.
constexpr std::size_t kIdxOffset = 4;
// Frame starts at 68 = 4 + 64, right after the idx field; bytes 84..99 are the reserved field and
// are never read; microseconds at 120 + 8 end exactly at the 128-byte header size.
constexpr std::size_t kFrameOffset = 68, kFrameWidth = 16;
constexpr std::size_t kSecondsOffset = 100, kSecondsWidth = 20;
constexpr std::size_t kMicrosOffset = 120, kMicrosWidth = 8;
// A prefix number longer than this is not a number of the prefix.
constexpr std::size_t kMaxPrefixNumber = 16;

// The int limits are kept as 64-bit values so a parsed number is checked against them before the
// casts to int below narrow it.
constexpr std::int64_t kIntMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int64_t kIntMin = std::numeric_limits<std::int32_t>::min();

// For example, 640 passes; 642 fails because it is not a multiple of 4; 12 fails because it is
// below the 16 minimum.
bool goodSide(int v) { return v >= kMinPictureSide && v <= kMaxPictureSide && v % 4 == 0; }

RecordError readInfoPrefix(BoundedReader& in, PictureInfo& info) {
    // "INFO" and one separator character that is not checked.
    if (!in.take(5)) return RecordError::BadInfoPrefix;
    // Width, height and third, in that order. Any failed number or missing ':' refuses the whole
    // prefix.
    int values[3];
    for (int& v : values) {
        auto n = in.decimal(kMaxPrefixNumber, kIntMin, kIntMax);
        // Each number is followed directly by its ':'.
        if (!n || !in.skipPast(':', 1)) return RecordError::BadInfoPrefix;
        v = static_cast<int>(*n);
    }
    // The caller's info is written only once all three numbers have been read; the third value is
    // never range-checked.
    info = {values[0], values[1], values[2]};
    if (!goodSide(info.width) || !goodSide(info.height)) return RecordError::BadPictureSize;
    return RecordError::None;
}

}  // namespace

const char* recordErrorText(RecordError error) {
    switch (error) {
        case RecordError::None:
            return "ok";
        case RecordError::TooShort:
            return "record too short";
        case RecordError::TooLong:
            return "record too long";
        case RecordError::BadInfoPrefix:
            return "incomplete INFO prefix";
        case RecordError::BadPictureSize:
            return "picture size out of range";
        case RecordError::BadMagic:
            return "no QMRP magic";
        case RecordError::BadIdx:
            return "record identifier not ended inside its field";
        case RecordError::BadNumber:
            return "number field out of range";
    }
    return "?";
}

RecordParse parsePlaybackRecord(std::span<const std::uint8_t> body) {
    RecordParse out;
    // An exact 128-byte body passes this check, but if it starts with an INFO prefix the header
    // take below comes up short and gives TooShort.
    if (body.size() < kRecordHeaderSize) return {RecordError::TooShort, {}};
    if (body.size() > kMaxRecordBody) return {RecordError::TooLong, {}};

    BoundedReader in(body);
    if (in.startsWith("INFO")) {
        PictureInfo info;
        if (auto e = readInfoPrefix(in, info); e != RecordError::None) return {e, {}};
        out.record.info = info;
    }
    auto header = in.take(kRecordHeaderSize);
    if (!header) return {RecordError::TooShort, {}};
    // The header span is exactly 128 bytes here, so comparing its first 4 bytes stays inside it.
    if (std::memcmp(header->data(), "QMRP", 4) != 0) return {RecordError::BadMagic, {}};

    auto idxField = header->subspan(kIdxOffset, kIdxFieldWidth);
    // The NUL must fall inside the 64 bytes, which limits idx to 63 characters; with no NUL the
    // record is BadIdx.
    auto nul = std::find(idxField.begin(), idxField.end(), 0);
    if (nul == idxField.end()) return {RecordError::BadIdx, {}};
    out.record.idx.assign(idxField.begin(), nul);

    // The lower bound of -2 lets both the seek-onward (-1) and end-of-recording (-2) markers
    // through; anything lower is BadNumber.
    auto frame =
        readDecimalField(header->subspan(kFrameOffset, kFrameWidth), kFrameEndOfRecording, kIntMax);
    auto seconds = readDecimalField(header->subspan(kSecondsOffset, kSecondsWidth), 0,
                                    std::numeric_limits<std::uint32_t>::max());
    auto micros = readDecimalField(header->subspan(kMicrosOffset, kMicrosWidth), 0, kIntMax);
    if (!frame || !seconds || !micros) return {RecordError::BadNumber, {}};
    out.record.frame = static_cast<int>(*frame);
    out.record.seconds = static_cast<std::uint32_t>(*seconds);
    out.record.microseconds = static_cast<int>(*micros);
    // The payload is a view into body, not a copy. With the assembler, it is valid only until the
    // next append.
    out.record.payload = in.rest();
    return out;
}

// The buffer is sized to the maximum body once, so append never reallocates.
RecordAssembler::RecordAssembler() : buffer_(kMaxRecordBody) {}

void RecordAssembler::append(std::span<const std::uint8_t> piece) {
    // The first append after finish begins a new body and discards the old bytes and any overflow
    // mark.
    if (finished_) {
        length_ = 0;
        overflowed_ = false;
        finished_ = false;
    }
    if (overflowed_ || piece.empty()) return;
    // Written as a subtraction so that length_ + size cannot overflow. For example, with length_
    // 1048000 only 576 bytes are left, and a 600-byte piece drops the body.
    if (piece.size() > kMaxRecordBody - length_) {
        overflowed_ = true;
        length_ = 0;
        return;
    }
    std::memcpy(buffer_.data() + length_, piece.data(), piece.size());
    length_ += piece.size();
}

std::span<const std::uint8_t> RecordAssembler::finish() {
    // A second finish with no append in between resets the state and returns an empty span.
    if (finished_) {
        length_ = 0;
        overflowed_ = false;
    }
    finished_ = true;
    if (overflowed_) return {};
    return {buffer_.data(), length_};
}

}  // namespace tapedeck5
