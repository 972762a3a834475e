#include "player/media/avcodec_driver.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
}

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstring>
#include <mutex>
#include <new>

#include "player/media/trace.h"

using nvr::m4v::LayerHeader;

namespace {

// What the library says while it decodes a unit, heard through the context's opaque (the driver
// makes the process's only decoding contexts): that it concealed parts of a picture ("concealing
// ... errors in P frame"), which for a reference picture of a layer that reorders is a call
// before the picture comes out; and which errors it met.
void noteLibraryMessage(void* object, int level, const char* format) {
    if (!object || level > AV_LOG_INFO) return;
    if (*static_cast<const AVClass* const*>(object) != avcodec_get_class()) return;
    const auto* context = static_cast<AVCodecContext*>(object);
    if (context->codec_id != AV_CODEC_ID_MPEG4 || !context->opaque) return;
    auto& heard = *static_cast<AvcodecDriver::Heard*>(context->opaque);
    if (std::strncmp(format, "concealing ", 11) == 0)
        heard.concealed = true;
    else if (level <= AV_LOG_ERROR && std::strcmp(format, "marker does not match f_code\n") == 0)
        heard.misreadMarker = true;
    else if (level <= AV_LOG_ERROR && std::strncmp(format, "get_buffer() failed", 19) == 0)
        heard.noMemory = heard.otherError = true;
    else if (level <= AV_LOG_ERROR)
        heard.otherError = true;
}

// The library's messages become the player's trace lines (silent unless traced): it would
// otherwise print every complaint about a damaged picture to standard error.
void traceLibraryMessage(void* object, int level, const char* format, va_list args) {
    noteLibraryMessage(object, level, format);
    if (level > AV_LOG_ERROR) return;
    char line[kTraceLineMax];
    int prefix = 1;
    av_log_format_line2(object, level, format, args, line, sizeof line, &prefix);
    trace_printf("libavcodec: %s", line);
}

void routeLibraryMessages() {
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_callback(traceLibraryMessage); });
}

int kindOfPictureType(AVPictureType type) {
    switch (type) {
        case AV_PICTURE_TYPE_I:
            return kMpeg4IFrame;
        case AV_PICTURE_TYPE_P:
            return kMpeg4PFrame;
        case AV_PICTURE_TYPE_B:
            return kMpeg4BFrame;
        case AV_PICTURE_TYPE_S:
            return kMpeg4Sprite;
        default:
            return -1;
    }
}

void copyPlane(uint8_t* to, int toStride, const uint8_t* from, int fromStride, int width,
               int height) {
    for (int row = 0; row < height; ++row)
        std::memcpy(to + static_cast<size_t>(row) * static_cast<size_t>(toStride),
                    from + static_cast<ptrdiff_t>(row) * fromStride, static_cast<size_t>(width));
}

}  // namespace

bool avcodecDecodesLayer(const LayerHeader& layer) {
    return layer.dataPartitioned || (layer.interlaced && layer.mayHoldBPictures());
}

// The library's objects, each made once per decoder and reused for every unit.
struct AvcodecDriver::Library {
    AVCodecContext* context = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    // The bytes handed to the library, followed by the zero padding it reads ahead into; grown
    // to the largest unit, never shrunk.
    AVBufferRef* buffer = nullptr;
    std::array<uint8_t, kMostLayerBytes> layer{};

    ~Library() {
        av_buffer_unref(&buffer);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&context);
    }
};

AvcodecDriver::AvcodecDriver() = default;
AvcodecDriver::~AvcodecDriver() = default;

std::unique_ptr<AvcodecDriver> AvcodecDriver::create() {
    routeLibraryMessages();
    std::unique_ptr<AvcodecDriver> driver(new (std::nothrow) AvcodecDriver);
    if (!driver || !driver->open()) return nullptr;
    return driver;
}

bool AvcodecDriver::open() {
    library_.reset();
    width_ = height_ = 0;
    layerBytes_ = 0;
    heard_ = {};
    auto library = std::unique_ptr<Library>(new (std::nothrow) Library);
    if (!library) return false;
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MPEG4);
    if (!codec) return false;
    library->context = avcodec_alloc_context3(codec);
    library->packet = av_packet_alloc();
    library->frame = av_frame_alloc();
    if (!library->context || !library->packet || !library->frame) return false;
    AVCodecContext* c = library->context;
    // One thread, no frame threading: each picture comes out of the call that hands over its
    // unit (or, a reference picture in a layer that reorders, of the next reference's call).
    c->thread_count = 1;
    c->thread_type = 0;
    // The library allocates no picture larger than the player shows, whatever a header says.
    c->max_pixels = static_cast<int64_t>(kMpeg4MaxPictureSide) * kMpeg4MaxPictureSide;
    // Set by the library's messages while this decoder decodes (one thread: they come from the
    // calls of this driver).
    c->opaque = &heard_;
    if (avcodec_open2(c, codec, nullptr) < 0) return false;
    library_ = std::move(library);
    return true;
}

