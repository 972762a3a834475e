/*
 * Opens a WAV file read-only and walks its RIFF chunks: the "fmt " chunk builds one audio stream
 * and its codec, and reading stops at the start of the "data" chunk. CWavFile::read_packet counts
 * bytes read against that chunk's size to time each block and to tell a normal end (-5) from a
 * short file (-2). CWavMediaFile wraps it under a mutex, accepts only 16-bit little-endian PCM and
 * copies each block into an audio frame. set_packet_size must be called before read_frame.
 */
#include "player/media/wav_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "player/media/trace.h"

namespace {
constexpr uint32_t chunkId(const char (&s)[5]) { return makeFourcc(s); }
}  // namespace

CWavFile::~CWavFile() = default;

bool CWavFile::open(int mode) {
    if (mode != 0) {
        std::printf("ERROR: unknow io mode !\n");
        std::fflush(stdout);
        return false;
    }
    descriptor_.reset(::open(path_.c_str(), O_RDONLY | O_CLOEXEC));
    if (!descriptor_.valid()) {
        std::printf("ERROR: can't open wavfile !!\n");
        std::fflush(stdout);
        return false;
    }
    mode_ = 0;
    buffer_ = std::make_unique<uint8_t[]>(kBufferSize);
    // buffer_ is declared before binary_, so it is destroyed after the stream that reads through
    // it.
    binary_.attach(buffer_.get(), kBufferSize, false, descriptor_.get());
    if (!readHeader()) {
        std::printf("ERROR: can't read file header !\n");
        std::fflush(stdout);
        return false;
    }
    return true;
}

// Each round reads an id and size pair and skips the body of a chunk that is not sought; if the
// stream ends first, even inside the pair, the chunk counts as missing.
bool CWavFile::findChunk(uint32_t id, uint32_t& size) {
    for (;;) {
        uint32_t found = binary_.read_le32();
        size = binary_.read_le32();
        if (binary_.at_end()) return false;
        if (found == id) {
            if (size & 0x80000000u) {
                // A size this large stands for "up to the end of the file".
                size = 0x7FFFFFFF;
                sizeOpen_ = true;
            }
            return true;
        }
        binary_.seek(static_cast<int64_t>(size), 1);
    }
}

bool CWavFile::readHeader() {
    if (binary_.read_le32() != chunkId("RIFF")) return false;
    // The RIFF size is read past without a check.
    binary_.read_le32();
    if (binary_.read_le32() != chunkId("WAVE")) return false;
    uint32_t size = 0;
    if (!findChunk(chunkId("fmt "), size)) return false;
    auto stream = std::make_unique<CWavStream>();
    const unsigned tag = binary_.read_le16();
    const unsigned channels = binary_.read_le16();
    const uint32_t rate = binary_.read_le32();
    const uint32_t average = binary_.read_le32();
    const unsigned blockAlign = binary_.read_le16();
    const unsigned bits = binary_.read_le16();
    const int type = audio_codec_type(tag, bits);
    auto codec = std::make_unique<CAudioCodec>(type);
    codec->set_file_tag(tag);
    // average * 8 turns bytes per second into bits per second: 44100 Hz stereo 16-bit gives 176400
    // * 8 = 1411200.
    if (!codec->set_format(static_cast<int>(channels), static_cast<int>(rate),
                           static_cast<int>(average * 8u), static_cast<int>(blockAlign)))
        return false;
    // A chunk of 18 bytes or more carries the 16-bit length of extra codec data after the fixed
    // fields.
    if (size >= 18) {
        const unsigned extra = binary_.read_le16();
        // The codec data must be in the file before any is allocated for it.
        const int64_t here = binary_.tell();
        // With the stream at byte 38 and 10 extra bytes, a file under 48 bytes is refused.
        if (extra > 0 && (here < 0 || static_cast<uint64_t>(here) + extra > fileLength()))
            return false;
        if (extra > 0) {
            codec->set_codec_data(nullptr, static_cast<int>(extra));
            binary_.read(codec->codec_data(), static_cast<int>(extra));
        }
    }
    stream->codec = std::move(codec);
    stream->number = 0;
    stream->kind = 0;
    uint32_t dataSize = 0;
    // Only the data chunk's size may mark the sound as running to the end of the file; a top-bit
    // size on "fmt " would already have set the flag.
    sizeOpen_ = false;
    if (!findChunk(chunkId("data"), dataSize)) return false;
    stream_ = std::move(stream);
    dataSize_ = dataSize;
    return true;
}

