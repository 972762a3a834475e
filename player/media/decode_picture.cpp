#include "player/media/decode_picture.h"

#include <algorithm>

#include "codec/stream/m4v_stream.h"
#include "player/media/mpeg4_driver.h"

namespace {

bool usableSize(int width, int height) {
    return width > 0 && height > 0 && width <= kMpeg4MaxPictureSide &&
           height <= kMpeg4MaxPictureSide;
}

Mpeg4DecodeInput pictureInput(uint8_t* picture, int width, int height) {
    Mpeg4DecodeInput in;
    in.output = picture;
    in.stride = width;
    in.output_size = static_cast<size_t>(width) * static_cast<size_t>(height) * 3 / 2;
    in.expect_width = width;
    in.expect_height = height;
    return in;
}

MediaFramePtr allocPicture(CFrameAllocator& allocator, int width, int height) {
    if (!usableSize(width, height)) return nullptr;
    return allocator.alloc_frame(width * height * 3 / 2);
}

void stamp(media_frame& frame, const PictureTime& time) {
    frame.pts = time.pts;
    frame.sec = time.sec;
    frame.usec = time.usec;
    frame.key = time.key;
    frame.position = time.position;
    frame.type = kFrameVideo;
}

// Of the times waiting (in packet order) and `extra` (when given: the next packet's), the one
// the next picture takes: the oldest, or the earliest that lies between the time given last
// (`given`) and it.
int64_t nextTime(const std::vector<PictureTime>& waiting, const PictureTime* extra, int64_t given) {
    const int64_t oldest = waiting.empty() ? extra->pts : waiting.front().pts;
    int64_t next = oldest;
    auto lower = [&](int64_t pts) {
        if (pts >= given && pts < next) next = pts;
    };
    for (const PictureTime& t : waiting) lower(t.pts);
    if (extra) lower(extra->pts);
    return next;
}

// Takes the time the next picture comes out with from the times waiting, as the time given last.
PictureTime takeNextTime(std::vector<PictureTime>& waiting, int64_t* given) {
    const int64_t pts = nextTime(waiting, nullptr, *given);
    auto next = std::find_if(waiting.begin(), waiting.end(),
                             [pts](const PictureTime& t) { return t.pts == pts; });
    const PictureTime time = *next;
    waiting.erase(next);
    *given = time.pts;
    // At most one picture is kept back at a time; a time older than the one left belongs to a
    // kept picture the decoder dropped (a new picture size frees it) and would hold every
    // later picture one time back.
    while (waiting.size() > 1) waiting.erase(waiting.begin());
    return time;
}

}  // namespace

int pictureCodingType(const uint8_t* payload, size_t size) {
    for (size_t at = nvr::m4v::findStartCode(payload, size, 0); at < size;
         at = nvr::m4v::findStartCode(payload, size, at + 3)) {
        if (payload[at + 3] == nvr::m4v::kVopStartCode)
            return at + 4 < size ? payload[at + 4] >> 6 : -1;
    }
    return -1;
}

void TimeGivenBefore::add(int codingType, int64_t pts) {
    PictureTime time;
    time.pts = pts;
    if (codingType == kMpeg4Intra) referenced_ = true;
    if (codingType == kMpeg4Bidirectional) {
        // Shown at once, or passed over: it takes its time either way.
        waiting_.push_back(time);
        takeNextTime(waiting_, &given_);
        return;
    }
    if (codingType < 0 || !referenced_) return;
    // A reference picture hands over the one kept back before it.
    if (!waiting_.empty()) takeNextTime(waiting_, &given_);
    waiting_.push_back(time);
}

std::optional<int64_t> TimeGivenBefore::atKeyFrame() const {
    std::vector<PictureTime> waiting = waiting_;
    int64_t given = given_;
    if (!waiting.empty()) takeNextTime(waiting, &given);
    if (given == INT64_MIN) return std::nullopt;
    return given;
}

