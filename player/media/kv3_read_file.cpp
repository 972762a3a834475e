/*
 * Reads a KV3 recording's container. Opening walks the header objects in file order (file
 * properties, header extension, stream properties with each stream's audio or video codec set up,
 * digital signature) up to the data object, then reads the two index objects that follow the data
 * and attaches each to the streams with its number. After that, read_packet takes packets one at a
 * time from the data region, with packetOffset_ holding the offset of the next one, and seek moves
 * that offset within the region and clears a packet error. Sizes taken from the file are checked
 * against the bytes the file holds (bytesFrom) before anything is allocated or read. A failure
 * while opening is kept as a code and a text, and the file is closed.
 */
#include "player/media/kv3_read_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <new>

#include "player/media/trace.h"

namespace {

using Guid = std::array<uint8_t, 16>;

// Only digits and lower-case letters are tested; every other character goes through the upper-case
// formula.
constexpr int hexValue(char c) {
    return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c - 'A' + 10;
}

// Registry text "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" to the 16-byte binary layout: the
// first three fields little-endian, the last eight bytes as they are.
constexpr Guid guid(const char (&text)[39]) {
    // Each byte comes from a pair of characters counted from the opening brace: g[0] comes from
    // characters 7-8 and g[3] from 1-2, g[4] from 12-13 and g[5] from 10-11, g[6] from 17-18. The
    // fourth and fifth fields are taken in order from 20 and 25, skipping the dashes at 24.
    Guid g{};
    auto byteAt = [&](int pos) {
        return static_cast<uint8_t>(hexValue(text[pos]) << 4 | hexValue(text[pos + 1]));
    };
    for (int i = 0; i < 4; ++i) g[i] = byteAt(1 + 2 * (3 - i));
    for (int i = 0; i < 2; ++i) g[4 + i] = byteAt(10 + 2 * (1 - i));
    for (int i = 0; i < 2; ++i) g[6 + i] = byteAt(15 + 2 * (1 - i));
    g[8] = byteAt(20);
    g[9] = byteAt(22);
    for (int i = 0; i < 6; ++i) g[10 + i] = byteAt(25 + 2 * i);
    return g;
}

// Built at compile time, so matching an object is a plain 16-byte array comparison against what
// readGuid returns.
constexpr Guid kHeaderObject = guid("{A8A9EB5C-DAEE-C1D4-2B24-0D2A046315AB}");
constexpr Guid kFileProperties = guid("{8CABDCA1-A947-11CF-8EE4-00C00C205365}");
constexpr Guid kHeaderExtension = guid("{5FBF03B5-A92E-11CF-8EE3-00C00C205365}");
constexpr Guid kExtensionReserved = guid("{ABD3D211-A9BA-11CF-8EE6-00C00C205365}");
constexpr Guid kExtensionValue = guid("{15618B1C-9295-694C-5B1C-8E730C12BE6C}");
constexpr Guid kStreamProperties = guid("{B7DC0791-A9B7-11CF-8EE6-00C00C205365}");
constexpr Guid kAudioStream = guid("{F8699E40-5B4D-11CF-A8FD-00805F5C442B}");
constexpr Guid kVideoStream = guid("{BC19EFC0-5B4D-11CF-A8FD-00805F5C442B}");
constexpr Guid kDigitalSignature = guid("{A69898E7-A153-5297-96DD-ECE053DD33AE}");
constexpr Guid kDataObject = guid("{75B22636-668E-11CF-A6D9-00AA0062CE6C}");
constexpr Guid kIndexWrapper = guid("{B55787CA-CCB7-CBA5-1691-D555E52DAB7D}");
constexpr Guid kSimpleIndex = guid("{19080C6D-4B91-5702-6AE6-B51DA94684B2}");
constexpr Guid kKeyFrameIndex = guid("{1A358A4E-5918-8968-5CE9-774B5DD47109}");

// The 16 identifier bytes plus the 8-byte size. The sizes stored in the file include this header,
// so any size below it is malformed.
constexpr uint64_t kObjectHeaderSize = 24;

struct ObjectHeader {
    Guid id;
    uint64_t size;
};

Guid readGuid(CBinaryStream& s) {
    Guid g{};
    for (auto& b : g) b = static_cast<uint8_t>(s.get_byte());
    return g;
}

ObjectHeader readObjectHeader(CBinaryStream& s) {
    ObjectHeader h{};
    h.id = readGuid(s);
    h.size = s.read_le64();
    return h;
}

}  // namespace

