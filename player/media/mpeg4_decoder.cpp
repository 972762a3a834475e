#include "player/media/mpeg4_decoder.h"

#include <xvid.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "codec/xvid/xvid_global.h"
#include "player/media/trace.h"

struct mpeg4_decoder {
    void* handle = nullptr;  // null after a failed re-creation: every decode then fails
    int width = 0;  // the library's picture size: from the last sequence header; 0 before it
    int height = 0;
    // The stream's last header was not handed to the library (another size than the caller
    // shows, or over the allocation budget): its pictures are not the library's size, so they
    // fail without reaching it until a header that does.
    bool headerWithheld = false;
    bool sized = false;           // the library has allocated pictures once
    int timeIncrementBits = 1;    // of the layer the library decodes
    size_t inputSinceSizing = 0;  // bytes handed over since the library last allocated
    // The layer the library decodes says "low delay": it shows every reference picture at
    // once and keeps none back. A layer without its control parameters reorders (the library's
    // default when the caller does not ask for low delay).
    bool lowDelay = false;
    // Reference pictures (intra, predicted, sprite) the library decoded since decoding last
    // started afresh (created, flushed, replaced), counted from an intra picture and up to
    // two: a predicted picture needs one, a B-picture two, or it would be decoded from
    // pictures of before that point (or from none).
    int references = 0;
    // The reference picture the library keeps back for reordering was cut short: when it comes
    // out it is no picture.
    bool keptCutShort = false;
    // B-pictures handed to the library since the last reference picture handed to it (see
    // kMostBPicturesInARow).
    int bPicturesInARow = 0;
};

namespace {

void* createLibraryDecoder() {
    xvid_dec_create_t create;
    std::memset(&create, 0, sizeof create);
    create.version = XVID_VERSION;
    create.width = 0;  // the size comes from the stream
    create.height = 0;
    if (xvid_decore(nullptr, XVID_DEC_CREATE, &create, nullptr) < 0) return nullptr;
    return create.handle;
}

}  // namespace

mpeg4_decoder* mpeg4_decoder_create(int /*flags*/) {
    // The set-up rewrites the library's shared tables and function pointers, so it runs once
    // per process, never while another decoder of the process is decoding.
    if (!nvr::xvidGlobalInit()) return nullptr;

    void* handle = createLibraryDecoder();
    if (!handle) return nullptr;
    auto* d = new (std::nothrow) mpeg4_decoder;
    if (!d) {
        xvid_decore(handle, XVID_DEC_DESTROY, nullptr, nullptr);
        return nullptr;
    }
    d->handle = handle;
    return d;
}

