// The video object layer header and the start of a picture (VOP) header of an MPEG-4 Part 2
// stream, read field by field as decoders read them. Every reader of the suite that needs a
// layer's size, timing or coding tools reads them here.
//
// Contract: pure functions over caller-owned bytes, callable from any thread; they never read
// outside [data, data + size), whatever the bytes are. A header cut off by the end of the bytes
// keeps every field read before the cut and says how far the reading got.
#pragma once

#include <cstddef>
#include <cstdint>

namespace nvr::m4v {

enum class LayerShape : uint8_t { kRectangular = 0, kBinary = 1, kBinaryOnly = 2, kGrayscale = 3 };

enum class SpriteMode : uint8_t { kNone = 0, kStatic = 1, kGmc = 2, kReserved = 3 };

struct LayerHeader {
    // How far the bytes held the header.
    enum class Reach : uint8_t {
        kCut,       // cut off before the picture size (or the shape, for other shapes)
        kShape,     // read up to the shape, which is not rectangular: no picture size follows
        kSized,     // the picture size read, cut off among the coding tools after it
        kComplete,  // every field up to the scalability flag read
    };
    Reach reach = Reach::kCut;

    int verid = 1;  // video_object_layer_verid (1 without a layer identifier)
    LayerShape shape = LayerShape::kRectangular;
    // The control parameters are optional; without them a layer may hold B-pictures.
    bool controlParameters = false;
    bool lowDelay = false;  // only with controlParameters
    int timeIncrementResolution = 0;
    int timeIncrementBits = 1;  // bits of a picture's time increment, at least 1
    int width = 0;              // from kSized on
    int height = 0;

    // The coding tools, each read only when the bytes reach it (false or 0 before).
    bool interlaced = false;
    bool obmcDisabled = false;
    SpriteMode sprite = SpriteMode::kNone;
    int spriteWarpingPoints = 0;  // for static sprites and global motion compensation
    bool notEightBit = false;     // samples of other than 8 bits
    bool mpegQuantiser = false;   // quant_type 1 (the matrices are skipped)
    bool quarterPel = false;
    bool complexityEstimation = false;  // complexity_estimation_disable 0
    bool resyncMarkerDisabled = false;
    bool dataPartitioned = false;
    bool reversibleVlc = false;  // only with dataPartitioned
    bool newpred = false;
    bool reducedResolution = false;
    bool scalability = false;

    // Whether the layer may hold B-pictures: a layer says low delay only with its control
    // parameters; one without them may reorder.
    bool mayHoldBPictures() const { return !(controlParameters && lowDelay); }
};

// Reads a layer header; data points just past its 4-byte start code (0x20 to 0x2F).
LayerHeader parseLayerHeader(const uint8_t* data, size_t size);

// Whether a start code's byte names a video object layer.
constexpr bool isLayerCode(uint8_t code) { return code >= 0x20 && code <= 0x2F; }

// The start of a picture header, up to the coded flag.
struct PictureHeader {
    // The coding type from the first two bits (0 intra, 1 predicted, 2 bidirectional, 3 sprite),
    // also when the rest is cut off; -1 when not even they are there.
    int typeBits = -1;
    // The coding type once the header is read up to the coded flag; -1 when it is cut off.
    int codingType = -1;
    bool coded = true;  // false: a placeholder that repeats the previous picture
    // The time fields, read when timed (also when the coded flag after them is cut off).
    bool timed = false;
    int moduloSeconds = 0;     // modulo_time_base (counted up to the end of the bytes)
    bool markersValid = true;  // the marker bits around the time increment are 1
    int increment = 0;         // vop_time_increment
};

// Reads it; data points just past the picture's 4-byte start code and timeIncrementBits is the
// layer's.
PictureHeader parsePictureHeader(const uint8_t* data, size_t size, int timeIncrementBits);

// The bits of a time increment for a layer's vop_time_increment_resolution (at least 1).
int timeIncrementBitsFor(uint32_t resolution);

}  // namespace nvr::m4v
