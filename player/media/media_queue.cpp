#include "player/media/media_queue.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <limits>
#include <new>

CMediaQueue::~CMediaQueue() { clearLocked(); }

int CMediaQueue::Attach(CMediaFile* media) {
    const PlayClock* clock;
    // Outside the list lock: the media file takes its own.
    const bool startByTime = media && !media->is_seekable();
    {
        std::lock_guard lock(mutex_);
        media_ = media;
        startByTime_ = startByTime;
        endOfMedia_ = false;
        noMemory_ = false;
        clock = clock_;
        videoLine_.reset(direction_);
        audioLine_.reset(direction_);
    }
    // Outside the list lock: the media file takes its own, and may be busy decoding.
    if (media && clock) media->set_play_clock(clock);
    if (media) media->set_play_time_mapping(std::numeric_limits<int64_t>::min(), 0);
    return 0;
}

void CMediaQueue::SetPlayClock(const PlayClock* clock) {
    CMediaFile* media;
    {
        std::lock_guard lock(mutex_);
        clock_ = clock;
        media = media_;
    }
    if (media) media->set_play_clock(clock);
}

void CMediaQueue::SetWindow(int milliseconds) {
    std::lock_guard lock(mutex_);
    window_ = milliseconds;
}

void CMediaQueue::SetMemoryLimit(size_t bytes) {
    std::lock_guard lock(mutex_);
    memoryLimit_ = bytes;
}

size_t CMediaQueue::QueuedBytes() {
    std::lock_guard lock(mutex_);
    return queuedBytesLocked();
}

size_t CMediaQueue::queuedBytesLocked() const {
    size_t bytes = 0;
    for (const auto* list : {&video_, &audio_})
        for (const auto& frame : *list) bytes += static_cast<size_t>(frame->size);
    return bytes;
}

void CMediaQueue::SetAcceptAudio(bool accept) {
    std::lock_guard lock(mutex_);
    acceptAudio_ = accept;
    if (!accept) audio_.clear();
}

void CMediaQueue::SetDirection(int direction) {
    std::lock_guard lock(mutex_);
    if (direction == direction_) return;
    direction_ = direction;
    clearLocked();
}

void CMediaQueue::clearLocked() {
    video_.clear();
    audio_.clear();
    resumePoint_ = kNoResumePoint;
    resumeAtPlayPosition_ = false;
    resumePosition_ = -1;
    videoLine_.reset(direction_);
    audioLine_.reset(direction_);
    lastGroupFrames_ = 0;
    groupFramesBefore_ = 0;
    pace_ = BackwardPace{};
    ++generation_;
}

void CMediaQueue::Clear() {
    std::lock_guard lock(mutex_);
    clearLocked();
}

void CMediaQueue::Interrupt() {
    std::lock_guard lock(mutex_);
    ++interrupts_;
}

void CMediaQueue::ClearAudio() {
    std::lock_guard lock(mutex_);
    audio_.clear();
}

int CMediaQueue::VideoCount() {
    std::lock_guard lock(mutex_);
    return static_cast<int>(video_.size());
}

int CMediaQueue::KeyFramesQueued() {
    std::lock_guard lock(mutex_);
    return static_cast<int>(
        std::count_if(video_.begin(), video_.end(), [](const MediaFramePtr& f) { return f->key; }));
}

void CMediaQueue::notePicture(const media_frame& frame) {
    if (frame.type == kFrameVideo) pictureRead_.store(true);
}

bool CMediaQueue::picture_read() const { return pictureRead_.load(); }

bool CMediaQueue::Short() {
    std::lock_guard lock(mutex_);
    if (!media_ || noMemory_ || endOfMedia_) return false;
    if (memoryLimit_ != 0 && queuedBytesLocked() >= memoryLimit_) return false;
    if (video_.empty() && audio_.empty()) return true;
    if (direction_ != 0) return video_.size() + audio_.size() <= readAheadFramesLocked();
    int64_t head = INT64_MAX, tail = INT64_MIN;
    for (const auto* list : {&video_, &audio_}) {
        if (list->empty()) continue;
        head = std::min(head, list->front()->play);
        tail = std::max(tail, list->back()->play);
    }
    return tail - head < window_;
}

uint64_t CMediaQueue::FramesQueued() {
    std::lock_guard lock(mutex_);
    return framesQueued_;
}