uint64_t CWavFile::fileLength() const {
    struct stat st {};
    // A failed fstat gives length 0, which refuses any nonzero extra data.
    if (::fstat(descriptor_.get(), &st) != 0) return 0;
    return static_cast<uint64_t>(st.st_size);
}

int CWavFile::read_packet(Kv3Packet& packet) {
    if (mode_ != 0 || endReported_) return -5;
    // Clamping keeps left at 0 instead of wrapping once bytesRead_ passes dataSize_.
    const uint64_t left = dataSize_ - std::min(bytesRead_, dataSize_);
    if (binary_.at_end()) {
        if (left > 0 && !sizeOpen_) return -2;  // the data chunk ends short of its size
        return -5;
    }
    // A negative requested size counts as 0, and a block never runs past the data chunk.
    const int want = static_cast<int>(
        std::min<uint64_t>(left, static_cast<uint64_t>(std::max(packet.requested_size, 0))));
    if (!packet.reserve_payload(static_cast<size_t>(std::max(packet.requested_size, 0)))) return -1;
    const int got = want > 0 ? binary_.read(packet.payload.get(), want) : 0;
    if (got > 0) {
        packet.size = static_cast<uint32_t>(got);
        // Milliseconds from the start of the data, in 64 bits (bytes read is below 2^31, so the
        // product cannot overflow), held at the largest time a frame can carry.
        const uint32_t average = stream_->codec->format().nAvgBytesPerSec;
        // At 176400 bytes per second, 352800 bytes read gives 2000 ms; a zero rate gives 0.
        const uint64_t ms = average ? bytesRead_ * 1000 / average : 0;
        packet.pts = static_cast<uint32_t>(std::min<uint64_t>(ms, INT32_MAX));
        bytesRead_ += static_cast<uint64_t>(got);
    } else if (left == 0) {
        // The end of the sound data is reported once with an empty block.
        endReported_ = true;
    } else if (want > 0) {
        // A read that yields nothing while data is still owed ends normally for an open-sized
        // chunk and is an error otherwise.
        return sizeOpen_ ? -5 : -2;
    }
    return got;
}

CWavMediaFile::~CWavMediaFile() = default;

bool CWavMediaFile::open(const char* path) {
    return openGuarded([&] { return openFile(path); });
}

bool CWavMediaFile::openFile(const char* path) {
    std::lock_guard lock(mutex_);
    file_ = std::make_unique<CWavFile>(path);
    if (!file_->open(0)) {
        trace_printf("ERROR: open read file error.\n");
        return false;
    }
    CAudioCodec* codec = file_->get_codec();
    if (!codec) {
        trace_printf("ERROR: get codec failed from wave file.\n");
        return false;
    }
    if (codec->codec_type() != kCodecPcmS16Le) {
        trace_printf("ERROR: unknown codec type of audio !\n");
        return false;
    }
    format.audio_format_name = "S16_LE";
    format.audio_format = codec->format();
    format.flags |= kMediaHasAudio;
    return true;
}

void CWavMediaFile::set_packet_size(int bytes) {
    std::lock_guard lock(mutex_);
    packet_.requested_size = bytes;
}

MediaFramePtr CWavMediaFile::read_frame() {
    std::lock_guard lock(mutex_);
    // A size of -1 is taken as not set.
    if (packet_.requested_size == -1) {
        trace_printf("ERROR: you forget to call CWavMediaFile::set_packet_size () first!!\n");
        readState_ = MediaReadState::kError;
        return nullptr;
    }
    if (!file_) {
        readState_ = MediaReadState::kError;
        return nullptr;
    }
    const int count = file_->read_packet(packet_);
    if (count < 0) {
        // -5 means the data is over; -1 and -2 are errors.
        readState_ = count == -5 ? MediaReadState::kEnd : MediaReadState::kError;
        return nullptr;
    }
    MediaFramePtr frame = allocator_.alloc_frame(count);
    if (!frame) {
        readState_ = MediaReadState::kNoMemory;
        return nullptr;
    }
    // The empty block at the end still yields a frame, with state kEnd and the last time that was
    // set.
    readState_ = count > 0 ? MediaReadState::kFrame : MediaReadState::kEnd;
    if (count > 0) std::memcpy(frame->data.get(), packet_.payload.get(), count);
    frame->type = kFrameAudio;
    frame->pts = static_cast<int>(packet_.pts);
    return frame;
}