// A buffer that is big enough is reused, and the old one is freed before a larger one is
// allocated. The 16 bytes after the payload are zeroed on every call, so nothing from an earlier,
// longer packet sits right past it. Example: a 1000-byte packet after a 4000-byte one reuses the
// 4016-byte buffer and zeroes bytes 1000-1015. The first check keeps n + 16 from wrapping.
bool Kv3Packet::reserve_payload(size_t n) {
    if (n > SIZE_MAX - 16) return false;
    if (!payload || payload_capacity < n + 16) {
        payload.reset();
        payload_capacity = 0;
        payload.reset(new (std::nothrow) uint8_t[n + 16]);
        if (!payload) return false;
        payload_capacity = n + 16;
    }
    std::memset(payload.get() + n, 0, 16);
    return true;
}

CKV3ReadFile::CKV3ReadFile() = default;

CKV3ReadFile::~CKV3ReadFile() { close(); }

void CKV3ReadFile::setError(int code, const char* text) {
    errorCode_ = code;
    errorText_ = text;
}

// The read buffer and the error code and text are kept, so the text set by a failed open is still
// there after it closes.
void CKV3ReadFile::close() {
    descriptor_.reset();
    streams_.clear();
    signature_.clear();
}

// Any std::bad_alloc from the header walk (codec setup, index vectors, strings) ends here instead
// of escaping open.
bool CKV3ReadFile::open(const char* path) {
    // Running out of memory while opening is a failed open, reported like the others.
    try {
        return openFile(path);
    } catch (const std::bad_alloc&) {
        close();
        setError(kKv3OpenFailed, "out of memory\n");
        return false;
    }
}

// The buffer is allocated once and reused across opens. length_ is cached for bytesFrom before the
// header walk, which needs it. A successful walk leaves the stream and packetOffset_ at the first
// data packet.
bool CKV3ReadFile::openFile(const char* path) {
    close();
    errorCode_ = 0;
    errorText_.clear();
    descriptor_.reset(::open(path, O_RDONLY | O_CLOEXEC));
    if (!descriptor_.valid()) {
        int err = errno;
        char text[1024];
        std::snprintf(text, sizeof text, "Error (%d) -- %s\n", err, std::strerror(err));
        setError(kKv3OpenFailed, text);
        close();
        return false;
    }
    if (!buffer_) buffer_ = std::make_unique<uint8_t[]>(kBufferSize);
    stream_.attach(buffer_.get(), kBufferSize, false, descriptor_.get());
    packetOffset_ = 0;
    packetError_ = 0;
    length_ = fileLength();
    int result = walkHeader();
    errorCode_ = result;
    if (result != 0) {
        close();
        return false;
    }
    return true;
}

// When fstat fails, the length is 0, so bytesFrom then reports no bytes left and every sized read
// is refused.
uint64_t CKV3ReadFile::fileLength() const {
    struct stat st {};
    if (::fstat(descriptor_.get(), &st) != 0) return 0;
    return static_cast<uint64_t>(st.st_size);
}

// The length is measured again only when the cached one does not cover the request, so a file that
// is still growing is checked no more often than needed. Example: length_ 1000, from 900, wanted
// 200: fstat runs again, and if the file is still 1000 bytes long, 100 is returned and the caller
// refuses its 200. The result is 0 at or past the end.
uint64_t CKV3ReadFile::bytesFrom(uint64_t from, uint64_t wanted) {
    if (from > length_ || length_ - from < wanted) length_ = fileLength();
    return from < length_ ? length_ - from : 0;
}

// bytes is tested against kFar before it is added, so here + bytes cannot wrap. Example: bytes of
// 2^63 seeks to 2^62.
void CKV3ReadFile::skipForward(uint64_t bytes) {
    // A size beyond any real file lands past its end; the next read then finds the end.
    constexpr uint64_t kFar = uint64_t(1) << 62;
    int64_t here = stream_.tell();
    uint64_t target = bytes > kFar ? kFar : static_cast<uint64_t>(here) + bytes;
    if (target > kFar) target = kFar;
    stream_.seek(static_cast<int64_t>(target), 0);
}

