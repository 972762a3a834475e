/*
 * Makes frames for media files, from the heap or from guarded blocks freed by a matching deleter,
 * with a test countdown that makes allocations fail; also makes the video decoder and gives
 * seek_after and seek_at their defaults, a seek by time.
 */
#include "player/media/media_file.h"

#include <new>

#include "platform/base/guarded_block.h"
#include "player/media/mpeg4_decoder.h"

void FrameBlockDeleter::operator()(uint8_t* block) const {
    if (guardedSize > 0)
        nvr::freeGuarded(block, guardedSize);
    else
        delete[] block;
}

void CFrameAllocator::fail_from(int64_t n) { untilFailure_.store(n < 0 ? -1 : n); }

MediaFramePtr CFrameAllocator::alloc_frame(int size) {
    if (size < 0) return nullptr;
    int64_t left = untilFailure_.load();
    // Takes one from a positive count and leaves 0 at 0. After fail_from(1), the next call reads 1
    // and succeeds; later ones read 0 and fail.
    while (left >= 0 && !untilFailure_.compare_exchange_weak(left, left > 0 ? left - 1 : 0)) {
    }
    if (left == 0) return nullptr;
    MediaFramePtr frame(new (std::nothrow) media_frame);
    if (!frame) return nullptr;
    // A zero-size frame still gets a one-byte block, so the null check below fails only when
    // memory runs out.
    const size_t bytes = size > 0 ? static_cast<size_t>(size) : 1;
    if (memory_ == FrameMemory::kGuarded)
        frame->data = FrameBlockPtr(nvr::allocateGuarded(bytes), FrameBlockDeleter{bytes});
    else
        frame->data.reset(new (std::nothrow) uint8_t[bytes]);
    if (!frame->data) return nullptr;
    frame->size = size;
    return frame;
}

mpeg4_decoder* CMediaFile::makeDecoder() {
    return decoderMaker_ ? decoderMaker_() : mpeg4_decoder_create(0);
}

int CMediaFile::seek_after(int sec, int usec, int64_t) {
    // A millisecond past the picture's time: the first picture after it, unless the file
    // holds its time more than once.
    const int64_t past = static_cast<int64_t>(sec) * 1000000 + usec + 1000;
    return seek(static_cast<int>(past / 1000000), static_cast<int>(past % 1000000));
}

int CMediaFile::seek_at(int sec, int usec, int64_t) { return seek(sec, usec); }
