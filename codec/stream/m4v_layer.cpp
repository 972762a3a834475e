#include "codec/stream/m4v_layer.h"

#include "codec/stream/m4v_bits.h"

namespace nvr::m4v {

namespace {

// A quantiser matrix: up to 64 values of 8 bits, ended early by a 0.
bool skipMatrix(BitReader& bits) {
    for (int i = 0; i < 64; ++i) {
        uint32_t value = 0;
        if (!bits.read(8, &value)) return false;
        if (value == 0) break;
    }
    return true;
}

// The optional fields of the complexity estimation header, skipped the way decoders do: a
// method other than 0 or 1 ends the reading of them.
bool skipComplexityEstimation(BitReader& bits) {
    uint32_t method = 0, v = 0;
    if (!bits.read(2, &method)) return false;
    if (method > 1) return true;
    if (!bits.read(1, &v) || (!v && !bits.skip(6))) return false;  // shape
    if (!bits.read(1, &v) || (!v && !bits.skip(4))) return false;  // texture set 1
    if (!bits.skip(1)) return false;                               // marker
    if (!bits.read(1, &v) || (!v && !bits.skip(4))) return false;  // texture set 2
    if (!bits.read(1, &v) || (!v && !bits.skip(6))) return false;  // motion compensation
    if (!bits.skip(1)) return false;                               // marker
    if (method == 1 && (!bits.read(1, &v) || (!v && !bits.skip(2)))) return false;  // version 2
    return true;
}

// The coding tools after the picture size; false where the bytes end (the fields read before
// stay set).
bool readTools(BitReader& bits, LayerHeader& h) {
    uint32_t v = 0;
    if (!bits.skip(1) || !bits.flag(&h.interlaced) || !bits.flag(&h.obmcDisabled)) return false;
    if (!bits.read(h.verid == 1 ? 1 : 2, &v)) return false;
    h.sprite = static_cast<SpriteMode>(v);
    // A reserved sprite mode leaves the rest of the header unknown.
    if (h.sprite == SpriteMode::kReserved) return false;
    if (h.sprite != SpriteMode::kNone) {
        // The sprite's size and place, four fields of 13 bits with a marker each.
        if (h.sprite == SpriteMode::kStatic && !bits.skip(4 * (13 + 1))) return false;
        if (!bits.read(6, &v) || !bits.skip(2 + 1)) return false;  // accuracy, brightness
        h.spriteWarpingPoints = static_cast<int>(v);
        if (h.sprite == SpriteMode::kStatic && !bits.skip(1)) return false;  // low latency
    }
    if (!bits.flag(&h.notEightBit)) return false;
    if (h.notEightBit && !bits.skip(4 + 4)) return false;  // quantiser precision, sample bits
    if (!bits.flag(&h.mpegQuantiser)) return false;
    if (h.mpegQuantiser) {
        if (!bits.read(1, &v) || (v && !skipMatrix(bits))) return false;  // intra matrix
        if (!bits.read(1, &v) || (v && !skipMatrix(bits))) return false;  // inter matrix
    }
    if (h.verid != 1 && !bits.flag(&h.quarterPel)) return false;
    if (!bits.read(1, &v)) return false;
    h.complexityEstimation = v == 0;
    if (h.complexityEstimation && !skipComplexityEstimation(bits)) return false;
    if (!bits.flag(&h.resyncMarkerDisabled) || !bits.flag(&h.dataPartitioned)) return false;
    if (h.dataPartitioned && !bits.flag(&h.reversibleVlc)) return false;
    if (h.verid != 1) {
        if (!bits.flag(&h.newpred)) return false;
        if (h.newpred && !bits.skip(2 + 1)) return false;  // upstream message, segment type
        if (!bits.flag(&h.reducedResolution)) return false;
    }
    return bits.flag(&h.scalability);
}

}  // namespace

int timeIncrementBitsFor(uint32_t resolution) {
    int bits = 0;
    for (uint32_t r = resolution > 0 ? resolution - 1 : 0; r != 0; r >>= 1) ++bits;
    return bits < 1 ? 1 : bits;
}

LayerHeader parseLayerHeader(const uint8_t* data, size_t size) {
    LayerHeader h;
    BitReader bits(data, size);
    uint32_t v = 0;
    // random_accessible_vol, video_object_type_indication, is_object_layer_identifier
    if (!bits.skip(1 + 8) || !bits.read(1, &v)) return h;
    if (v) {
        uint32_t verid = 0;
        if (!bits.read(4, &verid) || !bits.skip(3)) return h;  // verid, priority
        h.verid = static_cast<int>(verid);
    }
    uint32_t aspect = 0;
    if (!bits.read(4, &aspect)) return h;
    if (aspect == 15 && !bits.skip(16)) return h;  // extended pixel aspect ratio
    if (!bits.flag(&h.controlParameters)) return h;
    if (h.controlParameters) {
        bool vbv = false;
        if (!bits.skip(2) || !bits.flag(&h.lowDelay) || !bits.flag(&vbv)) return h;
        if (vbv && !bits.skip(15 + 1 + 15 + 1 + 15 + 1 + 3 + 11 + 1 + 15 + 1)) return h;
    }
    if (!bits.read(2, &v)) return h;
    h.shape = static_cast<LayerShape>(v);
    if (h.shape == LayerShape::kGrayscale && h.verid != 1 && !bits.skip(4)) return h;
    uint32_t resolution = 0;
    bool fixedRate = false;
    if (!bits.skip(1) || !bits.read(16, &resolution) || !bits.skip(1) || !bits.flag(&fixedRate))
        return h;
    h.timeIncrementResolution = static_cast<int>(resolution);
    h.timeIncrementBits = timeIncrementBitsFor(resolution);
    if (fixedRate && !bits.skip(static_cast<size_t>(h.timeIncrementBits))) return h;
    // Only a rectangular layer carries a picture size.
    if (h.shape != LayerShape::kRectangular) {
        h.reach = LayerHeader::Reach::kShape;
        return h;
    }
    uint32_t width = 0, height = 0;
    if (!bits.skip(1) || !bits.read(13, &width) || !bits.skip(1) || !bits.read(13, &height))
        return h;
    h.width = static_cast<int>(width);
    h.height = static_cast<int>(height);
    h.reach = LayerHeader::Reach::kSized;
    if (readTools(bits, h)) h.reach = LayerHeader::Reach::kComplete;
    return h;
}

PictureHeader parsePictureHeader(const uint8_t* data, size_t size, int timeIncrementBits) {
    PictureHeader header;
    BitReader bits(data, size);
    uint32_t type = 0, v = 0;
    if (!bits.read(2, &type)) return header;
    header.typeBits = static_cast<int>(type);
    // Seconds passed: a run of 1 bits (bounded by the bytes), then a 0.
    int seconds = 0;
    for (;;) {
        if (!bits.read(1, &v)) return header;
        if (!v) break;
        if (seconds < INT32_MAX) ++seconds;
    }
    uint32_t first = 0, increment = 0, second = 0, coded = 0;
    if (!bits.read(1, &first) || !bits.read(timeIncrementBits, &increment) ||
        !bits.read(1, &second))
        return header;
    header.timed = true;
    header.moduloSeconds = seconds;
    header.markersValid = first == 1 && second == 1;
    header.increment = static_cast<int>(increment);
    if (!bits.read(1, &coded)) return header;
    header.codingType = static_cast<int>(type);
    header.coded = coded != 0;
    return header;
}

}  // namespace nvr::m4v
