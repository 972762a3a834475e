/*
 * Converts a recording opened with CKV3ReadFile into an AVI file through writer_. run calls
 * convert, which opens the source, opens the destination, declares at most one video and one audio
 * stream, and copies packets in loop; run then closes the writer so that a failure to finish the
 * file is reported. Video packets are decoded through order_, which reorders pictures; each
 * picture is converted to 24-bit rows, doubled in height for 640 × 240, and compressed. Audio
 * packets are copied unchanged. failWith keeps the first reason in detail_, and
 * discard_destination removes a failed output only while the same file is still at the path.
 */
#include "player/avi/avi_converter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "player/avi/picture_convert.h"

namespace {

using nvr::avi::fourcc;
using nvr::avi::putLe16;
using nvr::avi::putLe32;

constexpr unsigned kWaveFormatImaAdpcm = 0x11;
// The buffer holds the format, the path and a terminator, which is enough for a format with one %s
// whose two characters the path replaces.
std::string formatPath(const char* format, const std::string& path) {
    std::vector<char> text(std::strlen(format) + path.size() + 1);
    std::snprintf(text.data(), text.size(), format, path.c_str());
    return text.data();
}

}  // namespace

std::string aviConvertMessage(int result, const std::string& source,
                              const std::string& destination) {
    switch (result) {
        case kAviConverted:
            return formatPath("Convert to \"%s\" successfully!", destination);
        case kAviAborted:
            return "User has aborted the conversion!";
        case kAviCannotOpenSource:
            return formatPath("Can't open \"%s\" file!", source);
        case kAviCannotCreate:
            return formatPath("Can't create \"%s\" file!", destination);
        case kAviCannotCreateStream:
            return "Unable to create stream!";
        case kAviCannotSetFormat:
            return "Unable to set stream format!";
        case kAviCannotCreateDecoder:
            return "Unable to initialize decoder!";
        case kAviNoMemory:
            return "Insufficient memory for conversion!";
        case kAviReadFailed:
            return "Reading data failed!";
        case kAviWriteFailed:
            return "Writing data failed!";
        default:
            return "";
    }
}

// Example: 50 of 200 done with 3145728 bytes written gives "25.0 % (3.0 MB)"; a total of 0 shows
// 0.0 %.
std::string aviProgressText(uint64_t done, uint64_t total, uint64_t bytes_written) {
    char text[64];
    const double percent = total ? double(done) / double(total) * 100.0 : 0.0;
    std::snprintf(text, sizeof text, "%0.1f %% (%0.1f MB)", percent,
                  double(bytes_written) / 1048576.0);
    return text;
}

CAviConverter::CAviConverter() = default;
CAviConverter::~CAviConverter() = default;

void CAviConverter::set_progress(AviProgressCallback callback, void* data) {
    progress_ = callback;
    progressData_ = data;
}

void CAviConverter::set_compression_chooser(nvr::avi::CompressionChooser chooser) {
    chooser_ = std::move(chooser);
}

// Only the first reason is kept, so the later calls in loop that pass detail_ again change the
// code but not the text.
int CAviConverter::failWith(int result, const std::string& why) {
    if (detail_.empty()) detail_ = why;
    return result;
}

// result starts as kAviNoMemory and is replaced by convert's answer or by the catch; packet and
// decoder memory failures reach the catch as a thrown bad_alloc.
int CAviConverter::run(const char* source, const char* destination) {
    detail_.clear();
    int result = kAviNoMemory;
    try {
        result = convert(source, destination);
    } catch (const std::bad_alloc&) {
        result = failWith(kAviNoMemory, "out of memory");
    }
    // The file is completed here rather than left to destruction, so that a failure to write
    // its indexes is reported instead of a success.
    if (touchedDestination_ && !writer_.close() && result == kAviConverted)
        result = failWith(kAviWriteFailed, writer_.error());
    // Writing failed for want of memory, not for the file's sake.
    if (result == kAviWriteFailed && writer_.outOfMemory()) result = kAviNoMemory;
    // The picture buffers are emptied whatever the outcome, and result_ keeps the outcome for
    // discard_destination.
    picture_ = {};
    rgb_ = {};
    resized_ = {};
    if (result == kAviConverted) detail_.clear();
    result_ = result;
    return result;
}

// The steps run in order and stop at the first result other than kAviConverted; reader_ is made
// afresh on each call.
int CAviConverter::convert(const char* source, const char* destination) {
    reader_ = std::make_unique<CKV3ReadFile>();
    if (!reader_->open(source)) return failWith(kAviCannotOpenSource, reader_->error_text());
    if (int r = openDestination(source, destination); r != kAviConverted) return r;
    if (int r = setUpStreams(); r != kAviConverted) return r;
    return loop();
}