// After the header object's identifier, the next 8 and 4 bytes are skipped. Objects are then read
// in file order until the data object ends the loop. Unknown objects are skipped by their size
// less the 24-byte header.
int CKV3ReadFile::walkHeader() {
    if (readGuid(stream_) != kHeaderObject) {
        errorText_ = "Read header object failed.\n";
        return kKv3BadHeader;
    }
    stream_.read_le64();
    stream_.read_le32();

    for (;;) {
        int64_t objectStart = stream_.tell();
        ObjectHeader h = readObjectHeader(stream_);
        if (h.size < kObjectHeaderSize) {
            errorText_ = "File size error.\n";
            return kKv3Malformed;
        }
        int result = 0;
        if (h.id == kFileProperties) {
            result = readFileProperties();
            if (result) errorText_ = "Read file properties object failed.\n";
        } else if (h.id == kHeaderExtension) {
            result = readHeaderExtension(h.size);
            if (result) errorText_ = "Read header extension object failed.\n";
        } else if (h.id == kStreamProperties) {
            result = readStreamProperties(objectStart, h.size);
            if (result) errorText_ = "Read stream properties object failed.\n";
        } else if (h.id == kDigitalSignature) {
            result = readDigitalSignature(objectStart, h.size);
            if (result) errorText_ = "Read digital signature object failed.\n";
        } else if (h.id == kDataObject) {
            result = readDataObject(h.size);
            if (result) {
                errorText_ = "Read data object failed.\n";
                return result;
            }
            break;
        } else {
            // An unknown object read at the end of the stream means the header ran out without a
            // data object.
            if (stream_.at_end()) {
                errorText_ = "No data object !\n";
                return kKv3NoDataObject;
            }
            skipForward(h.size - kObjectHeaderSize);
        }
        if (result) return result;
    }

    // The indexes are read right where readDataObject left the stream, which is past the data
    // region when the file size from the file properties reaches beyond it.
    int result = readIndexes();
    if (result) {
        errorText_ = "Read index object failed.\n";
        return result;
    }
    indexed_ = true;

    // The start time is baseTime_ plus the first packet's pts: the 2-byte stream word is skipped
    // and the 4-byte pts read, the same layout read_packet and pts_at use. Example: baseTime_ 5000
    // and first pts 40 give 5040. With no packets, it is baseTime_ alone.
    startTime_ = baseTime_;
    if (totalDataPackets_ > 0) {
        stream_.seek(static_cast<int64_t>(dataStart_), 0);
        stream_.read_le16();
        startTime_ = baseTime_ + stream_.read_le32();
    }
    stream_.seek(static_cast<int64_t>(dataStart_), 0);
    packetOffset_ = dataStart_;
    return 0;
}

// A base time of 0, or flag bit 0 set, refuses the file.
int CKV3ReadFile::readFileProperties() {
    for (auto& b : fileId_) b = static_cast<uint8_t>(stream_.get_byte());
    fileSize_ = stream_.read_le64();
    baseTime_ = stream_.read_le64();
    if (baseTime_ == 0) return kKv3BadHeader;
    headerPacketCount_ = stream_.read_le64();
    duration_ = stream_.read_le64();
    propertiesValue_ = stream_.read_le32();
    flags_ = stream_.read_le32();
    if (flags_ & 1) return kKv3FlagsRefused;
    for (auto& v : propertiesTail_) v = stream_.read_le32();
    return 0;
}

// After the reserved identifier and a 16-bit value that must be 6, n counts the sub-object bytes.
// It must equal objectSize - 46 (header 24 + identifier 16 + 2 + 4). Each sub-object's consumed
// bytes come off n, and the walk must end with n exactly 0. Example: with n 60, a 28-byte value
// sub-object reads 24 + 4 bytes and leaves 32.
int CKV3ReadFile::readHeaderExtension(uint64_t objectSize) {
    if (readGuid(stream_) != kExtensionReserved) return kKv3Malformed;
    if (stream_.read_le16() != 6) return kKv3Malformed;
    int64_t n = stream_.read_le32();
    if (n == 0) return 0;
    if (objectSize < 46 || static_cast<uint64_t>(n) != objectSize - 46) return kKv3Malformed;
    while (n > 0) {
        int64_t before = stream_.tell();
        ObjectHeader sub = readObjectHeader(stream_);
        if (sub.size < kObjectHeaderSize) {
            errorText_ = "file corrupted.\n";
            return kKv3Malformed;
        }
        if (sub.size > static_cast<uint64_t>(n)) return kKv3Malformed;
        if (sub.id == kExtensionValue)
            extensionValue_ = stream_.read_le32();
        else
            skipForward(sub.size - kObjectHeaderSize);
        n -= stream_.tell() - before;
        if (stream_.at_end() && n > 0) return kKv3Malformed;
    }
    return n == 0 ? 0 : kKv3Malformed;
}