namespace {

// Reads bits most significant first; past the end it reports exhaustion.
class BitReader {
public:
    BitReader(const uint8_t* data, size_t length) : data_(data), length_(length) {}
    bool read(int count, uint32_t& value) {
        value = 0;
        for (int i = 0; i < count; ++i) {
            if (position_ >= length_ * 8) return false;
            const uint8_t byte = data_[position_ / 8];
            value = value << 1 | ((byte >> (7 - position_ % 8)) & 1u);
            ++position_;
        }
        return true;
    }
    bool skip(int count) {
        uint32_t ignored;
        return read(count, ignored);
    }

private:
    const uint8_t* data_;
    size_t length_;
    size_t position_ = 0;
};

enum class VolSize { kFits, kTooLarge, kCut, kUnsupported };

struct VolReading {
    VolSize verdict = VolSize::kCut;
    bool rectangular = false;  // only a rectangular layer carries a size
    int width = 0;
    int height = 0;
    const char* unsupported = nullptr;  // the tool the library does not decode
    int timeIncrementBits = 1;          // of the pictures' time fields
    bool lowDelay = false;              // the layer keeps no picture back for reordering
};

// A quantiser matrix: up to 64 values of 8 bits, ended early by a 0.
bool skipMatrix(BitReader& bits) {
    for (int i = 0; i < 64; ++i) {
        uint32_t value = 0;
        if (!bits.read(8, value)) return false;
        if (value == 0) break;
    }
    return true;
}

// The optional fields of the complexity estimation header, skipped the way the library does.
bool skipComplexityEstimation(BitReader& bits) {
    uint32_t method = 0, v = 0;
    if (!bits.read(2, method)) return false;
    if (method > 1) return true;
    if (!bits.read(1, v) || (!v && !bits.skip(6))) return false;  // shape
    if (!bits.read(1, v) || (!v && !bits.skip(4))) return false;  // texture set 1
    if (!bits.skip(1)) return false;                              // marker
    if (!bits.read(1, v) || (!v && !bits.skip(4))) return false;  // texture set 2
    if (!bits.read(1, v) || (!v && !bits.skip(6))) return false;  // motion compensation
    if (!bits.skip(1)) return false;                              // marker
    if (method == 1 && (!bits.read(1, v) || (!v && !bits.skip(2)))) return false;  // version 2
    return true;
}

VolReading unsupportedVol(const char* tool) {
    VolReading r;
    r.verdict = VolSize::kUnsupported;
    r.unsupported = tool;
    return r;
}

// The picture size of a video object layer header (the bytes after its start code), read the
// way the decoding library reads it, and whether the layer uses a tool the library reads past
// without decoding it (its pictures would come out as garbage).
VolReading readVol(const uint8_t* data, size_t length) {
    VolReading cut;
    BitReader bits(data, length);
    uint32_t v = 0;
    uint32_t verid = 1;
    if (!bits.skip(1 + 8) || !bits.read(1, v)) return cut;  // random access, type
    if (v && (!bits.read(4, verid) || !bits.skip(3))) return cut;
    uint32_t aspect = 0;
    if (!bits.read(4, aspect)) return cut;
    if (aspect == 15 && !bits.skip(16)) return cut;  // extended pixel aspect ratio
    if (!bits.read(1, v)) return cut;                // layer control parameters
    uint32_t lowDelay = 0;
    if (v) {
        uint32_t vbv = 0;
        if (!bits.skip(2) || !bits.read(1, lowDelay) || !bits.read(1, vbv)) return cut;
        if (vbv && !bits.skip(15 + 1 + 15 + 1 + 15 + 1 + 3 + 11 + 1 + 15 + 1)) return cut;
    }
    uint32_t shape = 0;
    if (!bits.read(2, shape)) return cut;
    if (shape == 3 && verid != 1 && !bits.skip(4)) return cut;
    uint32_t resolution = 0;
    if (!bits.skip(1) || !bits.read(16, resolution) || !bits.skip(1) || !bits.read(1, v))
        return cut;
    int incrementBits = 0;
    for (uint32_t r = resolution > 0 ? resolution - 1 : 0; r != 0; r >>= 1) ++incrementBits;
    incrementBits = std::max(incrementBits, 1);
    if (v && !bits.skip(incrementBits)) return cut;
    // Only rectangular layers carry a size; the library decodes no other shape.
    if (shape != 0) return unsupportedVol("a layer shape other than rectangular");
    uint32_t width = 0, height = 0;
    if (!bits.skip(1) || !bits.read(13, width) || !bits.skip(1) || !bits.read(13, height))
        return cut;
    const uint32_t most = kMpeg4MaxPictureSide;
    VolReading r{VolSize::kFits, true, static_cast<int>(width), static_cast<int>(height)};
    r.timeIncrementBits = incrementBits;
    r.lowDelay = lowDelay != 0;
    if (width > most || height > most) {
        r.verdict = VolSize::kTooLarge;
        return r;
    }
    if (width == 0 || height == 0) return unsupportedVol("a layer without a picture size");

    // The tools after the size. A header whose end is cut off by the next unit keeps its size
    // (the library reads the rest from the bytes behind it, as any header's trailing fields).
    uint32_t sprite = 0;
    // marker, interlacing, overlapped motion compensation off
    if (!bits.skip(1 + 1 + 1) || !bits.read(verid == 1 ? 1 : 2, sprite)) return r;
    if (sprite == 1) return unsupportedVol("static sprites");
    if (sprite == 2 && !bits.skip(6 + 2 + 1)) return r;  // global motion compensation
    if (sprite == 3) return unsupportedVol("an unknown sprite mode");
    if (!bits.read(1, v)) return r;
    if (v) return unsupportedVol("samples of other than 8 bits");
    uint32_t mpegQuantiser = 0;
    if (!bits.read(1, mpegQuantiser)) return r;
    if (mpegQuantiser) {
        if (!bits.read(1, v) || (v && !skipMatrix(bits))) return r;
        if (!bits.read(1, v) || (v && !skipMatrix(bits))) return r;
    }
    if (verid != 1 && !bits.skip(1)) return r;  // quarter samples
    if (!bits.read(1, v)) return r;
    if (!v && !skipComplexityEstimation(bits)) return r;
    if (!bits.skip(1) || !bits.read(1, v)) return r;  // resync markers, data partitioning
    if (v) return unsupportedVol("data partitioning");
    if (verid != 1) {
        if (!bits.read(1, v)) return r;
        if (v) return unsupportedVol("newpred");
        if (!bits.read(1, v)) return r;
        if (v) return unsupportedVol("reduced resolution pictures");
    }
    if (!bits.read(1, v)) return r;
    if (v) return unsupportedVol("scalability");
    return r;
}

bool isVolCode(uint8_t code) { return code >= 0x20 && code <= 0x2F; }
constexpr uint8_t kVopCode = 0xB6;

// The position of the first start code (00 00 01 and its code byte) at or after from whose
// code is a layer header or a picture; length when there is none.
size_t nextLayerOrPicture(const uint8_t* data, size_t length, size_t from) {
    for (size_t i = from; i + 3 < length; ++i) {
        if (data[i] != 0 || data[i + 1] != 0 || data[i + 2] != 1) continue;
        if (isVolCode(data[i + 3]) || data[i + 3] == kVopCode) return i;
    }
    return length;
}

// What one call of the library is given: at most one layer header or picture (with the other
// units around it, which change nothing), so that the library reads no header the wrapper has
// not read first. After a picture it skips (one before the first intra picture) the library
// reads on; a span ends before the next layer header or picture, so it finds none there.
struct Span {
    size_t length = 0;
    bool vol = false;
    bool picture = false;
    size_t volAt = 0;  // where the layer header's (or the picture's) start code is
    VolReading reading;
};

Span nextSpan(const uint8_t* data, size_t length) {
    Span span;
    const size_t first = nextLayerOrPicture(data, length, 0);
    if (first == length) {
        span.length = length;
        return span;
    }
    span.length = nextLayerOrPicture(data, length, first + 4);
    span.vol = isVolCode(data[first + 3]);
    span.picture = !span.vol;
    span.volAt = first;
    // The header is read only as far as the span goes: a size whose bits run on into the next
    // unit is refused as cut, as the library would read it from bytes beyond its input.
    if (span.vol) span.reading = readVol(data + first + 4, span.length - first - 4);
    return span;
}

// Whether a picture of the decoder's current size fits the caller's buffer.
bool pictureFits(const mpeg4_decoder& d, const Mpeg4DecodeInput& in) {
    if (!in.output || d.width <= 0 || d.height <= 0) return false;
    if ((d.width | d.height) & 1) return false;
    if (in.stride < d.width) return false;
    size_t luma = static_cast<size_t>(in.stride) * static_cast<size_t>(d.height);
    size_t chroma = static_cast<size_t>(in.stride / 2) * static_cast<size_t>(d.height / 2);
    return luma + 2 * chroma <= in.output_size;
}

// After a call whose effect on the library's picture size is not known (it read a layer header
// and did not report the size read, or failed), the library's decoder is replaced by a new one
// without a size, so that the wrapper's size is the library's again. A library that takes a
// header's size before refusing the rest of the header keeps pictures of the old size: no
// later header of that same size would make it allocate new ones.
bool restart(mpeg4_decoder& d) {
    if (d.handle) xvid_decore(d.handle, XVID_DEC_DESTROY, nullptr, nullptr);
    d.handle = createLibraryDecoder();
    d.width = d.height = 0;
    d.references = 0;
    d.keptCutShort = false;
    d.bPicturesInARow = 0;
    return false;
}

// The library frees its own decoder when it cannot allocate the pictures of a new size: the
// handle is forgotten, never destroyed again, and a fresh decoder without a size takes its
// place (null when that fails too: every later decode fails).
bool replaceFreedDecoder(mpeg4_decoder& d) {
    d.handle = nullptr;
    return restart(d);
}

// A header that makes the library allocate pictures of a new size costs time in proportion to
// the picture (about 43 MB allocated and cleared at 2048 x 2048). After the first, one is let
// through once the input handed over since the last one holds a byte per kSizingPixels pixels
// of the new size (256 KB for 2048 x 2048), so a stream of headers that keep changing the size
// costs little more than its bytes.
constexpr size_t kSizingPixels = 16;

bool mayResize(const mpeg4_decoder& d, const VolReading& reading) {
    if (reading.width == d.width && reading.height == d.height) return true;  // no allocation
    if (!d.sized) return true;
    const size_t pixels = static_cast<size_t>(reading.width) * static_cast<size_t>(reading.height);
    return d.inputSinceSizing >= pixels / kSizingPixels;
}

// The start of a picture's header (after its start code at `at`), read as the library reads it.
struct PictureHeader {
    int codingType = -1;  // 0 intra, 1 predicted, 2 bidirectional, 3 sprite; -1 cut off
    bool coded = true;    // false: a placeholder that repeats the previous picture
    // The coding type read from the first two bits, also when the rest of the header is cut
    // off: a B-picture cut off in its header still takes its time with it.
    int typeBits = -1;
};

PictureHeader readPictureHeader(const uint8_t* data, size_t length, size_t at, int timeBits) {
    PictureHeader header;
    if (at + 4 > length) return header;
    BitReader bits(data + at + 4, length - at - 4);
    uint32_t type = 0, v = 0;
    if (!bits.read(2, type)) return header;
    header.typeBits = static_cast<int>(type);
    // Seconds passed: a run of 1 bits (bounded by the unit), then a 0.
    do {
        if (!bits.read(1, v)) return header;
    } while (v);
    uint32_t coded = 0;
    if (!bits.skip(1 + timeBits + 1) || !bits.read(1, coded)) return header;
    header.codingType = static_cast<int>(type);
    header.coded = coded != 0;
    return header;
}

size_t macroblocksOf(const mpeg4_decoder& d) {
    return static_cast<size_t>((d.width + 15) / 16) * static_cast<size_t>((d.height + 15) / 16);
}

// The fewest bits an intra macroblock takes: its type and chroma pattern (1), the AC prediction
// flag (1) and a luma pattern without coefficients (4), when its DC values go with the
// coefficients; with DC codes of their own, 16 bits more.
constexpr size_t kIntraMacroblockBits = 6;

// Whether a picture's unit is too short for the picture: a coded predicted or sprite picture
// takes at least one bit per macroblock (a macroblock not coded is one bit), an intra picture
// kIntraMacroblockBits. The library would read on past such a unit and give no picture for it,
// after the work of a whole picture. Bidirectional pictures may take less (their macroblocks
// can be skipped without a bit).
bool tooShort(const mpeg4_decoder& d, const Span& span, const PictureHeader& header) {
    if (d.width <= 0 || d.height <= 0) return false;
    if (!header.coded || header.codingType == 2 || header.codingType < 0) return false;
    const size_t bitsPerMacroblock = header.codingType == 0 ? kIntraMacroblockBits : 1;
    return (span.length - span.volAt) * 8 < macroblocksOf(d) * bitsPerMacroblock;
}

// The most B-pictures in a row (between two reference pictures) that reach the library; any
// more are passed over. A B-picture may hold almost no bits (a macroblock is skipped without a
// bit where its later reference skipped it, and shows the earlier reference there; a direct one
// takes a bit), yet costs the library about what a predicted picture does, so without a bound a
// stream of them would cost a picture's work for a few bytes each. ffmpeg's encoder writes at
// most 16 in a row; xvidcore's writes as many as it is set to (runs of 36 at 36), so the bound
// is set far above what encoders are set to write, and it depends on nothing but the pictures
// since the last reference: a picture shows the same whatever playback did before. Each
// reference that reaches the library holds at least a bit per macroblock, so a stream costs at
// most the work of 65 pictures per such reference: runs of 64 empty B-pictures behind
// predicted pictures at their floor are the dearest stream per byte.
constexpr int kMostBPicturesInARow = kMpeg4MostBPicturesInARow;

bool isReference(const PictureHeader& header) {
    return header.coded &&
           (header.codingType == 0 || header.codingType == 1 || header.codingType == 3);
}

// What becomes of a picture before the library sees it.
enum class Gate {
    kDecode,    // handed to the library
    kFail,      // no picture, and the library never sees it
    kPassB,     // a B-picture passed over: without two references since decoding started, or
                // more in a row than kMostBPicturesInARow
    kNotCoded,  // a placeholder that is not coded: passed over
};

Gate gatePicture(mpeg4_decoder& d, const Span& span, const PictureHeader& header) {
    // A picture of a layer the library was not given.
    if (d.headerWithheld) return Gate::kFail;
    // A placeholder repeats the picture before it: the library shows nothing for it, so it
    // never costs the library a picture's work.
    if (header.codingType >= 0 && !header.coded) return Gate::kNotCoded;
    // A picture whose header is cut off holds no picture: it fails before the library reads
    // past its unit (and spends a picture's work on it).
    if (header.codingType < 0) return Gate::kFail;
    if (header.codingType == 2) {
        // The library would show B-pictures of such a layer out of order, and the picture
        // before them twice.
        if (d.lowDelay) {
            trace_printf("MPEG-4 picture refused: a B-picture in a layer that says low delay\n");
            return Gate::kFail;
        }
        // Its earlier reference lies before the point decoding started from: an open group's
        // leading B-pictures after a seek, or at the start of a recording cut from a stream.
        if (d.references < 2) return Gate::kPassB;
        // More in a row than the bound: passed over, the picture before it stays.
        if (d.bPicturesInARow >= kMostBPicturesInARow) return Gate::kPassB;
        ++d.bPicturesInARow;
        return Gate::kDecode;
    }
    // A predicted picture before the first intra picture since decoding started would be
    // predicted from pictures of before that point.
    if ((header.codingType == 1 || header.codingType == 3) && d.references == 0) return Gate::kFail;
    // A unit that cannot hold its macroblocks: the library would read on past it, and spend
    // the time of a whole picture on it.
    if (tooShort(d, span, header)) return Gate::kFail;
    if (isReference(header)) d.bPicturesInARow = 0;
    return Gate::kDecode;
}

int kindOf(int type) {
    switch (type) {
        case XVID_TYPE_IVOP:
            return kMpeg4IFrame;
        case XVID_TYPE_PVOP:
            return kMpeg4PFrame;
        case XVID_TYPE_BVOP:
            return kMpeg4BFrame;
        case XVID_TYPE_SVOP:
            return kMpeg4Sprite;
        default:
            return -1;
    }
}

// What a call reports when it stops: the kind, the bytes used, the picture size.
bool report(Mpeg4DecodeResult* result, int kind, int consumed, int width, int height,
            bool success) {
    result->kind = kind;
    result->consumed = consumed;
    result->width = width;
    result->height = height;
    return success;
}

void setOutput(xvid_dec_frame_t& frame, const Mpeg4DecodeInput& in, bool fits) {
    if (fits) {
        frame.output.csp = XVID_CSP_I420;
        frame.output.plane[0] = in.output;
        frame.output.stride[0] = in.stride;
    } else {
        frame.output.csp = XVID_CSP_NULL;
    }
}
}  // namespace

