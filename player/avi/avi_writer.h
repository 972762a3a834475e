// AviWriter: writes RIFF AVI files with the OpenDML extension, so that a file may pass 1 GiB.
//
// Layout: the first RIFF 'AVI ' holds the header list (main header; per stream its header, its
// format and a super index; the OpenDML header with the total frame count), a 'movi' list and a
// legacy 'idx1' index of the chunks in that list. When the next chunk would take a RIFF past the
// segment limit (1 GiB by default), the writer closes the RIFF and opens a 'AVIX' RIFF with a
// 'movi' list of its own. Every 'movi' list ends with one standard index ('ix00', 'ix01', ...)
// per stream for its chunks, and each stream's super index lists those. A file that would need
// more segments than the super index holds is refused with an error, never written short.
//
// Samples: video chunks are placed by sample index; skipped indexes are written as empty chunks
// (dropped frames), so gaps in time stay gaps; an index already passed is written at the next
// free one. Audio chunks are appended; the stream's length counts sample-size units.
//
// Contract: one thread. Every failure is sticky (ok() false, error() tells why); close() writes
// the indexes and the final headers and reports whether the whole file was written. The writer
// never removes a file: its owner decides.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/unique_fd.h"
#include "player/avi/file_sink.h"
#include "player/media/codec.h"

namespace nvr::avi {

constexpr uint32_t fourcc(const char (&s)[5]) {
    return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
           uint32_t(uint8_t(s[3])) << 24;
}

// Little-endian fields for format blocks.
inline void putLe16(std::vector<uint8_t>& out, unsigned v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
inline void putLe32(std::vector<uint8_t>& out, uint32_t v) {
    putLe16(out, v & 0xFFFF);
    putLe16(out, v >> 16);
}

// What the stream header says; the writer fills the length and the suggested buffer size.
struct AviStreamInfo {
    uint32_t type = 0;     // 'vids' or 'auds'
    uint32_t handler = 0;  // compressor FOURCC, 0 when none
    uint32_t scale = 1;
    uint32_t rate = 30;
    uint32_t sampleSize = 0;  // 0 for video; the block align for audio
    uint32_t quality = 0xFFFFFFFFu;
    int16_t frame[4] = {0, 0, 0, 0};  // left, top, right, bottom (video)
    std::vector<uint8_t> format;      // BITMAPINFOHEADER or WAVEFORMATEX (+ extra bytes)
};

class AviWriter {
public:
    static constexpr uint64_t kDefaultSegmentLimit = uint64_t(1) << 30;
    static constexpr int kMaxSegments = 256;  // super index entries reserved per stream

    AviWriter() = default;
    ~AviWriter() = default;
    AviWriter(const AviWriter&) = delete;
    AviWriter& operator=(const AviWriter&) = delete;

    // Takes an open, empty, writable descriptor. Streams are added before the first chunk.
    void attach(UniqueFd fd) { sink_.attach(std::move(fd)); }
    // Returns the stream's number, or -1 (at most 99 streams, none after the first chunk).
    int addStream(const AviStreamInfo& info);
    // Tests lower the RIFF size limit to reach several segments with small files.
    void setSegmentLimit(uint64_t bytes) { segmentLimit_ = bytes; }

    // Video: one sample at that index (gaps before it become empty chunks).
    bool writeVideo(int stream, uint64_t sampleIndex, const uint8_t* data, uint32_t size, bool key);
    // Audio (or any stream written in order): appends one chunk of `samples` samples.
    bool writeAudio(int stream, const uint8_t* data, uint32_t size, uint64_t samples);

    // Finishes the file: indexes, headers, and a sync of the data. False when anything failed.
    bool close();

    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }
    // The failure was memory that could not be had (the file's write buffers or its writing
    // thread), not the file.
    bool outOfMemory() const { return sink_.outOfMemory(); }
    uint64_t bytesWritten() const { return fileSize_; }
    uint64_t length(int stream) const { return streams_.at(size_t(stream)).length; }
    int segmentCount() const { return int(segments_.size()); }

private:
    struct IndexEntry {
        uint64_t offset;  // absolute offset of the chunk header
        uint32_t size;    // data bytes
        bool key;
    };
    struct SuperEntry {
        uint64_t offset;  // absolute offset of the 'ix##' chunk
        uint32_t size;    // its size with the chunk header
        uint32_t duration;
    };
    struct Stream {
        AviStreamInfo info;
        uint32_t chunkId = 0;  // '00dc', '01wb', ...
        uint32_t indexId = 0;  // 'ix00', ...
        uint64_t length = 0;   // samples (video: frames including empty ones)
        uint32_t maxChunk = 0;
        std::vector<IndexEntry> segmentEntries;  // chunks of the open segment
        uint64_t segmentDuration = 0;
        std::vector<SuperEntry> superIndex;
        uint64_t headerOffset = 0;  // where 'strh' starts
        uint64_t indxOffset = 0;    // where 'indx' starts
    };
    struct Segment {
        uint64_t riffOffset;  // 'RIFF'
        uint64_t moviOffset;  // 'LIST' of the 'movi' list
        uint64_t riffSize;    // set when the segment is closed
    };
    struct Idx1Entry {
        uint32_t chunkId;
        uint32_t flags;
        uint32_t offset;  // from the first 'movi' type FOURCC
        uint32_t size;
    };

    bool fail(const std::string& why);
    bool start();  // writes the header region and opens the first segment
    bool writeChunk(int stream, const uint8_t* data, uint32_t size, bool key, uint64_t samples);
    bool ensureRoom(uint64_t chunkBytes);
    bool closeSegment();
    bool openSegment();
    std::vector<uint8_t> headerBytes() const;
    uint64_t segmentIndexBytes() const;  // bytes the open segment's indexes will take
    bool put(const void* bytes, size_t n);
    bool putAt(uint64_t offset, const void* bytes, size_t n);

    FileSink sink_;
    std::string error_;
    std::vector<Stream> streams_;
    std::vector<Segment> segments_;
    std::vector<Idx1Entry> idx1_;
    bool started_ = false;
    bool closed_ = false;
    uint64_t segmentLimit_ = kDefaultSegmentLimit;
    uint64_t headerSize_ = 0;
    uint64_t fileSize_ = 0;  // bytes written or buffered so far
    uint32_t firstSegmentFrames_ = 0;
};

}  // namespace nvr::avi