// Kind 0 is audio and kind 1 is video; any other type identifier refuses the file. The stream
// number is the low seven bits of the 16-bit flags word. The stream joins streams_ before its
// codec is read, so a later failure leaves it there until open's close.
int CKV3ReadFile::readStreamProperties(int64_t objectStart, uint64_t objectSize) {
    auto stream = std::unique_ptr<CKV3ReadStream>(new (std::nothrow) CKV3ReadStream);
    if (!stream) return kKv3OpenFailed;
    Guid type = readGuid(stream_);
    if (type == kAudioStream)
        stream->kind = 0;
    else if (type == kVideoStream)
        stream->kind = 1;
    else
        return kKv3BadStreamType;
    stream_.read_le32();
    stream_.read_le32();
    unsigned flags = stream_.read_le16();
    stream->number = static_cast<int>(flags & 0x7F);
    CKV3ReadStream* s = stream.get();
    streams_.push_back(std::move(stream));

    // The format fields are read in stored order. The bit rate passed on is the average byte rate
    // times 8, and the cbSize extra bytes become the codec data after they are checked against
    // what the file holds.
    if (s->kind == 0) {
        WAVEFORMATEX wf{};
        wf.wFormatTag = static_cast<uint16_t>(stream_.read_le16());
        wf.nChannels = static_cast<uint16_t>(stream_.read_le16());
        wf.nSamplesPerSec = stream_.read_le32();
        wf.nAvgBytesPerSec = stream_.read_le32();
        wf.nBlockAlign = static_cast<uint16_t>(stream_.read_le16());
        wf.wBitsPerSample = static_cast<uint16_t>(stream_.read_le16());
        wf.cbSize = static_cast<uint16_t>(stream_.read_le16());
        int type = audio_codec_type(wf.wFormatTag, wf.wBitsPerSample);
        if (type == 0) return kKv3UnknownAudio;
        auto codec = std::make_unique<CAudioCodec>(type);
        codec->set_file_tag(wf.wFormatTag);
        codec->set_format(wf.nChannels, static_cast<int>(wf.nSamplesPerSec),
                          static_cast<int>(wf.nAvgBytesPerSec * 8), wf.nBlockAlign);
        // bytesFrom returns less than cbSize when the file is shorter, which refuses the stream
        // before the codec data is allocated.
        if (wf.cbSize > bytesFrom(static_cast<uint64_t>(stream_.tell()), wf.cbSize))
            return kKv3Malformed;
        if (wf.cbSize > 0) {
            codec->set_codec_data(nullptr, wf.cbSize);
            stream_.read(codec->codec_data(), wf.cbSize);
        }
        s->codec = std::move(codec);
    } else {
        // A byte that must be 2 precedes the format size. The fixed 40-byte header follows, and
        // any format bytes past those 40 are the codec data.
        stream_.read_le32();
        stream_.read_le32();
        if (stream_.get_byte() != 2) return kKv3BadHeader;
        unsigned formatSize = stream_.read_le16();
        uint8_t raw[40];
        stream_.read(raw, sizeof raw);
        riff::BITMAPINFOHEADER bih;
        // The header is stored little-endian, as the machine keeps it.
        std::memcpy(&bih, raw, sizeof bih);
        int type = video_codec_type(bih.biCompression);
        if (type == 0) return kKv3UnknownVideo;
        auto codec = std::make_unique<CVideoCodec>(type);
        codec->header() = bih;
        codec->set_size(bih.biWidth, bih.biHeight);
        codec->set_file_tag(bih.biCompression);
        if (formatSize > 40 &&
            formatSize - 40 > bytesFrom(static_cast<uint64_t>(stream_.tell()), formatSize - 40))
            return kKv3Malformed;
        if (formatSize > 40) {
            codec->set_codec_data(nullptr, static_cast<int>(formatSize - 40));
            stream_.read(codec->codec_data(), static_cast<int>(formatSize - 40));
        }
        s->codec = std::move(codec);
    }
    // Skipping forward to the object's end lets the walk continue at the next object. When more
    // than objectSize was read, nothing is rewound.
    uint64_t used = static_cast<uint64_t>(stream_.tell() - objectStart);
    if (objectSize > used) skipForward(objectSize - used);
    return 0;
}

