// MPEG-4 Part 2 decoder wrapper over xvidcore, used by every video media file. One call decodes
// one unit: a sequence header (kind 0, with the picture size it announces) or one picture
// (kinds 1 I, 2 P, 3 B) into the caller's planar 4:2:0 buffer.
//
// The wrapper never lets the library write outside the output buffer. It keeps the library's
// picture size itself: each call of the library is given at most one sequence header or
// picture, the header is read by the wrapper first, and the library must report the same size
// for it. A picture is handed the buffer only when that size fits it; a picture decoded while
// it does not fit is reported as a failed decode. A header the library reads without reporting
// the size the wrapper read (it refused part of it, or read another size) fails the decode and
// replaces the library's decoder by a fresh one without a size, so pictures fail until the
// next good header. Pictures larger than the player shows (kMpeg4MaxPictureSide on either
// side), and headers whose size is cut off by the next unit or the end of the input, are
// refused before the library sees them, so it never allocates for them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

// The largest picture side the player shows.
constexpr int kMpeg4MaxPictureSide = 2048;

enum Mpeg4FrameKind : int {
    kMpeg4Vol = 0,
    kMpeg4IFrame = 1,
    kMpeg4PFrame = 2,
    kMpeg4BFrame = 3,
    kMpeg4Sprite = 4
};

struct Mpeg4DecodeInput {
    const uint8_t* data = nullptr;
    int length = 0;
    uint8_t* output = nullptr;  // planar 4:2:0 (U before V), or null for no picture
    int stride = 0;             // luma row stride; chroma rows take stride / 2
    size_t output_size = 0;     // bytes available at output
};

struct Mpeg4DecodeResult {
    int kind = 1;
    int consumed = 0;
    int width = 0;  // picture size of the last sequence header
    int height = 0;
};

struct mpeg4_decoder;

// flags bit 0 forces plain code without processor extensions. Null when the library fails.
mpeg4_decoder* mpeg4_decoder_create(int flags);
bool mpeg4_decoder_decode(mpeg4_decoder* decoder, const Mpeg4DecodeInput* input,
                          Mpeg4DecodeResult* result);
void mpeg4_decoder_destroy(mpeg4_decoder* decoder);

// RAII holder for the media files.
struct Mpeg4DecoderDeleter {
    void operator()(mpeg4_decoder* d) const { mpeg4_decoder_destroy(d); }
};
using Mpeg4DecoderPtr = std::unique_ptr<mpeg4_decoder, Mpeg4DecoderDeleter>;