bool AvcodecDriver::ok() const { return library_ != nullptr; }

const char* AvcodecDriver::refusedTool(const LayerHeader& layer) const {
    return mpeg4ToolNoLibraryDecodes(layer);
}

bool AvcodecDriver::restart() { return open(); }

Mpeg4DriverResult AvcodecDriver::failed(int kind) const {
    Mpeg4DriverResult r;
    r.status = Mpeg4DriverResult::Status::kFailed;
    r.kind = kind;
    r.width = width_;
    r.height = height_;
    return r;
}

Mpeg4DriverResult AvcodecDriver::replaced() {
    open();
    Mpeg4DriverResult r;
    r.status = Mpeg4DriverResult::Status::kReplaced;
    return r;
}

// Puts the kept layer header (if any) and the unit into the packet buffer, followed by the
// library's zero padding.
bool AvcodecDriver::stage(const uint8_t* data, size_t length) {
    const size_t total = layerBytes_ + length;
    if (total > static_cast<size_t>(INT32_MAX) - AV_INPUT_BUFFER_PADDING_SIZE) return false;
    const size_t needed = total + AV_INPUT_BUFFER_PADDING_SIZE;
    AVBufferRef*& buffer = library_->buffer;
    // A buffer the library still holds a reference to is left to it: a new one takes its place.
    if (buffer && !av_buffer_is_writable(buffer)) av_buffer_unref(&buffer);
    if (!buffer || buffer->size < needed) {
        av_buffer_unref(&buffer);
        buffer = av_buffer_alloc(needed);
        if (!buffer) return false;
    }
    std::memcpy(buffer->data, library_->layer.data(), layerBytes_);
    std::memcpy(buffer->data + layerBytes_, data, length);
    std::memset(buffer->data + total, 0, AV_INPUT_BUFFER_PADDING_SIZE);
    AVPacket* packet = library_->packet;
    packet->buf = buffer;  // borrowed: the library takes its own reference
    packet->data = buffer->data;
    packet->size = static_cast<int>(total);
    packet->pts = sequence_++;
    return true;
}

Mpeg4DriverResult AvcodecDriver::takePicture(const Mpeg4DriverPicture& picture, size_t used) {
    AVFrame* frame = library_->frame;
    const int kind = kindOfPictureType(frame->pict_type);
    Mpeg4DriverResult r = failed(kind);
    r.used = used;
    const bool sized = frame->format == AV_PIX_FMT_YUV420P && frame->width == width_ &&
                       frame->height == height_ && width_ > 0 && height_ > 0;
    const bool concealed =
        frame->decode_error_flags != 0 || (frame->flags & AV_FRAME_FLAG_CORRUPT) != 0;
    if (kind == kMpeg4BFrame) {
        // A B-picture is never a reference: what the library concealed stays in it. It
        // conceals parts of intact B-pictures of ffmpeg's own streams (it misreads them at
        // their video packets' boundaries, "marker does not match f_code", and says nothing
        // else), which ffmpeg shows as they come; one concealed for any other cause (its data
        // cut short or damaged: the library meets other errors, or none) is damaged. (One
        // decoded from a damaged reference picture is the wrapper's to drop.)
        const bool misreadOnly = heard_.misreadMarker && !heard_.otherError;
        r.damaged = concealed && !misreadOnly;
        r.unitDamaged = r.damaged;
    } else if (kind >= 0) {
        r.damaged = concealed;
    }
    if (kind >= 0 && sized) {
        if (picture.data) {
            const int chromaStride = picture.stride / 2;
            uint8_t* u = picture.data + static_cast<size_t>(picture.stride) * height_;
            uint8_t* v = u + static_cast<size_t>(chromaStride) * (height_ / 2);
            copyPlane(picture.data, picture.stride, frame->data[0], frame->linesize[0], width_,
                      height_);
            copyPlane(u, chromaStride, frame->data[1], frame->linesize[1], width_ / 2, height_ / 2);
            copyPlane(v, chromaStride, frame->data[2], frame->linesize[2], width_ / 2, height_ / 2);
        }
        r.status = Mpeg4DriverResult::Status::kPicture;
    }
    av_frame_unref(frame);
    return r;
}