// The span recorded runs from offset 28 up to where this object starts. The type and length words
// take 8 bytes after the header, so with objectSize 100 the signature may be at most 68 bytes, and
// no longer than the file holds.
int CKV3ReadFile::readDigitalSignature(int64_t objectStart, uint64_t objectSize) {
    signatureSpanStart_ = 28;
    signatureSpanEnd_ = static_cast<uint64_t>(objectStart);
    signatureType_ = stream_.read_le32();
    uint32_t length = stream_.read_le32();
    // The signature bytes must lie inside their object and inside the file.
    if (objectSize < kObjectHeaderSize + 8 || length > objectSize - kObjectHeaderSize - 8 ||
        length > bytesFrom(static_cast<uint64_t>(stream_.tell()), length))
        return kKv3Malformed;
    signature_.assign(length, 0);
    if (length > 0 &&
        stream_.read(signature_.data(), static_cast<int>(length)) != static_cast<int>(length))
        return kKv3Malformed;
    return 0;
}

// The data object's identifier is skipped. Its packet count must match the file properties, and
// the two following bytes must both be 1. Its fixed part is 50 bytes (header 24 + identifier 16 +
// count 8 + 2), and the rest is the packet data.
int CKV3ReadFile::readDataObject(uint64_t objectSize) {
    readGuid(stream_);
    totalDataPackets_ = stream_.read_le64();
    if (totalDataPackets_ != headerPacketCount_) {
        trace_printf("total packet count and header packet count mismatched.\n");
        return kKv3Malformed;
    }
    int r1 = stream_.get_byte();
    int r2 = stream_.get_byte();
    if (r1 != 1 || r2 != 1 || stream_.at_end()) return kKv3NoDataObject;
    if (objectSize < 50) return kKv3Malformed;
    dataStart_ = static_cast<uint64_t>(stream_.tell());
    dataSize_ = objectSize - 50;
    // With the size capped at 2^62, dataStart_ + dataSize_ cannot wrap in read_packet and seek.
    if (dataSize_ > (uint64_t(1) << 62)) return kKv3Malformed;
    if (dataSize_ == 0 && totalDataPackets_ != 0) {
        trace_printf("Data size zero but total data packet size not zero ??\n");
        return kKv3Malformed;
    }
    packetOffset_ = dataStart_;
    if (fileSize_ > dataStart_ + dataSize_)
        stream_.seek(static_cast<int64_t>(dataStart_ + dataSize_), 0);
    return 0;
}

