// The playback record: the reply body of every seek or read request of the recorder's playback
// API. An optional INFO prefix ("INFO:" width ":" height ":" third ":"), then a 128-byte text
// header ("QMRP", idx[64], frame[16], reserved[16], seconds[20], microseconds[8]), then one
// MPEG-4 frame. Everything here is outside input: it is read through a bounded reader, every
// number stays inside its field and its type, and a record that breaks a rule is refused whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tapedeck5 {

inline constexpr std::size_t kRecordHeaderSize = 128;
inline constexpr std::size_t kMaxRecordBody = 1048576;
inline constexpr std::size_t kIdxFieldWidth = 64;
inline constexpr int kMinPictureSide = 16;
inline constexpr int kMaxPictureSide = 4096;

// Frame numbers with a meaning of their own.
inline constexpr int kFrameSeekOnward = -1;
inline constexpr int kFrameEndOfRecording = -2;

struct PictureInfo {
    int width = 0;
    int height = 0;
    int third = 0;  // kept, not used
};

struct PlaybackRecord {
    std::optional<PictureInfo> info;
    std::string idx;  // at most 63 characters, ended by a NUL inside its field
    int frame = 0;
    std::uint32_t seconds = 0;
    int microseconds = 0;
    std::span<const std::uint8_t> payload;  // points into the parsed body

    int milliseconds() const { return microseconds / 1000; }
    // seconds x 1000 + milliseconds, wrapped into 32 bits as the frame time always is.
    std::int32_t frameTime() const {
        return static_cast<std::int32_t>(seconds * 1000u +
                                         static_cast<std::uint32_t>(milliseconds()));
    }
};

enum class RecordError {
    None,
    TooShort,        // below 128 bytes, or the header after the prefix is incomplete
    TooLong,         // over 1048576 bytes
    BadInfoPrefix,   // a ':' of the prefix is missing or a number is unreadable
    BadPictureSize,  // width or height outside 16..4096 or not a multiple of 4
    BadMagic,        // no "QMRP"
    BadIdx,          // no NUL inside the 64-byte field
    BadNumber,       // a number field outside its type, or a frame number below -2
};

const char* recordErrorText(RecordError error);

struct RecordParse {
    RecordError error = RecordError::None;
    PlaybackRecord record;
    bool ok() const { return error == RecordError::None; }
};

// Parses one complete reply body. The record's payload points into `body`.
RecordParse parsePlaybackRecord(std::span<const std::uint8_t> body);

// Collects a reply body that arrives in pieces into one buffer of kMaxRecordBody bytes,
// allocated once. A body that grows past the limit is dropped whole: everything until the end
// of that body is discarded, so its tail is never taken for a body of its own.
class RecordAssembler {
public:
    RecordAssembler();
    void append(std::span<const std::uint8_t> piece);
    // Ends the body; the bytes are valid until the next append. Empty when the body was
    // dropped. The assembler is ready for the next body afterwards.
    std::span<const std::uint8_t> finish();
    bool overflowed() const { return overflowed_; }

private:
    std::vector<std::uint8_t> buffer_;
    std::size_t length_ = 0;
    bool overflowed_ = false;
    bool finished_ = false;
};

}  // namespace tapedeck5
