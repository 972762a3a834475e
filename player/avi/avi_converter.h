// CAviConverter: converts a KV3 recording into an AVI file. It reads the recording packet by
// packet with its own reader, decodes every video packet, turns the picture into a 24-bit
// bitmap (640 x 240 pictures doubled in height), compresses it with the chosen compressor and
// writes it at sample pts x 30 / 1000; audio packets are copied unchanged into an audio stream.
// With B-pictures the pictures come out in display order, each with a time of its own (see
// DisplayOrder): a packet whose picture is kept back for reordering writes nothing yet, and the
// last kept picture is written at the end of the data.
//
// The destination: the source itself is refused (result 3) before anything is opened for
// writing, and so is anything that exists and is not a regular file. A failed or aborted run
// leaves what it wrote; discard_destination() removes it, and only when this run created or
// truncated that very file (the same device and inode as it opened), never a file it did not
// touch.
//
// Contract: one thread; the progress callback runs on it before every packet. A converter
// serves one run.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "player/avi/avi_writer.h"
#include "player/avi/video_compressor.h"
#include "player/media/decode_picture.h"
#include "player/media/kv3_read_file.h"
#include "player/media/mpeg4_decoder.h"

enum AviConvertResult : int {
    kAviConverted = 0,
    kAviAborted = 1,
    kAviCannotOpenSource = 2,
    kAviCannotCreate = 3,
    kAviCannotCreateStream = 4,
    kAviCannotSetFormat = 5,
    kAviCannotCreateDecoder = 6,
    kAviNoMemory = 7,
    kAviReadFailed = 8,
    kAviWriteFailed = 9,
};

class CAviConverter;

// Called before every packet with the packets done and in total and the bytes written; setting
// *abort ends the run with result 1.
using AviProgressCallback = void (*)(CAviConverter* converter, void* data, uint64_t done,
                                     uint64_t total, uint64_t bytes_written, bool* abort);

// The main window's message for a result ("%s" is the destination for 0 and 3, the source for 2).
std::string aviConvertMessage(int result, const std::string& source,
                              const std::string& destination);
// The progress line: "%0.1f %% (%0.1f MB)".
std::string aviProgressText(uint64_t done, uint64_t total, uint64_t bytes_written);
// The video sample a packet lands on: pts x 30 / 1000.
constexpr uint64_t aviSampleIndex(uint32_t pts) { return uint64_t(pts) * 30 / 1000; }

class CAviConverter {
public:
    CAviConverter();
    ~CAviConverter();
    CAviConverter(const CAviConverter&) = delete;
    CAviConverter& operator=(const CAviConverter&) = delete;

    void set_progress(AviProgressCallback callback, void* data);
    // Asked once when the recording has video; without one, pictures are stored uncompressed.
    void set_compression_chooser(nvr::avi::CompressionChooser chooser);
    void set_recompress(bool recompress) { recompress_ = recompress; }
    // Tests lower the RIFF segment limit of the writer.
    void set_segment_limit(uint64_t bytes) { segmentLimit_ = bytes; }

    int run(const char* source, const char* destination);

    // Removes the destination after a failed run when this run created or truncated it (never
    // after a success). True when it was removed.
    bool discard_destination();
    // What went wrong, in a few words, for a trace or a log; empty after a success.
    const std::string& detail() const { return detail_; }
    uint64_t bytes_written() const { return bytesWritten_; }

private:
    int convert(const char* source, const char* destination);
    int openDestination(const char* source, const char* destination);
    int setUpStreams();
    int loop();
    bool writeVideoPacket();
    bool writePicture(const PictureTime& time);
    bool writeAudioPacket();
    int failWith(int result, const std::string& why);

    std::unique_ptr<CKV3ReadFile> reader_;
    Kv3Packet packet_;
    nvr::avi::AviWriter writer_;
    Mpeg4DecoderPtr decoder_;
    DisplayOrder order_;
    std::unique_ptr<nvr::avi::VideoCompressor> compressor_;
    nvr::avi::CompressionChooser chooser_;

    int videoStreamNumber_ = -1;
    int inputWidth_ = 0;
    int inputHeight_ = 0;
    int outputWidth_ = 0;
    int outputHeight_ = 0;
    int videoStream_ = -1;  // the writer's stream numbers
    CVideoCodec* videoCodec_ = nullptr;
    std::vector<uint8_t> picture_;
    std::vector<uint8_t> rgb_;
    std::vector<uint8_t> resized_;

    int audioStreamNumber_ = -1;
    int audioStream_ = -1;
    CAudioCodec* audioCodec_ = nullptr;
    uint64_t audioPosition_ = 0;
    uint64_t bytesWritten_ = 0;

    AviProgressCallback progress_ = nullptr;
    void* progressData_ = nullptr;
    bool recompress_ = false;
    uint64_t segmentLimit_ = nvr::avi::AviWriter::kDefaultSegmentLimit;

    std::string destination_;
    bool touchedDestination_ = false;  // this run created or truncated it
    int result_ = -1;                  // of the last run
    dev_t destinationDevice_ = 0;
    ino_t destinationInode_ = 0;
    std::string detail_;
};