// The simple index is looked for first and the key-frame index right after its entries. Both must
// be found, or the open fails with the code for the one missing.
int CKV3ReadFile::readIndexes() {
    if (stream_.at_end()) return kKv3NoIndex;
    ObjectHeader wrapper = readObjectHeader(stream_);
    if (stream_.at_end() || wrapper.id != kIndexWrapper || wrapper.size < kObjectHeaderSize)
        return kKv3NoIndex;
    bool haveSimple = false;
    bool haveKeyFrames = false;

    // Entry counts are bounded by the file, so a damaged count never allocates more than the
    // file could hold. The simple index must be whole and fit its object. The key-frame index
    // is read for its count as far as the file goes, whatever its object size says: the entries
    // the file does not hold (a count larger than what was written, or a recording cut off
    // inside the index) read as all ones past the end, which no packet offset can be, so they
    // are simply not kept.
    auto entriesInObject = [](uint64_t objectSize, uint64_t fixed, uint64_t count) {
        // The simple index's fixed part is 34 bytes (header 24 + 2 + 4 + 4). Example: an object
        // size of 74 allows at most 10 four-byte entries.
        return objectSize >= fixed && count <= (objectSize - fixed) / 4;
    };
    // count is 32-bit, so count * 4 cannot overflow. The result is how many whole entries remain
    // between here and the end of the file.
    auto entriesInFile = [&](uint64_t count) {
        return bytesFrom(static_cast<uint64_t>(stream_.tell()), count * 4) / 4;
    };

    ObjectHeader sub = readObjectHeader(stream_);
    if (sub.size < kObjectHeaderSize) return kKv3IndexTooShort;
    if (sub.id == kSimpleIndex) {
        auto index = std::shared_ptr<CKV3SimpleIndex>(new (std::nothrow) CKV3SimpleIndex);
        if (!index) return kKv3OpenFailed;
        index->stream_number = static_cast<int>(stream_.read_le16());
        index->time_interval = stream_.read_le32();
        uint32_t count = stream_.read_le32();
        if (!entriesInObject(sub.size, 34, count) || count > entriesInFile(count))
            return kKv3IndexTooShort;
        index->entries.resize(count);
        for (auto& e : index->entries) e = stream_.read_le32();
        attachSimpleIndex(std::move(index));
        haveSimple = true;
    }
    sub = readObjectHeader(stream_);
    if (sub.size < kObjectHeaderSize) return kKv3IndexTooShort;
    if (sub.id == kKeyFrameIndex) {
        auto index = std::shared_ptr<CKV3KeyFrameIndex>(new (std::nothrow) CKV3KeyFrameIndex);
        if (!index) return kKv3OpenFailed;
        index->stream_number = static_cast<int>(stream_.read_le16());
        uint32_t count = stream_.read_le32();
        // Only the entries the file holds are kept, so a damaged count allocates no more than the
        // file can fill.
        const uint64_t held = std::min<uint64_t>(count, entriesInFile(count));
        index->entries.resize(held);
        for (auto& e : index->entries) e = stream_.read_le32();
        attachKeyFrameIndex(std::move(index));
        haveKeyFrames = true;
    }
    if (!haveSimple) return kKv3NoSimpleIndex;
    if (!haveKeyFrames) return kKv3NoKeyFrameIndex;
    return 0;
}

// Every stream whose number matches gets the index; when none matches, the index is dropped.
void CKV3ReadFile::attachSimpleIndex(std::shared_ptr<const CKV3SimpleIndex> index) {
    for (auto& s : streams_)
        if (s->number == index->stream_number) s->simple_index = index;
}

void CKV3ReadFile::attachKeyFrameIndex(std::shared_ptr<const CKV3KeyFrameIndex> index) {
    for (auto& s : streams_)
        if (s->number == index->stream_number) s->key_frame_index = index;
}

