#include "player/media/mpeg4_decoder.h"

#include <xvid.h>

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