PictureOutcome DisplayOrder::decodeInto(mpeg4_decoder* decoder, const uint8_t* payload, int size,
                                        uint8_t* picture, int width, int height,
                                        const PictureTime& time, PictureTime* shown, bool unseenB) {
    dropped_ = time;
    if (!usableSize(width, height)) return PictureOutcome::kFailed;
    Mpeg4DecodeInput in = pictureInput(picture, width, height);
    in.unseen_b = unseenB;
    int offset = 0;
    Mpeg4DecodeResult out;
    for (;;) {
        in.data = payload + offset;
        in.length = size - offset;
        out = Mpeg4DecodeResult{};
        if (in.length <= 0 || !mpeg4_decoder_decode(decoder, &in, &out)) {
            // The library could not have the memory to decode: no damage, no end.
            if (out.failure == Mpeg4Failure::kNoMemory) return PictureOutcome::kNoMemory;
            // A B-picture that fails (cut short, refused) would have come out at once: it takes
            // its time as a passed-over one does, so the pictures after it keep theirs.
            if (out.failure == Mpeg4Failure::kBPicture) passOver(time);
            return PictureOutcome::kFailed;
        }
        if (out.kind == kMpeg4Vol) {
            offset += out.consumed;
            continue;
        }
        if (out.kind == kMpeg4Held) {
            ++decoded_.references;
            waiting_.push_back(time);
            return PictureOutcome::kHeld;
        }
        // A placeholder takes no time of the pictures shown, nor does a unit that is no picture.
        if (out.kind == kMpeg4NotCoded) return PictureOutcome::kPassed;
        if (out.kind == kMpeg4NotPicture) return PictureOutcome::kNotPicture;
        if (out.kind == kMpeg4SkippedB) {
            passOver(time);
            return PictureOutcome::kPassed;
        }
        if (out.kind == kMpeg4Dropped) {
            ++decoded_.references;  // this packet's picture, kept back
            passOver(time);
            return PictureOutcome::kDropped;
        }
        ++(out.kind == kMpeg4BFrame ? decoded_.bPictures : decoded_.references);
        if (out.width != width || out.height != height) return PictureOutcome::kFailed;
        break;
    }
    if (out.kind != kMpeg4BFrame && !waiting_.empty()) {
        // A reference packet hands over the reference picture kept back before it, which takes
        // a time waiting from before this packet: the next one anyway where times rise. Where
        // they jump back, this packet's own (earlier) time would go to the picture before the
        // jump and leave that picture's time waiting for a later picture.
        *shown = takeNext();
        waiting_.push_back(time);
        release_ = time.key ? PictureRelease::kKeptBackToAKeyFrame : PictureRelease::kKeptBack;
        return PictureOutcome::kPicture;
    }
    waiting_.push_back(time);
    *shown = takeNext();
    release_ = PictureRelease::kOwnPacket;
    return PictureOutcome::kPicture;
}

bool DisplayOrder::flushInto(mpeg4_decoder* decoder, uint8_t* picture, int width, int height,
                             PictureTime* shown) {
    if (!usableSize(width, height)) return false;
    Mpeg4DecodeInput in = pictureInput(picture, width, height);
    Mpeg4DecodeResult out;
    const bool pictured = mpeg4_decoder_flush(decoder, &in, &out) && !waiting_.empty();
    if (pictured) *shown = takeNext();
    waiting_.clear();
    given_ = kNoneGiven;
    return pictured;
}

MediaFramePtr DisplayOrder::decode(mpeg4_decoder* decoder, CFrameAllocator& allocator,
                                   const uint8_t* payload, int size, int width, int height,
                                   const PictureTime& time, PictureOutcome* outcome, bool unseenB) {
    PictureOutcome ignored;
    PictureOutcome& result = outcome ? *outcome : ignored;
    result = PictureOutcome::kFailed;
    // A packet that gives no picture leaves its frame for the next one: a run of such packets
    // allocates no picture each.
    MediaFramePtr frame = std::move(spare_);
    if (!frame || !usableSize(width, height) || frame->size != width * height * 3 / 2)
        frame = allocPicture(allocator, width, height);
    if (!frame) {
        if (usableSize(width, height)) result = PictureOutcome::kNoMemory;
        return nullptr;
    }
    PictureTime shown;
    result =
        decodeInto(decoder, payload, size, frame->data.get(), width, height, time, &shown, unseenB);
    if (result != PictureOutcome::kPicture) {
        spare_ = std::move(frame);
        return nullptr;
    }
    stamp(*frame, shown);
    frame->release = release_;
    return frame;
}

MediaFramePtr DisplayOrder::flush(mpeg4_decoder* decoder, CFrameAllocator& allocator, int width,
                                  int height, bool* noMemory) {
    MediaFramePtr frame = allocPicture(allocator, width, height);
    if (noMemory) *noMemory = !frame && usableSize(width, height) && !waiting_.empty();
    PictureTime shown;
    if (!frame || !flushInto(decoder, frame->data.get(), width, height, &shown)) {
        waiting_.clear();
        return nullptr;
    }
    stamp(*frame, shown);
    frame->release = PictureRelease::kKeptBack;
    return frame;
}

void DisplayOrder::restart(mpeg4_decoder* decoder) {
    Mpeg4DecodeInput drop;  // no output: the kept picture is dropped
    Mpeg4DecodeResult out;
    mpeg4_decoder_flush(decoder, &drop, &out);
    waiting_.clear();
    given_ = kNoneGiven;
    beforeAsked_ = false;
}

bool DisplayOrder::needsTimeBefore(int64_t pts) const {
    return !beforeAsked_ && given_ == kNoneGiven && !waiting_.empty() && pts < waiting_.front().pts;
}

void DisplayOrder::timeBefore(std::optional<int64_t> pts) {
    beforeAsked_ = true;
    if (pts && given_ == kNoneGiven) given_ = *pts;
}

int64_t DisplayOrder::shownAt(int64_t pts) const {
    PictureTime next;
    next.pts = pts;
    return nextTime(waiting_, &next, given_);
}

void DisplayOrder::passOver(const PictureTime& time) {
    waiting_.push_back(time);
    dropped_ = takeNext();
    if (dropped_.key && !waiting_.empty()) waiting_.front().key = 1;
}

PictureTime DisplayOrder::takeNext() { return takeNextTime(waiting_, &given_); }
