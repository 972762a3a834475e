#include "player/media/mpeg4_admission.h"

#include <algorithm>

#include "codec/stream/m4v_bits.h"
#include "player/media/trace.h"

using nvr::m4v::LayerHeader;
using nvr::m4v::PictureHeader;

namespace {

constexpr int kIntra = kMpeg4Intra;
constexpr int kPredicted = kMpeg4Predicted;
constexpr int kBidirectional = kMpeg4Bidirectional;
constexpr int kSprite = kMpeg4SpriteCoded;

void traceRefused(const char* what) {
    trace_printf("MPEG-4 layer refused: the decoder does not decode %s\n", what);
}

}  // namespace

Mpeg4Admission::Layer Mpeg4Admission::admitLayer(const LayerHeader& layer, const char* refusedTool,
                                                 int expectWidth, int expectHeight) {
    const Layer verdict = [&] {
        if (layer.reach == LayerHeader::Reach::kShape) {
            traceRefused("a layer shape other than rectangular");
            return Layer::kRefuse;
        }
        // A size whose bits run on past the unit is refused as cut: the library would read it
        // from bytes beyond its input.
        if (layer.reach == LayerHeader::Reach::kCut) return Layer::kRefuse;
        if (layer.width > kMpeg4MaxPictureSide || layer.height > kMpeg4MaxPictureSide)
            return Layer::kRefuse;
        if (layer.width == 0 || layer.height == 0) {
            traceRefused("a layer without a picture size");
            return Layer::kRefuse;
        }
        if (refusedTool) {
            traceRefused(refusedTool);
            return Layer::kRefuse;
        }
        const bool expected = (expectWidth <= 0 && expectHeight <= 0) ||
                              (layer.width == expectWidth && layer.height == expectHeight);
        // Reported, not acted on: pictures fail until a header the library takes.
        if (!expected || !mayResize(layer.width, layer.height)) return Layer::kReport;
        return Layer::kHandOver;
    }();
    // The layer's pictures are not the library's to decode until it takes a header.
    if (verdict != Layer::kHandOver) withheld_ = true;
    return verdict;
}

void Mpeg4Admission::layerTaken(const LayerHeader& layer, int width, int height) {
    if (width != width_ || height != height_) {
        sized_ = true;
        inputSinceSizing_ = 0;
    }
    width_ = width;
    height_ = height;
    timeIncrementBits_ = layer.timeIncrementBits;
    lowDelay_ = layer.controlParameters && layer.lowDelay;
    withheld_ = false;
    interlaced_ = layer.interlaced;
    globalMotion_ = layer.sprite == nvr::m4v::SpriteMode::kGmc;
    complexityEstimation_ = layer.complexityEstimation;
    resolution_ = layer.timeIncrementResolution;
    timedReferences_ = 0;
}

// The fields after the coded flag, read as ffmpeg reads them: a sprite picture needs a layer
// with global motion compensation, the quantiser is never 0, nor are the motion vector range
// codes of predicted and B-pictures. A unit whose fields run out, a layer with complexity
// estimation (its header comes first) and a sprite picture's warping points (they come before
// the quantiser) are not judged.
bool Mpeg4Admission::codedFieldsValid(const PictureHeader& header,
                                      const Mpeg4PictureUnit& unit) const {
    const int type = header.codingType;
    if (type == kSprite && !globalMotion_) return false;
    if (!unit.body || complexityEstimation_ || type == kSprite) return true;
    nvr::m4v::BitReader bits(unit.body, unit.bodyLength);
    // The type, the seconds (a run of ones and a zero), the time increment between its two
    // markers, and the coded flag.
    const size_t timeFields = 2 + static_cast<size_t>(header.moduloSeconds) + 1 + 1 +
                              static_cast<size_t>(timeIncrementBits_) + 1 + 1;
    if (!bits.skip(timeFields)) return true;
    if (type == kPredicted && !bits.skip(1)) return true;  // the rounding type
    if (!bits.skip(3)) return true;                        // the intra DC threshold
    if (interlaced_ && !bits.skip(2)) return true;         // top field first, alternate scan
    uint32_t quantiser = 0, forward = 0, backward = 0;
    if (!bits.read(5, &quantiser)) return true;
    if (quantiser == 0) return false;
    if (type == kIntra || !bits.read(3, &forward)) return true;
    if (forward == 0) return false;
    if (type != kBidirectional || !bits.read(3, &backward)) return true;
    return backward != 0;
}

void Mpeg4Admission::referenceTimed(const PictureHeader& header, const Mpeg4PictureUnit& unit) {
    if (!header.timed) return;
    if (unit.groupSeconds >= 0) timeBase_ = unit.groupSeconds;
    lastTimeBase_ = timeBase_;
    timeBase_ += header.moduloSeconds;
    const int64_t time = timeBase_ * resolution_ + header.increment;
    referenceGap_ = time - referenceTime_;
    referenceTime_ = time;
    timedReferences_ = std::min(timedReferences_ + 1, 2);
}