// The first stat rejects a destination that is the source or an existing non-regular file.
// Creation is tried with O_EXCL; only when the file already exists is it reopened without O_CREAT.
// The checks are then repeated on the opened descriptor with fstat before ftruncate, so the file
// emptied is the one checked. O_NONBLOCK keeps the open from waiting on a FIFO.
int CAviConverter::openDestination(const char* source, const char* destination) {
    destination_ = destination;
    struct stat src {};
    struct stat dst {};
    if (::stat(destination, &dst) == 0) {
        if (::stat(source, &src) == 0 && src.st_dev == dst.st_dev && src.st_ino == dst.st_ino)
            return failWith(kAviCannotCreate, "the destination is the source");
        if (!S_ISREG(dst.st_mode))
            return failWith(kAviCannotCreate, "the destination is not a regular file");
    }
    // Created afresh, or an existing regular file truncated only after it was checked.
    int fd = ::open(destination, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno == EEXIST) {
        fd = ::open(destination, O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        struct stat opened {};
        if (fd >= 0 && (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) ||
                        (opened.st_dev == src.st_dev && opened.st_ino == src.st_ino))) {
            ::close(fd);
            return failWith(kAviCannotCreate, "the destination is not a regular file");
        }
        if (fd >= 0 && ::ftruncate(fd, 0) != 0) {
            ::close(fd);
            return failWith(kAviCannotCreate, std::strerror(errno));
        }
    }
    if (fd < 0) return failWith(kAviCannotCreate, std::strerror(errno));
    UniqueFd owned(fd);
    struct stat opened {};
    if (::fstat(fd, &opened) != 0) return failWith(kAviCannotCreate, std::strerror(errno));
    // The device and inode of the file actually opened are what discard_destination compares
    // against later.
    touchedDestination_ = true;
    destinationDevice_ = opened.st_dev;
    destinationInode_ = opened.st_ino;
    writer_.attach(std::move(owned));
    writer_.setSegmentLimit(segmentLimit_);
    return kAviConverted;
}

