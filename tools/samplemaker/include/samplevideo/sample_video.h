// samplevideo: MPEG-4 Part 2 sample video for tests, fixtures and the stand-in recorder.
// Moving test pictures that show a camera number and a running time, encoded with xvidcore at
// a chosen size, frame rate and key-frame interval, one frame at a time.
//
// Contract
// - Deterministic: the same Options give the same bytes, frame by frame.
// - Each encoded frame is one VOP with no B-frames (output order = input order); every key frame
//   starts with the visual object sequence, visual object and VOL headers, so a decoder can
//   join the stream at any key frame. Concatenated frames form a raw elementary stream (.m4v).
// - One SampleEncoder is used by one thread at a time; encoders are independent of each other.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace nvr::samplevideo {

struct Options {
    int camera = 1;         // drawn as "CAM 01"; 0..999
    int width = 352;        // even, 16..4096
    int height = 240;       // even, 16..4096
    int fps = 25;           // frames per second, 1..120
    int gop = 25;           // key-frame interval in frames, >= 1
    int quant = 4;          // fixed quantiser 1 (best) .. 31
    int64_t startTime = 0;  // Unix seconds (UTC) of frame 0; when non-zero the picture shows its
                            // date and time of day, else a running time from 00:00:00
    int stampFps = 0;       // frames per second the VOP time stamps count (the VOL's time
                            // resolution), 1..65535; 0: fps. A stream sent at another pace than
                            // its pictures' stamps it so.
};

// Throws std::invalid_argument naming the first option out of range.
void validate(const Options& options);

// One encoded frame.
struct EncodedFrame {
    std::vector<uint8_t> data;  // the frame's bytes
    bool key = false;           // intra coded (and carrying the VOL headers)
    int64_t index = 0;          // frame number, from 0
    int64_t timeMs = 0;         // index x 1000 / fps, from frame 0
};

class SampleEncoder {
public:
    // Throws std::invalid_argument for bad options, std::runtime_error when xvidcore fails.
    explicit SampleEncoder(const Options& options);
    ~SampleEncoder();
    SampleEncoder(const SampleEncoder&) = delete;
    SampleEncoder& operator=(const SampleEncoder&) = delete;

    // Draws and encodes the next frame into *frame, reusing its storage. False when the codec
    // fails (the encoder is then unusable).
    bool next(EncodedFrame* frame);

    const Options& options() const { return options_; }
    int64_t nextIndex() const { return index_; }

private:
    Options options_;
    void* xvid_ = nullptr;
    int64_t index_ = 0;
    std::vector<uint8_t> picture_;    // I420: Y, then U, then V
    std::vector<uint8_t> bitstream_;  // the codec's output buffer
};

// The lines of text on frame `index`: "CAM 03", then the date "2024-05-01" when
// options.startTime is set, then the time "HH:MM:SS.FF" (FF: the frame within its second).
std::vector<std::string> overlayText(const Options& options, int64_t index);

// Draws frame `index` as planar YUV 4:2:0 (luma width x height, chroma half size each way).
void drawTestPicture(const Options& options, int64_t index, uint8_t* y, int yStride, uint8_t* u,
                     uint8_t* v, int uvStride);

// Where the text box lies (luma pixels), for tests that look at it.
struct Box {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};
Box textBox(const Options& options);

// Encodes frames [0, count) into one raw elementary stream file, written under a temporary name
// beside path and renamed into place when whole: on failure (false with a reason) nothing is left
// at path and a file already there is kept. A path naming other than a regular file is refused.
bool writeStream(const std::string& path, const Options& options, int64_t count,
                 std::string* error = nullptr);

}  // namespace nvr::samplevideo
