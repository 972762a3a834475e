// Video compressors of the AVI conversion and the choice among them. Every compressor takes the
// 24-bit bitmap the conversion makes (rows of dibRowBytes(width), bottom row first); one that
// can take the decoded planar 4:2:0 picture directly says so, and the conversion then skips the
// bitmap when no resize is needed.
//
// Contract: a compressor is used by one thread; begin() once, then compress() per picture.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "player/avi/avi_writer.h"

namespace nvr::avi {

// What the user picks (in the program: the compression options).
struct CompressionChoice {
    uint32_t handler = fourcc("DIB ");  // "DIB " uncompressed, "XVID" MPEG-4
    int quantizer = 4;                  // MPEG-4: fixed quantiser 1 (best) .. 31
    int keyFrameInterval = 300;         // MPEG-4: at most this many pictures between key frames
};

struct CompressorDescription {
    uint32_t handler;
    const char* name;
};

// The compressors this build offers, uncompressed first.
std::vector<CompressorDescription> availableCompressors();

// Asked once per conversion with a video stream; false when the user cancels.
using CompressionChooser = std::function<bool(CompressionChoice&)>;

class VideoCompressor {
public:
    virtual ~VideoCompressor() = default;
    // The FOURCC of the stream header's handler and of the format's compression (0: none).
    virtual uint32_t handler() const = 0;
    virtual uint32_t compression() const = 0;
    virtual bool begin(int width, int height) = 0;
    virtual bool takesPlanar() const { return false; }
    // One picture: a 24-bit bitmap, or planar 4:2:0 when takesPlanar(). `key` asks for a key
    // frame and returns whether the output is one. The output stays valid until the next call.
    virtual bool compress(const uint8_t* picture, bool planar, bool* key, const uint8_t** out,
                          uint32_t* size) = 0;
};

// Null for a handler this build does not offer.
std::unique_ptr<VideoCompressor> makeCompressor(const CompressionChoice& choice);

}  // namespace nvr::avi