// An error stays in packetError_ and is returned again until a seek clears it. The packet is a
// 16-bit stream word, a 32-bit pts, then a size whose width comes from bits 8-9 of the word: 1
// gives one byte, 2 gives 16 bits, 3 gives 32 bits, and 0 is malformed. Example: a word of 0x0205
// has 2 there, so the size is read as 16 bits.
int CKV3ReadFile::read_packet(Kv3Packet& packet) {
    const uint64_t dataEnd = dataStart_ + dataSize_;
    if (packetError_ != 0) return packetError_;
    if (packetOffset_ >= dataEnd) return kPacketEnd;
    // Signature bytes belong to the packet that carried them, never to a later one.
    packet.signature.reset();

    // The stream now stands inside the bad packet: nothing after it can be read as a packet
    // until a seek.
    auto fail = [&](int code) {
        errorCode_ = kKv3PacketError;
        packetError_ = code;
        return code;
    };

    const int64_t start = stream_.tell();
    packet.stream_word = stream_.read_le16();
    packet.pts = stream_.read_le32();
    switch ((packet.stream_word >> 8) & 3) {
        case 1:
            packet.size = static_cast<uint32_t>(stream_.get_byte() & 0xFF);
            break;
        case 2:
            packet.size = stream_.read_le16();
            break;
        case 3:
            packet.size = stream_.read_le32();
            break;
        default:
            return fail(kPacketMalformed);
    }
    if (packet.size == 0 || packet.size == 0xFFFFFFFFu) return fail(kPacketMalformed);

    // Without the marker, the two bytes are put back by seeking back 2, so they are read as
    // payload.
    int b0 = stream_.get_byte();
    int b1 = stream_.get_byte();
    if (b0 == 0x01 || b1 == 0x02) {
        packet.signature_type = stream_.get_byte() & 0xFF;
        packet.signature_size = stream_.read_le32();
    } else {
        stream_.seek(-2, 1);
        packet.signature_type = 0;
        packet.signature_size = 0;
    }

    // The payload must fit in what is left of the data region and of the file.
    const uint64_t here = static_cast<uint64_t>(stream_.tell());
    // rest is the smaller of what remains before the data end and what remains in the file. The
    // INT_MAX - 16 bound keeps the int read and the 16 padding bytes in range.
    const uint64_t rest =
        std::min(here < dataEnd ? dataEnd - here : 0, bytesFrom(here, packet.size));
    if (packet.size > rest || packet.size > static_cast<uint32_t>(INT_MAX - 16))
        return fail(kPacketMalformed);
    if (!packet.reserve_payload(packet.size)) return fail(kPacketNoMemory);
    int got = stream_.read(packet.payload.get(), static_cast<int>(packet.size));
    if (got < static_cast<int>(packet.size)) {
        trace_printf("packet size not matched !! (%d/%d)\n", got, static_cast<int>(packet.size));
        return fail(kPacketShortRead);
    }

    // The payload was checked to end at or before dataEnd, so dataEnd - afterPayload cannot wrap.
    // The signature must follow two marker bytes 0x03 0x04, and both must fit before the data end
    // and the file end.
    if (packet.signature_type == 1 && packet.signature_size > 0) {
        const uint64_t afterPayload = here + packet.size;
        const uint64_t left = std::min(
            dataEnd - afterPayload, bytesFrom(afterPayload, uint64_t(packet.signature_size) + 2));
        if (left < 2 || packet.signature_size > left - 2 || packet.signature_size > INT_MAX)
            return fail(kPacketMalformed);
        packet.signature.reset(new (std::nothrow) uint8_t[packet.signature_size]);
        if (!packet.signature) return fail(kPacketNoMemory);
        int t0 = stream_.get_byte();
        int t1 = stream_.get_byte();
        if (t0 != 0x03 || t1 != 0x04) {
            packet.signature.reset();
            packetError_ = kPacketMalformed;
            return kPacketMalformed;
        }
        int n = static_cast<int>(packet.signature_size);
        if (stream_.read(packet.signature.get(), n) != n) {
            packet.signature.reset();
            packetError_ = kPacketMalformed;
            return kPacketMalformed;
        }
    }

    // The next packet starts after everything consumed here, signature included.
    packetOffset_ += static_cast<uint64_t>(stream_.tell() - start);
    return kPacketRead;
}

// Origin 1 is relative to the next packet's offset, with an overflow check. Origin 0 is absolute
// and must not be negative. The target must lie in the data region, and its end is allowed, so the
// next read_packet reports kPacketEnd. Every refusal returns -22 and leaves the position where it
// was.
int64_t CKV3ReadFile::seek(int64_t offset, int origin) {
    int64_t target;
    if (origin == 1) {
        if (__builtin_add_overflow(static_cast<int64_t>(packetOffset_), offset, &target))
            return -22;
    } else if (origin == 0 && offset >= 0) {
        target = offset;
    } else {
        return -22;
    }
    if (target < static_cast<int64_t>(dataStart_) ||
        static_cast<uint64_t>(target) > dataStart_ + dataSize_)
        return -22;
    int64_t result = stream_.seek(target, 0);
    if (result < 0) return -22;
    packetOffset_ = static_cast<uint64_t>(target);
    // Clearing the packet error lets read_packet resume at the new offset.
    packetError_ = 0;
    return result;
}

// The pts sits 2 bytes into the packet, after the stream word. The stream position is restored and
// packetOffset_ is not touched, so this can run between read_packet calls. The offset is not
// checked against the data region.
uint32_t CKV3ReadFile::pts_at(uint64_t offset) {
    int64_t here = stream_.tell();
    stream_.seek(static_cast<int64_t>(offset + 2), 0);
    uint32_t pts = stream_.read_le32();
    stream_.seek(here, 0);
    return pts;
}

// When several streams share a number, the last one in streams_ is returned; nullptr when there is
// none.
CKV3ReadStream* CKV3ReadFile::find_stream(int number) const {
    CKV3ReadStream* found = nullptr;
    for (const auto& s : streams_)
        if (s->number == number) found = s.get();
    return found;
}

// out is appended to, never cleared. With no streams, the error is set and out is left as it was.
void CKV3ReadFile::list_streams(std::vector<CKV3ReadStream*>& out) {
    if (streams_.empty()) {
        setError(kKv3NoStreams, "No streams exist!\n");
        return;
    }
    for (const auto& s : streams_) out.push_back(s.get());
}