bool mpeg4_decoder_decode(mpeg4_decoder* decoder, const Mpeg4DecodeInput* input,
                          Mpeg4DecodeResult* result) {
    report(result, kMpeg4IFrame, 0, decoder ? decoder->width : 0, decoder ? decoder->height : 0,
           false);
    if (!decoder || !decoder->handle || !input || !input->data) return false;

    int used = 0;
    for (int call = 0; call < 6; ++call) {
        const int remaining = input->length - used;
        if (remaining <= 0) return false;
        const uint8_t* data = input->data + used;
        const Span span = nextSpan(data, static_cast<size_t>(remaining));
        decoder->inputSinceSizing += span.length;
        if (span.vol && span.reading.verdict != VolSize::kFits) {
            if (span.reading.verdict == VolSize::kUnsupported)
                trace_printf("MPEG-4 layer refused: the decoder does not decode %s\n",
                             span.reading.unsupported);
            // The layer's pictures are not the library's to decode either.
            decoder->headerWithheld = true;
            return false;
        }
        PictureHeader header;
        if (span.vol) {
            const bool expected = (input->expect_width <= 0 && input->expect_height <= 0) ||
                                  (span.reading.width == input->expect_width &&
                                   span.reading.height == input->expect_height);
            if (!expected || !mayResize(*decoder, span.reading)) {
                // Reported, not acted on: pictures fail until a header the library takes.
                decoder->headerWithheld = true;
                used += static_cast<int>(span.length);
                return report(result, kMpeg4Vol, used, span.reading.width, span.reading.height,
                              true);
            }
        } else if (span.picture) {
            header = readPictureHeader(data, span.length, span.volAt, decoder->timeIncrementBits);
            // A B-picture that fails says so (its kind), so that its time is handed on as a
            // passed-over one's is: it would have come out at once.
            if (header.typeBits == 2) result->kind = kMpeg4BFrame;
            const Gate gate = gatePicture(*decoder, span, header);
            if (gate != Gate::kDecode) {
                used += static_cast<int>(span.length);
                if (gate == Gate::kFail) return report(result, result->kind, used, 0, 0, false);
                return report(result, gate == Gate::kPassB ? kMpeg4SkippedB : kMpeg4NotCoded, used,
                              decoder->width, decoder->height, true);
            }
        }
        // A span that holds a layer header writes no picture; one that holds a picture is
        // decoded at the size of the last header, the library's and the wrapper's alike.
        const bool fits = !span.vol && pictureFits(*decoder, *input);

        xvid_dec_frame_t frame;
        std::memset(&frame, 0, sizeof frame);
        frame.version = XVID_VERSION;
        frame.bitstream = const_cast<uint8_t*>(data);
        frame.length = static_cast<int>(span.length);
        frame.general = 0;
        setOutput(frame, *input, fits);
        xvid_dec_stats_t stats;
        std::memset(&stats, 0, sizeof stats);
        stats.version = XVID_VERSION;

        const int ret = xvid_decore(decoder->handle, XVID_DEC_DECODE, &frame, &stats);
        if (ret == XVID_ERR_MEMORY) return replaceFreedDecoder(*decoder);
        // A call that stopped before the layer header (a unit in front of it it refused) did
        // not read it.
        const bool readVolHeader = span.vol && !(ret >= 0 && stats.type == XVID_TYPE_NOTHING &&
                                                 static_cast<size_t>(ret) <= span.volAt);
        if (readVolHeader) {
            // The library must report the header with the size read above.
            if (ret < 0 || stats.type != XVID_TYPE_VOL ||
                stats.data.vol.width != span.reading.width ||
                stats.data.vol.height != span.reading.height)
                return restart(*decoder);
        }
        if (ret < 0) return false;
        // The library reads whole words ahead; having used more bytes than its span holds means
        // the picture ran on past its unit: cut short, it is no picture.
        const bool cutShort = static_cast<size_t>(ret) > span.length;
        used += std::min(ret, remaining);
        if (stats.type == XVID_TYPE_VOL) {
            if (stats.data.vol.width != decoder->width ||
                stats.data.vol.height != decoder->height) {
                decoder->sized = true;
                decoder->inputSinceSizing = 0;
            }
            decoder->width = stats.data.vol.width;
            decoder->height = stats.data.vol.height;
            decoder->timeIncrementBits = span.reading.timeIncrementBits;
            decoder->lowDelay = span.reading.lowDelay;
            decoder->headerWithheld = false;
            return report(result, kMpeg4Vol, used, decoder->width, decoder->height, true);
        }
        const int kind = kindOf(stats.type);
        // The library read the picture and gave none: an intra picture it keeps back for
        // reordering (it comes out with the next reference picture).
        const bool kept = kind < 0 && stats.type == XVID_TYPE_NOTHING && span.picture &&
                          static_cast<size_t>(ret) > span.volAt && header.codingType == 0;
        if (span.picture && isReference(header) && (kind >= 0 || kept)) {
            decoder->references = std::min(decoder->references + 1, 2);
            if (kept || !decoder->lowDelay) {
                // Reordering: this picture is kept back, and what came out (if anything) is the
                // one kept before it. Whether a picture was cut short goes with the picture, so
                // one handed over damaged is dropped when it comes out, not the one handed over
                // with it.
                const bool outCutShort = decoder->keptCutShort;
                decoder->keptCutShort = cutShort;
                if (kept || outCutShort)
                    return report(result, kept ? kMpeg4Held : kMpeg4Dropped, used, decoder->width,
                                  decoder->height, true);
                return report(result, kind, used, decoder->width, decoder->height,
                              fits || !input->output);
            }
        }
        // A picture that did not fit the buffer was not written: no picture.
        if (kind >= 0)
            return report(result, kind, used, decoder->width, decoder->height,
                          !cutShort && (fits || !input->output));
        if (stats.type != XVID_TYPE_NOTHING || ret == 0) return false;
        if (!span.picture || static_cast<size_t>(ret) <= span.volAt || cutShort) continue;
    }
    result->width = result->height = 0;
    return false;
}

