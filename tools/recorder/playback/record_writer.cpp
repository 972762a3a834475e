/*
 * Builds a record by formatting the INFO prefix and copying each field's text into a zero-filled
 * 128-byte header at fixed offsets. It then appends the payload.
 */
#include "tools/recorder/playback/record_writer.h"

#include <cstdio>
#include <cstring>

namespace standin {
namespace {

void putField(std::string& header, std::size_t offset, std::size_t width, const std::string& text) {
    // Copying at most width - 1 bytes leaves the field's last byte NUL. An idx of 70 characters
    // keeps only 63.
    std::memcpy(header.data() + offset, text.data(), std::min(text.size(), width - 1));
}

}  // namespace

std::string writePlaybackRecord(const RecordFields& f, std::span<const std::uint8_t> payload) {
    std::string out;
    if (f.info) {
        char prefix[64];
        std::snprintf(prefix, sizeof prefix, "INFO:%d:%d:%d:", f.info->width, f.info->height,
                      f.info->third);
        out = prefix;
    }
    std::string header(128, '\0');
    std::memcpy(header.data(), "QMRP", 4);
    // The offsets add up to the header's size: 4 + 64 + 16 + 16 + 20 + 8 = 128.
    putField(header, 4, 64, f.idx);
    putField(header, 68, 16, std::to_string(f.frame));
    putField(header, 84, 16, "0");
    putField(header, 100, 20, std::to_string(f.seconds));
    putField(header, 120, 8, std::to_string(f.microseconds));
    out += header;
    out.append(reinterpret_cast<const char*>(payload.data()), payload.size());
    return out;
}

}  // namespace standin
