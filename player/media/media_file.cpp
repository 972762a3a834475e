#include "player/media/media_file.h"

#include <new>

MediaFramePtr CFrameAllocator::alloc_frame(int size) {
    if (size < 0) return nullptr;
    MediaFramePtr frame(new (std::nothrow) media_frame);
    if (!frame) return nullptr;
    frame->data.reset(new (std::nothrow) uint8_t[size > 0 ? size : 1]);
    if (!frame->data) return nullptr;
    frame->size = size;
    return frame;
}
