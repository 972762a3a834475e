/*
 * Rebuilds typed, length-prefixed records from chunks split anywhere, copying bytes into one fixed
 * buffer and passing each complete record to a handler by its type byte. gathered_ carries a
 * partial record from one feed call to the next. The length field at bytes 1 to 4 is read only
 * after all kRecordHeader bytes are in.
 */
#include "controls/live/session/record_assembler.h"

#include <algorithm>
#include <cstring>

namespace nvr::live {
namespace {

// Little-endian: bytes 0x10 0x00 0x00 0x00 read as 16.
std::uint32_t le32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

}  // namespace

RecordAssembler::RecordAssembler() : buffer_(kRecordHeader + kMaxPayload) {}

std::uint32_t RecordAssembler::payloadLength() const { return le32(buffer_.data() + 1); }

RecordAssembler::Result RecordAssembler::feed(const unsigned char* data, std::size_t length,
                                              RecordHandler& handler) {
    std::size_t at = 0;
    while (at < length) {
        if (gathered_ < kRecordHeader) {
            std::size_t take = std::min(kRecordHeader - gathered_, length - at);
            std::memcpy(buffer_.data() + gathered_, data + at, take);
            gathered_ += take;
            at += take;
            // The chunk ended mid-header; the next feed continues it.
            if (gathered_ < kRecordHeader) break;
            // Checked before the payload copy, so that copy stays within the kRecordHeader +
            // kMaxPayload buffer.
            if (payloadLength() > kMaxPayload) {
                gathered_ = 0;
                return Result::Oversized;
            }
        }
        // For example, length 10 gives total 15; with 5 gathered and 4 bytes left, 4 are taken and
        // 6 are still awaited.
        std::size_t total = kRecordHeader + payloadLength();
        std::size_t take = std::min(total - gathered_, length - at);
        std::memcpy(buffer_.data() + gathered_, data + at, take);
        gathered_ += take;
        at += take;
        if (gathered_ == total) {
            // Reset before dispatch, so an unknown type still leaves the assembler at a record
            // boundary.
            gathered_ = 0;
            if (!handleRecord(handler)) return Result::UnknownType;
        }
    }
    return Result::Ok;
}

bool RecordAssembler::handleRecord(RecordHandler& handler) {
    unsigned char* payload = buffer_.data() + kRecordHeader;
    std::uint32_t length = payloadLength();
    switch (buffer_[0]) {
        case 1: {
            // payload[4] is the channel; the frame leaves out the 21 leading and 5 trailing bytes.
            if (length < kVideoHeader || payload[4] >= 16) {
                ++ignored_;
                return true;
            }
            handler.onVideo(le32(payload), payload[4], payload + 21, length - kVideoHeader);
            return true;
        }
        case 2: {
            if (length < kStatusPayload) {
                ++ignored_;
                return true;
            }
            // Only the first 64 payload bytes become words.
            std::int32_t words[16];
            for (int i = 0; i < 16; ++i)
                words[i] = static_cast<std::int32_t>(le32(payload + 4 * i));
            handler.onStatus(words);
            return true;
        }
        case 3:
            return true;
        default:
            return false;
    }
}

}  // namespace nvr::live