Mpeg4DriverResult AvcodecDriver::decode(const Mpeg4DriverUnit& unit,
                                        const Mpeg4DriverPicture& picture) {
    using Status = Mpeg4DriverResult::Status;
    if (!library_ || !unit.data) return failed();
    if (unit.layer) {
        if (!unit.layerHeader) return failed();
        // Read by the library with the next picture; from the start of the unit when it is
        // short, otherwise from the layer header's own start code on.
        const size_t from = unit.length <= kMostLayerBytes ? 0 : unit.headerAt;
        layerBytes_ = std::min(unit.length - std::min(from, unit.length), kMostLayerBytes);
        std::memcpy(library_->layer.data(), unit.data + from, layerBytes_);
        width_ = unit.layerHeader->width;
        height_ = unit.layerHeader->height;
        Mpeg4DriverResult r;
        r.status = Status::kLayer;
        r.used = unit.length;
        r.width = width_;
        r.height = height_;
        return r;
    }
    const int failedKind = unit.codingType == kMpeg4Bidirectional ? kMpeg4BFrame : -1;
    if (!stage(unit.data, unit.length)) return failed(failedKind);
    AVCodecContext* context = library_->context;
    heard_ = {};
    const bool reference = mpeg4IsReferenceType(unit.codingType);
    int sent = avcodec_send_packet(context, library_->packet);
    if (sent == AVERROR(EAGAIN)) {
        // A picture the library still holds out (one packet gives at most one, so this is a
        // safety net): it is dropped, and the unit handed over again.
        while (avcodec_receive_frame(context, library_->frame) == 0)
            av_frame_unref(library_->frame);
        sent = avcodec_send_packet(context, library_->packet);
    }
    library_->packet->buf = nullptr;
    av_packet_unref(library_->packet);
    // The library's MPEG-4 decoder says a picture it could not allocate as a failed decode (-1):
    // what it said tells that from damage.
    if (sent == AVERROR(ENOMEM) || (sent < 0 && heard_.noMemory)) return replaced();
    // A picture whose header the library refused: the kept layer header goes with the next one.
    if (sent < 0) return failed(failedKind);
    // A reference picture the library concealed parts of as it decoded it is damaged, whenever
    // it comes out (in a layer that reorders, after the B-pictures in front of it).
    const bool referenceDamaged = reference && heard_.concealed;
    layerBytes_ = 0;
    const int received = avcodec_receive_frame(context, library_->frame);
    if (received == AVERROR(ENOMEM) || (received < 0 && heard_.noMemory)) return replaced();
    if (received == 0) {
        Mpeg4DriverResult r = takePicture(picture, unit.length);
        if (reference) r.unitDamaged = referenceDamaged;
        return r;
    }
    // Nothing came out: a reference picture the library keeps back for reordering; a B-picture
    // that gives nothing failed.
    if (received == AVERROR(EAGAIN) && reference) {
        Mpeg4DriverResult r = failed();
        r.status = Status::kKept;
        r.used = unit.length;
        r.unitDamaged = referenceDamaged;
        return r;
    }
    return failed(failedKind);
}

void AvcodecDriver::readUnseen(const Mpeg4DriverUnit& unit) {
    if (!library_ || !unit.data || !stage(unit.data, unit.length)) return;
    AVCodecContext* context = library_->context;
    context->skip_frame = AVDISCARD_NONREF;
    const int sent = avcodec_send_packet(context, library_->packet);
    context->skip_frame = AVDISCARD_DEFAULT;
    library_->packet->buf = nullptr;
    av_packet_unref(library_->packet);
    if (sent >= 0) layerBytes_ = 0;
    while (avcodec_receive_frame(context, library_->frame) == 0) av_frame_unref(library_->frame);
}

Mpeg4DriverResult AvcodecDriver::flush(const Mpeg4DriverPicture& picture) {
    if (!library_) return failed();
    AVCodecContext* context = library_->context;
    Mpeg4DriverResult r = failed();
    // Without a picture to write the kept one is dropped: no need to drain it.
    if (picture.data && avcodec_send_packet(context, nullptr) == 0) {
        const int received = avcodec_receive_frame(context, library_->frame);
        if (received == AVERROR(ENOMEM)) return replaced();
        if (received == 0) r = takePicture(picture, 0);
    }
    // Decoding starts afresh; the layer the library read stays in force.
    avcodec_flush_buffers(context);
    return r;
}
