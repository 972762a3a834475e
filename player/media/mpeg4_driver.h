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

// The largest picture side the player shows.
constexpr int kMpeg4MaxPictureSide = 2048;

// A picture's coding type, as its header's first two bits say it.
enum Mpeg4CodingType : int {
    kMpeg4Intra = 0,
    kMpeg4Predicted = 1,
    kMpeg4Bidirectional = 2,
    kMpeg4SpriteCoded = 3,  // a sprite (global motion compensation) picture
};

// Whether pictures are predicted from a picture of this coding type: an intra, predicted or
// sprite one (a B-picture never is).
constexpr bool mpeg4IsReferenceType(int codingType) {
    return codingType == kMpeg4Intra || codingType == kMpeg4Predicted ||
           codingType == kMpeg4SpriteCoded;
}

// What a decode gives (mpeg4_decoder.h): a layer header, a picture of a kind, or one of the
// outcomes that are no picture.
enum Mpeg4FrameKind : int {
    kMpeg4Vol = 0,
    kMpeg4IFrame = 1,
    kMpeg4PFrame = 2,
    kMpeg4BFrame = 3,
    kMpeg4Sprite = 4,
    // Not a picture: the library took the picture and keeps it back for reordering; it comes
    // out of a later call or of mpeg4_decoder_flush. The decode succeeds.
    kMpeg4Held = 5,
    // Not a picture either: a placeholder picture that is not coded (encoders put one after
    // B-pictures); it never reaches the library. The decode succeeds.
    kMpeg4NotCoded = 6,
    // Not a picture: a B-picture passed over without reaching the library. Either its earlier
    // reference lies before the point decoding started from (the leading B-pictures of an open
    // group after a seek, or at the start of a recording cut from a stream), which would decode
    // it from pictures of before that point, or the caller will not show it (unseen_b). The
    // decode succeeds.
    kMpeg4SkippedB = 7,
    // Not a picture: the library took the picture and keeps it back, as for kMpeg4Held, and
    // the picture it handed over instead was cut short when it was read (or the library says it
    // is damaged), so it is none. The decode succeeds (this call's own picture comes out
    // later).
    kMpeg4Dropped = 8,
    // Not a picture: a unit that only looks like one (its header is impossible in the layer, or
    // a B-picture's time does not lie between its reference pictures'). It never reaches the
    // library, gives no picture and takes no time. The decode succeeds.
    kMpeg4NotPicture = 9
};

// The coding tools of a layer that neither library decodes (their pictures would be garbage),
// or null: static sprites, an unknown sprite mode, samples of other than 8 bits, newpred,
// reduced resolution pictures, scalability. Each driver refuses these and its own.
const char* mpeg4ToolNoLibraryDecodes(const nvr::m4v::LayerHeader& layer);

// One unit handed to a library.
struct Mpeg4DriverUnit {
    const uint8_t* data = nullptr;
    size_t length = 0;
    size_t headerAt = 0;   // where the layer header's or the picture's start code is
    bool layer = false;    // holds a layer header
    bool picture = false;  // holds a picture
    int codingType = -1;   // the picture's, from its header (Mpeg4CodingType)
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
