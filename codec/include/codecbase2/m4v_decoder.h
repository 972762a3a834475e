// QMSLib::CM4VDecoder: one MPEG-4 Part 2 video decoder that turns one compressed frame at a time
// into an RGB picture written straight into the caller's buffer.
//
// Output formats (the buffer holds width x height x bytes-per-pixel bytes; rows bottom-up,
// stride exactly the width, no padding):
//   0: 3 bytes a pixel, blue, green, red
//   1: 4 bytes a pixel, blue, green, red, 0
//
// Contract
// - One object is used by one thread at a time; different objects may decode at the same time
//   on different threads. The caller owns every buffer it passes.
// - decode() returns true only when a picture of exactly width x height was written. A frame
//   whose VOL announces another size fails (call SetDimension with the new size); no input,
//   however malformed, makes it write outside the output buffer.
// - A format other than 0 and 1 leaves the object closed: every decode() returns false.
// - Objects cannot be copied.
#pragma once

#include <memory>

#include "codec/include/codecbase2/export.h"

namespace QMSLib {

class CODECBASE2_API CM4VDecoder {
public:
    // Opens a decoder for that format and size and sets its post-processing level:
    // postprocess >= 1000 gives (postprocess / 1000 - 1) x 10, a smaller value 80.
    CM4VDecoder(int format, int width, int height, int postprocess);
    CM4VDecoder(const CM4VDecoder&) = delete;
    CM4VDecoder& operator=(const CM4VDecoder&) = delete;
    virtual ~CM4VDecoder();

    // Decodes the `length` bytes of one compressed frame into the picture at `output`.
    bool decode(unsigned char* input, int length, unsigned char* output);
    // Decodes the frame as decode() does, so that the frames after it can be decoded, but
    // writes no picture (no filtering, no colour conversion): a caller that cannot keep up
    // with a stream passes its pictures over without breaking the chain of predicted frames.
    // True when the frame's picture was decoded.
    bool decodeWithoutPicture(unsigned char* input, int length);
    // Changes the picture size; with a new size the decoder is opened afresh, at the
    // post-processing level last set.
    void SetDimension(int width, int height);
    // Sets the post-processing level (level modulo 11) x 10 (the remainder takes the sign of
    // the argument); asks the kit only while the decoder is open.
    void SetPostProcess(int level);

protected:
    void CreateHandler();
    void ReleaseHandler();

private:
    bool decodeFrame(unsigned char* input, int length, unsigned char* output);
    void WaitSemaphore();
    int ResetSemaphore();

    static constexpr int kWorkBuffers = 8;
    struct FreeBuffer {
        void operator()(unsigned char* buffer) const;
    };
    using WorkBuffer = std::unique_ptr<unsigned char, FreeBuffer>;

    int format_;
    int width_;
    int height_;
    // The kit keeps a decoder's state in these from a successful initialisation until a
    // successful release; a decoder the kit refuses to release keeps them for good.
    WorkBuffer buffers_[kWorkBuffers];
    int open_;
    // Beyond the original fields: the level last asked for (re-applied when SetDimension
    // opens a new decoder) and the size the open kit decoder was made for.
    int level_;
    int openWidth_;
    int openHeight_;
};

}  // namespace QMSLib