int CAviConverter::setUpStreams() {
    std::vector<CKV3ReadStream*> streams;
    reader_->list_streams(streams);
    CKV3ReadStream* video = nullptr;
    CKV3ReadStream* audio = nullptr;
    // Only the first stream of each kind that has a codec is used, with kind 1 as video and kind 0
    // as audio.
    for (CKV3ReadStream* s : streams) {
        if (!s->codec) continue;
        if (s->kind == 1 && !video) video = s;
        if (s->kind == 0 && !audio) audio = s;
    }
    if (!video && !audio) return failWith(kAviCannotSetFormat, "no video or audio stream");

    if (video) {
        videoStreamNumber_ = video->number;
        videoCodec_ = static_cast<CVideoCodec*>(video->codec.get());
        inputWidth_ = videoCodec_->header().biWidth;
        inputHeight_ = videoCodec_->header().biHeight;
        if (inputWidth_ <= 0 || inputHeight_ <= 0 || inputWidth_ % 2 || inputHeight_ % 2 ||
            inputWidth_ > kMpeg4MaxPictureSide || inputHeight_ > kMpeg4MaxPictureSide)
            return failWith(kAviCannotSetFormat, "unusable picture size");
        outputWidth_ = inputWidth_;
        // Only 640 × 240 changes size, to 640 × 480, and writePicture doubles it by outputHeight_
        // / inputHeight_ = 2.
        outputHeight_ = inputWidth_ == 640 && inputHeight_ == 240 ? 480 : inputHeight_;

        nvr::avi::CompressionChoice choice;
        if (chooser_ && !chooser_(choice))
            return failWith(kAviCannotSetFormat, "compression options cancelled");
        compressor_ = nvr::avi::makeCompressor(choice);
        if (!compressor_ || !compressor_->begin(outputWidth_, outputHeight_))
            return failWith(kAviCannotSetFormat, "the compressor cannot take the pictures");

        // 30 samples per second over the recording's duration; a duration of 0 (or one whose
        // rate would not fit 32 bits) uses 1000 / 30000, the same rate.
        uint64_t scale = reader_->duration();
        // Example: a duration of 90000 gives a scale of 90000 and a rate of 2700000, so rate /
        // scale is 30. Durations above 143165576 fall back to 1000.
        if (scale == 0 || scale * 30 > 0xFFFFFFFFull) scale = 1000;
        nvr::avi::AviStreamInfo info;
        info.type = fourcc("vids");
        info.handler = compressor_->handler();
        info.scale = uint32_t(scale);
        info.rate = uint32_t(scale * 30);
        info.frame[2] = int16_t(outputWidth_);
        info.frame[3] = int16_t(outputHeight_);
        // The format is a 40-byte bitmap info header: size, width, height, one plane, 24 bits per
        // pixel, the compressor's code, the image size and four zero fields, laid out as
        // 4+4+4+2+2+4+4+16 bytes.
        const uint32_t imageSize = uint32_t(nvr::avi::dibRowBytes(outputWidth_) * outputHeight_);
        putLe32(info.format, 40);
        putLe32(info.format, uint32_t(outputWidth_));
        putLe32(info.format, uint32_t(outputHeight_));
        putLe16(info.format, 1);
        putLe16(info.format, 24);
        putLe32(info.format, compressor_->compression());
        putLe32(info.format, imageSize);
        for (int i = 0; i < 4; ++i) putLe32(info.format, 0);
        videoStream_ = writer_.addStream(info);
        if (videoStream_ < 0) return failWith(kAviCannotCreateStream, "no video stream");
    }
    if (audio) {
        audioStreamNumber_ = audio->number;
        audioCodec_ = static_cast<CAudioCodec*>(audio->codec.get());
        const WAVEFORMATEX& f = audioCodec_->format();
        if (f.nBlockAlign == 0 || f.nAvgBytesPerSec == 0 || f.nChannels == 0)
            return failWith(kAviCannotSetFormat, "unusable audio format");
        nvr::avi::AviStreamInfo info;
        info.type = fourcc("auds");
        // rate / scale is nAvgBytesPerSec / nBlockAlign, the blocks per second, which matches the
        // block count that writeAudioPacket gives each packet.
        info.scale = f.nBlockAlign;
        info.rate = f.nAvgBytesPerSec;
        info.sampleSize = f.nBlockAlign;
        putLe16(info.format, f.wFormatTag);
        putLe16(info.format, f.nChannels);
        putLe32(info.format, f.nSamplesPerSec);
        putLe32(info.format, f.nAvgBytesPerSec);
        putLe16(info.format, f.nBlockAlign);
        putLe16(info.format, f.wBitsPerSample);
        if (f.wFormatTag == kWaveFormatImaAdpcm) {
            // IMA ADPCM needs its samples per block after the format (two extra bytes),
            // which follow from the block align and the channels.
            const int perBlock = (int(f.nBlockAlign) - 4 * f.nChannels) * 8 / (4 * f.nChannels) + 1;
            if (perBlock < 1) return failWith(kAviCannotSetFormat, "unusable ADPCM block");
            putLe16(info.format, 2);
            putLe16(info.format, unsigned(perBlock));
        } else {
            putLe16(info.format, 0);
        }
        audioStream_ = writer_.addStream(info);
        if (audioStream_ < 0) return failWith(kAviCannotCreateStream, "no audio stream");
    }

    // picture_ holds one I420 picture of w × h × 3 / 2 bytes (230400 for 640 × 240). rgb_ holds
    // the converted rows, and resized_ is sized only when the height changes.
    if (video) {
        decoder_.reset(mpeg4_decoder_create(0));
        if (!decoder_) return failWith(kAviCannotCreateDecoder, "no decoder");
        picture_.resize(size_t(inputWidth_) * inputHeight_ * 3 / 2);
        rgb_.resize(size_t(nvr::avi::dibRowBytes(inputWidth_)) * inputHeight_);
        if (outputHeight_ != inputHeight_)
            resized_.resize(size_t(nvr::avi::dibRowBytes(outputWidth_)) * outputHeight_);
    }
    return kAviConverted;
}

// Progress is reported before each packet. done counts packets of every stream, including ones
// neither output stream uses.
int CAviConverter::loop() {
    const uint64_t total = reader_->packet_count();
    uint64_t done = 0;
    audioPosition_ = 0;
    bytesWritten_ = 0;
    for (;;) {
        if (progress_) {
            bool abort = false;
            progress_(this, progressData_, done, total, bytesWritten_, &abort);
            if (abort) return failWith(kAviAborted, "aborted");
        }
        const int r = reader_->read_packet(packet_);
        if (r == kPacketEnd) {
            // The picture the decoder kept back for reordering is the last one.
            PictureTime shown;
            if (decoder_ &&
                order_.flushInto(decoder_.get(), picture_.data(), inputWidth_, inputHeight_,
                                 &shown) &&
                !writePicture(shown))
                return failWith(kAviWriteFailed, detail_);
            return kAviConverted;
        }
        if (r == kPacketNoMemory) throw std::bad_alloc();  // out of memory, as in run
        // The message names the 1-based number of the packet that failed, together with the
        // reader's code.
        if (r != kPacketRead)
            return failWith(kAviReadFailed, "packet " + std::to_string(done + 1) +
                                                " cannot be read (" + std::to_string(r) + ")");
        ++done;
        bool written = true;
        if (packet_.stream_number() == videoStreamNumber_)
            written = writeVideoPacket();
        else if (packet_.stream_number() == audioStreamNumber_)
            written = writeAudioPacket();
        if (!written) return failWith(kAviWriteFailed, detail_);
    }
}