bool Mpeg4Admission::betweenReferences(const PictureHeader& header,
                                       const Mpeg4PictureUnit& unit) const {
    if (!unit.body || !header.timed || unit.referencesDamaged || timedReferences_ < 2) return true;
    const int64_t time = (lastTimeBase_ + header.moduloSeconds) * resolution_ + header.increment;
    return referenceGap_ > 0 && time > referenceTime_ - referenceGap_ && time < referenceTime_;
}

// A header that makes the library allocate pictures of a new size costs time in proportion to
// the picture (about 43 MB allocated and cleared at 2048 x 2048). After the first, one is let
// through once the input handed over since the last one holds a byte per kSizingPixels pixels
// of the new size (256 KB for 2048 x 2048), so a stream of headers that keep changing the size
// costs little more than its bytes.
bool Mpeg4Admission::mayResize(int width, int height) const {
    if (width == width_ && height == height_) return true;  // no allocation
    if (!sized_) return true;
    const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
    return inputSinceSizing_ >= pixels / kSizingPixels;
}

// Whether a picture's unit is too short for the picture: a coded predicted or sprite picture
// takes at least one bit per macroblock (a macroblock not coded is one bit), an intra picture
// kIntraMacroblockBits. The library would read on past such a unit and give no picture for it,
// after the work of a whole picture. Bidirectional pictures may take less (their macroblocks
// can be skipped without a bit).
bool Mpeg4Admission::tooShort(const PictureHeader& header, size_t unitBytes) const {
    if (width_ <= 0 || height_ <= 0) return false;
    if (!header.coded || header.codingType == kBidirectional || header.codingType < 0) return false;
    const size_t macroblocks =
        static_cast<size_t>((width_ + 15) / 16) * static_cast<size_t>((height_ + 15) / 16);
    const size_t bitsPerMacroblock = header.codingType == kIntra ? kIntraMacroblockBits : 1;
    return unitBytes * 8 < macroblocks * bitsPerMacroblock;
}

Mpeg4Admission::Picture Mpeg4Admission::admitPicture(const PictureHeader& header, size_t unitBytes,
                                                     bool shown, const Mpeg4PictureUnit& unit) {
    // A picture of a layer the library was not given.
    if (withheld_) return Picture::kFail;
    // A time increment is less than the increments in a second.
    if (header.timed && resolution_ > 0 && header.increment >= resolution_)
        return Picture::kNotPicture;
    // A placeholder repeats the picture before it: the library shows nothing for it, so it
    // never costs the library a picture's work. A B-picture is never repeated.
    if (header.codingType >= 0 && !header.coded)
        return header.codingType == kBidirectional ? Picture::kNotPicture : Picture::kNotCoded;
    // A picture whose header is cut off holds no picture: it fails before the library reads
    // past its unit (and spends a picture's work on it).
    if (header.codingType < 0) return Picture::kFail;
    if (!codedFieldsValid(header, unit)) return Picture::kNotPicture;
    if (header.codingType == kBidirectional) {
        // The library would show B-pictures of such a layer out of order, and the picture
        // before them twice.
        if (lowDelay_) {
            trace_printf("MPEG-4 picture refused: a B-picture in a layer that says low delay\n");
            return Picture::kFail;
        }
        // Its earlier reference lies before the point decoding started from: an open group's
        // leading B-pictures after a seek, or at the start of a recording cut from a stream.
        if (references_ < 2) return Picture::kPassB;
        if (!betweenReferences(header, unit)) return Picture::kNotPicture;
        // One nobody will see (before a seek's target, or late in playback): no picture is
        // decoded from a B-picture, so passing it over changes no other. A B-picture may hold
        // almost no bits (a macroblock is skipped without a bit where its later reference
        // skipped it) yet cost a picture's work, so this is what bounds the cost of a stream of
        // them: at most a picture's work per picture shown.
        if (!shown) return Picture::kPassB;
        return Picture::kDecode;
    }
    // A predicted picture before the first intra picture since decoding started would be
    // predicted from pictures of before that point.
    if ((header.codingType == kPredicted || header.codingType == kSprite) && references_ == 0)
        return Picture::kFail;
    // A unit that cannot hold its macroblocks: the library would read on past it, and spend
    // the time of a whole picture on it.
    if (tooShort(header, unitBytes)) return Picture::kFail;
    return Picture::kDecode;
}

bool Mpeg4Admission::isReference(const PictureHeader& header) {
    return header.coded && mpeg4IsReferenceType(header.codingType);
}

void Mpeg4Admission::referenceDecoded() { references_ = std::min(references_ + 1, 2); }

void Mpeg4Admission::restart() {
    references_ = 0;
    timedReferences_ = 0;
}

void Mpeg4Admission::forgetSize() {
    width_ = height_ = 0;
    restart();
}
