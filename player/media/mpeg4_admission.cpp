#include "player/media/mpeg4_admission.h"

#include <algorithm>

#include "player/media/trace.h"

using nvr::m4v::LayerHeader;
using nvr::m4v::PictureHeader;

namespace {

constexpr int kIntra = 0;
constexpr int kPredicted = 1;
constexpr int kBidirectional = 2;
constexpr int kSprite = 3;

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
                                                     bool shown) {
    // A picture of a layer the library was not given.
    if (withheld_) return Picture::kFail;
    // A placeholder repeats the picture before it: the library shows nothing for it, so it
    // never costs the library a picture's work.
    if (header.codingType >= 0 && !header.coded) return Picture::kNotCoded;
    // A picture whose header is cut off holds no picture: it fails before the library reads
    // past its unit (and spends a picture's work on it).
    if (header.codingType < 0) return Picture::kFail;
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
    return header.coded && (header.codingType == kIntra || header.codingType == kPredicted ||
                            header.codingType == kSprite);
}

void Mpeg4Admission::referenceDecoded() { references_ = std::min(references_ + 1, 2); }

void Mpeg4Admission::restart() { references_ = 0; }

void Mpeg4Admission::forgetSize() {
    width_ = height_ = 0;
    restart();
}
