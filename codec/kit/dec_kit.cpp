// The decoder kit on xvidcore. See dec_kit.h for the contract.
//
// Work buffers (operation 0 asks for them, the caller owns them):
//   0  the decoder's record (KitDecoder below), built in place by operation 1
//   1  a copy of the frame being decoded followed by kInputPadding zero bytes, so that the
//      codec's bit reader, which reads whole words ahead, never reads past memory we own;
//      room for 2 x width x height bytes of frame (at least 64 KiB)
//   2-7  not used (16 bytes each)
// The codec itself keeps its reference pictures in memory of its own, made at operation 1 and
// freed at operation 2. A frame larger than buffer 1 (an intra frame of a noisy scene at a
// fine quantiser can pass 2 bytes a pixel) is copied into a kit-owned buffer that grows to the
// largest frame seen, up to kMaxFrameBytes; so nothing is allocated per frame once the
// largest frames have come.
//
// Picture size. The xvidcore decoder is created with the handle's width and height, which
// fixes its dimensions: it refuses a VOL of another size and never makes a picture of another
// size. It lends its decoded planes, and the kit converts exactly width x height pixels into
// the caller's buffer (yuv_to_bgr.h), so nothing else ever writes there, and only for a frame
// that decoded whole. The kit also reads every VOL in a frame itself before decoding: a VOL
// announcing another size fails the frame and every following frame until a VOL of the
// handle's size has been decoded, so pictures of a foreign stream are never decoded against
// the wrong header. A frame is decoded only after a VOL of the right size has been decoded on
// this handle.
//
// Post-processing levels (operation 3), 0..100, switch on the kit's own filters (post_filter.h),
// each step adding one to the ones before:
//     0        none
//     1..25    luma deblocking
//    26..50    + chroma deblocking
//    51..75    + luma deringing
//    76..100   + chroma deringing
// so the live view's settings 1..10 give levels 10..100 and use them all from 80 on, and the
// playback's level 90 uses them all. The codec decodes without post-processing of its own: its
// filters took ten times as long as the decoding itself; the kit filters a copy of the lent
// planes with the codec's quantiser of each macroblock. Levels outside 0..100 are refused and
// leave the decoder's setting as it was; a new decoder starts with none.

#include "codec/kit/dec_kit.h"

#include <xvid.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <new>
#include <shared_mutex>
#include <unordered_map>
#include <vector>

#include "codec/kit/post_filter.h"
#include "codec/kit/yuv_to_bgr.h"
#include "codec/stream/m4v_stream.h"
#include "codec/xvid/xvid_global.h"

