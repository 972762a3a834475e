/*
 * Streams are fixed first, because the header region's size is set when start() writes it and
 * close() later rewrites it in place, so neither the stream count nor any format block may change
 * in between. Each chunk goes through writeChunk, which starts the file lazily and asks ensureRoom
 * whether the open segment can still hold it. It then records the chunk for the segment's standard
 * index and, in the first segment only, for idx1. closeSegment turns those records into index
 * chunks and patches the list sizes. put and putAt keep fileSize_ in step with the sink, and fail
 * keeps the first error.
 */
#include "player/avi/avi_writer.h"

#include <algorithm>

#include "platform/base/le_writer.h"

namespace nvr::avi {

namespace {

constexpr uint32_t kAvifHasIndex = 0x10;
constexpr uint32_t kAvifIsInterleaved = 0x100;
constexpr uint32_t kAviifKeyframe = 0x10;
// Set in a standard index entry's size field when the chunk is not a key frame.
constexpr uint32_t kNotKeyBit = 0x80000000u;
constexpr size_t kMainHeaderSize = 56;
constexpr size_t kStreamHeaderSize = 56;
// All kMaxSegments entries are reserved, so the header keeps one size however many segments are
// used.
constexpr size_t kSuperIndexSize = 24 + AviWriter::kMaxSegments * 16;
constexpr size_t kOdmlHeaderSize = 248;
// Skipped video samples are written one empty chunk each: a gap longer than a day of samples
// at 30 per second would only come from a broken timestamp, and is refused.
constexpr uint64_t kMaxGap = uint64_t(30) * 3600 * 24;

// RIFF lists and chunks: an id and a size field that end() patches.
class Le : public nvr::LeWriter {
public:
    using LeWriter::LeWriter;
    // Writes the id and a zero size, and returns the size field's offset for end().
    size_t begin(uint32_t id) {
        u32(id);
        const size_t at = size();
        u32(0);
        return at;
    }
    // The size counts the bytes after the size field: begin at an empty buffer puts the field at
    // 4, and after 10 more bytes size() is 18, giving 18 - 4 - 4 = 10.
    void end(size_t sizeAt) { patch(sizeAt, uint32_t(size() - sizeAt - 4), 4); }
};

// Two decimal digits and then two letters, stored little-endian: stream 1 with "dc" reads "01dc".
// Stream numbers stay two digits because addStream caps them at 99.
uint32_t streamId(int stream, const char (&two)[3]) {
    return uint32_t('0' + stream / 10) | uint32_t('0' + stream % 10) << 8 | uint32_t(two[0]) << 16 |
           uint32_t(two[1]) << 24;
}

// Saturates rather than wraps when a 64-bit count exceeds a 32-bit header field.
uint32_t clamp32(uint64_t v) { return v > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(v); }

}  // namespace

// Only the first reason is kept; returning false lets callers write `return fail(...)`.
bool AviWriter::fail(const std::string& why) {
    if (error_.empty()) error_ = why;
    return false;
}

int AviWriter::addStream(const AviStreamInfo& info) {
    // Refused after start(), since the header region is already written at its final size.
    if (started_ || streams_.size() >= 99) return -1;
    Stream s;
    s.info = info;
    const int n = int(streams_.size());
    if (info.type == fourcc("vids")) {
        // Uncompressed pictures are 'db' chunks, compressed ones 'dc'.
        const bool uncompressed = info.format.size() >= 20 && info.format[16] == 0 &&
                                  info.format[17] == 0 && info.format[18] == 0 &&
                                  info.format[19] == 0;
        // Bytes 16..19 of a BITMAPINFOHEADER are its compression field; zero there means
        // uncompressed.
        s.chunkId = streamId(n, uncompressed ? "db" : "dc");
    } else {
        s.chunkId = streamId(n, "wb");
    }
    s.indexId = uint32_t('i') | uint32_t('x') << 8 | uint32_t('0' + n / 10) << 16 |
                uint32_t('0' + n % 10) << 24;
    streams_.push_back(std::move(s));
    return n;
}

// Built from the current state, once by start() with zero lengths and again by close() with the
// final counts. The two results must match in size.
std::vector<uint8_t> AviWriter::headerBytes() const {
    std::vector<uint8_t> out;
    Le b(out);
    const Stream* video = nullptr;
    uint32_t maxChunk = 0;
    for (const Stream& s : streams_) {
        if (!video && s.info.type == fourcc("vids")) video = &s;
        maxChunk = std::max(maxChunk, s.maxChunk);
    }
    // The OpenDML frame count is taken from the first video stream, or else from the first stream.
    const Stream* first = video ? video : (streams_.empty() ? nullptr : &streams_.front());
    // Zero until closeSegment has closed the first segment.
    const uint64_t riffSize = segments_.empty() ? 0 : segments_.front().riffSize;

    b.u32(fourcc("RIFF"));
    b.u32(clamp32(riffSize));
    b.u32(fourcc("AVI "));
    const size_t hdrl = b.begin(fourcc("LIST"));
    b.u32(fourcc("hdrl"));
    b.u32(fourcc("avih"));
    b.u32(kMainHeaderSize);
    // Microseconds per frame, scale × 1000000 / rate: scale 1 and rate 30 give 33333. A zero rate
    // is treated as 1.
    b.u32(video ? clamp32(uint64_t(video->info.scale) * 1000000 / std::max(1u, video->info.rate))
                : 0);
    b.u32(0);  // max bytes per second
    b.u32(0);  // padding granularity
    b.u32(kAvifHasIndex | (streams_.size() > 1 ? kAvifIsInterleaved : 0));
    // Counts only stream 0's chunks in the first segment, as writeChunk counts them.
    b.u32(firstSegmentFrames_);
    b.u32(0);  // initial frames
    b.u32(uint32_t(streams_.size()));
    b.u32(maxChunk);
    b.u32(video ? uint32_t(video->info.frame[2] - video->info.frame[0]) : 0);
    b.u32(video ? uint32_t(video->info.frame[3] - video->info.frame[1]) : 0);
    b.zeros(16);

    for (const Stream& s : streams_) {
        const size_t strl = b.begin(fourcc("LIST"));
        b.u32(fourcc("strl"));
        b.u32(fourcc("strh"));
        b.u32(kStreamHeaderSize);
        b.u32(s.info.type);
        b.u32(s.info.handler);
        b.u32(0);  // flags
        b.u16(0);  // priority
        b.u16(0);  // language
        b.u32(0);  // initial frames
        b.u32(s.info.scale);
        b.u32(s.info.rate);
        b.u32(0);  // start
        b.u32(clamp32(s.length));
        b.u32(s.maxChunk);
        b.u32(s.info.quality);
        b.u32(s.info.sampleSize);
        for (int16_t v : s.info.frame) b.u16(uint16_t(v));
        const size_t strf = b.begin(fourcc("strf"));
        b.raw(s.info.format.data(), s.info.format.size());
        b.end(strf);
        // A pad byte keeps the next chunk word-aligned; it is added after end(), so strf's size
        // excludes it.
        if (s.info.format.size() % 2) b.u8(0);
        // Super index: where each segment's standard index of this stream lies.
        b.u32(fourcc("indx"));
        b.u32(kSuperIndexSize);
        b.u16(4);  // longs per entry
        b.u8(0);   // sub type
        b.u8(0);   // index of indexes
        // Entries in use; the remaining reserved slots are zero-filled below.
        b.u32(uint32_t(s.superIndex.size()));
        b.u32(s.chunkId);
        b.zeros(12);
        for (int i = 0; i < kMaxSegments; ++i) {
            if (size_t(i) < s.superIndex.size()) {
                b.u64(s.superIndex[size_t(i)].offset);
                b.u32(s.superIndex[size_t(i)].size);
                b.u32(s.superIndex[size_t(i)].duration);
            } else {
                b.zeros(16);
            }
        }
        b.end(strl);
    }
    const size_t odml = b.begin(fourcc("LIST"));
    b.u32(fourcc("odml"));
    b.u32(fourcc("dmlh"));
    b.u32(kOdmlHeaderSize);
    // The rest of dmlh stays zero.
    b.u32(first ? clamp32(first->length) : 0);
    b.zeros(kOdmlHeaderSize - 4);
    b.end(odml);
    b.end(hdrl);
    return out;
}

bool AviWriter::start() {
    // A second call only reports the sticky state.
    if (started_) return ok();
    if (!sink_.valid()) return fail("no file to write");
    if (streams_.empty()) return fail("an AVI file needs a stream");
    // Set before writing, so a failed put is not retried by a later call.
    started_ = true;
    const std::vector<uint8_t> header = headerBytes();
    headerSize_ = header.size();
    if (!put(header.data(), header.size())) return false;
    // The first segment's RIFF starts at 0, and its movi LIST follows the header directly.
    segments_.push_back({0, headerSize_, 0});
    std::vector<uint8_t> movi;
    Le b(movi);
    b.u32(fourcc("LIST"));
    // Placeholder size for the movi list, patched by closeSegment.
    b.u32(0);
    b.u32(fourcc("movi"));
    return put(movi.data(), movi.size());
}

bool AviWriter::openSegment() {
    if (segments_.size() >= size_t(kMaxSegments))
        return fail("the AVI file would need more than " + std::to_string(kMaxSegments) +
                    " RIFF segments");
    std::vector<uint8_t> head;
    Le b(head);
    const uint64_t riff = fileSize_;
    b.u32(fourcc("RIFF"));
    b.u32(0);
    b.u32(fourcc("AVIX"));
    b.u32(fourcc("LIST"));
    b.u32(0);
    b.u32(fourcc("movi"));
    // The AVIX RIFF starts at the current end; its movi LIST follows 12 bytes later (RIFF, size,
    // AVIX).
    segments_.push_back({riff, riff + 12, 0});
    return put(head.data(), head.size());
}

// Each stream with chunks adds 32 for its ix header plus 8 per entry; the first segment adds
// idx1's 8 plus 16 per chunk. For 10 and 5 chunks that is 112 + 72 + 248 = 432.
uint64_t AviWriter::segmentIndexBytes() const {
    uint64_t bytes = 0;
    for (const Stream& s : streams_)
        if (!s.segmentEntries.empty()) bytes += 32 + 8 * uint64_t(s.segmentEntries.size());
    if (segments_.size() == 1) bytes += 8 + 16 * uint64_t(idx1_.size());
    return bytes;
}

bool AviWriter::ensureRoom(uint64_t chunkBytes) {
    const Segment& seg = segments_.back();
    // The chunk, its standard index entry (8) and, in the first segment, its idx1 entry (16);
    // a stream without an index yet adds its index chunk's header (32).
    const uint64_t after = fileSize_ - seg.riffOffset + chunkBytes + segmentIndexBytes() + 8 + 16 +
                           32 * streams_.size();
    if (after <= segmentLimit_) return true;
    // With no chunk in the open segment, a new segment would not help: the chunk alone exceeds the
    // limit.
    bool empty = true;
    for (const Stream& s : streams_) empty = empty && s.segmentEntries.empty();
    if (empty) return fail("a chunk of " + std::to_string(chunkBytes) + " bytes is too large");
    return closeSegment() && openSegment();
}

bool AviWriter::writeChunk(int stream, const uint8_t* data, uint32_t size, bool key,
                           uint64_t samples) {
    if (!ok()) return false;
    if (closed_) return fail("the file is closed");
    if (stream < 0 || size_t(stream) >= streams_.size()) return fail("no such stream");
    if (!start()) return false;
    // The 8-byte chunk header, the data and a pad byte for odd sizes: 5 data bytes take 14.
    const uint64_t padded = 8 + uint64_t(size) + (size & 1);
    if (!ensureRoom(padded)) return false;
    Stream& s = streams_[size_t(stream)];
    // Absolute offset of the chunk header, recorded before the writes move fileSize_.
    const uint64_t at = fileSize_;
    std::vector<uint8_t> head;
    Le b(head);
    b.u32(s.chunkId);
    b.u32(size);
    if (!put(head.data(), head.size())) return false;
    if (size > 0 && !put(data, size)) return false;
    if ((size & 1) && !put("", 1)) return false;
    s.segmentEntries.push_back({at, size, key});
    s.segmentDuration += samples;
    s.length += samples;
    s.maxChunk = std::max(s.maxChunk, size);
    if (segments_.size() == 1) {
        idx1_.push_back({s.chunkId, key ? kAviifKeyframe : 0,
                         uint32_t(at - (segments_.front().moviOffset + 8)), size});
        if (stream == 0) ++firstSegmentFrames_;
    }
    return true;
}

bool AviWriter::writeVideo(int stream, uint64_t sampleIndex, const uint8_t* data, uint32_t size,
                           bool key) {
    if (!ok()) return false;
    if (stream < 0 || size_t(stream) >= streams_.size()) return fail("no such stream");
    // The stream's length is the next free sample index. An index already passed leaves the loop
    // empty, so the picture lands at next.
    const uint64_t next = streams_[size_t(stream)].length;
    // Checked before anything is written: with length 10 and index 13, empty chunks fill 10, 11
    // and 12, the picture goes to 13, and the length becomes 14.
    if (sampleIndex > next && sampleIndex - next > kMaxGap)
        return fail("a gap of more than a day between two pictures");
    for (uint64_t i = next; i < sampleIndex; ++i)
        if (!writeChunk(stream, nullptr, 0, false, 1)) return false;
    return writeChunk(stream, data, size, key, 1);
}

bool AviWriter::writeAudio(int stream, const uint8_t* data, uint32_t size, uint64_t samples) {
    // Every audio chunk is marked as a key chunk.
    return writeChunk(stream, data, size, true, samples);
}

bool AviWriter::closeSegment() {
    Segment& seg = segments_.back();
    for (Stream& s : streams_) {
        if (s.segmentEntries.empty()) continue;
        std::vector<uint8_t> ix;
        Le b(ix);
        b.u32(s.indexId);
        // 24 bytes of index header plus 8 per entry.
        b.u32(uint32_t(24 + 8 * s.segmentEntries.size()));
        b.u16(2);  // longs per entry
        b.u8(0);   // sub type
        b.u8(1);   // index of chunks
        b.u32(uint32_t(s.segmentEntries.size()));
        b.u32(s.chunkId);
        b.u64(seg.moviOffset);
        b.u32(0);
        for (const IndexEntry& e : s.segmentEntries) {
            // Entries point at the data, 8 bytes past the chunk header, relative to the base
            // offset written above.
            b.u32(uint32_t(e.offset + 8 - seg.moviOffset));
            b.u32(e.size | (e.key ? 0 : kNotKeyBit));
        }
        // fileSize_ is where this ix chunk is about to start; the size includes its 8-byte header.
        s.superIndex.push_back({fileSize_, uint32_t(ix.size()), clamp32(s.segmentDuration)});
        s.segmentEntries.clear();
        s.segmentDuration = 0;
        if (!put(ix.data(), ix.size())) return false;
    }
    std::vector<uint8_t> size;
    Le sizes(size);
    // Patched after the ix chunks, so the movi list's size includes them.
    sizes.u32(uint32_t(fileSize_ - seg.moviOffset - 8));
    if (!putAt(seg.moviOffset + 4, size.data(), 4)) return false;
    // idx1 follows the first movi list only, and its memory is released once written.
    if (segments_.size() == 1) {
        std::vector<uint8_t> idx;
        Le b(idx);
        b.u32(fourcc("idx1"));
        b.u32(uint32_t(16 * idx1_.size()));
        for (const Idx1Entry& e : idx1_) {
            b.u32(e.chunkId);
            b.u32(e.flags);
            b.u32(e.offset);
            b.u32(e.size);
        }
        idx1_.clear();
        idx1_.shrink_to_fit();
        if (!put(idx.data(), idx.size())) return false;
    }
    seg.riffSize = fileSize_ - seg.riffOffset - 8;
    // The first RIFF's size reaches the file through headerBytes at close(); later RIFFs are
    // patched here.
    if (segments_.size() > 1) {
        size.clear();
        sizes.u32(uint32_t(seg.riffSize));
        if (!putAt(seg.riffOffset + 4, size.data(), 4)) return false;
    }
    return true;
}

bool AviWriter::close() {
    if (closed_) return ok();
    // After any failure the sink is stopped and the file keeps whatever was written.
    if (!ok() || !start() || !closeSegment()) {
        sink_.stop();  // the writes under way end before the owner may remove the file
        return false;
    }
    closed_ = true;
    const std::vector<uint8_t> header = headerBytes();
    // A header of another size would overwrite the start of the movi list, so a mismatch is
    // refused.
    const bool written = header.size() == headerSize_ ? putAt(0, header.data(), header.size())
                                                      : fail("the header changed size");
    if (!written) {
        sink_.stop();  // frees the writer thread, the file and its buffers at once
        return false;
    }
    if (!sink_.finish()) return fail(sink_.error());
    return ok();
}

bool AviWriter::put(const void* bytes, size_t n) {
    if (!sink_.append(bytes, n)) return fail(sink_.error());
    // fileSize_ advances only on success, so offsets stay aligned with what the sink accepted.
    fileSize_ += n;
    return true;
}

// Overwrites bytes already appended; fileSize_ is unchanged.
bool AviWriter::putAt(uint64_t offset, const void* bytes, size_t n) {
    return sink_.patch(offset, bytes, n) || fail(sink_.error());
}

}  // namespace nvr::avi
