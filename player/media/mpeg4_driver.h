// What the MPEG-4 decoder wrapper asks of a decoding library: one driver per library, each in
// a file of its own, behind this small interface.
//
// Contract:
// - The wrapper hands a driver one unit at a time (a layer header or one picture, with the
//   units around it that change nothing), after reading its headers and applying its rules
//   (player/media/mpeg4_admission.h); the driver never sees a unit the rules turned away.
// - Pictures come out in display order: a library that reorders keeps a reference picture back
//   (kKept) and hands it over with the next reference picture, or on flush.
// - A picture is written to the caller's planar 4:2:0 buffer (U before V, chroma rows of
//   stride / 2) only when the call's picture carries one; the wrapper passes one only when the
//   size the library last reported fits it. With no buffer the driver decodes and writes
//   nothing.
// - A driver never lets its library keep a failed state it cannot report: when the library
//   frees or loses its decoder (out of memory), the driver replaces it by a fresh one without a
//   size and says kReplaced. A driver whose replacement failed is !ok(), and every later call
//   of it fails.
// - One thread at a time per driver; drivers of different decoders may run at once.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codec/stream/m4v_layer.h"

// One unit handed to a library.
struct Mpeg4DriverUnit {
    const uint8_t* data = nullptr;
    size_t length = 0;
    size_t headerAt = 0;   // where the layer header's or the picture's start code is
    bool layer = false;    // holds a layer header
    bool picture = false;  // holds a picture
    int codingType = -1;   // the picture's, from its header (0 I, 1 P, 2 B, 3 S)
    // A layer header's fields, as the wrapper read them (null for other units).
    const nvr::m4v::LayerHeader* layerHeader = nullptr;
};

// Where a picture goes; data null: nowhere (decoded, not written).
struct Mpeg4DriverPicture {
    uint8_t* data = nullptr;
    int stride = 0;  // of the luma rows
};

struct Mpeg4DriverResult {
    enum class Status {
        kFailed,    // no picture (the library refused the unit, or had nothing to give)
        kReplaced,  // failed, and the library's decoder was replaced by one without a size
        kLayer,     // the library read a layer header: width and height are its size
        kPicture,   // a picture came out: kind says which (kMpeg4IFrame .. kMpeg4Sprite)
        kKept,      // the library took the picture and keeps it back for reordering
        kNothing,   // the library read the bytes and gave nothing (units it passes over)
    };
    Status status = Status::kFailed;
    // The bytes the library read; more than the unit's length when it read on past its end
    // (the picture was cut short).
    size_t used = 0;
    int kind = -1;
    int width = 0;
    int height = 0;
    // The picture that came out (kPicture) is damaged: the library concealed parts of it it
    // could not decode. It is no picture, as one cut short is none.
    bool damaged = false;
    // The picture of the unit handed over is damaged as the library read it (it met errors that
    // leave parts of it undecoded), whenever it comes out: the pictures decoded from it are
    // damaged too. (xvidcore says nothing of the kind: the wrapper knows its pictures cut short
    // by the bytes it read.)
    bool unitDamaged = false;
};

class Mpeg4Driver {
public:
    virtual ~Mpeg4Driver() = default;

    // False after a failed replacement: the driver holds no decoder.
    virtual bool ok() const = 0;
    // The coding tool of the layer this library does not decode, or null when it decodes the
    // layer (size and shape are the wrapper's rules).
    virtual const char* refusedTool(const nvr::m4v::LayerHeader& layer) const = 0;
    virtual Mpeg4DriverResult decode(const Mpeg4DriverUnit& unit,
                                     const Mpeg4DriverPicture& picture) = 0;
    // Hands over the picture the library keeps back, if any (kPicture), written to picture
    // when it has data.
    virtual Mpeg4DriverResult flush(const Mpeg4DriverPicture& picture) = 0;
    // Replaces the library's decoder by a fresh one without a size (false when that fails).
    virtual bool restart() = 0;
    // A B-picture the wrapper passes over because nobody will see it (before a seek's target):
    // a library whose timing of later B-pictures depends on having read it reads its header
    // only (libavcodec's interlaced direct mode does). No picture comes out; by default nothing
    // is done.
    virtual void readUnseen(const Mpeg4DriverUnit& /*unit*/) {}
};
