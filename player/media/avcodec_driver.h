// The driver of libavcodec's MPEG-4 decoder: the player's second decoder, for the layers whose
// tools xvidcore decodes wrong or does not decode at all (the decoder wrapper chooses it from the
// layer header). It runs the library with one thread and no frame threading, so every picture
// comes out of the call that hands over its unit, as xvidcore's do.
//
// Contract:
// - The wrapper hands it one unit at a time (a layer header or one picture, with the units around
//   it that change nothing), after reading its headers and applying its admission rules; the
//   driver never sees a unit the rules turned away.
// - A layer header is read by the library together with the next picture (libavcodec takes a
//   layer's size only from a packet that also holds a picture): the driver keeps the header's
//   bytes (at most kMostLayerBytes) and puts them in front of the pictures that follow until the
//   library has taken one. The layer's size is the one the wrapper read; a picture of any other
//   size, or of another pixel format, is no picture. The library never allocates pictures larger
//   than kMpeg4MaxPictureSide squared (its own pixel bound is set to that).
// - Pictures come out in display order: in a layer that reorders, the library keeps each
//   reference picture back until the next one (kKept) or a flush.
// - A picture the library conceals parts of (its data cut short or damaged, or predicted from
//   such a picture) is a picture, as ffmpeg shows it: the library reads no further than its unit
//   (and the zero padding behind it), so it costs no more than an intact one. The library also
//   conceals intact B-pictures it misreads in ffmpeg's own interlaced streams ("marker does not
//   match f_code"); dropping concealed pictures would lose those.
// - A picture is written to the caller's planar 4:2:0 buffer (U before V, chroma rows of
//   stride / 2) only when one is given; the wrapper gives one only when the layer's size fits it.
// - Out of memory inside the library is a failed decode: the driver replaces the library's
//   decoder by a fresh one without a size and says kReplaced. When that fails too, the driver
//   holds no decoder (!ok()) and every later call fails.
// - The driver allocates nothing per picture itself: one packet buffer, grown to the largest
//   unit, and one frame are reused. The library's pictures come from its own pools; per picture
//   it allocates only its small reference records.
// - One thread at a time per driver; drivers of different decoders may run at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "player/media/mpeg4_decoder.h"

class AvcodecDriver {
public:
    enum class Status {
        kFailed,    // no picture (the library refused the unit, or had nothing to give)
        kReplaced,  // failed, and the library's decoder was replaced by one without a size
        kLayer,     // a layer header: width and height are its size
        kPicture,   // a picture came out: kind says which (kMpeg4IFrame .. kMpeg4Sprite)
        kKept,      // the library took the picture and keeps it back for reordering
    };

    // One unit handed to the library.
    struct Unit {
        const uint8_t* data = nullptr;
        size_t length = 0;
        size_t headerAt = 0;  // where the layer header's or the picture's start code is
        bool layer = false;   // holds a layer header
        int codingType = -1;  // a picture's, from its header (0 I, 1 P, 2 B, 3 S)
        int layerWidth = 0;   // a layer's size, as the wrapper read it
        int layerHeight = 0;
    };

    // Where a picture goes; data null: nowhere (decoded, not written).
    struct Picture {
        uint8_t* data = nullptr;
        int stride = 0;  // of the luma rows
    };

    struct Result {
        Status status = Status::kFailed;
        int kind = -1;
        int width = 0;
        int height = 0;
    };

    // The most bytes of a layer header's unit kept to be read with the next picture: a
    // layer header is a few dozen bytes (a few hundred with its quantiser matrices), and the
    // units around it (user data naming the encoder, which the library reads to work around
    // encoders' known faults) are short too.
    static constexpr size_t kMostLayerBytes = 4096;

    // Null when the library has no MPEG-4 decoder or it cannot be opened.
    static std::unique_ptr<AvcodecDriver> create();
    ~AvcodecDriver();
    AvcodecDriver(const AvcodecDriver&) = delete;
    AvcodecDriver& operator=(const AvcodecDriver&) = delete;

    // False after a failed replacement: the driver holds no decoder.
    bool ok() const;
    Result decode(const Unit& unit, const Picture& picture);
    // Hands over the picture the library keeps back, if any (kPicture), written to picture when
    // it has data; without data the kept picture is dropped. Decoding then starts afresh.
    Result flush(const Picture& picture);
    // Replaces the library's decoder by a fresh one without a size (false when that fails).
    bool restart();

private:
    struct Library;
    AvcodecDriver();
    bool open();
    Result failed(int kind = -1) const;
    Result replaced();
    // What a picture that came out of the library becomes: written, or refused for its size.
    Result takePicture(const Picture& picture);
    bool stage(const uint8_t* data, size_t length);

    std::unique_ptr<Library> library_;
    int width_ = 0;  // the layer's size as the wrapper read it; 0 before a layer header
    int height_ = 0;
    size_t layerBytes_ = 0;  // kept bytes of the last layer header, not yet read by the library
    int64_t sequence_ = 0;   // numbers the units handed to the library
};
