#include "player/media/mpeg4_decoder.h"

#include <algorithm>
#include <new>
#include <utility>

#include "player/media/avcodec_driver.h"
#include "player/media/mpeg4_admission.h"
#include "player/media/mpeg4_span.h"
#include "player/media/xvid_driver.h"

struct mpeg4_decoder {
    explicit mpeg4_decoder(std::unique_ptr<Mpeg4Driver> d) : driver(std::move(d)) {}

    // The driver of the layer decoded now: xvidcore's (or a test's), or libavcodec's for the
    // layers it decodes (avcodecDecodesLayer).
    Mpeg4Driver& current() { return avcodecLayer ? *avcodec : *driver; }

    std::unique_ptr<Mpeg4Driver> driver;
    // libavcodec's driver, made for the first layer it decodes (only when routing); the layer
    // decoded now is its.
    bool routing = false;
    std::unique_ptr<AvcodecDriver> avcodec;
    bool avcodecLayer = false;
    Mpeg4Admission admission;
    // What is decoded from a damaged picture is damaged too. keptDamaged: the reference picture
    // the library keeps back for reordering is damaged (cut short, concealed by the library, or
    // predicted from a damaged one): when it comes out it is no picture. newestDamaged: the
    // newest reference picture, which predicted pictures are decoded from, is damaged, or a
    // reference picture that should have followed it never reached the library (so the library
    // predicts from the wrong one); olderDamaged: the one before it, which the B-pictures
    // between the two are also decoded from. All clear when decoding starts afresh.
    bool keptDamaged = false;
    bool newestDamaged = false;
    bool olderDamaged = false;
    // The last picture of the layer before a switch of library, written to carriedTo by the
    // call that read the new layer header: it comes out of the next call into that buffer
    // (carriedKind is its kind; -1: none).
    int carriedKind = -1;
    const uint8_t* carriedTo = nullptr;
};

using DriverStatus = Mpeg4DriverResult::Status;

mpeg4_decoder* mpeg4_decoder_create(int /*flags*/) {
    mpeg4_decoder* decoder = mpeg4_decoder_create_with(makeXvidDriver());
    if (decoder) decoder->routing = true;
    return decoder;
}

mpeg4_decoder* mpeg4_decoder_create_with(std::unique_ptr<Mpeg4Driver> driver) {
    if (!driver) return nullptr;
    return new (std::nothrow) mpeg4_decoder(std::move(driver));
}

namespace {

// Whether a picture of the decoder's current size fits the caller's buffer.
bool pictureFits(const Mpeg4Admission& a, const Mpeg4DecodeInput& in) {
    const int width = a.width();
    const int height = a.height();
    if (!in.output || width <= 0 || height <= 0) return false;
    if ((width | height) & 1) return false;
    if (in.stride < width) return false;
    size_t luma = static_cast<size_t>(in.stride) * static_cast<size_t>(height);
    size_t chroma = static_cast<size_t>(in.stride / 2) * static_cast<size_t>(height / 2);
    return luma + 2 * chroma <= in.output_size;
}

Mpeg4DriverPicture pictureFor(const Mpeg4DecodeInput& in, bool fits) {
    Mpeg4DriverPicture picture;
    if (fits) {
        picture.data = in.output;
        picture.stride = in.stride;
    }
    return picture;
}

// Decoding starts afresh: no reference picture is left, damaged or not.
void forgetDamage(mpeg4_decoder& d) { d.keptDamaged = d.newestDamaged = d.olderDamaged = false; }

// After a call whose effect on the library's picture size is not known (it read a layer header
// and did not report the size read, or failed), or after the library lost its decoder, a fresh
// decoder without a size takes its place, so that the wrapper's size is the library's again. A
// library that takes a header's size before refusing the rest of the header keeps pictures of
// the old size: no later header of that same size would make it allocate new ones.
void forgetLibraryState(mpeg4_decoder& d) {
    d.admission.forgetSize();
    forgetDamage(d);
}

// A reference picture (damaged or not) the library decoded: the one before it is now the older.
void referenceTaken(mpeg4_decoder& d, bool damaged) {
    d.olderDamaged = d.newestDamaged;
    d.newestDamaged = damaged;
}

// What one call reports when it stops: each span ends the call with its own outcome, so
// nothing of an earlier span of the same call (a B-picture's kind) reaches the result.
bool finish(Mpeg4DecodeResult* result, bool success, int kind, int consumed, int width,
            int height) {
    result->kind = kind;
    result->consumed = consumed;
    result->width = width;
    result->height = height;
    result->noMemory = false;
    return success;
}

}  // namespace

