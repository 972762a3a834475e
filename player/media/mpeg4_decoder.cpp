#include "player/media/mpeg4_decoder.h"

#include <xvid.h>

#include <algorithm>
#include <cstring>
#include <new>

struct mpeg4_decoder {
    void* handle = nullptr;  // null after a failed re-creation: every decode then fails
    int width = 0;  // the library's picture size: from the last sequence header; 0 before it
    int height = 0;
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

mpeg4_decoder* mpeg4_decoder_create(int flags) {
    xvid_gbl_init_t init;
    std::memset(&init, 0, sizeof init);
    init.version = XVID_VERSION;
    init.cpu_flags = (flags & 1) ? XVID_CPU_FORCE : 0;
    if (xvid_global(nullptr, XVID_GBL_INIT, &init, nullptr) < 0) return nullptr;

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

enum class VolSize { kFits, kTooLarge, kCut };

struct VolReading {
    VolSize verdict = VolSize::kCut;
    bool rectangular = false;  // only a rectangular layer carries a size
    int width = 0;
    int height = 0;
};

// The picture size of a video object layer header (the bytes after its start code), read the
// way the decoding library reads it.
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
    if (v) {
        uint32_t vbv = 0;
        if (!bits.skip(3) || !bits.read(1, vbv)) return cut;
        if (vbv && !bits.skip(15 + 1 + 15 + 1 + 15 + 1 + 3 + 11 + 1 + 15 + 1)) return cut;
    }
    uint32_t shape = 0;
    if (!bits.read(2, shape)) return cut;
    if (shape == 3 && verid != 1 && !bits.skip(4)) return cut;
    uint32_t resolution = 0;
    if (!bits.skip(1) || !bits.read(16, resolution) || !bits.skip(1) || !bits.read(1, v))
        return cut;
    if (v) {
        int incrementBits = 0;
        for (uint32_t r = resolution > 0 ? resolution - 1 : 0; r != 0; r >>= 1) ++incrementBits;
        if (!bits.skip(std::max(incrementBits, 1))) return cut;
    }
    if (shape != 0) return {VolSize::kFits, false, 0, 0};
    uint32_t width = 0, height = 0;
    if (!bits.skip(1) || !bits.read(13, width) || !bits.skip(1) || !bits.read(13, height))
        return cut;
    const uint32_t most = kMpeg4MaxPictureSide;
    const VolSize verdict = width > most || height > most ? VolSize::kTooLarge : VolSize::kFits;
    return {verdict, true, static_cast<int>(width), static_cast<int>(height)};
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
    size_t volAt = 0;  // where the layer header's start code is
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
    return false;
}
}  // namespace

bool mpeg4_decoder_decode(mpeg4_decoder* decoder, const Mpeg4DecodeInput* input,
                          Mpeg4DecodeResult* result) {
    result->kind = kMpeg4IFrame;
    result->consumed = 0;
    result->width = decoder ? decoder->width : 0;
    result->height = decoder ? decoder->height : 0;
    if (!decoder || !decoder->handle || !input || !input->data) return false;

    int used = 0;
    for (int call = 0; call < 6; ++call) {
        const int remaining = input->length - used;
        if (remaining <= 0) return false;
        const uint8_t* data = input->data + used;
        const Span span = nextSpan(data, static_cast<size_t>(remaining));
        if (span.vol && span.reading.verdict != VolSize::kFits) return false;
        // A span that holds a layer header writes no picture; one that holds a picture is
        // decoded at the size of the last header, the library's and the wrapper's alike.
        const bool fits = !span.vol && pictureFits(*decoder, *input);

        xvid_dec_frame_t frame;
        std::memset(&frame, 0, sizeof frame);
        frame.version = XVID_VERSION;
        frame.bitstream = const_cast<uint8_t*>(data);
        frame.length = static_cast<int>(span.length);
        frame.general = 0;
        if (fits) {
            frame.output.csp = XVID_CSP_I420;
            frame.output.plane[0] = input->output;
            frame.output.stride[0] = input->stride;
        } else {
            frame.output.csp = XVID_CSP_NULL;
        }
        xvid_dec_stats_t stats;
        std::memset(&stats, 0, sizeof stats);
        stats.version = XVID_VERSION;

        const int ret = xvid_decore(decoder->handle, XVID_DEC_DECODE, &frame, &stats);
        // A call that stopped before the layer header (a unit in front of it it refused) did
        // not read it.
        const bool readVolHeader = span.vol && !(ret >= 0 && stats.type == XVID_TYPE_NOTHING &&
                                                 static_cast<size_t>(ret) <= span.volAt);
        if (readVolHeader) {
            // The library must report the header with the size read above (a layer of another
            // shape keeps the size it had).
            const int width = span.reading.rectangular ? span.reading.width : decoder->width;
            const int height = span.reading.rectangular ? span.reading.height : decoder->height;
            if (ret < 0 || stats.type != XVID_TYPE_VOL || stats.data.vol.width != width ||
                stats.data.vol.height != height)
                return restart(*decoder);
        }
        if (ret < 0) return false;
        // The library reads whole words ahead; having used more bytes than its span holds means
        // the picture ran on past its unit: cut short, it is no picture.
        const bool cutShort = static_cast<size_t>(ret) > span.length;
        used += std::min(ret, remaining);
        switch (stats.type) {
            case XVID_TYPE_VOL:
                decoder->width = stats.data.vol.width;
                decoder->height = stats.data.vol.height;
                result->kind = kMpeg4Vol;
                result->consumed = used;
                result->width = decoder->width;
                result->height = decoder->height;
                return true;
            case XVID_TYPE_IVOP:
            case XVID_TYPE_PVOP:
            case XVID_TYPE_BVOP:
                result->kind = stats.type == XVID_TYPE_IVOP   ? kMpeg4IFrame
                               : stats.type == XVID_TYPE_PVOP ? kMpeg4PFrame
                                                              : kMpeg4BFrame;
                result->consumed = used;
                result->width = decoder->width;
                result->height = decoder->height;
                // A picture that did not fit the buffer was not written: no picture.
                return !cutShort && (fits || !input->output);
            case XVID_TYPE_NOTHING:
                if (ret == 0) return false;
                continue;
            default:
                return false;
        }
    }
    result->width = result->height = 0;
    return false;
}

void mpeg4_decoder_destroy(mpeg4_decoder* decoder) {
    if (!decoder) return;
    xvid_decore(decoder->handle, XVID_DEC_DESTROY, nullptr, nullptr);
    delete decoder;
}
