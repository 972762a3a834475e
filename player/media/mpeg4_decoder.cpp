#include "player/media/mpeg4_decoder.h"

#include <xvid.h>

#include <algorithm>
#include <cstring>
#include <new>

struct mpeg4_decoder {
    void* handle = nullptr;
    int width = 0;  // from the last sequence header; 0 before the first
    int height = 0;
};

mpeg4_decoder* mpeg4_decoder_create(int flags) {
    xvid_gbl_init_t init;
    std::memset(&init, 0, sizeof init);
    init.version = XVID_VERSION;
    init.cpu_flags = (flags & 1) ? XVID_CPU_FORCE : 0;
    if (xvid_global(nullptr, XVID_GBL_INIT, &init, nullptr) < 0) return nullptr;

    xvid_dec_create_t create;
    std::memset(&create, 0, sizeof create);
    create.version = XVID_VERSION;
    create.width = 0;  // the size comes from the stream
    create.height = 0;
    if (xvid_decore(nullptr, XVID_DEC_CREATE, &create, nullptr) < 0) return nullptr;
    auto* d = new (std::nothrow) mpeg4_decoder;
    if (!d) {
        xvid_decore(create.handle, XVID_DEC_DESTROY, nullptr, nullptr);
        return nullptr;
    }
    d->handle = create.handle;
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

// The picture size of a video object layer header (the bytes after its start code), read the
// way the decoding library reads it: only a rectangular layer carries a size.
VolSize volPictureSize(const uint8_t* data, size_t length) {
    BitReader bits(data, length);
    uint32_t v = 0;
    uint32_t verid = 1;
    if (!bits.skip(1 + 8) || !bits.read(1, v)) return VolSize::kCut;  // random access, type
    if (v && (!bits.read(4, verid) || !bits.skip(3))) return VolSize::kCut;
    uint32_t aspect = 0;
    if (!bits.read(4, aspect)) return VolSize::kCut;
    if (aspect == 15 && !bits.skip(16)) return VolSize::kCut;  // extended pixel aspect ratio
    if (!bits.read(1, v)) return VolSize::kCut;                // layer control parameters
    if (v) {
        uint32_t vbv = 0;
        if (!bits.skip(3) || !bits.read(1, vbv)) return VolSize::kCut;
        if (vbv && !bits.skip(15 + 1 + 15 + 1 + 15 + 1 + 3 + 11 + 1 + 15 + 1)) return VolSize::kCut;
    }
    uint32_t shape = 0;
    if (!bits.read(2, shape)) return VolSize::kCut;
    if (shape == 3 && verid != 1 && !bits.skip(4)) return VolSize::kCut;
    uint32_t resolution = 0;
    if (!bits.skip(1) || !bits.read(16, resolution) || !bits.skip(1) || !bits.read(1, v))
        return VolSize::kCut;
    if (v) {
        int incrementBits = 0;
        for (uint32_t r = resolution > 0 ? resolution - 1 : 0; r != 0; r >>= 1) ++incrementBits;
        if (!bits.skip(std::max(incrementBits, 1))) return VolSize::kCut;
    }
    if (shape != 0) return VolSize::kFits;
    uint32_t width = 0, height = 0;
    if (!bits.skip(1) || !bits.read(13, width) || !bits.skip(1) || !bits.read(13, height))
        return VolSize::kCut;
    const uint32_t most = kMpeg4MaxPictureSide;
    return width > most || height > most ? VolSize::kTooLarge : VolSize::kFits;
}

// Whether every layer header that the library would read from this input (those before the
// first picture) announces a picture the player can show. The library allocates its pictures
// as soon as it reads the header, so a size is refused before the library sees it.
bool volSizesAcceptable(const uint8_t* data, size_t length) {
    for (size_t i = 0; i + 3 < length; ++i) {
        if (data[i] != 0 || data[i + 1] != 0 || data[i + 2] != 1) continue;
        const uint8_t code = data[i + 3];
        if (code == 0xB6) return true;  // a picture: the headers before it were all read
        if (code >= 0x20 && code <= 0x2F &&
            volPictureSize(data + i + 4, length - i - 4) != VolSize::kFits)
            return false;
    }
    return true;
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
}  // namespace

bool mpeg4_decoder_decode(mpeg4_decoder* decoder, const Mpeg4DecodeInput* input,
                          Mpeg4DecodeResult* result) {
    result->kind = kMpeg4IFrame;
    result->consumed = 0;
    result->width = decoder ? decoder->width : 0;
    result->height = decoder ? decoder->height : 0;
    if (!decoder || !input || !input->data) return false;

    int used = 0;
    for (int call = 0; call < 6; ++call) {
        int remaining = input->length - used;
        if (remaining <= 0) return false;
        // A sequence header changes the size only in a call of its own, which writes no
        // picture, so checking before each call keeps every write inside the buffer.
        const bool fits = pictureFits(*decoder, *input);
        if (!volSizesAcceptable(input->data + used, static_cast<size_t>(remaining))) return false;

        xvid_dec_frame_t frame;
        std::memset(&frame, 0, sizeof frame);
        frame.version = XVID_VERSION;
        frame.bitstream = const_cast<uint8_t*>(input->data + used);
        frame.length = remaining;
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

        int ret = xvid_decore(decoder->handle, XVID_DEC_DECODE, &frame, &stats);
        if (ret < 0) return false;
        used += ret;
        switch (stats.type) {
            case XVID_TYPE_VOL:
                if (stats.data.vol.width > kMpeg4MaxPictureSide ||
                    stats.data.vol.height > kMpeg4MaxPictureSide)
                    return false;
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
                return fits || !input->output;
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