bool mpeg4_decoder_decode(mpeg4_decoder* decoder, const Mpeg4DecodeInput* input,
                          Mpeg4DecodeResult* result) {
    const int startWidth = decoder ? decoder->admission.width() : 0;
    const int startHeight = decoder ? decoder->admission.height() : 0;
    finish(result, false, kMpeg4IFrame, 0, startWidth, startHeight);
    if (!decoder || !input || !input->data) return false;
    // A driver whose decoder could not be made again after it ran out of memory.
    result->noMemory = !decoder->current().ok();
    if (result->noMemory) return false;
    Mpeg4Admission& admission = decoder->admission;

    int used = 0;
    // The kind a failure reports: that of the span the call stopped in. A B-picture that fails
    // says so, so that its time is handed on as a passed-over one's is (it would have come out
    // at once); any other failure reports an intra picture.
    int failedKind = kMpeg4IFrame;
    // The kind of the last picture of the layer before, written to the buffer when the other
    // library took over in this call or in the call before, which read that layer header into
    // the same buffer (-1: none).
    int carried = decoder->carriedTo == input->output ? decoder->carriedKind : -1;
    decoder->carriedKind = -1;
    for (int call = 0; call < 6; ++call) {
        const int remaining = input->length - used;
        if (remaining <= 0) return finish(result, false, failedKind, 0, startWidth, startHeight);
        const uint8_t* data = input->data + used;
        Mpeg4Span span =
            nextSpan(data, static_cast<size_t>(remaining), admission.timeIncrementBits());
        failedKind = span.picture && span.pictureHeader.typeBits == kMpeg4Bidirectional
                         ? kMpeg4BFrame
                         : kMpeg4IFrame;
        const auto fail = [&] {
            return finish(result, false, failedKind, 0, startWidth, startHeight);
        };
        const auto failNoMemory = [&] {
            fail();
            result->noMemory = true;
            return false;
        };
        admission.countInput(span.length);
        if (span.layer) {
            // The layer header decides which library decodes the layer.
            const bool toAvcodec = decoder->routing && avcodecDecodesLayer(span.layerHeader);
            if (toAvcodec && !decoder->avcodec) {
                decoder->avcodec = AvcodecDriver::create();
                if (!decoder->avcodec) return failNoMemory();
            }
            Mpeg4Driver& chosen = toAvcodec ? *decoder->avcodec : *decoder->driver;
            const Mpeg4Admission::Layer verdict =
                admission.admitLayer(span.layerHeader, chosen.refusedTool(span.layerHeader),
                                     input->expect_width, input->expect_height);
            if (verdict == Mpeg4Admission::Layer::kRefuse) return fail();
            if (verdict == Mpeg4Admission::Layer::kReport) {
                used += static_cast<int>(span.length);
                return finish(result, true, kMpeg4Vol, used, span.layerHeader.width,
                              span.layerHeader.height);
            }
            if (toAvcodec != decoder->avcodecLayer) {
                // The other library takes over and decoding starts afresh. The picture this one
                // keeps back is the last of the layer before: it is written to the caller's
                // buffer and comes out when the other library keeps back its first picture (as
                // a kept picture comes out when the next reference arrives); a picture the
                // other library gives at once takes the buffer and it is lost. Each library
                // keeps its pictures of the size it last took, so going back and forth
                // allocates nothing more.
                const bool fits = pictureFits(admission, *input);
                const Mpeg4DriverResult last = decoder->current().flush(pictureFor(*input, fits));
                if (last.status == DriverStatus::kPicture && !last.damaged && fits &&
                    input->output && !decoder->keptDamaged)
                    carried = last.kind;
                decoder->avcodecLayer = toAvcodec;
                admission.restart();
                forgetDamage(*decoder);
                if (!chosen.ok()) return failNoMemory();
            }
        } else if (span.picture) {
            span.pictureUnit.referencesDamaged = decoder->newestDamaged || decoder->olderDamaged;
            const Mpeg4Admission::Picture gate = admission.admitPicture(
                span.pictureHeader, span.unitBytes(), !input->unseen_b, span.pictureUnit);
            if (gate != Mpeg4Admission::Picture::kDecode) {
                // A reference picture of the stream that never reaches the library: the
                // pictures after it would be predicted from the one before it.
                if (gate == Mpeg4Admission::Picture::kFail &&
                    Mpeg4Admission::mayBeReference(span.pictureHeader))
                    decoder->newestDamaged = true;
                // A B-picture passed over only because nobody will see it: the library may read
                // its header (it decodes nothing).
                if (gate == Mpeg4Admission::Picture::kPassB && input->unseen_b &&
                    admission.admitPicture(span.pictureHeader, span.unitBytes(), true) ==
                        Mpeg4Admission::Picture::kDecode) {
                    Mpeg4DriverUnit unit;
                    unit.data = data;
                    unit.length = span.length;
                    unit.headerAt = span.headerAt;
                    unit.picture = true;
                    unit.codingType = span.pictureHeader.codingType;
                    decoder->current().readUnseen(unit);
                }
                used += static_cast<int>(span.length);
                if (gate == Mpeg4Admission::Picture::kFail)
                    return finish(result, false, failedKind, used, 0, 0);
                if (gate == Mpeg4Admission::Picture::kNotPicture)
                    return finish(result, true, kMpeg4NotPicture, used, admission.width(),
                                  admission.height());
                return finish(
                    result, true,
                    gate == Mpeg4Admission::Picture::kPassB ? kMpeg4SkippedB : kMpeg4NotCoded, used,
                    admission.width(), admission.height());
            }
        }
        Mpeg4Driver& driver = decoder->current();
        // A span that holds a layer header writes no picture; one that holds a picture is
        // decoded at the size of the last header, the library's and the wrapper's alike.
        const bool fits = !span.layer && pictureFits(admission, *input);
        Mpeg4DriverUnit unit;
        unit.data = data;
        unit.length = span.length;
        unit.headerAt = span.headerAt;
        unit.layer = span.layer;
        unit.picture = span.picture;
        unit.codingType = span.pictureHeader.codingType;
        if (span.layer) unit.layerHeader = &span.layerHeader;
        const Mpeg4DriverResult out = driver.decode(unit, pictureFor(*input, fits));
        if (out.status == DriverStatus::kReplaced) {
            forgetLibraryState(*decoder);
            return failNoMemory();
        }
        // A call that stopped before the layer header (a unit in front of it it refused) did
        // not read it.
        const bool readLayer =
            span.layer && !(out.status == DriverStatus::kNothing && out.used <= span.headerAt);
        if (readLayer) {
            // The library must report the header with the size read above.
            if (out.status != DriverStatus::kLayer || out.width != span.layerHeader.width ||
                out.height != span.layerHeader.height) {
                driver.restart();
                forgetLibraryState(*decoder);
                return fail();
            }
        }
        const bool reference = span.picture && Mpeg4Admission::isReference(span.pictureHeader);
        if (out.status == DriverStatus::kFailed) {
            if (reference) decoder->newestDamaged = true;
            return fail();
        }
        // A library that used more bytes than its span holds read on past its unit: the
        // picture was cut short, it is no picture. So is one the library met errors in, and one
        // decoded from a damaged reference picture (a predicted one from the newest, a
        // B-picture from either).
        const bool cutShort = out.used > span.length;
        const bool damaged =
            cutShort || out.unitDamaged ||
            (!Mpeg4Admission::isIntra(span.pictureHeader) && decoder->newestDamaged) ||
            (span.pictureHeader.codingType == kMpeg4Bidirectional && decoder->olderDamaged);
        used += static_cast<int>(std::min(out.used, static_cast<size_t>(remaining)));
        if (out.status == DriverStatus::kLayer) {
            admission.layerTaken(span.layerHeader, out.width, out.height);
            decoder->carriedKind = carried;
            decoder->carriedTo = input->output;
            return finish(result, true, kMpeg4Vol, used, out.width, out.height);
        }
        const bool kept = out.status == DriverStatus::kKept;
        const bool pictured = out.status == DriverStatus::kPicture;
        if (reference && (pictured || kept)) {
            admission.referenceDecoded();
            admission.referenceTimed(span.pictureHeader, span.pictureUnit);
            referenceTaken(*decoder, damaged);
            if (kept || !admission.lowDelay()) {
                // Reordering: this picture is kept back, and what came out (if anything) is the
                // one kept before it. Whether a picture is damaged goes with the picture, so one
                // handed over damaged is dropped when it comes out, not the one handed over with
                // it; one the library says is damaged is dropped as it comes out.
                const bool outDamaged = decoder->keptDamaged || (pictured && out.damaged);
                decoder->keptDamaged = damaged;
                if (kept && carried >= 0)
                    return finish(result, true, carried, used, admission.width(),
                                  admission.height());
                if (kept || outDamaged)
                    return finish(result, true, kept ? kMpeg4Held : kMpeg4Dropped, used,
                                  admission.width(), admission.height());
                return finish(result, fits || !input->output, out.kind, used, admission.width(),
                              admission.height());
            }
        }
        // A picture that did not fit the buffer was not written, and a damaged one is none: no
        // picture (a B-picture says so, and its time is handed on).
        if (pictured)
            return finish(result, !damaged && !out.damaged && (fits || !input->output), out.kind,
                          used, admission.width(), admission.height());
        if (out.used == 0) return fail();
    }
    return finish(result, false, failedKind, 0, 0, 0);
}

bool mpeg4_decoder_flush(mpeg4_decoder* decoder, const Mpeg4DecodeInput* input,
                         Mpeg4DecodeResult* result) {
    finish(result, false, kMpeg4IFrame, 0, decoder ? decoder->admission.width() : 0,
           decoder ? decoder->admission.height() : 0);
    if (!decoder) return false;
    // Decoding starts afresh: the pictures the library still holds are references of before
    // this point, which no later picture is decoded from.
    const bool damaged = decoder->keptDamaged;
    forgetDamage(*decoder);
    decoder->carriedKind = -1;
    decoder->admission.restart();
    if (!decoder->current().ok() || !input) return false;
    const bool fits = pictureFits(decoder->admission, *input);
    const Mpeg4DriverResult out = decoder->current().flush(pictureFor(*input, fits));
    if (out.status != DriverStatus::kPicture) return false;
    result->kind = out.kind;
    // A kept picture that is damaged, or that the library says is damaged, is no picture.
    return fits && !damaged && !out.damaged;
}

void mpeg4_decoder_destroy(mpeg4_decoder* decoder) { delete decoder; }