// shown receives the timing of the picture that came out, which after reordering may belong to an
// earlier packet.
bool CAviConverter::writeVideoPacket() {
    PictureTime time;
    time.pts = packet_.pts;
    time.key = packet_.key_frame() ? 1 : 0;
    PictureTime shown;
    const PictureOutcome outcome =
        order_.decodeInto(decoder_.get(), packet_.payload.get(), static_cast<int>(packet_.size),
                          picture_.data(), inputWidth_, inputHeight_, time, &shown);
    // A picture kept back for reordering is written when it comes out; a placeholder that is
    // not coded, a B-picture whose earlier reference lies before the recording, or a unit that
    // only looks like a picture, is none.
    if (outcome == PictureOutcome::kHeld || outcome == PictureOutcome::kPassed ||
        outcome == PictureOutcome::kNotPicture)
        return true;
    // The decoding library ran out of memory: the conversion fails as out of memory (run).
    if (outcome == PictureOutcome::kNoMemory) throw std::bad_alloc();
    // Any other outcome is a decoding failure, named by order_'s record of the dropped picture.
    if (outcome != PictureOutcome::kPicture) {
        // The picture not shown is named by the time it would have been shown at: a picture
        // cut short that came out of the decoder later, a B-picture that failed.
        const int64_t pts = order_.dropped().pts;
        failWith(kAviWriteFailed,
                 "the picture at pts " + std::to_string(pts) + " cannot be decoded");
        return false;
    }
    return writePicture(shown);
}

// The decoded I420 picture goes to the compressor directly only when the compressor takes planar
// input and no resize is needed. Otherwise it is converted into rgb_ and, when resized, stretched
// into resized_.
bool CAviConverter::writePicture(const PictureTime& time) {
    const bool resize = outputHeight_ != inputHeight_;
    const uint8_t* input = picture_.data();
    bool planar = compressor_->takesPlanar() && !resize;
    if (!planar) {
        nvr::avi::i420ToDib24(picture_.data(), inputWidth_, inputHeight_, rgb_.data());
        input = rgb_.data();
        if (resize) {
            nvr::avi::resizeDib24Vertical(rgb_.data(), inputWidth_, inputHeight_,
                                          outputHeight_ / inputHeight_, resized_.data());
            input = resized_.data();
        }
    }
    // key goes in by pointer, so whatever compress leaves in it is what writeVideo records.
    bool key = time.key != 0;
    const uint8_t* sample = nullptr;
    uint32_t size = 0;
    if (!compressor_->compress(input, planar, &key, &sample, &size)) {
        failWith(kAviWriteFailed, "the compressor failed");
        return false;
    }
    if (!writer_.writeVideo(videoStream_, aviSampleIndex(static_cast<uint32_t>(time.pts)), sample,
                            size, key)) {
        failWith(kAviWriteFailed, writer_.error());
        return false;
    }
    bytesWritten_ += size;
    return true;
}

// Example: a 4096-byte packet with a block align of 4 counts 1024 samples; a trailing part of a
// block is written but not counted.
bool CAviConverter::writeAudioPacket() {
    // Samples of the audio stream are blocks of the block align (a 16-bit stereo sample is
    // four bytes, an ADPCM block many).
    const uint64_t samples = packet_.size / audioCodec_->format().nBlockAlign;
    if (!writer_.writeAudio(audioStream_, packet_.payload.get(), packet_.size, samples)) {
        failWith(kAviWriteFailed, writer_.error());
        return false;
    }
    audioPosition_ += samples;
    bytesWritten_ += packet_.size;
    return true;
}

// Nothing is removed after a success, or when this run did not open the destination. lstat does
// not follow a link, and the path must still name a regular file with the recorded device and
// inode. Clearing touchedDestination_ makes a second call return false.
bool CAviConverter::discard_destination() {
    if (!touchedDestination_ || result_ == kAviConverted) return false;
    struct stat now {};
    if (::lstat(destination_.c_str(), &now) != 0 || !S_ISREG(now.st_mode) ||
        now.st_dev != destinationDevice_ || now.st_ino != destinationInode_)
        return false;
    touchedDestination_ = false;
    return ::unlink(destination_.c_str()) == 0;
}
