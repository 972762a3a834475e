#include "player/media/mpeg4_decoder.h"

#include <algorithm>
#include <new>
#include <optional>
#include <utility>

#include "player/media/avcodec_driver.h"
#include "player/media/mpeg4_admission.h"
#include "player/media/mpeg4_span.h"
#include "player/media/xvid_driver.h"

struct mpeg4_decoder {
    // What is decoded from a damaged picture is damaged too: the books of which reference pictures
    // are. All clear when decoding starts afresh.
    struct Damage {
        // The reference picture the library keeps back for reordering is damaged (cut short,
        // concealed by the library, or predicted from a damaged one): when it comes out it is no
        // picture.
        bool kept = false;
        // The newest reference picture, which predicted pictures are decoded from, is damaged, or a
        // reference picture that should have followed it never reached the library (so the library
        // predicts from the wrong one).
        bool newest = false;
        // The one before it, which the B-pictures between the two are also decoded from.
        bool older = false;

        // Decoding starts afresh: no reference picture is left, damaged or not.
        void forget() { kept = newest = older = false; }
        // A reference picture (damaged or not) the library decoded: the one before it is now the
        // older.
        void referenceTaken(bool damaged) {
            older = newest;
            newest = damaged;
        }
        // Whether a picture of this header is decoded from a damaged reference picture: a predicted
        // or sprite one from the newest, a B-picture from either.
        bool decodedFromDamage(const nvr::m4v::PictureHeader& header) const {
            return (!Mpeg4Admission::isIntra(header) && newest) ||
                   (header.codingType == kMpeg4Bidirectional && older);
        }
        // Whether a B-picture's references are damaged (its time is then not judged).
        bool anyReference() const { return newest || older; }
    };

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
    Damage damage;
    // The last picture of the layer before a switch of library, written to carriedTo by the
    // call that read the new layer header: it comes out of the next call into that buffer
    // (carriedKind is its kind; -1: none).
    int carriedKind = -1;
    const uint8_t* carriedTo = nullptr;
};

using DriverStatus = Mpeg4DriverResult::Status;
using LayerVerdict = Mpeg4Admission::Layer;
using PictureVerdict = Mpeg4Admission::Picture;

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

// The most spans one decode takes. A span the library reads without giving anything (the units
// in front of a layer header it stopped at, a picture it passes over, bytes behind the last
// picture) hands the decode on to the next span; every other span ends it. No decode of the
// player's test streams, damaged ones included, takes more than three; six leaves room for
// twice that, and holds a packet of many units that give nothing to six calls of the library.
constexpr int kMostSpansPerDecode = 6;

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

// What a library is given of a span that starts at data.
Mpeg4DriverUnit unitOf(const Mpeg4Span& span, const uint8_t* data) {
    Mpeg4DriverUnit unit;
    unit.data = data;
    unit.length = span.length;
    unit.headerAt = span.headerAt;
    unit.layer = span.layer;
    unit.picture = span.picture;
    unit.codingType = span.pictureHeader.codingType;
    if (span.layer) unit.layerHeader = &span.layerHeader;
    return unit;
}

// After a call whose effect on the library's picture size is not known (it read a layer header
// and did not report the size read, or failed), or after the library lost its decoder, a fresh
// decoder without a size takes its place, so that the wrapper's size is the library's again. A
// library that takes a header's size before refusing the rest of the header keeps pictures of
// the old size: no later header of that same size would make it allocate new ones.
void forgetLibraryState(mpeg4_decoder& d) {
    d.admission.forgetSize();
    d.damage.forget();
}

// How a decode or a flush ends.
struct Outcome {
    Mpeg4Failure failure = Mpeg4Failure::kNone;
    int kind = -1;
    int consumed = 0;
    int width = 0;
    int height = 0;
};

bool writeResult(const Outcome& outcome, Mpeg4DecodeResult* result) {
    result->failure = outcome.failure;
    result->kind = outcome.failure == Mpeg4Failure::kNone ? outcome.kind : -1;
    result->consumed = outcome.consumed;
    result->width = outcome.width;
    result->height = outcome.height;
    return outcome.failure == Mpeg4Failure::kNone;
}

// A picture of this kind that came out and is not shown: a B-picture says so.
Mpeg4Failure failureOf(int kind) {
    return kind == kMpeg4BFrame ? Mpeg4Failure::kBPicture : Mpeg4Failure::kUnit;
}