bool CMediaQueue::end_of_media() {
    std::lock_guard lock(mutex_);
    return endOfMedia_;
}

int CMediaQueue::direction() {
    std::lock_guard lock(mutex_);
    return direction_;
}

// The end-of-media flag together with the media file's own end. The media file is asked
// outside the list lock: it may be busy decoding for a refill.
bool CMediaQueue::mediaEnded() {
    CMediaFile* media;
    {
        std::lock_guard lock(mutex_);
        if (!endOfMedia_) return false;
        media = media_;
    }
    return !media || media->is_eof();
}

int CMediaQueue::HeadTime(int64_t* milliseconds) {
    {
        std::lock_guard lock(mutex_);
        if (!video_.empty() || !audio_.empty()) {
            int64_t head = direction_ == 0 ? INT64_MAX : INT64_MIN;
            for (const auto* list : {&video_, &audio_}) {
                if (list->empty()) continue;
                const int64_t play = list->front()->play;
                head = direction_ == 0 ? std::min(head, play) : std::max(head, play);
            }
            if (milliseconds) *milliseconds = head;
            return kQueueOk;
        }
    }
    return mediaEnded() ? kQueueEnd : kQueueEmpty;
}

int CMediaQueue::TakeVideo(MediaFramePtr* frame, int* delay, int64_t target, int keepLate) {
    std::lock_guard lock(mutex_);
    if (frame) frame->reset();
    if (delay) *delay = 0;
    if (media_ && !(media_->format.flags & kMediaHasVideo)) return kQueueNoVideo;
    if (video_.empty())
        return noMemory_ ? kQueueNoMemory : endOfMedia_ ? kQueueEnd : kQueueUnderrun;

    const bool forward = direction_ == 0;
    // How long ago a frame fell due (negative: not yet due).
    auto lateBy = [&](int64_t play) { return forward ? target - play : play - target; };
    MediaFramePtr due;
    while (!video_.empty() && lateBy(video_.front()->play) >= 0) {
        // Only the last due frame survives, or the first one due for less than keepLate: a
        // frame that fell due a moment ago is shown, and the frames due after it follow at once.
        due = std::move(video_.front());
        video_.pop_front();
        if (lateBy(due->play) < keepLate) break;
    }
    if (video_.empty()) {
        if (frame) *frame = std::move(due);
        return kQueueOk;
    }
    if (!due) {
        // Nothing is due yet (a tick a moment early): the next frame is shown ahead of its time.
        due = std::move(video_.front());
        video_.pop_front();
    }
    // Up to the time of the frame after the one handed out; 1 ms when that one is due already
    // (left for the next take). Waiting only for the frame shown ahead of its time would find
    // its successor not yet due at every later tick, so every picture would come one frame
    // early from then on, and the picture after a gap in the recording at once.
    const MediaFramePtr& next = video_.empty() ? due : video_.front();
    const int64_t gap = -lateBy(next->play);
    const int wait = gap <= 0   ? 1
                     : gap == 1 ? 2
                                : static_cast<int>(std::min<int64_t>(gap, INT_MAX));
    if (frame) *frame = std::move(due);
    if (delay) *delay = wait;
    return kQueueOk;
}

int CMediaQueue::TakeAudio(MediaFramePtr* frame) {
    std::lock_guard lock(mutex_);
    if (frame) frame->reset();
    if (media_ && !(media_->format.flags & kMediaHasAudio)) return kQueueNoAudio;
    if (audio_.empty())
        return noMemory_ ? kQueueNoMemory : endOfMedia_ ? kQueueEnd : kQueueUnderrun;
    if (frame) *frame = std::move(audio_.front());
    audio_.pop_front();
    return kQueueOk;
}

int64_t CMediaQueue::addLocked(MediaFramePtr frame) {
    if (!frame) return 0;
    // Frames come in the order they are shown (forward file order, backward a pass's frames
    // newest first) and go on their stream's timeline.
    const bool video = frame->type == kFrameVideo;
    const int64_t play = placeLocked(*frame);
    frame->play = play;
    ++framesQueued_;
    if (video)
        video_.push_back(std::move(frame));
    else if (frame->type == kFrameAudio && acceptAudio_)
        audio_.push_back(std::move(frame));
    else
        allocator_.free_frame(std::move(frame));
    return play;
}

