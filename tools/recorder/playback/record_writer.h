// Writes playback records as the recorder sends them: an optional INFO prefix
// ("INFO:" width ":" height ":" third ":"), the 128-byte text header ("QMRP", idx[64], frame[16],
// reserved[16], seconds[20], microseconds[8], each field NUL-padded) and the frame's bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace standin {

struct RecordInfo {
    int width = 0;
    int height = 0;
    int third = 25;  // the recorder writes its frame rate here; clients keep it and do not use it
};

struct RecordFields {
    std::optional<RecordInfo> info;
    std::string idx;  // the writer keeps at most 63 characters so that a NUL ends the field
    int frame = 0;
    std::uint32_t seconds = 0;
    std::uint32_t microseconds = 0;
};

std::string writePlaybackRecord(const RecordFields& fields, std::span<const std::uint8_t> payload);

}  // namespace standin
