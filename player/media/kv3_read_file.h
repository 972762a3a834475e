// KV3 container reader. A KV3 file is an object container (16-byte GUID plus 64-bit size per
// object): a header object, file properties, header extension, one stream-properties object per
// stream, an optional digital signature, the data object holding the packets, and an index
// wrapper with a simple index and a key-frame index. CKV3ReadFile walks the header, builds one
// CKV3ReadStream per stream with its codec descriptor and indexes, then hands out data packets
// one by one, with seeks by byte offset inside the data region.
//
// Every failure is a code (error_code()) and a text (error_text()); nothing is shown. All sizes
// read from the file are checked against what the file and its objects can hold before anything is
// allocated or read: a packet larger than the rest of the data region (a size near 2^32 included)
// is malformed (kPacketMalformed, error kKv3PacketError), and so is a signature longer than its
// object or than the rest of the data; a simple index whose entry count does not fit its object and
// the file is kKv3IndexTooShort; a data object shorter than its 50 fixed bytes is kKv3Malformed.
// Packets are read at 64-bit offsets (files over 4 GiB). A key-frame index cut off by the end of
// the file, or one that announces more entries than the file holds, keeps the entries the file
// holds. A packet error sticks: every later read_packet returns it again (the stream stands
// somewhere inside the bad packet) until a seek puts the cursor on a packet boundary.
//
// Contract: one thread at a time; each user creates and owns its own reader.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/unique_fd.h"
#include "player/media/binary_stream.h"
#include "player/media/codec.h"

// Reader error codes.
enum Kv3Error : int {
    kKv3Ok = 0,
    kKv3OpenFailed = 2,
    kKv3FlagsRefused = 1001,
    kKv3IndexTooShort = 1002,
    kKv3NoSimpleIndex = 1003,
    kKv3NoKeyFrameIndex = 1004,
    kKv3PacketError = 1005,
    kKv3BadHeader = 2001,
    kKv3NoIndex = 2002,
    kKv3NoStreams = 2003,
    kKv3NoDataObject = 2004,
    kKv3Malformed = 2005,
    kKv3BadStreamType = 2006,
    kKv3UnknownAudio = 2008,
    kKv3UnknownVideo = 2010,
};

// Results of read_packet.
enum Kv3PacketResult : int {
    kPacketRead = 1,
    kPacketEnd = 0,
    kPacketMalformed = -2000,
    kPacketNoMemory = -2001,
    kPacketShortRead = -2002,
};

// One data packet as read (reused from packet to packet). The payload block always has 16 zero
// bytes after the payload, so a decoder may read a little past its end.
struct Kv3Packet {
    unsigned stream_word = 0;
    uint32_t size = 0;
    uint32_t pts = 0;
    int signature_type = 0;
    uint32_t signature_size = 0;
    std::unique_ptr<uint8_t[]> signature;  // null unless this packet carried signature bytes
    std::unique_ptr<uint8_t[]> payload;    // null until a packet was read
    size_t payload_capacity = 0;
    int requested_size = -1;  // WAV reads: bytes per packet, -1 until set

    int stream_number() const { return stream_word & 0x7F; }
    bool key_frame() const { return (stream_word & 0x80) != 0; }
    bool has_signature() const { return signature != nullptr; }
    // Makes room for n payload bytes plus 16 zero bytes; false when memory is exhausted.
    bool reserve_payload(size_t n);
};

class CKV3Stream {
public:
    virtual ~CKV3Stream() = default;
    int number = -1;
    int kind = -1;  // 0 audio, 1 video
};

class CKV3SimpleIndex {
public:
    virtual ~CKV3SimpleIndex() = default;
    int stream_number = -1;
    uint32_t time_interval = 0;
    std::vector<uint32_t> entries;
};

class CKV3KeyFrameIndex {
public:
    virtual ~CKV3KeyFrameIndex() = default;
    int stream_number = -1;
    std::vector<uint32_t> entries;
};

class CKV3ReadStream : public CKV3Stream {
public:
    std::unique_ptr<CCodec> codec;
    std::shared_ptr<const CKV3SimpleIndex> simple_index;
    std::shared_ptr<const CKV3KeyFrameIndex> key_frame_index;
};

