// QMSLib::CM4VDecoder over the decoder kit's dec_entry. The object's own address is its kit
// handle.
//
// Safe where a careless version would not be: a format other than 0 and 1 leaves the object
// closed instead of aborting; SetDimension re-opens at the level last set; copying is deleted; a
// failed allocation never reaches the kit; after a failed release of the old decoder,
// SetDimension leaves the object unable to decode until a decoder of its size is open.

#include "codec/include/codecbase2/m4v_decoder.h"

#include <cstdlib>
#include <cstring>

#include "codec/kit/dec_kit.h"

namespace QMSLib {

namespace {

constexpr int kPostProcessDefault = 80;

int levelFromConstructorValue(int postprocess) {
    return postprocess >= 1000 ? (postprocess / 1000 - 1) * 10 : kPostProcessDefault;
}

}  // namespace

CM4VDecoder::CM4VDecoder(int format, int width, int height, int postprocess)
    : format_(format),
      width_(width),
      height_(height),
      open_(0),
      level_(levelFromConstructorValue(postprocess)),
      openWidth_(0),
      openHeight_(0) {
    CreateHandler();
    // The level is asked for without looking at the open flag; a closed object's kit refuses it.
    WaitSemaphore();
    dec_set set{level_};
    dec_entry(this, DEC_OP_SET_POSTPROC, &set, nullptr);
    ResetSemaphore();
}

CM4VDecoder::~CM4VDecoder() {
    ReleaseHandler();
    if (open_) {
        // The kit refused the release and keeps using the work buffers: leave them to it.
        for (auto& buffer : buffers_) (void)buffer.release();
    }
}

void CM4VDecoder::FreeBuffer::operator()(unsigned char* buffer) const { std::free(buffer); }

void CM4VDecoder::CreateHandler() {
    if (open_) return;
    WaitSemaphore();
    dec_param param;
    std::memset(&param, 0, sizeof param);
    param.width = width_;
    param.height = height_;
    if (format_ == 0) {
        param.output_code = DEC_OUTPUT_BGR;
    } else if (format_ == 1) {
        param.output_code = DEC_OUTPUT_BGRA;
    } else {
        ResetSemaphore();  // unknown format: the object stays closed
        return;
    }
    param.time_increment = 15;
    param.codec_version = 412;
    param.build = 0;

    dec_mem_reqs reqs;
    std::memset(&reqs, 0, sizeof reqs);
    dec_entry(this, DEC_OP_MEM_REQS, &param, &reqs);

    bool allocated = true;
    for (int i = 0; i < kWorkBuffers; ++i) {
        const size_t size = reqs.size[i] > 0 ? reqs.size[i] : 1;
        buffers_[i].reset(static_cast<unsigned char*>(std::malloc(size)));
        if (!buffers_[i]) {
            allocated = false;
            break;
        }
        if (i >= 4) std::memset(buffers_[i].get(), 0, size);
        param.buffer[i] = buffers_[i].get();
    }

    if (allocated && dec_entry(this, DEC_OP_INIT, &param, nullptr) == 0) {
        open_ = 1;
        openWidth_ = width_;
        openHeight_ = height_;
    } else {
        // The kit holds nothing after a failed initialisation: free this attempt's buffers.
        open_ = 0;
        for (auto& buffer : buffers_) buffer.reset();
    }
    ResetSemaphore();
}

void CM4VDecoder::ReleaseHandler() {
    WaitSemaphore();
    if (!open_) {
        ResetSemaphore();
        return;
    }
    if (dec_entry(this, DEC_OP_RELEASE, nullptr, nullptr) != 0) {
        ResetSemaphore();  // still open: the kit keeps the decoder and its buffers
        return;
    }
    open_ = 0;
    for (auto& buffer : buffers_) buffer.reset();
    ResetSemaphore();
}

bool CM4VDecoder::decode(unsigned char* input, int length, unsigned char* output) {
    return output != nullptr && decodeFrame(input, length, output);
}

bool CM4VDecoder::decodeWithoutPicture(unsigned char* input, int length) {
    return decodeFrame(input, length, nullptr);
}

bool CM4VDecoder::decodeFrame(unsigned char* input, int length, unsigned char* output) {
    WaitSemaphore();
    if (!open_ || openWidth_ != width_ || openHeight_ != height_) {
        ResetSemaphore();
        return false;
    }
    dec_frame frame;
    frame.output = output;
    frame.input = input;
    frame.length = length;
    frame.render = output != nullptr ? 1 : 0;
    frame.stride = width_;
    const int result = dec_entry(this, DEC_OP_DECODE, &frame, nullptr);
    ResetSemaphore();
    return result == 0;
}

void CM4VDecoder::SetDimension(int width, int height) {
    if (width == width_ && height == height_) return;
    width_ = width;
    height_ = height;
    ReleaseHandler();
    CreateHandler();
    if (open_ && openWidth_ == width_ && openHeight_ == height_) {
        WaitSemaphore();
        dec_set set{level_};
        dec_entry(this, DEC_OP_SET_POSTPROC, &set, nullptr);
        ResetSemaphore();
    }
}

void CM4VDecoder::SetPostProcess(int level) {
    WaitSemaphore();
    level_ = (level % 11) * 10;  // the remainder takes the sign of the argument
    if (open_) {
        dec_set set{level_};
        dec_entry(this, DEC_OP_SET_POSTPROC, &set, nullptr);
    }
    ResetSemaphore();
}

// The bracket round every kit call: the object has no lock (one thread uses one object), so
// both sides are empty.
void CM4VDecoder::WaitSemaphore() {}

int CM4VDecoder::ResetSemaphore() { return 0; }

}  // namespace QMSLib