bool mpeg4_decoder_flush(mpeg4_decoder* decoder, const Mpeg4DecodeInput* input,
                         Mpeg4DecodeResult* result) {
    report(result, kMpeg4IFrame, 0, decoder ? decoder->width : 0, decoder ? decoder->height : 0,
           false);
    if (!decoder) return false;
    // Decoding starts afresh: the pictures the library still holds are references of before
    // this point, which no later picture is decoded from.
    const bool cutShort = decoder->keptCutShort;
    decoder->keptCutShort = false;
    decoder->references = 0;
    decoder->bPicturesInARow = 0;
    if (!decoder->handle || !input) return false;
    const bool fits = pictureFits(*decoder, *input);
    xvid_dec_frame_t frame;
    std::memset(&frame, 0, sizeof frame);
    frame.version = XVID_VERSION;
    frame.bitstream = nullptr;
    frame.length = -1;  // no input: the library hands over what it keeps
    setOutput(frame, *input, fits);
    xvid_dec_stats_t stats;
    std::memset(&stats, 0, sizeof stats);
    stats.version = XVID_VERSION;
    if (xvid_decore(decoder->handle, XVID_DEC_DECODE, &frame, &stats) < 0) return false;
    const int kind = kindOf(stats.type);
    if (kind < 0) return false;
    result->kind = kind;
    // A kept picture that was cut short is no picture.
    return fits && !cutShort;
}

void mpeg4_decoder_destroy(mpeg4_decoder* decoder) {
    if (!decoder) return;
    // A null handle is what a failed re-creation left: there is nothing to destroy.
    if (decoder->handle) xvid_decore(decoder->handle, XVID_DEC_DESTROY, nullptr, nullptr);
    delete decoder;
}
