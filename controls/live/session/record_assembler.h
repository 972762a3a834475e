// The record assembler of the live dataflow: gathers the typed, length-prefixed records from the
// body's chunks, however they are split, and hands each complete record to a handler.
//
// Record: type (1 byte), payload length L (4 bytes, little-endian, at most kMaxPayload), then L
// payload bytes. Type 1 carries one video frame, type 2 the status words of the 16 channels,
// type 3 nothing the client reads; any other type breaks the stream.
//
// Contract: one assembler per dataflow, used by one thread. Memory is one fixed buffer of
// 5 + kMaxPayload bytes, made at construction. A record is read only once it is complete and only
// through its own length, so a short record is never read from another record's bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace nvr::live {

constexpr std::uint32_t kMaxPayload = 307220;
constexpr std::size_t kRecordHeader = 5;
constexpr std::uint32_t kVideoHeader = 26;  // 21 bytes before the frame, 5 after it
constexpr std::uint32_t kStatusPayload = 68;

class RecordHandler {
public:
    virtual ~RecordHandler() = default;
    // A type 1 record of a channel below 16: the frame is payload bytes 21 to L - 5.
    virtual void onVideo(std::uint32_t channelHandler, int channel, unsigned char* frame,
                         std::size_t frameLength) = 0;
    // A type 2 record: the 16 channel words, channel 0 first.
    virtual void onStatus(const std::int32_t (&words)[16]) = 0;
};

class RecordAssembler {
public:
    enum class Result {
        Ok,          // every byte was taken
        Oversized,   // a header announced more than kMaxPayload; the rest of the chunk is dropped
        UnknownType  // a complete record of another type; the rest of the chunk is dropped
    };

    RecordAssembler();
    // Takes one chunk. After a failure the assembler starts afresh with the next chunk.
    Result feed(const unsigned char* data, std::size_t length, RecordHandler& handler);
    void clear() { gathered_ = 0; }
    std::size_t gathered() const { return gathered_; }

    // Records skipped for being shorter than their type's fixed part, or of a channel above 15.
    std::uint64_t ignoredRecords() const { return ignored_; }

private:
    bool handleRecord(RecordHandler& handler);  // false: unknown type
    std::uint32_t payloadLength() const;

    std::vector<unsigned char> buffer_;
    std::size_t gathered_ = 0;
    std::uint64_t ignored_ = 0;
};

}  // namespace nvr::live