// One call of mpeg4_decoder_decode: its input cut into spans, each taken by the step for its
// kind (a layer header, a picture, or units that are neither), until a step ends the call. Each
// span ends the call with its own outcome, so nothing of an earlier span of the same call (a
// B-picture's failure) reaches the result.
class DecodeCall {
public:
    DecodeCall(mpeg4_decoder& decoder, const Mpeg4DecodeInput& input)
        : d_(decoder),
          in_(input),
          admission_(decoder.admission),
          startWidth_(admission_.width()),
          startHeight_(admission_.height()) {}

    Outcome run() {
        // A driver whose decoder could not be made again after it ran out of memory.
        if (!d_.current().ok()) return noMemory();
        takeCarried();
        for (int spans = 0; spans < kMostSpansPerDecode; ++spans) {
            if (in_.length - used_ <= 0) return failed();
            Mpeg4Span span = nextSpan(here(), static_cast<size_t>(in_.length - used_),
                                      admission_.timeIncrementBits());
            failure_ = span.picture && span.pictureHeader.typeBits == kMpeg4Bidirectional
                           ? Mpeg4Failure::kBPicture
                           : Mpeg4Failure::kUnit;
            admission_.countInput(span.length);
            const std::optional<Outcome> end = span.layer     ? layerSpan(span)
                                               : span.picture ? pictureSpan(span)
                                                              : handOver(span);
            if (end) return *end;
        }
        return Outcome{failure_, -1, 0, 0, 0};
    }

private:
    // The steps, one per kind of span; each gives the call's outcome, or none to go on to the
    // next span.

    // A layer header: it decides which library decodes the layer, the rules decide whether it
    // reaches that library, and a library that takes over carries the last picture of the
    // other one.
    std::optional<Outcome> layerSpan(const Mpeg4Span& span) {
        const bool toAvcodec = d_.routing && avcodecDecodesLayer(span.layerHeader);
        if (toAvcodec && !d_.avcodec) {
            d_.avcodec = AvcodecDriver::create();
            if (!d_.avcodec) return noMemory();
        }
        Mpeg4Driver& chosen = toAvcodec ? *d_.avcodec : *d_.driver;
        switch (admission_.admitLayer(span.layerHeader, chosen.refusedTool(span.layerHeader),
                                      in_.expect_width, in_.expect_height)) {
            case LayerVerdict::kRefuse:
                return failed();
            case LayerVerdict::kReport:
                used_ += static_cast<int>(span.length);
                return gave(kMpeg4Vol, span.layerHeader.width, span.layerHeader.height);
            case LayerVerdict::kHandOver:
                break;
        }
        if (toAvcodec != d_.avcodecLayer) {
            switchLibrary(toAvcodec);
            if (!chosen.ok()) return noMemory();
        }
        return handOver(span);
    }

    // A picture: the rules decide whether it reaches the library.
    std::optional<Outcome> pictureSpan(Mpeg4Span& span) {
        span.pictureUnit.referencesDamaged = d_.damage.anyReference();
        const PictureVerdict verdict = admission_.admitPicture(span.pictureHeader, span.unitBytes(),
                                                               !in_.unseen_b, span.pictureUnit);
        if (verdict == PictureVerdict::kDecode) return handOver(span);
        return turnedAway(span, verdict);
    }

    // The other library takes over and decoding starts afresh. The picture this one keeps back
    // is the last of the layer before: it is written to the caller's buffer and comes out when
    // the other library keeps back its first picture (as a kept picture comes out when the next
    // reference arrives); a picture the other library gives at once takes the buffer and it is
    // lost. Each library keeps its pictures of the size it last took, so going back and forth
    // allocates nothing more.
    void switchLibrary(bool toAvcodec) {
        const bool fits = pictureFits(admission_, in_);
        const Mpeg4DriverResult last = d_.current().flush(pictureFor(in_, fits));
        if (last.status == DriverStatus::kPicture && !last.damaged && fits && in_.output &&
            !d_.damage.kept)
            carried_ = last.kind;
        d_.avcodecLayer = toAvcodec;
        admission_.restart();
        d_.damage.forget();
    }

    // The kind of the last picture of the layer before, written to the buffer when the other
    // library took over in this call or in the call before, which read that layer header into
    // the same buffer (-1: none).
    void takeCarried() {
        carried_ = d_.carriedTo == in_.output ? d_.carriedKind : -1;
        d_.carriedKind = -1;
    }