namespace {

constexpr int kMaxDimension = 4096;
constexpr size_t kInputPadding = 64;
constexpr size_t kMinInputCapacity = 64 * 1024;
constexpr size_t kMaxFrameBytes = 32 * 1024 * 1024;
constexpr uint32_t kReservedBufferSize = 16;

struct KitDecoder {
    void* xvid;
    int width;
    int height;
    int bytesPerPixel;
    deckit::PostFilterSet filters;
    deckit::PostFilter postFilter;  // its planes, kept from picture to picture
    bool headerOk;  // a VOL of this size has been decoded and none of another size came since
    unsigned char* input;
    size_t inputCapacity;                   // bytes of frame that fit before the padding
    std::vector<unsigned char> largeInput;  // for frames larger than inputCapacity
};
static_assert(alignof(KitDecoder) <= alignof(std::max_align_t));

struct Layout {
    bool valid = false;
    int bytesPerPixel = 0;
    size_t inputCapacity = 0;
    uint32_t sizes[DEC_WORK_BUFFER_COUNT] = {};
};

Layout layoutFor(const dec_param& p) {
    Layout layout;
    const bool sizeOk =
        p.width > 0 && p.height > 0 && p.width <= kMaxDimension && p.height <= kMaxDimension;
    if (p.output_code == DEC_OUTPUT_BGR) {
        layout.bytesPerPixel = 3;
    } else if (p.output_code == DEC_OUTPUT_BGRA) {
        layout.bytesPerPixel = 4;
    }
    layout.valid = sizeOk && layout.bytesPerPixel != 0;
    layout.inputCapacity =
        sizeOk ? std::max(kMinInputCapacity, size_t{2} * size_t(p.width) * size_t(p.height)) : 0;
    layout.sizes[0] = sizeof(KitDecoder);
    layout.sizes[1] = static_cast<uint32_t>(layout.inputCapacity + kInputPadding);
    for (int i = 2; i < DEC_WORK_BUFFER_COUNT; ++i) layout.sizes[i] = kReservedBufferSize;
    return layout;
}

// Handle -> decoder record. Looked up under a shared lock; the record itself lives in the
// caller's work buffer 0 and is used by one thread at a time.
std::shared_mutex gRegistryMutex;
std::unordered_map<const void*, KitDecoder*>& registry() {
    static std::unordered_map<const void*, KitDecoder*> map;
    return map;
}

KitDecoder* findDecoder(const void* handle) {
    std::shared_lock lock(gRegistryMutex);
    auto it = registry().find(handle);
    return it == registry().end() ? nullptr : it->second;
}

int memoryRequirements(dec_param* param, dec_mem_reqs* reqs) {
    if (param == nullptr || reqs == nullptr) return DEC_ERR_ARGUMENT;
    const Layout layout = layoutFor(*param);
    std::memcpy(reqs->size, layout.sizes, sizeof reqs->size);
    return layout.valid ? DEC_OK : DEC_ERR_ARGUMENT;
}

int initialise(void* handle, dec_param* param) {
    if (handle == nullptr || param == nullptr) return DEC_ERR_ARGUMENT;
    const Layout layout = layoutFor(*param);
    if (!layout.valid) return DEC_ERR_ARGUMENT;
    for (void* buffer : param->buffer) {
        if (buffer == nullptr) return DEC_ERR_ARGUMENT;
    }
    if (!nvr::xvidGlobalInit()) return DEC_ERR_CODEC;
    if (findDecoder(handle) != nullptr) return DEC_ERR_HANDLE;

    xvid_dec_create_t create;
    std::memset(&create, 0, sizeof create);
    create.version = XVID_VERSION;
    create.width = param->width;  // fixed dimensions: see the top of this file
    create.height = param->height;
    create.num_threads = 0;  // decode on the caller's thread
    if (xvid_decore(nullptr, XVID_DEC_CREATE, &create, nullptr) < 0 || create.handle == nullptr) {
        return DEC_ERR_CODEC;
    }

    auto* d = new (param->buffer[0]) KitDecoder{};
    d->xvid = create.handle;
    d->width = param->width;
    d->height = param->height;
    d->bytesPerPixel = layout.bytesPerPixel;
    d->headerOk = false;
    d->input = static_cast<unsigned char*>(param->buffer[1]);
    d->inputCapacity = layout.inputCapacity;

    std::unique_lock lock(gRegistryMutex);
    if (!registry().emplace(handle, d).second) {
        lock.unlock();
        xvid_decore(d->xvid, XVID_DEC_DESTROY, nullptr, nullptr);
        d->~KitDecoder();
        return DEC_ERR_HANDLE;
    }
    return DEC_OK;
}

int release(void* handle) {
    KitDecoder* d = nullptr;
    {
        std::unique_lock lock(gRegistryMutex);
        auto it = registry().find(handle);
        if (it == registry().end()) return DEC_ERR_HANDLE;
        d = it->second;
        registry().erase(it);
    }
    xvid_decore(d->xvid, XVID_DEC_DESTROY, nullptr, nullptr);
    d->~KitDecoder();
    return DEC_OK;
}

int setPostProcessing(void* handle, dec_set* set) {
    if (set == nullptr) return DEC_ERR_ARGUMENT;
    KitDecoder* d = findDecoder(handle);
    if (d == nullptr) return DEC_ERR_HANDLE;
    if (set->level < 0 || set->level > DEC_POSTPROC_MAX) return DEC_ERR_ARGUMENT;
    d->filters = deckit::postFiltersForLevel(set->level);
    return DEC_OK;
}

// Checks every VOL in the frame against the decoder's size. Returns false when one announces
// another size or cannot be read; sets *found when there is at least one.
bool volsMatch(const KitDecoder& d, const unsigned char* data, size_t size, bool* found) {
    using namespace nvr::m4v;
    *found = false;
    for (size_t pos = findStartCode(data, size, 0); pos < size;
         pos = findStartCode(data, size, pos + 4)) {
        const uint8_t code = data[pos + 3];
        if (code < kVolStartCodeFirst || code > kVolStartCodeLast) continue;
        *found = true;
        VolHeader vol;
        if (!parseVolHeader(data + pos + 4, size - pos - 4, &vol)) return false;
        if (vol.width != d.width || vol.height != d.height) return false;
    }
    return true;
}

// Where a frame of `length` bytes is copied: work buffer 1, or the grown buffer for larger
// frames; null for a frame larger than kMaxFrameBytes or when memory runs out.
unsigned char* inputBuffer(KitDecoder* d, size_t length) {
    if (length <= d->inputCapacity) return d->input;
    if (length > kMaxFrameBytes) return nullptr;
    if (d->largeInput.size() < length + kInputPadding) {
        try {
            // Grow by half again, so that a run of slowly growing frames reallocates rarely.
            d->largeInput.resize(std::min(kMaxFrameBytes, length + length / 2) + kInputPadding);
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
    }
    return d->largeInput.data();
}

int decodeFrame(void* handle, dec_frame* frame) {
    if (frame == nullptr) return DEC_ERR_ARGUMENT;
    KitDecoder* d = findDecoder(handle);
    if (d == nullptr) return DEC_ERR_HANDLE;
    if (frame->input == nullptr || frame->length <= 0 || frame->stride != d->width ||
        (frame->render && frame->output == nullptr)) {
        return DEC_ERR_ARGUMENT;
    }
    const size_t length = static_cast<size_t>(frame->length);
    unsigned char* input = inputBuffer(d, length);
    if (input == nullptr) return DEC_ERR_ARGUMENT;
    std::memcpy(input, frame->input, length);
    std::memset(input + length, 0, kInputPadding);

    bool hasVol = false;
    if (!volsMatch(*d, input, length, &hasVol)) {
        d->headerOk = false;
        return DEC_ERR_SIZE;
    }
    if (hasVol) {
        d->headerOk = false;  // set again when the codec has decoded it
    } else if (!d->headerOk) {
        return DEC_ERR_NO_HEADER;
    }

    size_t pos = 0;
    while (pos < length) {
        xvid_dec_frame_t xf;
        std::memset(&xf, 0, sizeof xf);
        xf.version = XVID_VERSION;
        xf.general = XVID_LOWDELAY;
        xf.bitstream = input + pos;
        xf.length = static_cast<int>(length - pos);
        // The codec lends its decoded planes (its own pictures, of its fixed size); the kit
        // converts them into the caller's buffer itself.
        const bool write = frame->render && d->headerOk;
        xf.output.csp = write ? XVID_CSP_INTERNAL : XVID_CSP_NULL;
        // The codec skips its output step unless the first plane is set and its stride holds a
        // row; in this mode it only replaces the plane addresses and strides, writing nothing.
        xf.output.plane[0] = frame->output;
        xf.output.stride[0] = d->width * d->bytesPerPixel;
        xvid_dec_stats_t stats;
        std::memset(&stats, 0, sizeof stats);
        stats.version = XVID_VERSION;
        const int used = xvid_decore(d->xvid, XVID_DEC_DECODE, &xf, &stats);
        if (used < 0) return DEC_ERR_CODEC;
        if (stats.type == XVID_TYPE_VOL) {
            d->headerOk = stats.data.vol.width == d->width && stats.data.vol.height == d->height;
            if (used == 0) break;
            pos += static_cast<size_t>(used);
            continue;
        }
        if (stats.type > 0) {
            if (!d->headerOk) return DEC_ERR_NO_HEADER;
            // The codec reads whole words ahead and zeros past the end of the frame (the
            // padding); having used more bytes than the frame holds means it was cut short.
            if (static_cast<size_t>(used) > length - pos) return DEC_ERR_TRUNCATED;
            if (!write) return DEC_OK;
            deckit::PlanarPicture planes{static_cast<const uint8_t*>(xf.output.plane[0]),
                                         static_cast<const uint8_t*>(xf.output.plane[1]),
                                         static_cast<const uint8_t*>(xf.output.plane[2]),
                                         xf.output.stride[0], xf.output.stride[1]};
            if (!planes.y || !planes.u || !planes.v || planes.yStride < d->width ||
                planes.uvStride < (d->width + 1) / 2) {
                return DEC_ERR_CODEC;
            }
            // One quantiser per macroblock, rows of at least the picture's macroblocks; a
            // picture the codec gives none for is shown unfiltered.
            deckit::QuantiserMap quantisers{stats.data.vop.qscale, stats.data.vop.qscale_stride};
            if (quantisers.stride < (d->width + 15) / 16) quantisers.values = nullptr;
            try {
                planes = d->postFilter.apply(planes, d->width, d->height, quantisers, d->filters);
            } catch (const std::bad_alloc&) {
                return DEC_ERR_CODEC;  // the filters' planes could not be made; nothing written
            }
            deckit::convertToBgrBottomUp(planes, d->width, d->height, d->bytesPerPixel,
                                         frame->output);
            return DEC_OK;
        }
        break;  // nothing more in the frame
    }
    return d->headerOk ? DEC_ERR_NO_PICTURE : DEC_ERR_NO_HEADER;
}

}  // namespace

extern "C" int dec_entry(void* handle, int operation, void* first, void* second) {
    switch (operation) {
        case DEC_OP_MEM_REQS:
            return memoryRequirements(static_cast<dec_param*>(first),
                                      static_cast<dec_mem_reqs*>(second));
        case DEC_OP_INIT:
            return initialise(handle, static_cast<dec_param*>(first));
        case DEC_OP_RELEASE:
            return release(handle);
        case DEC_OP_SET_POSTPROC:
            return setPostProcessing(handle, static_cast<dec_set*>(first));
        case DEC_OP_DECODE:
            return decodeFrame(handle, static_cast<dec_frame*>(first));
        default:
            return DEC_ERR_ARGUMENT;
    }
}