int64_t CMediaQueue::placeLocked(const media_frame& frame) {
    if (frame.type == kFrameVideo) return videoLine_.place(frame.pts);
    // Sound runs on block after block: its timeline is told each block's length.
    const unsigned perSecond = media_ ? media_->format.audio_format.nAvgBytesPerSec : 0;
    const int64_t lengthUs =
        perSecond == 0 ? 0 : int64_t{std::max(frame.size, 0)} * 1000000 / perSecond;
    return audioLine_.placeBlock(frame.pts, lengthUs);
}

void CMediaQueue::Add(MediaFramePtr frame) {
    std::lock_guard lock(mutex_);
    addLocked(std::move(frame));
}

int CMediaQueue::Refill(int window) {
    std::lock_guard oneAtATime(refillMutex_);
    // An allocation that fails by throwing (the lists, or the media file's own books) is
    // memory that could not be had, as a frame that could not be allocated is.
    try {
        return refill(window);
    } catch (const std::bad_alloc&) {
        std::lock_guard lock(mutex_);
        noMemory_ = true;
        return kQueueNoMemory;
    }
}

int CMediaQueue::refill(int window) {
    int direction;
    {
        std::lock_guard lock(mutex_);
        if (!media_) return kQueueEnd;
        // A frame was lost: reading on would show the media with a hole in it.
        if (noMemory_) return kQueueNoMemory;
        direction = direction_;
    }
    if (direction == 0) return refillForward(window);
    // A backward pass that showed nothing (a group of pictures that need the group before it,
    // behind a keyed placeholder or a run of another size) is followed at once by the next, a
    // few in one refill, so reverse play does not wait a refill's retry for each such group
    // (nor, reading ahead, show the group before with none read behind it).
    for (int pass = 0;; ++pass) {
        uint64_t queuedBefore;
        {
            std::lock_guard lock(mutex_);
            queuedBefore = framesQueued_;
        }
        bool ran = false;
        const int result = refillBackward(&ran);
        if (result != kQueueOk || !ran || pass == kEmptyPassesPerRefill) return result;
        std::lock_guard lock(mutex_);
        if (framesQueued_ != queuedBefore) return result;
    }
}

int CMediaQueue::refillForward(int firstWindow) {
    if (mediaEnded()) return kQueueEnd;
    uint64_t generation, interrupts;
    bool empty;
    int64_t head = INT64_MAX, tail = INT64_MIN;
    int window;
    CMediaFile* media;
    const PlayClock* clock;
    bool hasVideo;
    int64_t nextVideo = 0;  // the play time of the first queued video frame: the next shown
    {
        std::lock_guard lock(mutex_);
        generation = generation_;
        interrupts = interrupts_;
        window = firstWindow >= 0 ? firstWindow : window_;
        media = media_;
        clock = clock_;
        hasVideo = !video_.empty();
        if (hasVideo) nextVideo = video_.front()->play;
        for (const auto* list : {&video_, &audio_}) {
            if (list->empty()) continue;
            head = std::min(head, list->front()->play);
            tail = std::max(tail, list->back()->play);
        }
        empty = video_.empty() && audio_.empty();
        if (memoryLimit_ != 0 && queuedBytesLocked() >= memoryLimit_) return kQueueOk;
    }
    while (empty || tail - head < window) {
        MediaFramePtr frame = media->read_frame();
        // A read that passed over its bound of undecodable pictures is no end: the next refill
        // reads on (asked before the queue's lock is taken; the media file takes its own).
        const MediaReadState state = frame ? MediaReadState::kFrame : media->read_state();
        std::unique_lock lock(mutex_);
        if (generation != generation_) return kQueueOk;  // cleared meanwhile: start afresh
        if (state == MediaReadState::kSkipping) return kQueueOk;
        if (state == MediaReadState::kNoMemory) {
            noMemory_ = true;
            return kQueueNoMemory;
        }
        if (!frame) {
            endOfMedia_ = true;
            return kQueueEnd;
        }
        notePicture(*frame);
        const bool video = frame->type == kFrameVideo;
        const int64_t play = addLocked(std::move(frame));
        tail = play;
        if (empty) head = play;
        empty = false;
        // A video frame the clock has passed is due already: the play is behind, and reading
        // on would decode pictures the engine drops before it shows them. The refill stops
        // here; the engine shows this frame, and its next refill reads on from it. It stops
        // too, after a video frame, once the clock has passed the next frame the engine shows:
        // a refill made on the thread that takes the frames holds the takes up, so reading a
        // whole window on would drop the frames that fell due meanwhile.
        const bool late = video && clock && clock->late(play);
        if (video && !hasVideo) {
            hasVideo = true;
            nextVideo = play;
        }
        const bool stop = late || (video && clock && clock->passed(nextVideo)) ||
                          (memoryLimit_ != 0 && queuedBytesLocked() >= memoryLimit_) ||
                          interrupts != interrupts_;
        const int64_t mappedFrom = videoLine_.last(), mappedOffset = videoLine_.offset();
        lock.unlock();
        // The media file judges the B-pictures it reads next on the same timeline (outside the
        // list lock: the media file takes its own).
        if (video) media->set_play_time_mapping(mappedFrom, mappedOffset);
        if (stop) break;
    }
    return kQueueOk;
}