    // A picture the rules keep from the library.
    Outcome turnedAway(const Mpeg4Span& span, PictureVerdict verdict) {
        // A reference picture of the stream that never reaches the library: the pictures after
        // it would be predicted from the one before it.
        if (verdict == PictureVerdict::kFail && Mpeg4Admission::mayBeReference(span.pictureHeader))
            d_.damage.newest = true;
        // A B-picture passed over only because nobody will see it: the library may read its
        // header (it decodes nothing).
        if (verdict == PictureVerdict::kPassB && in_.unseen_b &&
            admission_.admitPicture(span.pictureHeader, span.unitBytes(), true) ==
                PictureVerdict::kDecode)
            d_.current().readUnseen(unitOf(span, here()));
        used_ += static_cast<int>(span.length);
        switch (verdict) {
            case PictureVerdict::kFail:
                return Outcome{failure_, -1, used_, 0, 0};
            case PictureVerdict::kNotPicture:
                return gave(kMpeg4NotPicture, admission_.width(), admission_.height());
            case PictureVerdict::kPassB:
                return gave(kMpeg4SkippedB, admission_.width(), admission_.height());
            default:
                return gave(kMpeg4NotCoded, admission_.width(), admission_.height());
        }
    }

    // The span goes to the library; what it gives ends the call, or the library read units
    // that give nothing and the call goes on.
    std::optional<Outcome> handOver(const Mpeg4Span& span) {
        // A span that holds a layer header writes no picture; one that holds a picture is
        // decoded at the size of the last header, the library's and the wrapper's alike.
        const bool fits = !span.layer && pictureFits(admission_, in_);
        const Mpeg4DriverResult out =
            d_.current().decode(unitOf(span, here()), pictureFor(in_, fits));
        if (std::optional<Outcome> failure = libraryFailed(span, out)) return failure;
        used_ += static_cast<int>(std::min(out.used, static_cast<size_t>(in_.length - used_)));
        if (out.status == DriverStatus::kLayer) return layerTaken(span, out);
        return pictureGiven(span, out, fits);
    }

    // A library that lost its decoder, read a layer header otherwise than the wrapper did, or
    // gave nothing for the span fails the call.
    std::optional<Outcome> libraryFailed(const Mpeg4Span& span, const Mpeg4DriverResult& out) {
        if (out.status == DriverStatus::kReplaced) {
            forgetLibraryState(d_);
            return noMemory();
        }
        if (span.layer && !layerAsRead(span, out)) {
            d_.current().restart();
            forgetLibraryState(d_);
            return failed();
        }
        if (out.status == DriverStatus::kFailed) {
            // The pictures after a reference picture that failed would be predicted from the
            // one before it.
            if (isReference(span)) d_.damage.newest = true;
            return failed();
        }
        return std::nullopt;
    }

    // What came out of a span the library read: a picture, a reference picture kept back, or
    // nothing (units it passes over: the call goes on).
    std::optional<Outcome> pictureGiven(const Mpeg4Span& span, const Mpeg4DriverResult& out,
                                        bool fits) {
        // A library that used more bytes than its span holds read on past its unit: the
        // picture was cut short, it is no picture. So is one the library met errors in, and one
        // decoded from a damaged reference picture.
        const bool damaged = out.used > span.length || out.unitDamaged ||
                             d_.damage.decodedFromDamage(span.pictureHeader);
        const bool pictured = out.status == DriverStatus::kPicture;
        const bool kept = out.status == DriverStatus::kKept;
        if (isReference(span) && (pictured || kept)) {
            referenceTaken(span, damaged);
            if (kept || !admission_.lowDelay()) return reordered(out, damaged, fits);
        }
        // A picture that did not fit the buffer was not written, and a damaged one is none: no
        // picture (a B-picture says so, and its time is handed on).
        if (pictured)
            return pictureOut(out.kind, !damaged && !out.damaged && (fits || !in_.output));
        if (out.used == 0) return failed();
        return std::nullopt;
    }

    // Whether a span holds a reference picture (one others are decoded from).
    static bool isReference(const Mpeg4Span& span) {
        return span.picture && Mpeg4Admission::isReference(span.pictureHeader);
    }

    // The library took the layer header and reported its size. A picture carried over from the
    // other library waits for the next call into the same buffer.
    Outcome layerTaken(const Mpeg4Span& span, const Mpeg4DriverResult& out) {
        admission_.layerTaken(span.layerHeader, out.width, out.height);
        d_.carriedKind = carried_;
        d_.carriedTo = in_.output;
        return gave(kMpeg4Vol, out.width, out.height);
    }

    // Whether the library's answer to a layer header is the header as the wrapper read it: it
    // stopped before the header (a unit in front of it it refused) and did not read it, or it
    // reported the size read.
    static bool layerAsRead(const Mpeg4Span& span, const Mpeg4DriverResult& out) {
        if (out.status == DriverStatus::kNothing && out.used <= span.headerAt) return true;
        return out.status == DriverStatus::kLayer && out.width == span.layerHeader.width &&
               out.height == span.layerHeader.height;
    }

