#include "player/media/media_file.h"

#include <new>

#include "platform/base/guarded_block.h"

void FrameBlockDeleter::operator()(uint8_t* block) const {
    if (guardedSize > 0)
        nvr::freeGuarded(block, guardedSize);
    else
        delete[] block;
}

MediaFramePtr CFrameAllocator::alloc_frame(int size) {
    if (size < 0) return nullptr;
    MediaFramePtr frame(new (std::nothrow) media_frame);
    if (!frame) return nullptr;
    const size_t bytes = size > 0 ? static_cast<size_t>(size) : 1;
    if (memory_ == FrameMemory::kGuarded)
        frame->data = FrameBlockPtr(nvr::allocateGuarded(bytes), FrameBlockDeleter{bytes});
    else
        frame->data.reset(new (std::nothrow) uint8_t[bytes]);
    if (!frame->data) return nullptr;
    frame->size = size;
    return frame;
}