class CKV3ReadFile {
public:
    static constexpr int kBufferSize = 131072;

    CKV3ReadFile();
    virtual ~CKV3ReadFile();
    CKV3ReadFile(const CKV3ReadFile&) = delete;
    CKV3ReadFile& operator=(const CKV3ReadFile&) = delete;

    virtual bool open(const char* path);
    virtual int read_packet(Kv3Packet& packet);
    virtual uint64_t data_start() const { return dataStart_; }
    virtual uint64_t data_size() const { return dataSize_; }
    virtual uint64_t packet_count() const { return totalDataPackets_; }
    virtual uint64_t duration() const { return duration_; }
    virtual uint64_t start_time() const { return startTime_; }
    virtual uint64_t end_time() const { return startTime_ + duration_; }
    virtual uint64_t base_time() const { return baseTime_; }

    // Moves the packet cursor (origin 0 absolute, 1 relative) within the data region, both ends
    // included; returns the new offset or -22 without moving.
    int64_t seek(int64_t offset, int origin);
    // The pts of the packet starting at that absolute offset; the reading position is kept.
    uint32_t pts_at(uint64_t offset);
    CKV3ReadStream* find_stream(int number) const;
    void list_streams(std::vector<CKV3ReadStream*>& out);
    bool is_indexed() const { return indexed_; }
    int error_code() const { return errorCode_; }
    const std::string& error_text() const { return errorText_; }
    void close();

    uint64_t current_packet_offset() const { return packetOffset_; }
    // Absolute offset of the underlying stream (inside a bad packet after a packet error).
    int64_t stream_offset() { return stream_.tell(); }
    CBinaryStream& stream() { return stream_; }

    // Digital signature object.
    uint32_t signature_type() const { return signatureType_; }
    uint64_t signature_span_start() const { return signatureSpanStart_; }
    uint64_t signature_span_end() const { return signatureSpanEnd_; }
    const std::vector<uint8_t>& signature_bytes() const { return signature_; }

private:
    int walkHeader();
    int readFileProperties();
    int readHeaderExtension(uint64_t objectSize);
    int readStreamProperties(int64_t objectStart, uint64_t objectSize);
    int readDigitalSignature(int64_t objectStart, uint64_t objectSize);
    int readDataObject(uint64_t objectSize);
    int readIndexes();
    void attachSimpleIndex(std::shared_ptr<const CKV3SimpleIndex> index);
    void attachKeyFrameIndex(std::shared_ptr<const CKV3KeyFrameIndex> index);
    void skipForward(uint64_t bytes);
    uint64_t fileLength() const;
    // Bytes the file holds from the absolute offset `from` on (the file's length is looked up
    // again when the one noted at open does not cover them: a file may still grow).
    uint64_t bytesFrom(uint64_t from, uint64_t wanted);
    void setError(int code, const char* text);
    bool openFile(const char* path);

    int errorCode_ = 0;
    std::string errorText_;
    std::vector<std::unique_ptr<CKV3ReadStream>> streams_;

    uint8_t fileId_[16] = {};
    uint64_t fileSize_ = 0;
    uint64_t baseTime_ = 0;
    uint64_t headerPacketCount_ = 0;
    uint64_t duration_ = 0;
    uint32_t propertiesValue_ = 0;
    uint32_t flags_ = 0;
    uint32_t propertiesTail_[3] = {};
    uint32_t extensionValue_ = 0;

    uint32_t signatureType_ = 0;
    uint64_t signatureSpanStart_ = 0;
    uint64_t signatureSpanEnd_ = 0;
    std::vector<uint8_t> signature_;

    uint64_t totalDataPackets_ = 0;
    uint64_t dataStart_ = 0;
    uint64_t dataSize_ = 0;
    uint64_t packetOffset_ = 0;
    uint64_t startTime_ = 0;
    bool indexed_ = false;
    uint64_t length_ = 0;  // the file's length as last looked up
    int packetError_ = 0;  // the result of the packet error that stopped reading, 0 when none

    UniqueFd descriptor_;
    std::unique_ptr<uint8_t[]> buffer_;
    CBinaryStream stream_;
};
