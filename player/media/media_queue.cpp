#include "player/media/media_queue.h"

#include <algorithm>
#include <climits>

CMediaQueue::~CMediaQueue() { clearLocked(); }

int CMediaQueue::Attach(CMediaFile* media) {
    std::lock_guard lock(mutex_);
    media_ = media;
    endOfMedia_ = false;
    return 0;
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
    ++generation_;
}

void CMediaQueue::Clear() {
    std::lock_guard lock(mutex_);
    clearLocked();
}

void CMediaQueue::ClearAudio() {
    std::lock_guard lock(mutex_);
    audio_.clear();
}

int CMediaQueue::VideoCount() {
    std::lock_guard lock(mutex_);
    return static_cast<int>(video_.size());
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

int CMediaQueue::HeadTime(int* milliseconds) {
    {
        std::lock_guard lock(mutex_);
        if (!video_.empty() || !audio_.empty()) {
            int head = direction_ == 0 ? INT_MAX : INT_MIN;
            for (const auto* list : {&video_, &audio_}) {
                if (list->empty()) continue;
                const int pts = list->front()->pts;
                head = direction_ == 0 ? std::min(head, pts) : std::max(head, pts);
            }
            if (milliseconds) *milliseconds = head;
            return kQueueOk;
        }
    }
    return mediaEnded() ? kQueueEnd : kQueueEmpty;
}

int CMediaQueue::TakeVideo(MediaFramePtr* frame, int* delay, int64_t target) {
    std::lock_guard lock(mutex_);
    if (frame) frame->reset();
    if (delay) *delay = 0;
    if (media_ && !(media_->format.flags & kMediaHasVideo)) return kQueueNoVideo;
    if (video_.empty()) return endOfMedia_ ? kQueueEnd : kQueueUnderrun;

    const bool forward = direction_ == 0;
    MediaFramePtr due;
    while (!video_.empty()) {
        const int pts = video_.front()->pts;
        if (forward ? pts <= target : pts >= target) {
            // Only the last due frame survives; the ones before it are late.
            due = std::move(video_.front());
            video_.pop_front();
            continue;
        }
        int64_t gap = static_cast<int64_t>(pts) - target;
        if (gap < 0) gap = -gap;
        int wait = static_cast<int>(std::min<int64_t>(gap, INT_MAX));
        if (wait == 0 || wait == 1) wait += 1;
        if (!due) {
            // Nothing is due yet: the next frame is shown ahead of its time and the timer waits.
            due = std::move(video_.front());
            video_.pop_front();
        }
        if (frame) *frame = std::move(due);
        if (delay) *delay = wait;
        return kQueueOk;
    }
    if (frame) *frame = std::move(due);
    return kQueueOk;
}

int CMediaQueue::TakeAudio(MediaFramePtr* frame) {
    std::lock_guard lock(mutex_);
    if (frame) frame->reset();
    if (media_ && !(media_->format.flags & kMediaHasAudio)) return kQueueNoAudio;
    if (audio_.empty()) return endOfMedia_ ? kQueueEnd : kQueueUnderrun;
    if (frame) *frame = std::move(audio_.front());
    audio_.pop_front();
    return kQueueOk;
}

void CMediaQueue::addLocked(MediaFramePtr frame) {
    if (!frame) return;
    if (frame->type == kFrameVideo)
        video_.push_back(std::move(frame));
    else if (frame->type == kFrameAudio && acceptAudio_)
        audio_.push_back(std::move(frame));
    else
        allocator_.free_frame(std::move(frame));
}

void CMediaQueue::Add(MediaFramePtr frame) {
    std::lock_guard lock(mutex_);
    addLocked(std::move(frame));
}

int CMediaQueue::Refill() {
    std::lock_guard refill(refillMutex_);
    int direction;
    {
        std::lock_guard lock(mutex_);
        if (!media_) return kQueueEnd;
        direction = direction_;
    }
    return direction == 0 ? refillForward() : refillBackward();
}

int CMediaQueue::refillForward() {
    if (mediaEnded()) return kQueueEnd;
    uint64_t generation;
    bool empty;
    int head = INT_MAX, tail = INT_MIN;
    int window;
    CMediaFile* media;
    {
        std::lock_guard lock(mutex_);
        generation = generation_;
        window = window_;
        media = media_;
        for (const auto* list : {&video_, &audio_}) {
            if (list->empty()) continue;
            head = std::min(head, list->front()->pts);
            tail = std::max(tail, list->back()->pts);
        }
        empty = video_.empty() && audio_.empty();
        if (memoryLimit_ != 0 && queuedBytesLocked() >= memoryLimit_) return kQueueOk;
    }
    while (empty || static_cast<int64_t>(tail) - head < window) {
        MediaFramePtr frame = media->read_frame();
        // A read that passed over its bound of undecodable pictures is no end: the next refill
        // reads on (asked before the queue's lock is taken; the media file takes its own).
        const bool paused = !frame && media->read_state() == MediaReadState::kSkipping;
        std::lock_guard lock(mutex_);
        if (generation != generation_) return kQueueOk;  // cleared meanwhile: start afresh
        if (paused) return kQueueOk;
        if (!frame) {
            endOfMedia_ = true;
            return kQueueEnd;
        }
        tail = frame->pts;
        if (empty) head = frame->pts;
        empty = false;
        addLocked(std::move(frame));
        if (memoryLimit_ != 0 && queuedBytesLocked() >= memoryLimit_) break;
    }
    return kQueueOk;
}

int CMediaQueue::refillBackward() {
    if (mediaEnded()) return kQueueEnd;
    uint64_t generation;
    int stop;
    bool acceptAudio;
    CMediaFile* media;
    {
        std::lock_guard lock(mutex_);
        if (!video_.empty() || !audio_.empty()) {
            int earliest = INT_MAX;
            for (const auto* list : {&video_, &audio_})
                if (!list->empty()) earliest = std::min(earliest, list->back()->pts);
            if (earliest > 0) return kQueueOk;
            endOfMedia_ = true;
            return kQueueEnd;
        }
        generation = generation_;
        stop = resumePoint_;
        acceptAudio = acceptAudio_;
        media = media_;
    }
    auto markEnd = [&] {
        std::lock_guard lock(mutex_);
        if (generation == generation_) endOfMedia_ = true;
        return kQueueEnd;
    };

    if (stop == kNoResumePoint) {
        MediaFramePtr frame = media->read_frame();
        if (!frame) return markEnd();
        stop = frame->pts;
    }
    if (media->seek_key_frame(-2) != 0) return markEnd();

    std::deque<MediaFramePtr> videoChunk, audioChunk;
    int resume = kNoResumePoint;
    bool reachedStart = false;
    int result = kQueueOk;
    int keyFrames = 0;
    for (bool first = true;; first = false) {
        MediaFramePtr frame = media->read_frame();
        if (!frame) {
            reachedStart = true;
            result = kQueueEnd;
            break;
        }
        if (first) {
            resume = frame->pts;
            if (frame->pts <= 0) reachedStart = true;
        }
        if (frame->key) ++keyFrames;
        if (frame->pts >= stop) break;
        if (frame->type == kFrameVideo)
            videoChunk.push_front(std::move(frame));
        else if (frame->type == kFrameAudio && acceptAudio)
            audioChunk.push_front(std::move(frame));
    }
    {
        std::lock_guard lock(mutex_);
        if (generation != generation_) return kQueueOk;  // cleared meanwhile: drop the chunk
        if (resume != kNoResumePoint) resumePoint_ = resume;
        if (reachedStart) endOfMedia_ = true;
        for (auto& f : videoChunk) video_.push_back(std::move(f));
        for (auto& f : audioChunk) audio_.push_back(std::move(f));
    }
    // Step back over every group this pass touched, so the next pass reads the one before.
    for (int i = 0; i < keyFrames; ++i)
        if (media->seek_key_frame(-2) != 0) break;
    return result;
}