int CMediaQueue::refillBackward(bool* ran) {
    if (mediaEnded()) return kQueueEnd;
    uint64_t generation;
    int64_t stop;
    bool acceptAudio, startByTime;
    CMediaFile* media;
    const PlayClock* clock;
    int64_t mappedFrom, mappedOffset;
    bool stopAtPlayPosition;
    // The play position's picture: a pass up to it stops at it, not at a picture before it of
    // the same time (the recording's clock set back by a picture's interval).
    int64_t stopPosition = -1;
    {
        std::lock_guard lock(mutex_);
        if (!video_.empty() || !audio_.empty()) {
            int64_t earliest = INT64_MAX;
            for (const auto* list : {&video_, &audio_})
                if (!list->empty()) earliest = std::min(earliest, list->back()->pts);
            if ((startByTime_ && earliest <= 0) || endOfMedia_) {
                endOfMedia_ = true;  // the queued group is the first: nothing lies before it
                return kQueueEnd;
            }
            // The group before is read while the last one read is shown: a pass runs while
            // the lists hold no more frames than the longer of the last two groups read (and
            // the memory bound allows).
            const size_t queued = video_.size() + audio_.size();
            if (resumePoint_ == kNoResumePoint || queued > readAheadFramesLocked() ||
                (memoryLimit_ != 0 && queuedBytesLocked() >= memoryLimit_))
                return kQueueOk;
        }
        generation = generation_;
        stop = resumePoint_;
        stopAtPlayPosition = resumePoint_ == kNoResumePoint || resumeAtPlayPosition_;
        stopPosition = resumePosition_;
        acceptAudio = acceptAudio_;
        media = media_;
        startByTime = startByTime_;
        clock = clock_;
        mappedFrom = videoLine_.last();
        mappedOffset = videoLine_.offset();
    }
    // The media file judges the B-pictures this pass reads on the reverse timeline as placed so
    // far: those beyond a jump not placed yet are never late (outside the list lock: the media
    // file takes its own).
    media->set_play_time_mapping(mappedFrom, mappedOffset, 1);
    auto markEnd = [&] {
        std::lock_guard lock(mutex_);
        if (generation == generation_) endOfMedia_ = true;
        return kQueueEnd;
    };
    auto markNoMemory = [&] {
        std::lock_guard lock(mutex_);
        if (generation == generation_) noMemory_ = true;
        return kQueueNoMemory;
    };

    // In a file with video the pictures alone set the stop points: reverse play shows no
    // sound, and a sound packet read before a group's first picture would stop the pass before
    // it ahead of the B-pictures it shows in front of that group's intra picture.
    const bool video = media->format.flags & kMediaHasVideo;
    auto setsStop = [video](const media_frame& f) { return !video || f.type == kFrameVideo; };
    const bool fromPlayPosition = stop == kNoResumePoint;
    if (fromPlayPosition) {
        // The frame at the play position; pictures that do not decode are read past.
        const uint64_t passedOverBefore = media->key_frames_passed_over();
        MediaFramePtr frame = media->read_frame();
        while ((!frame && media->read_state() == MediaReadState::kSkipping) ||
               (frame && !setsStop(*frame)))
            frame = media->read_frame();
        if (frame) {
            notePicture(*frame);
            stop = frame->pts;
            stopPosition = frame->position;
            if (frame->type == kFrameVideo) {
                // The reverse timeline runs on from the picture at the play position (the one on
                // screen, where the clock stands): a picture before it across a jump back of the
                // times is placed a step below it, not at its own time far ahead of the clock,
                // and the B-pictures before that are judged as placed so.
                {
                    std::lock_guard lock(mutex_);
                    if (generation != generation_) return kQueueOk;
                    videoLine_.place(frame->pts);
                    mappedFrom = videoLine_.last();
                    mappedOffset = videoLine_.offset();
                }
                media->set_play_time_mapping(mappedFrom, mappedOffset, 1);
            }
        } else if (media->read_state() == MediaReadState::kEnd &&
                   media->key_frames_passed_over() != passedOverBefore) {
            stop = INT64_MAX;  // only such pictures up to the end: every frame before them shows
        } else if (media->read_state() == MediaReadState::kNoMemory) {
            return markNoMemory();
        } else {
            return markEnd();
        }
    }
    if (media->seek_key_frame(-2) != 0) return markEnd();
    *ran = true;

    // The pass hands its group over when it ends: each B-picture is judged by where the clock
    // will stand then (the lead the media file is given before each read), and the pass
    // measures how far the clock moves per picture it decodes and the references its group
    // takes, for the passes after it.
    BackwardPace pace;
    {
        std::lock_guard lock(mutex_);
        pace = pace_;
    }
    int64_t clockAtStart = 0;
    const bool clockRan = clock && clock->position(&clockAtStart);
    const DecodedPictures decodedBefore = media->decoded_pictures();
    struct NoLeadAfter {
        CMediaFile* media;
        ~NoLeadAfter() { media->set_late_lead(0); }
    } noLeadAfter{media};
    PassPictures shown;

    // The pass reads one key-frame group forward. Key frames whose pictures do not decode (a
    // run of pictures of another size) are passed over inside read_frame; their count tells
    // where the next group starts, so such a group ends the pass like the stop point does, and
    // a pass that meets only such pictures still steps back over them: reverse play walks on
    // to the start instead of reading the same group again.
    const uint64_t passedOverBefore = media->key_frames_passed_over();
    const uint64_t readBefore = media->key_frames_read();
    std::deque<MediaFramePtr> videoChunk, audioChunk;
    int64_t resume = kNoResumePoint;
    bool reachedStart = false;
    int result = kQueueOk;
    uint64_t passedOver = 0;
    uint64_t passedOverBeforeShown = 1;
    uint64_t keysAtFirstShown = 1;
    // A picture the next group's key frame handed over (this group's last reference picture)
    // came out: the stream reorders its pictures.
    bool nextKeyHandedOver = false;
    for (;;) {
        const DecodedPictures decodedNow = media->decoded_pictures();
        media->set_late_lead(
            pace.leadFrom(decodedNow.references - decodedBefore.references, shown, stop));
        MediaFramePtr frame = media->read_frame();
        {
            // Cleared meanwhile (a seek, a change of direction): the pass is dropped at once.
            std::lock_guard lock(mutex_);
            if (generation != generation_) return kQueueOk;
        }
        passedOver = media->key_frames_passed_over() - passedOverBefore;
        // A group start not shown after the pass showed a picture is where the next group
        // starts. Before that the pass's own first key frame may be one, and so may the key
        // frames read before its first picture came out (a keyed placeholder behind an intra
        // picture whose picture the decoder kept back).
        const bool nextGroup = passedOver > (resume == kNoResumePoint ? 1u : passedOverBeforeShown);
        if (!frame) {
            // A read that passed over its bound of pictures that do not decode is no end.
            if (media->read_state() == MediaReadState::kSkipping) {
                if (nextGroup) break;
                continue;
            }
            // A frame that could not be had: this chunk is all that shows.
            if (media->read_state() == MediaReadState::kNoMemory) {
                result = kQueueNoMemory;
                break;
            }
            // The end of the data after a group not shown is the end of that group, not the
            // start of the media.
            if (media->read_state() == MediaReadState::kEnd && passedOver > 0) break;
            reachedStart = true;
            result = kQueueEnd;
            break;
        }
        notePicture(*frame);
        // The stop point is the first picture of the group after this one. Where the times rise,
        // the pass stops at the first picture at or after it; where they jump back, the run before
        // the jump holds times at and after the stop point's, so the time alone does not end a
        // pass:
        // - while only this group's key frames are read, no picture is at the stop point,
        //   whatever its time. Key frames passed over before the first picture (a keyed
        //   placeholder in front of the group's intra picture) leave it in its group, unless it
        //   is the stop point's picture itself (the group before gave none); once the pass has
        //   shown a picture, its group runs to the key frames read by then;
        // - the next group's key frame hands over this group's last reference picture, and the
        //   B-pictures in front of the next group's intra picture come out after it: the pass
        //   stops at the picture of the stop point's own time (the one the pass after it in the
        //   file began with), or once a further group's key frame was read;
        // - the pass from the play position stops at that picture's time; a pass that keeps its
        //   stop point (the one before showed nothing: it read from a group start past the play
        //   position) stops at that picture itself, which its own group may hold.
        const uint64_t keys = media->key_frames_read() - readBefore;
        const uint64_t ownKeys = resume == kNoResumePoint ? 1 + passedOver : keysAtFirstShown;
        const bool firstInGroup = keys == 1 || (keys == ownKeys && frame->pts != stop);
        const bool inOwnGroup = resume == kNoResumePoint ? firstInGroup : keys <= keysAtFirstShown;
        // Where the stream reorders, the next group's key frame hands over this group's last
        // reference picture, and its own picture is kept back until the reference packet after
        // it is read: neither the picture it handed over nor a B-picture is the first picture of
        // the pass after this one, even where one has its time (the times jump back by a few
        // pictures right after the key frame). The play position's picture may be any.
        const bool handedOverByNextKey = !inOwnGroup && keys == ownKeys + 1 &&
                                         frame->release == PictureRelease::kKeptBackToAKeyFrame;
        nextKeyHandedOver = nextKeyHandedOver || handedOverByNextKey;
        const bool mayBeNextKeysPicture =
            stopAtPlayPosition || !nextKeyHandedOver || frame->release == PictureRelease::kKeptBack;
        bool atStop = setsStop(*frame) && frame->pts >= stop;
        if (atStop && stopAtPlayPosition && frame->pts == stop)
            atStop = frame->position == stopPosition;
        if (atStop && !fromPlayPosition)
            atStop = inOwnGroup
                         ? stopAtPlayPosition && frame->pts == stop
                         : (frame->pts == stop && mayBeNextKeysPicture) || keys > ownKeys + 1;
        if (nextGroup || atStop) break;
        if (!setsStop(*frame)) {
            if (frame->type == kFrameAudio && acceptAudio && frame->pts < stop)
                audioChunk.push_front(std::move(frame));
            continue;
        }
        if (resume == kNoResumePoint) {
            resume = frame->pts;
            passedOverBeforeShown = passedOver;
            keysAtFirstShown = keys;
            if (startByTime && frame->pts <= 0) reachedStart = true;
        }
        if (frame->type == kFrameVideo) {
            // A picture that came out of a read that decoded no B-picture is a reference
            // picture: the read decoded the reference after it, which handed it over.
            shown.add(frame->pts, media->decoded_pictures().bPictures == decodedNow.bPictures);
            videoChunk.push_front(std::move(frame));
        } else if (frame->type == kFrameAudio && acceptAudio)
            audioChunk.push_front(std::move(frame));
    }
    // Outside the list lock: the media file takes its own.
    const DecodedPictures decodedAfter = media->decoded_pictures();
    const uint64_t references = decodedAfter.references - decodedBefore.references;
    const uint64_t decoded = references + (decodedAfter.bPictures - decodedBefore.bPictures);
    {
        std::lock_guard lock(mutex_);
        if (generation != generation_) return kQueueOk;  // cleared meanwhile: drop the chunk
        int64_t clockAtEnd = 0;
        if (clockRan && clock->position(&clockAtEnd))
            pace_.measured(std::abs(clockAtStart - clockAtEnd), decoded);
        // A group read whole: the pass from the play position reads part of one, and a pass
        // that shows nothing reads another's references.
        if (!fromPlayPosition && !videoChunk.empty()) {
            pace_.references = references;
            pace_.topReferenceBelowStop =
                shown.latestReference != INT64_MIN && stop != INT64_MAX
                    ? std::clamp<int64_t>(stop - shown.latestReference, 0,
                                          std::max<int64_t>(stop - shown.first, 0))
                    : -1;
        }
        // A pass that read nothing before its stop point keeps that stop point.
        resumePoint_ = resume != kNoResumePoint ? resume : stop;
        resumeAtPlayPosition_ = resume == kNoResumePoint && stopAtPlayPosition;
        resumePosition_ = resumeAtPlayPosition_ ? stopPosition : -1;
        if (reachedStart) endOfMedia_ = true;
        if (result == kQueueNoMemory) noMemory_ = true;
        // A pass that showed nothing leaves the read-ahead's measure as it was.
        const size_t frames = videoChunk.size() + audioChunk.size();
        if (frames != 0) {
            groupFramesBefore_ = lastGroupFrames_;
            lastGroupFrames_ = frames;
        }
        framesQueued_ += frames;
        // Newest first onto the reverse timelines: where the times jump back, the run before
        // the jump plays on below the run after it.
        for (auto& f : videoChunk) {
            f->play = videoLine_.place(f->pts);
            video_.push_back(std::move(f));
        }
        for (auto& f : audioChunk) {
            f->play = placeLocked(*f);
            audio_.push_back(std::move(f));
        }
    }
    // Step back over every group this pass touched, shown or not, so the next pass reads the
    // one before. The key frames read are counted as packets, not as pictures: with B-pictures
    // a key frame's picture may come out after the pass ended, or never (a placeholder).
    const uint64_t keyFrames = media->key_frames_read() - readBefore;
    for (uint64_t i = 0; i < keyFrames; ++i)
        if (media->seek_key_frame(-2) != 0) break;
    return result;
}

