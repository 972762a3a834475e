#include "player/media/decode_picture.h"

MediaFramePtr decodePicture(mpeg4_decoder* decoder, CFrameAllocator& allocator,
                            const uint8_t* payload, int size, int width, int height) {
    if (width <= 0 || height <= 0) return nullptr;
    if (width > kMpeg4MaxPictureSide || height > kMpeg4MaxPictureSide) return nullptr;
    const int64_t pictureBytes = static_cast<int64_t>(width) * height * 3 / 2;
    MediaFramePtr frame = allocator.alloc_frame(static_cast<int>(pictureBytes));
    if (!frame) return nullptr;
    int offset = 0;
    for (;;) {
        Mpeg4DecodeInput in;
        in.data = payload + offset;
        in.length = size - offset;
        in.output = frame->data.get();
        in.stride = width;
        in.output_size = static_cast<size_t>(pictureBytes);
        Mpeg4DecodeResult out;
        if (in.length <= 0 || !mpeg4_decoder_decode(decoder, &in, &out)) return nullptr;
        if (out.kind == kMpeg4Vol) {
            offset += out.consumed;
            continue;
        }
        if (out.width != width || out.height != height) return nullptr;
        break;
    }
    frame->type = kFrameVideo;
    return frame;
}
