#include "player/media/mpeg4_media_file.h"

#include <cstring>

#include "player/media/decode_picture.h"

namespace {

constexpr int kVisualObjectSequence = 0xB0;
constexpr int kPicture = 0xB6;

// Copies bytes after the four already stored (the unit's start code) until the next start code
// that ends the unit: a visual object sequence, or a picture unless the unit still runs past its
// first picture. The file is left at that start code. The end of the file ends the unit too.
bool scanUnit(FILE* file, uint8_t* buffer, int* length, bool runPastPicture) {
    const int capacity = *length;
    int n = 4;
    int zeros = 0;
    bool codeNext = false;
    for (;;) {
        int c = std::getc(file);
        if (c == EOF) {
            *length = n;
            return true;
        }
        if (n >= capacity) return false;
        buffer[n++] = static_cast<uint8_t>(c);
        if (codeNext) {
            codeNext = false;
            zeros = 0;
            if (c == kVisualObjectSequence || (c == kPicture && !runPastPicture)) {
                std::fseek(file, -4, SEEK_CUR);
                *length = n - 4;
                return true;
            }
            if (c == kPicture) runPastPicture = false;
            continue;
        }
        if (c == 0) {
            // After two zero bytes a third starts a new match: 00 00 00 01 does not match.
            zeros = zeros == 2 ? 1 : zeros + 1;
        } else {
            codeNext = c == 1 && zeros == 2;
            zeros = 0;
        }
    }
}

bool readStartCode(FILE* file, uint8_t* buffer) {
    if (std::fread(buffer, 1, 4, file) != 4) return false;
    return buffer[0] == 0 && buffer[1] == 0 && buffer[2] == 1;
}

}  // namespace

bool m4v_read_header(FILE* file, uint8_t* buffer, int* length) {
    if (*length < 4 || !readStartCode(file, buffer)) return false;
    if (buffer[3] != kVisualObjectSequence && buffer[3] > 0x0A) return false;
    return scanUnit(file, buffer, length, false);
}

bool m4v_read_frame(FILE* file, uint8_t* buffer, int* length) {
    if (std::feof(file)) return false;
    if (*length < 4 || !readStartCode(file, buffer)) return false;
    return scanUnit(file, buffer, length, buffer[3] == kVisualObjectSequence);
}

CMpeg4MediaFile::~CMpeg4MediaFile() = default;

bool CMpeg4MediaFile::open(const char* path) {
    return openGuarded([&] { return openFile(path); });
}

bool CMpeg4MediaFile::openFile(const char* path) {
    std::lock_guard lock(mutex_);
    file_.reset(std::fopen(path, "rb"));
    if (!file_) return false;
    decoder_.reset(makeDecoder());
    // One buffer serves the header and every frame; 16 zero bytes follow the largest unit.
    buffer_ = std::make_unique<uint8_t[]>(kFrameBufferSize + 16);
    int length = kHeaderBufferSize;
    if (!m4v_read_header(file_.get(), buffer_.get(), &length)) {
        std::printf("Error reading file!\n");
        std::fflush(stdout);
        return false;
    }
    std::memset(buffer_.get() + length, 0, 16);
    Mpeg4DecodeInput in;
    in.data = buffer_.get();
    in.length = length;
    Mpeg4DecodeResult out;
    // The first header must give the picture size (the decoder refuses a layer without one).
    if (!decoder_ || !mpeg4_decoder_decode(decoder_.get(), &in, &out) || out.kind != kMpeg4Vol ||
        out.width <= 0 || out.height <= 0) {
        std::printf("Decoder failed!\n");
        std::fflush(stdout);
        return false;
    }
    format.flags = kMediaHasVideo;
    format.width = out.width;
    format.height = out.height;
    return true;
}

MediaFramePtr CMpeg4MediaFile::read_frame() {
    std::lock_guard lock(mutex_);
    auto stop = [&](MediaReadState state) -> MediaFramePtr {
        readState_ = state;
        return nullptr;
    };
    // A unit the reader could not cut out leaves the file inside it: reading stops there.
    if (!file_ || readState_ == MediaReadState::kError) return stop(MediaReadState::kError);
    // A unit that fails to decode is passed over (its time slot stays counted), a bounded
    // number per call; only the end of the file, or a unit the reader cannot cut out, ends the
    // media.
    for (int skipped = 0; skipped < kMaxSkippedPackets; ++skipped) {
        // Nothing left after the last unit is the end; a unit that cannot be cut out is an error.
        const int next = std::getc(file_.get());
        if (next == EOF) {
            if (std::ferror(file_.get())) return stop(MediaReadState::kError);
            // The picture the decoder kept back for reordering comes out last.
            bool noMemory = false;
            MediaFramePtr last =
                order_.flush(decoder_.get(), allocator_, format.width, format.height, &noMemory);
            if (noMemory) return stop(MediaReadState::kNoMemory);
            if (!last) return stop(MediaReadState::kEnd);
            readState_ = MediaReadState::kFrame;
            return last;
        }
        std::ungetc(next, file_.get());
        int length = kFrameBufferSize;
        if (!m4v_read_frame(file_.get(), buffer_.get(), &length))
            return stop(MediaReadState::kError);
        std::memset(buffer_.get() + length, 0, 16);
        PictureTime time;
        time.pts = framesRead_++ * 33;
        PictureOutcome outcome;
        // A B-picture the play clock has passed is passed over undecoded (it takes its time).
        MediaFramePtr frame = order_.decode(decoder_.get(), allocator_, buffer_.get(), length,
                                            format.width, format.height, time, &outcome,
                                            bPictureLate(time.pts, order_.shownAt(time.pts)));
        if (outcome == PictureOutcome::kNoMemory) return stop(MediaReadState::kNoMemory);
        // A unit that only looks like a picture takes no time slot.
        if (outcome == PictureOutcome::kNotPicture) --framesRead_;
        if (!frame) continue;
        frame->sec = frame->usec = frame->key = 0;
        readState_ = MediaReadState::kFrame;
        return frame;
    }
    readState_ = MediaReadState::kSkipping;
    return nullptr;
}
