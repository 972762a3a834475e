// WAV files: CWavFile reads a RIFF/WAVE file through a CBinaryStream (its "fmt " and "data"
// chunks, one audio stream), CWavMediaFile plays it as an audio-only media file in blocks of a
// size the engine sets (one sound-output segment). Reading stops at the end of the "data" chunk:
// chunks after it are not sound, and a data chunk that ends before its announced size is a read
// error. Every length read (the format data's included) is held against the file's bytes before
// anything is allocated. Frame times are milliseconds from the start of the data, held at
// 2^31 - 1.
#pragma once

#include <memory>
#include <string>

#include "platform/base/unique_fd.h"
#include "player/media/binary_stream.h"
#include "player/media/kv3_read_file.h"
#include "player/media/media_file.h"

class CWavStream : public CKV3Stream {
public:
    std::unique_ptr<CAudioCodec> codec;
};

class CWavFile {
public:
    static constexpr int kBufferSize = 131072;

    explicit CWavFile(const char* path) : path_(path ? path : "") {}
    virtual ~CWavFile();
    CWavFile(const CWavFile&) = delete;
    CWavFile& operator=(const CWavFile&) = delete;

    // mode 0 = reading (the only mode).
    bool open(int mode);
    CAudioCodec* get_codec() const { return stream_ ? stream_->codec.get() : nullptr; }
    // Reads up to packet.requested_size bytes: the count (0 once at the end of the data), or
    // -5 after that, -1 when memory is exhausted, -2 when the file ends before the data chunk
    // does (a data size with its top bit set means "to the end of the file").
    int read_packet(Kv3Packet& packet);
    uint64_t data_size() const { return dataSize_; }

private:
    bool readHeader();
    bool findChunk(uint32_t id, uint32_t& size);
    uint64_t fileLength() const;

    std::string path_;
    int mode_ = -1;
    UniqueFd descriptor_;
    std::unique_ptr<CWavStream> stream_;
    uint64_t dataSize_ = 0;
    uint64_t bytesRead_ = 0;
    bool endReported_ = false;
    bool sizeOpen_ = false;  // the data chunk runs to the end of the file
    std::unique_ptr<uint8_t[]> buffer_;
    CBinaryStream binary_;
};

class CWavMediaFile : public CStreamMediaFile {
public:
    explicit CWavMediaFile(CFrameAllocator& allocator) : CStreamMediaFile(allocator) {}
    ~CWavMediaFile() override;

    bool open(const char* path) override;
    void set_packet_size(int bytes);
    MediaFramePtr read_frame() override;
    bool is_eof() override { return true; }

private:
    bool openFile(const char* path);
    std::unique_ptr<CWavFile> file_;
    Kv3Packet packet_;
};