    // A reference picture the library decoded (or took and keeps back).
    void referenceTaken(const Mpeg4Span& span, bool damaged) {
        admission_.referenceDecoded();
        admission_.referenceTimed(span.pictureHeader, span.pictureUnit);
        d_.damage.referenceTaken(damaged);
    }

    // Reordering: the reference picture handed over is kept back, and what came out (if
    // anything) is the one kept before it. Whether a picture is damaged goes with the picture,
    // so one handed over damaged is dropped when it comes out, not the one handed over with it;
    // one the library says is damaged is dropped as it comes out.
    Outcome reordered(const Mpeg4DriverResult& out, bool damaged, bool fits) {
        const bool kept = out.status == DriverStatus::kKept;
        const bool outDamaged =
            d_.damage.kept || (out.status == DriverStatus::kPicture && out.damaged);
        d_.damage.kept = damaged;
        if (kept && carried_ >= 0) return gave(carried_, admission_.width(), admission_.height());
        if (kept) return gave(kMpeg4Held, admission_.width(), admission_.height());
        if (outDamaged) return gave(kMpeg4Dropped, admission_.width(), admission_.height());
        return pictureOut(out.kind, fits || !in_.output);
    }

    // A picture that came out: shown, or a failure of its kind.
    Outcome pictureOut(int kind, bool shown) {
        Outcome outcome = gave(kind, admission_.width(), admission_.height());
        if (!shown) outcome.failure = failureOf(kind);
        return outcome;
    }

    const uint8_t* here() const { return in_.data + used_; }

    // The call succeeds with what it consumed so far.
    Outcome gave(int kind, int width, int height) const {
        return Outcome{Mpeg4Failure::kNone, kind, used_, width, height};
    }
    // The call fails in the span it stopped in: nothing consumed, the size it started with.
    Outcome failed() const { return Outcome{failure_, -1, 0, startWidth_, startHeight_}; }
    Outcome noMemory() const {
        return Outcome{Mpeg4Failure::kNoMemory, -1, 0, startWidth_, startHeight_};
    }

    mpeg4_decoder& d_;
    const Mpeg4DecodeInput& in_;
    Mpeg4Admission& admission_;
    const int startWidth_;
    const int startHeight_;
    int used_ = 0;  // the bytes of the input the spans so far took
    // What a failure reports: that of the span the call stopped in. A B-picture that fails
    // says so, so that its time is handed on as a passed-over one's is (it would have come out
    // at once).
    Mpeg4Failure failure_ = Mpeg4Failure::kUnit;
    int carried_ = -1;  // the kind of the picture carried over from the other library (-1: none)
};

}  // namespace

bool mpeg4_decoder_decode(mpeg4_decoder* decoder, const Mpeg4DecodeInput* input,
                          Mpeg4DecodeResult* result) {
    if (!decoder || !input || !input->data)
        return writeResult(
            Outcome{Mpeg4Failure::kUnit, -1, 0, decoder ? decoder->admission.width() : 0,
                    decoder ? decoder->admission.height() : 0},
            result);
    return writeResult(DecodeCall(*decoder, *input).run(), result);
}

bool mpeg4_decoder_flush(mpeg4_decoder* decoder, const Mpeg4DecodeInput* input,
                         Mpeg4DecodeResult* result) {
    Outcome outcome{Mpeg4Failure::kUnit, -1, 0, decoder ? decoder->admission.width() : 0,
                    decoder ? decoder->admission.height() : 0};
    if (!decoder) return writeResult(outcome, result);
    // Decoding starts afresh: the pictures the library still holds are references of before
    // this point, which no later picture is decoded from.
    const bool damaged = decoder->damage.kept;
    decoder->damage.forget();
    decoder->carriedKind = -1;
    decoder->admission.restart();
    if (!decoder->current().ok() || !input) return writeResult(outcome, result);
    const bool fits = pictureFits(decoder->admission, *input);
    const Mpeg4DriverResult out = decoder->current().flush(pictureFor(*input, fits));
    // A kept picture that is damaged, or that the library says is damaged, is no picture.
    if (out.status == DriverStatus::kPicture && fits && !damaged && !out.damaged) {
        outcome.failure = Mpeg4Failure::kNone;
        outcome.kind = out.kind;
    }
    return writeResult(outcome, result);
}

void mpeg4_decoder_destroy(mpeg4_decoder* decoder) { delete decoder; }