size_t CMediaQueue::readAheadFramesLocked() const {
    // The group a pass reads next is taken to be as long as the longer of the last two: where
    // long groups and short ones take turns, a pass that started only once the short group
    // after a long one was all that was queued would have to read the long group before it in
    // the short one's time.
    return std::max(lastGroupFrames_, groupFramesBefore_);
}

void CMediaQueue::PassPictures::add(int64_t pts, bool reference) {
    if (!any) first = pts;
    any = true;
    last = pts;
    if (reference) latestReference = std::max(latestReference, pts);
}

int64_t CMediaQueue::BackwardPace::leadFrom(uint64_t referencesDecoded, const PassPictures& pass,
                                            int64_t stop) const {
    if (clockPerPicture == 0 || references == 0) return 0;
    // The B-picture read next and the references left, at least the one that hands the stop
    // point's picture over: the B-pictures after it are judged after it is decoded, by the
    // clock it moved on, and a B-picture passed over moves it on by next to nothing. Counting
    // them too would pass over B-pictures that are shown in time.
    const uint64_t left = references > referencesDecoded ? references - referencesDecoded : 1;
    int64_t lead =
        static_cast<int64_t>(std::min<uint64_t>(left + 1, kMaxLeadPictures)) * clockPerPicture;
    // Below the group's latest reference picture (where the last group had it, until it comes
    // out), a B-picture is judged as late as that reference: decoding it would hand the group
    // over later, and the reference, decoded anyway, is then late itself. A machine that falls
    // far behind thus shows its references, not B-pictures in their place.
    if (pass.any && topReferenceBelowStop >= 0 && stop != INT64_MAX) {
        const int64_t topReference = stop - topReferenceBelowStop;
        if (pass.latestReference < topReference)
            lead += std::clamp<int64_t>(topReference - pass.last, 0,
                                        std::max<int64_t>(stop - pass.first, 0));
    }
    return lead;
}

void CMediaQueue::BackwardPace::measured(int64_t clockMoved, uint64_t pictures) {
    // A pass over which the clock stood (paused, or before the play started), or one that
    // decoded nothing, says nothing.
    if (pictures == 0 || clockMoved <= 0) return;
    const auto count = static_cast<int64_t>(std::min<uint64_t>(pictures, kMaxLeadPictures));
    const int64_t perPicture = (clockMoved + count - 1) / count;
    clockPerPicture = clockPerPicture == 0 ? perPicture : (clockPerPicture + perPicture + 1) / 2;
}
