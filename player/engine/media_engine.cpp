#include "player/engine/media_engine.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <new>
#include <string>
#include <system_error>

#include "platform/timer/mm_timer.h"
#include "player/engine/frame_convert.h"
#include "player/engine/media_engine_core.h"
#include "player/media/kv2_file.h"
#include "player/media/kv3_media_file.h"
#include "player/media/mpeg4_media_file.h"
#include "player/media/wav_file.h"

namespace {

std::unique_ptr<CMediaFile> mediaFileFor(const std::string& path, CFrameAllocator& allocator,
                                         bool* wav) {
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos) return nullptr;
    std::string ext = path.substr(dot + 1);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    *wav = false;
    if (ext == "cmp" || ext == "mp4") return std::make_unique<CMpeg4MediaFile>(allocator);
    if (ext == "kv2") return std::make_unique<CKV2File>(allocator);
    if (ext == "kv3") return std::make_unique<CKV3MediaFile>(allocator);
    if (ext == "wav") {
        *wav = true;
        return std::make_unique<CWavMediaFile>(allocator);
    }
    return nullptr;
}

// Runs on the timer thread after every callback that was due before it.
struct TimerFence {
    std::mutex mutex;
    std::condition_variable done;
    bool passed = false;

    static void proc(UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
        auto* fence = reinterpret_cast<TimerFence*>(user);
        std::lock_guard lock(fence->mutex);
        fence->passed = true;
        fence->done.notify_all();  // under the lock: the waiter cannot leave before this ends
    }
};

}  // namespace

int64_t MediaEngineTypes::FollowSound(int64_t clock, int64_t sound, int spanMs, bool* drawing) {
    // The device plays the sound before the play cursor, within the span: a clock outside it
    // is set to its middle, or drawn there a step a tick when it drifted just outside.
    const int64_t high = sound + kSoundSlackMs;
    const int64_t low = sound - spanMs - kSoundSlackMs;
    const bool inside = clock <= high && clock >= low;
    if (inside && !*drawing) return clock;
    const int64_t to = sound - spanMs / 2;
    if (std::abs(clock - to) > kSoundFollowMs) {
        *drawing = false;
        return clock;
    }
    const int64_t outside = clock > high ? clock - high : low - clock;
    if (!inside && outside > kSoundDrawMs) {
        *drawing = false;
        return to;
    }
    const int64_t step = std::clamp<int64_t>(to - clock, -kSoundDrawMs, kSoundDrawMs);
    *drawing = step != to - clock;
    return clock + step;
}

double MediaEngineTypes::RateFactor(int index) {
    static constexpr double kFactors[kRates] = {1.0, 0.25, 0.5, 2.0, 4.0};
    return index >= 0 && index < kRates ? kFactors[index] : 1.0;
}

static int windowFor(int rate) {
    return static_cast<int>(MediaEngineTypes::RateFactor(rate) * 3000);
}

CMediaEngine::CMediaEngine(CallPoster poster)
    : core_(std::make_shared<MediaEngineCore>(std::move(poster))),
      stateChangedListeners(core_->stateChangedListeners),
      frameReadyListeners(core_->frameReadyListeners),
      videoSizeListeners(core_->videoSizeListeners),
      mediaOpenedListeners(core_->mediaOpenedListeners),
      positionListeners(core_->positionListeners) {}

CMediaEngine::~CMediaEngine() {
    switch (core_->release()) {
        case MediaEngineCore::Release::kCloseNow:
            core_->close();
            break;
        case MediaEngineCore::Release::kCloseWhenTheCallEnds:
            break;  // the operation in flight holds the engine and closes it when it ends
        case MediaEngineCore::Release::kCloseOnAThreadOfItsOwn:
            // The timer or the audio thread cannot wait for itself, nor join the audio thread.
            std::thread([core = core_] { core->close(); }).detach();
            break;
    }
}

template <typename Operation>
auto CMediaEngine::call(Operation operation) {
    const std::shared_ptr<MediaEngineCore> core = core_;
    MediaEngineCore::Call inFlight(*core);
    try {
        return operation(*core);
    } catch (const std::bad_alloc&) {
        core->endOutOfMemory();
        return decltype(operation(*core))();
    }
}

void CMediaEngine::Open(const char* path, HWND window) {
    // Inside a listener call the close that Open begins with would free the file under it.
    if (!core_->mayCloseHere()) return;
    call([&](MediaEngineCore& core) { core.Open(path, window); });
}
void CMediaEngine::Play() {
    call([](MediaEngineCore& core) { core.Play(); });
}
void CMediaEngine::Pause() {
    call([](MediaEngineCore& core) { core.Pause(); });
}
void CMediaEngine::Stop() {
    call([](MediaEngineCore& core) { core.Stop(); });
}
int CMediaEngine::Seek(int sec, int usec) {
    return call([&](MediaEngineCore& core) { return core.Seek(sec, usec); });
}
void CMediaEngine::SetRate(int index) {
    call([&](MediaEngineCore& core) { core.SetRate(index); });
}
void CMediaEngine::SetDirection(int direction) {
    call([&](MediaEngineCore& core) { core.SetDirection(direction); });
}
MediaEngineCore::MediaEngineCore(CallPoster poster) : poster_(std::move(poster)) {
    // The ticks and fills note themselves here: room made now, so they allocate nothing.
    raising_.reserve(4);
    calls_.reserve(4);
}

MediaEngineCore::~MediaEngineCore() { close(); }

void MediaEngineCore::enterCall() {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::this_thread::get_id());
}

void MediaEngineCore::leaveCall() {
    const std::thread::id self = std::this_thread::get_id();
    bool closeNow;
    {
        std::lock_guard lock(mutex_);
        calls_.erase(std::find(calls_.begin(), calls_.end(), self));
        closeNow = closeOnLeave_ && std::find(calls_.begin(), calls_.end(), self) == calls_.end();
        if (closeNow) closeOnLeave_ = false;
    }
    callsEnded_.notify_all();
    if (closeNow) close();
}

bool MediaEngineCore::mayCloseHere() {
    const bool onTimer = nvr::onTimerThread();
    std::lock_guard lock(mutex_);
    return !onTimer && mayCloseHereLocked();
}

bool MediaEngineCore::mayCloseHereLocked() const {
    const std::thread::id self = std::this_thread::get_id();
    return self != audioThreadId_ &&
           std::find(calls_.begin(), calls_.end(), self) == calls_.end() &&
           std::find(raising_.begin(), raising_.end(), self) == raising_.end();
}

MediaEngineCore::Release MediaEngineCore::release() {
    const bool onTimer = nvr::onTimerThread();
    std::lock_guard lock(mutex_);
    if (!onTimer && mayCloseHereLocked()) return Release::kCloseNow;
    // The engine is closing: ticks and fills return at once, and nothing is raised any more.
    closing_ = true;
    ++epoch_;
    if (onTimer || std::this_thread::get_id() == audioThreadId_)
        return Release::kCloseOnAThreadOfItsOwn;
    closeOnLeave_ = true;
    return Release::kCloseWhenTheCallEnds;
}

void MediaEngineCore::close() {
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
    }
    killTimer();
    if (audioThread_) audioThread_->quit();
    audioThread_.reset();
    waitForTimerThread();
    waitForListeners();
    {
        // An owner's operation another thread is in (a Stop from a listener on the timer or
        // the audio thread, or the operation a listener let the engine go in) ends first.
        const std::thread::id self = std::this_thread::get_id();
        std::unique_lock lock(mutex_);
        callsEnded_.wait(lock, [&] {
            return std::all_of(calls_.begin(), calls_.end(),
                               [&](std::thread::id t) { return t == self; });
        });
    }
    // A refill in flight drops what it reads and ends at its next frame; none starts after.
    if (queue_) queue_->Clear();
    reader_.reset();
    output_.reset();
    staging_.reset();
    std::lock_guard lock(mutex_);
    audioThreadId_ = {};
    pendingAudio_.reset();
    currentVideo_.reset();
    queue_.reset();
    media_.reset();
    memoryReserve_.reset();
}

bool MediaEngineCore::waitForTimerThread() {
    if (nvr::onTimerThread()) return true;
    TimerFence fence;
    if (timeSetEvent(1, 0, &TimerFence::proc, reinterpret_cast<DWORD_PTR>(&fence), TIME_ONESHOT) ==
        0)
        return false;
    std::unique_lock lock(fence.mutex);
    fence.done.wait(lock, [&] { return fence.passed; });
    return true;
}

void MediaEngineCore::Open(const char* path, HWND window) {
    close();
    {
        std::lock_guard lock(mutex_);
        closing_ = false;
        readsEnded_ = false;
        state_ = kNoMedia;
        openResult_ = kOpenRefused;
        playError_ = 0;
        audioDone_ = videoDone_ = true;
        hasVideo_ = playableAudio_ = soundEnded_ = showOnce_ = seekPositionOwed_ = false;
        basePosition_ = 0;
        lastSecond_ = 0;
        lastShownValid_ = false;
        playClock_.hold();
        timerId_ = 0;
        rate_ = 0;
        direction_ = 0;
        pendingAudioOffset_ = 0;
        stagingFill_ = 0;
        stagingPlay_ = soundNextUs_ = kNoSound;
        soundShort_ = false;
        soundBegun_ = false;
        ring_ = {};
    }
    {
        std::lock_guard lock(filterMutex_);
        filterList_ = nullptr;
    }
    // Running out of memory, or of threads, while opening is a failed open like any other:
    // what was made is dropped again.
    try {
        openMedia(path, window);
    } catch (const std::bad_alloc&) {
        failOpen();
    } catch (const std::system_error&) {
        failOpen();
    }
}

void MediaEngineCore::failOpen() {
    close();
    std::lock_guard lock(mutex_);
    openResult_ = kNoMemory;
    state_ = kNoMedia;
}

void MediaEngineCore::openMedia(const char* path, HWND window) {
    // Frames are paced by the timer thread: a file opened without it would never play.
    if (!waitForTimerThread())
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    bool wav = false;
    std::unique_ptr<CMediaFile> media = mediaFileFor(path ? path : "", allocator_, &wav);
    if (!media) {
        std::lock_guard lock(mutex_);
        openResult_ = kUnknownType;
        return;
    }
    if (const MediaHook hook = readLocked(mediaHook_)) hook(*media);
    if (!media->open(path)) return;

    auto queue = std::make_unique<CMediaQueue>(allocator_);
    queue->Attach(media.get());
    queue->SetMemoryLimit(kQueueMemoryLimit);
    queue->SetPlayClock(&playClock_);
    const MediaFormat& format = media->format;
    std::unique_ptr<CDSoundOutput> output;
    if ((format.flags & kMediaHasAudio) &&
        (format.audio_format_name == "S16_LE" || format.audio_format_name == "IMA_ADPCM")) {
        output = std::make_unique<CDSoundOutput>();
        // A format the sound layer refuses (IMA ADPCM among them) or a missing device: the file
        // plays as having no audio, so nothing waits for sound that is never taken.
        if (FAILED(output->Init(format.audio_format, &soundEvent_, window)) || !output->HasBuffer())
            output.reset();
    }
    if (output) {
        if (wav)
            static_cast<CWavMediaFile*>(media.get())
                ->set_packet_size(static_cast<int>(output->GetSegmentSize()));
        staging_.reset(new (std::nothrow) uint8_t[output->GetSegmentSize()]());
        if (!staging_) {
            std::lock_guard lock(mutex_);
            openResult_ = kNoMemory;
            return;
        }
        output->fillListeners.add(this, &MediaEngineCore::OnSoundFill);
        output->endListeners.add(this, &MediaEngineCore::OnSoundEnd);
    } else {
        queue->SetAcceptAudio(false);
    }
    queue->SetWindow(windowFor(0));
    // Reads into the queue once it is set below; before that its refills find none.
    reader_ = std::make_unique<QueueReader>([this] { return FillMediaQueue(); });
    auto reserve = std::make_unique_for_overwrite<uint8_t[]>(kMemoryReserve);
    {
        std::lock_guard lock(mutex_);
        memoryReserve_ = std::move(reserve);
        media_ = std::move(media);
        queue_ = std::move(queue);
        output_ = std::move(output);
        playableAudio_ = output_ != nullptr;
        sound_.bytesPerSecond = format.audio_format.nAvgBytesPerSec;
        sound_.blockAlign = std::max<unsigned>(format.audio_format.nBlockAlign, 1);
        sound_.silence = format.audio_format.wBitsPerSample == 8 ? 0x80 : 0;
        audioAccepted_ = playableAudio_;
        audioDone_ = !playableAudio_;
        hasVideo_ = (media_->format.flags & kMediaHasVideo) != 0;
        videoDone_ = !hasVideo_;
    }
    if (output_) {
        audioThread_ = std::make_unique<AudioNotifyThread>(*output_, soundEvent_);
        std::lock_guard lock(mutex_);
        audioThreadId_ = audioThread_->id();
    }
    if (hasVideo_) {
        if (!readLocked(closing_))
            videoSizeListeners.fire(poster_, media_->format.width, media_->format.height);
        if (!readLocked(closing_)) mediaOpenedListeners.fire(poster_);
    }
    fillFirstFrames();
    firePosition(0, 0);
    std::lock_guard lock(mutex_);
    openResult_ = kOpened;
    state_ = kPaused;
}

void MediaEngineCore::VideoTimerProc(UINT timerId, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
    reinterpret_cast<MediaEngineCore*>(user)->OnVideoTick(timerId);
}

bool MediaEngineCore::armTimerLocked(unsigned delay) {
    if (timerId_ != 0 && nvr::onTimerThread()) timeKillEvent(timerId_);
    // A timer armed elsewhere and not killed is stale: its tick finds another id and returns.
    timerId_ = timeSetEvent(std::clamp(delay, 1u, 1000u), 0, &MediaEngineCore::VideoTimerProc,
                            reinterpret_cast<DWORD_PTR>(this), TIME_ONESHOT);
    return timerId_ != 0;
}

void MediaEngineCore::killTimer() {
    UINT id;
    {
        std::lock_guard lock(mutex_);
        id = timerId_;
        timerId_ = 0;
        showOnce_ = false;
    }
    if (id != 0) timeKillEvent(id);  // waits for its tick in flight (never under our lock)
}

int64_t MediaEngineCore::targetLocked() {
    return PlayClock::positionAt(basePosition_, baseWall_, RateFactor(rate_), direction_,
                                 Clock::now());
}

void MediaEngineCore::publishClockLocked() {
    if (state_ == kPlaying)
        playClock_.run(basePosition_, baseWall_, RateFactor(rate_), direction_);
    else
        playClock_.hold();
}

void MediaEngineCore::setClockOriginLocked() {
    baseWall_ = Clock::now();
    if (currentVideo_) {
        basePosition_ = currentVideo_->play;
        return;
    }
    int64_t head = 0;
    if (queue_ && queue_->HeadTime(&head) == kQueueOk) basePosition_ = head;
}

bool MediaEngineCore::replayPointLocked(ShownPicture* picture) const {
    // The frame on screen; after a seek dropped it and before the next one was shown, the
    // place the host sought, or the last frame shown where the engine sought itself (a rate or
    // direction change right after a seek replays from there).
    if (currentVideo_) {
        *picture = {currentVideo_->sec, currentVideo_->usec, currentVideo_->position};
        return true;
    }
    *picture = lastShown_;
    return lastShownValid_;
}

bool MediaEngineCore::audioWantedLocked() const {
    return playableAudio_ && direction_ == 0 && rate_ == 0;
}

int64_t MediaEngineCore::soundMs(unsigned bytes) const {
    return sound_.bytesPerSecond == 0 ? 0 : int64_t{bytes} * 1000 / sound_.bytesPerSecond;
}

bool MediaEngineCore::soundPositionLocked(int64_t* play, int* spanMs) {
    if (!output_ || state_ != kPlaying || !audioWantedLocked()) return false;
    unsigned cursor = 0, write = 0;
    if (!output_->GetPosition(&cursor, &write)) return false;
    const unsigned segment = output_->GetSegmentSize();
    const unsigned ring = output_->GetBufferSize();
    if (segment == 0 || cursor >= ring) return false;
    const RingSegment& at = ring_[cursor / segment];
    const unsigned into = cursor % segment;
    if (at.play == kNoSound || into >= at.bytes) return false;  // silence, or an older play's
    *play = at.play + soundMs(into);
    *spanMs = static_cast<int>(soundMs((write + ring - cursor) % ring));
    return true;
}

void MediaEngineCore::followSoundLocked() {
    int64_t sound = 0;
    int span = 0;
    if (!soundPositionLocked(&sound, &span)) return;
    const int64_t clock = targetLocked();
    const int64_t to = FollowSound(clock, sound, span, &soundDrawing_);
    if (to == clock) return;
    basePosition_ = to;
    baseWall_ = Clock::now();
    publishClockLocked();
}

void MediaEngineCore::OnVideoTick(UINT timerId) {
    try {
        tick(timerId);
    } catch (const std::bad_alloc&) {
        endOutOfMemory();
    }
}

void MediaEngineCore::tick(UINT timerId) {
    RaisingScope raising(*this);  // before the lock: it ends with the lock released
    std::unique_lock lock(mutex_);
    if (closing_ || timerId != timerId_) return;
    timerId_ = 0;
    const bool showOnly = showOnce_;
    showOnce_ = false;
    if (state_ != kPlaying && !showOnly) return;
    if (videoDone_) {
        // The sound plays its remaining data to the end; its end listener stops the engine.
        const bool soundPlaysOn = audioWantedLocked() && !soundEnded_;
        lock.unlock();
        if (!soundPlaysOn && !showOnly) endOfMedia();
        return;
    }
    const uint64_t epoch = epoch_;
    if (!showOnly) followSoundLocked();
    const int64_t target = targetLocked();
    MediaFramePtr frame;
    int delay = 0;
    // A frame due a moment ago (a tick that came late) is still shown, and the frames due after
    // it follow at once: only frames late by more than kLateTickMs of wall time are passed over.
    const int keepLate = static_cast<int>(kLateTickMs * RateFactor(rate_));
    const int result = queue_->TakeVideo(&frame, &delay, target, keepLate);
    if (result == kQueueUnderrun) {
        ++underruns_;
        // The reader reads on; the take is tried again shortly. The end of the media shows up
        // as the end result of a later take, so "playing" never stalls without a tick.
        reader_->wake();
        const unsigned retry = kUnderrunRetryMs;
        if (showOnly) {
            if (state_ != kPaused) return;
            showOnce_ = true;
        } else if (state_ != kPlaying) {
            return;
        }
        if (!armTimerLocked(retry)) throw std::bad_alloc();  // no tick would come again
        return;
    }
    if (result == kQueueNoMemory) {
        // A frame could not be had: the play stops there, and says why (no end of the media).
        lock.unlock();
        endOutOfMemory();
        return;
    }
    if (result != kQueueOk || !frame) {
        if (showOnly) return;
        videoDone_ = true;
        // The video ended without one picture read from the file: none of them decodes.
        if (!queue_->picture_read()) playError_ = kNoPicture;
        const bool soundPlaysOn = audioWantedLocked() && !soundEnded_;
        lock.unlock();
        if (!soundPlaysOn) endOfMedia();
        return;
    }
    lock.unlock();
    applyFilters(*frame);
    lock.lock();
    if (closing_ || epoch != epoch_) return;
    currentVideo_ = std::move(frame);
    lastShown_ = {currentVideo_->sec, currentVideo_->usec, currentVideo_->position};
    lastShownValid_ = true;
    // The queue's delay is media time; the timer waits wall time, so it is scaled by the rate
    // (a 40 ms frame step lasts 10 ms at 4x and 160 ms at 0.25x).
    const double factor = RateFactor(rate_);
    auto wait = static_cast<int64_t>(std::ceil(std::max(delay, 1) / factor));
    if (wait > 1000) {
        // A gap in the recording is crossed in at most one second.
        const auto shift = static_cast<int64_t>(static_cast<double>(wait - 1000) * factor);
        basePosition_ += direction_ == 0 ? shift : -shift;
        publishClockLocked();
        // The position told below stays that of the picture on screen (target, from before the
        // shift), not the second the clock was moved to, where no picture is.
        wait = 1000;
    }
    delay = static_cast<int>(std::max<int64_t>(wait, 1));
    if (!showOnly && state_ == kPlaying && !armTimerLocked(static_cast<unsigned>(delay)))
        throw std::bad_alloc();  // no tick would come again
    // The clock runs on the frames' play times; the window is told the recording's own time,
    // which falls back with the frames where the recording's times jump back.
    const int64_t second = (target - (currentVideo_->play - currentVideo_->pts)) / 1000;
    const bool newSecond = second != lastSecond_;
    if (newSecond) lastSecond_ = second;
    const int64_t reported = lastSecond_;
    const bool seekReport = seekPositionOwed_;
    seekPositionOwed_ = false;
    raising.beginLocked();
    lock.unlock();

    frameReadyListeners.fire(poster_);
    // A frame listener may have stopped the engine: nothing more is reported then.
    if (newSecond || seekReport) {
        lock.lock();
        const bool stopped = closing_ || state_ == kStopped;
        lock.unlock();
        if (!stopped && newSecond) firePosition(second, 0);
        if (!stopped && seekReport) firePosition(reported, 1);
    }
    raising.end();
    reader_->wake();
}

void MediaEngineCore::endOutOfMemory() {
    bool stopped;
    {
        std::lock_guard lock(mutex_);
        if (closing_) return;
        playError_ = kNoMemory;
        videoDone_ = audioDone_ = true;
        stopped = state_ == kStopped;
        // The reserve is given back first, and the read-ahead: the stop has memory to raise its
        // event with (posting it allocates) even when nothing else is left.
        memoryReserve_.reset();
    }
    {
        // No refill takes that memory again: the one in flight ends first, and none follows.
        readsEnded_ = true;
        std::lock_guard fill(fillMutex_);
    }
    if (queue_) queue_->Clear();
    try {
        if (stopped) {
            // The stop came first, and its event may be what could not be posted.
            RaisingScope raising(*this);
            {
                std::lock_guard lock(mutex_);
                raising.beginLocked();
            }
            fireState();
        } else {
            endOfMedia();
        }
    } catch (const std::bad_alloc&) {
        // Not even the stop's event could be posted: state() and play_error() still say it.
    }
}

void MediaEngineCore::applyFilters(media_frame& frame) {
    std::lock_guard lock(filterMutex_);
    if (!filterList_ || !media_) return;
    const int width = media_->format.width, height = media_->format.height;
    PicturePtr picture = picture_new(width, height);
    if (!picture || frame.size != width * height * 3 / 2) return;
    std::memcpy(picture->data.get(), frame.data.get(), frame.size);
    filter_list_apply(filterList_, picture.get());
    std::memcpy(frame.data.get(), picture->data.get(), frame.size);
}

void MediaEngineCore::fillFirstFrames(int window, bool cushion) {
    // A window of 1 ms reads a frame or two: the first picture shows without waiting for the
    // whole read-ahead, which the reader then brings in behind it.
    std::lock_guard lock(fillMutex_);
    if (!queue_ || queue_->Refill(window) != kQueueOk || !cushion) return;
    // Then a little more, for kStartCushionMs at most, frame by frame: a reader that does not
    // get the processor at once (a busy machine) starts from more than the first frames.
    const auto until = Clock::now() + std::chrono::milliseconds(kStartCushionMs);
    const uint64_t start = queue_->FramesQueued();
    while (Clock::now() < until && queue_->Short()) {
        const uint64_t before = queue_->FramesQueued();
        // One more frame forward (a window just past what is queued); backward a group.
        const int queued = static_cast<int>(std::min<uint64_t>(before - start + 2, 1000));
        if (queue_->Refill(window + queued * 40) != kQueueOk || queue_->FramesQueued() == before)
            return;
    }
}

bool MediaEngineCore::FillMediaQueue() {
    std::lock_guard lock(fillMutex_);
    if (readsHeld_ > 0 || readsEnded_ || !queue_) return false;  // see ReadsHeld, readsEnded_
    // Again at once while the queue is short, unless this refill queued nothing (a backward
    // pass over groups that show nothing): then the next wake reads on.
    const uint64_t before = queue_->FramesQueued();
    return queue_->Refill() == kQueueOk && queue_->Short() && queue_->FramesQueued() != before;
}

void MediaEngineCore::OnSoundFill(void* engine) {
    static_cast<MediaEngineCore*>(engine)->FillAudio();
}

void MediaEngineCore::OnSoundEnd(void* engine) {
    auto* self = static_cast<MediaEngineCore*>(engine);
    std::lock_guard lock(self->mutex_);
    self->soundEnded_ = true;
}

void MediaEngineCore::FillAudio() {
    const FillHook hook = readLocked(fillHook_);
    if (hook) hook(true);
    try {
        fillAudioSegments();
    } catch (const std::bad_alloc&) {
        endOutOfMemory();
    }
    if (hook) hook(false);
}

int64_t MediaEngineCore::soundUs(unsigned bytes) const {
    return sound_.bytesPerSecond == 0 ? 0 : int64_t{bytes} * 1000000 / sound_.bytesPerSecond;
}

int MediaEngineCore::wholeSoundBytes(int bytes) const {
    const int align = static_cast<int>(std::max(sound_.blockAlign, 1u));
    return std::max(bytes, 0) / align * align;
}

unsigned MediaEngineCore::soundBytes(int64_t us) const {
    const int64_t bytes = std::max<int64_t>(us, 0) * sound_.bytesPerSecond / 1000000;
    const unsigned clamped = static_cast<unsigned>(std::min<int64_t>(bytes, 1u << 30));
    return clamped - clamped % std::max(sound_.blockAlign, 1u);
}

void MediaEngineCore::notePieceLocked(int64_t play) {
    if (stagingFill_ == 0)
        stagingPlay_ = play;
    else if (stagingPlay_ != kNoSound && play != kNoSound &&
             std::abs(play - (stagingPlay_ + soundMs(stagingFill_))) <= 2)
        return;
    else
        stagingPlay_ = kNoSound;
}

void MediaEngineCore::placeSilenceLocked(unsigned bytes) {
    // Silence is no sound the clock follows: its segment is marked so.
    if (bytes == 0) return;
    notePieceLocked(kNoSound);
    stagingPlay_ = kNoSound;
    std::memset(staging_.get() + stagingFill_, sound_.silence, bytes);
    stagingFill_ += bytes;
    if (soundNextUs_ != kNoSound) soundNextUs_ += soundUs(bytes);
}

int MediaEngineCore::assembleSoundLocked(const CDSoundOutput::Ahead& ahead, bool* later) {
    const unsigned segment = output_->GetSegmentSize();
    constexpr int64_t kPlaceUs = int64_t{kSoundPlaceMs} * 1000;
    // Where the clock puts the staging's next byte (the device plays the sound at its play
    // cursor within its own buffer, as followSoundLocked has it).
    const auto clockAt = [&] {
        return targetLocked() * 1000 + soundUs(ahead.device) / 2 +
               soundUs(ahead.lead + stagingFill_);
    };
    // The device played past all that was written (the fill came late: a busy machine): the
    // ring ran short, and what was assembled before is dropped once its time has passed. (At a
    // play's start nothing is written yet: its sound starts at the clock's origin.)
    if (soundBegun_ && ahead.written == 0) {
        soundShort_ = true;
        if (stagingFill_ > 0 && stagingPlay_ != kNoSound &&
            stagingPlay_ * 1000 < clockAt() - soundUs(stagingFill_) - kPlaceUs)
            stagingFill_ = 0;
    }
    while (stagingFill_ < segment) {
        if (!pendingAudio_) {
            const int taken = queue_->TakeAudio(&pendingAudio_);
            pendingAudioOffset_ = 0;
            if (taken != kQueueOk) {
                pendingAudio_.reset();
                if (taken != kQueueUnderrun) audioDone_ = true;
                if (taken == kQueueNoMemory) playError_ = kNoMemory;
                return taken;
            }
        }
        // Whole sample frames only: a block that ends with part of one (a stray byte) would
        // shift every sample after it out of its bytes' order, so that part is left out.
        const int whole = wholeSoundBytes(pendingAudio_->size);
        const int left = whole - pendingAudioOffset_;
        if (left <= 0) {
            pendingAudio_.reset();
            continue;
        }
        const int64_t pieceUs =
            pendingAudio_->play * 1000 + soundUs(static_cast<unsigned>(pendingAudioOffset_));
        if (soundShort_ ||
            (soundNextUs_ != kNoSound && std::abs(pieceUs - soundNextUs_) > kPlaceUs)) {
            // Placed by the clock.
            const int64_t atUs = clockAt();
            if (pieceUs < atUs - kPlaceUs) {
                // Due already: its part before the clock is passed over.
                const unsigned skip = soundBytes(atUs - pieceUs);
                if (skip >= static_cast<unsigned>(left))
                    pendingAudio_.reset();
                else
                    pendingAudioOffset_ += static_cast<int>(skip);
                continue;
            }
            if (pieceUs > atUs + kPlaceUs) {
                const unsigned pad = soundBytes(pieceUs - atUs);
                if (pad >= segment - stagingFill_) {
                    // Beyond this segment: it waits until the write position comes near it,
                    // placed again then (the pictures may cross a gap meanwhile).
                    *later = true;
                    return kQueueOk;
                }
                const bool first = stagingFill_ == 0;
                placeSilenceLocked(pad);
                if (first) stagingPlay_ = atUs / 1000;  // the clock's time, followed as sound
            }
            soundShort_ = false;
        }
        // Where this piece plays, against where the segment's sound runs on to.
        notePieceLocked(pieceUs / 1000);
        const unsigned n = std::min(segment - stagingFill_, static_cast<unsigned>(left));
        std::memcpy(staging_.get() + stagingFill_, pendingAudio_->data.get() + pendingAudioOffset_,
                    n);
        stagingFill_ += n;
        pendingAudioOffset_ += static_cast<int>(n);
        soundNextUs_ =
            pendingAudio_->play * 1000 + soundUs(static_cast<unsigned>(pendingAudioOffset_));
        if (pendingAudioOffset_ >= whole) pendingAudio_.reset();
    }
    return kQueueOk;
}

void MediaEngineCore::forgetPlayedSegmentsLocked(const CDSoundOutput::Ahead& ahead) {
    const unsigned segment = output_->GetSegmentSize();
    // The segments written since the cursor passed them end at the write position; the others,
    // from there round to the cursor, are played out (silence now).
    const unsigned fresh = (ahead.written + segment - 1) / segment;
    const unsigned first = ahead.writeAt / segment;
    for (unsigned k = 0; k + fresh < CDSoundOutput::kSegments; ++k)
        ring_[(first + k) % CDSoundOutput::kSegments] = {};
}

void MediaEngineCore::fillAudioSegments() {
    bool stopNow = false, noMemory = false;
    {
        std::lock_guard fillLock(audioFillMutex_);
        CDSoundOutput* out = output_.get();
        if (!out) return;
        bool done, writes;
        {
            std::lock_guard lock(mutex_);
            if (closing_) return;
            done = audioDone_;
            // Sound is written only while the engine plays it. A fill woken by a notification
            // of a play that an operation has stopped since (another rate or direction, a seek,
            // a pause, a stop) writes nothing: its end mark or data in the stopped output would
            // make it report itself playing, and a stale end mark would end the sound of the
            // next play at once. The operations stop the output under audioFillMutex_, so a
            // fill that passed this check has ended before that stop rewinds the output.
            writes = state_ == kPlaying && audioWantedLocked() && audioAccepted_;
        }
        if (!writes) {
            // Nothing to write; the refill and the end check below still run.
        } else if (done) {
            unsigned at = 0;
            if (out->Write(nullptr, 0, CDSoundOutput::kWriteNone, &at) == CDSoundOutput::kWritten) {
                std::lock_guard lock(mutex_);
                ring_[at / out->GetSegmentSize()] = {};
            }
        } else {
            const unsigned segment = out->GetSegmentSize();
            for (int i = 0; i < 2; ++i) {
                CDSoundOutput::Ahead ahead;
                if (!out->CanWrite() || !out->GetAhead(&ahead)) return;  // the ring is full
                int last;
                bool later = false;
                {
                    std::lock_guard lock(mutex_);
                    forgetPlayedSegmentsLocked(ahead);
                    last = assembleSoundLocked(ahead, &later);
                }
                if (last == kQueueUnderrun || later) {
                    // No more sound to write yet (the reader is behind, the read-ahead ends at
                    // a gap in the recording, or the next sound lies beyond this segment).
                    // While the ring holds more than the segment after the one playing, what was
                    // assembled waits for the rest. Else the ring runs short: that part is
                    // written now, padded with silence, the output plays silence after it (it
                    // never plays its older sound again), and the sound after it is placed by
                    // the clock, so it stays in step.
                    if (ahead.lead >= 2 * segment) break;
                    soundShort_ = true;
                    if (stagingFill_ == 0) break;
                }
                const bool full = stagingFill_ == segment || last == kQueueUnderrun || later;
                unsigned at = 0;
                const int16_t written =
                    out->Write(staging_.get(), stagingFill_,
                               full ? CDSoundOutput::kWriteFull : CDSoundOutput::kWriteLast, &at);
                if (written == CDSoundOutput::kWritten) {
                    soundBegun_ = true;
                    std::lock_guard lock(mutex_);
                    ring_[at / segment] = {stagingPlay_, stagingFill_};
                }
                stagingFill_ = 0;
                if (written != CDSoundOutput::kWritten || last != kQueueOk) break;
            }
        }
        std::lock_guard lock(mutex_);
        noMemory = playError_ == kNoMemory;
        stopNow = !closing_ && state_ == kPlaying &&
                  ((soundEnded_ && (!hasVideo_ || videoDone_)) || noMemory);
    }
    reader_->wake();
    if (stopNow && noMemory)
        endOutOfMemory();
    else if (stopNow)
        endOfMedia();
}

// An engine its owner let go inside a listener call raises nothing more.
void MediaEngineCore::fireState() {
    if (!readLocked(closing_)) stateChangedListeners.fire(poster_);
}

void MediaEngineCore::beginRaisingLocked() { raising_.push_back(std::this_thread::get_id()); }

void MediaEngineCore::endRaising() {
    {
        std::lock_guard lock(mutex_);
        raising_.erase(std::find(raising_.begin(), raising_.end(), std::this_thread::get_id()));
    }
    raisingEnded_.notify_all();
}

void MediaEngineCore::waitForListeners() {
    // On the timer thread or the audio thread the caller is a tick, a fill or a listener call
    // of the engine: it cannot wait for itself, and the other thread's call may be waiting
    // for this one (a tick in flight is waited for by a timer kill on the audio thread).
    if (nvr::onTimerThread()) return;
    const std::thread::id self = std::this_thread::get_id();
    std::unique_lock lock(mutex_);
    if (self == audioThreadId_) return;
    if (std::find(raising_.begin(), raising_.end(), self) != raising_.end()) return;
    raisingEnded_.wait(lock, [&] { return raising_.empty(); });
}

void MediaEngineCore::firePosition(int64_t second, uint8_t seek) {
    if (readLocked(closing_)) return;
    const auto bits = static_cast<uint64_t>(second);
    positionListeners.fire(poster_, static_cast<uint32_t>(bits & 0xFFFFFFFFu),
                           static_cast<uint32_t>(bits >> 32), seek);
}

void MediaEngineCore::stopSound(bool dropAudio) {
    std::lock_guard fillLock(audioFillMutex_);
    if (dropAudio) {
        queue_->SetAcceptAudio(false);
        std::lock_guard lock(mutex_);
        audioAccepted_ = false;
    }
    if (!output_) return;
    output_->Stop();
    // The ring holds none of the next play's sound until the fill writes it, and the next play
    // places its sound afresh.
    std::lock_guard lock(mutex_);
    ring_ = {};
    soundNextUs_ = kNoSound;
    soundShort_ = false;
    soundBegun_ = false;
}

void MediaEngineCore::Play() {
    ShownPicture from;
    bool resync;
    {
        std::lock_guard lock(mutex_);
        resync = queue_ && state_ == kPaused && audioWantedLocked() && !audioAccepted_ &&
                 replayPointLocked(&from);
        if (resync) {
            queue_->SetAcceptAudio(true);
            audioAccepted_ = true;
        }
    }
    // The queue read ahead without sound (another rate or direction while paused): sound and
    // video start together again from the frame on screen, as a change while playing does.
    if (resync) seekTo(from.sec, from.usec, keyFramesReadAhead(), from.shown ? &from : nullptr);
    bool wanted;
    {
        std::lock_guard lock(mutex_);
        if (!queue_) return;
        queue_->SetWindow(windowFor(rate_));
        if (state_ != kPaused) return;
        state_ = kPlaying;
        ++epoch_;
        showOnce_ = false;  // a paused seek's single frame is replaced by playing
        wanted = audioWantedLocked();
        queue_->SetAcceptAudio(wanted);
        audioAccepted_ = wanted;
    }
    // Only what the first picture (and the sound output's first segments) need is read before
    // the clock starts: the reader reads the rest of the window behind them while they play.
    // A window the reader is reading meanwhile (paused, after a seek) is cut short for it.
    {
        ReadsHeld held(*this);
        queue_->Interrupt();
        fillFirstFrames(wanted || !hasVideo_ ? kSoundStartMs : 1, true);
    }
    bool nothingToPlay;
    bool armed = true;
    UINT displaced = 0;
    {
        std::lock_guard lock(mutex_);
        if (state_ != kPlaying) return;
        if (pendingAudio_) basePosition_ = pendingAudio_->play;
        if (currentVideo_) {
            basePosition_ = currentVideo_->play;
        } else {
            int64_t head = 0;
            if (queue_->HeadTime(&head) == kQueueOk) basePosition_ = head;
        }
        baseWall_ = Clock::now();
        // The readers judge lateness from here on, not while the queue was filled above.
        publishClockLocked();
        if (hasVideo_) {
            // A timer still armed (a paused seek's retry, or a tick that re-armed while Pause
            // ran) is killed, not left to fire: no timer of the engine outlives it.
            displaced = timerId_;
            timerId_ = 0;
            armed = armTimerLocked(1);  // the first due frame is shown at once
        }
        nothingToPlay = !hasVideo_ && !playableAudio_;
    }
    if (displaced != 0) timeKillEvent(displaced);
    if (!armed) {
        endOutOfMemory();  // no tick would come
        return;
    }
    reader_->wake();
    if (wanted) {
        {
            // A sound started afresh starts at the clock's origin: sound read from before it
            // is passed over, and silence leads up to sound that starts after it.
            std::lock_guard fillLock(audioFillMutex_);
            std::lock_guard lock(mutex_);
            if (soundNextUs_ == kNoSound && stagingFill_ == 0 && !pendingAudio_)
                soundNextUs_ = basePosition_ * 1000;
        }
        output_->Play(0, DSBPLAY_LOOPING, 0, -1, 0);
    }
    fireState();
    if (nothingToPlay) Stop();  // a sound file without a sound output has nothing to play
}

void MediaEngineCore::Pause() {
    killTimer();
    {
        std::lock_guard lock(mutex_);
        if (queue_) queue_->SetWindow(windowFor(rate_));
        if (state_ != kPlaying) return;
        state_ = kPaused;
        ++epoch_;
        publishClockLocked();
    }
    {
        // As for a stop (stopSound): a fill in flight ends first, a later one writes nothing.
        std::lock_guard fillLock(audioFillMutex_);
        if (output_) output_->Pause();
    }
    fireState();
}

void MediaEngineCore::endOfMedia() {
    // Each of Stop's steps is safe on the timer and the audio thread: the state changes under
    // mutex_; the timer is killed with no lock held (on the timer thread that never waits, on
    // the audio thread it may wait for a tick in flight, which never waits for the audio
    // thread); the sound output's Stop is for any thread; the state event goes out with no lock
    // held; and there Stop does not wait for the other thread's listener calls.
    Stop();
}

void MediaEngineCore::Stop() {
    UINT timer;
    bool stops;
    RaisingScope raising(*this);
    {
        // The timer is taken with the state change: a tick in flight finds the engine stopped
        // and neither re-arms nor raises an event.
        std::lock_guard lock(mutex_);
        timer = timerId_;
        timerId_ = 0;
        showOnce_ = false;
        basePosition_ = 0;
        stops = state_ == kPlaying || state_ == kPaused;
        if (stops) {
            state_ = kStopped;
            ++epoch_;
            publishClockLocked();
            raising.beginLocked();
        }
    }
    if (timer != 0) timeKillEvent(timer);  // waits for its tick in flight (never under our lock)
    if (stops) {
        stopSound(false);
        fireState();
        raising.end();
    }
    // Also when the engine had stopped already: the end of the media may still be raising its
    // state event on the timer or the audio thread.
    waitForListeners();
}

int MediaEngineCore::Seek(int sec, int usec) {
    const int result = seekTo(sec, usec, 0);
    if (result == 0) {
        std::lock_guard lock(mutex_);
        // A change right after the seek, before a picture at the new place is shown (a tick
        // shows one and puts it here), replays from the place sought, not from the picture
        // shown before it: turned backward from there it showed nothing and the play stopped.
        if (!currentVideo_) {
            lastShown_ = {sec, usec, -1, false};
            lastShownValid_ = true;
        }
    }
    return result;
}

int MediaEngineCore::seekTo(int sec, int usec, int keysAhead, const ShownPicture* picture,
                            bool past) {
    ReadsHeld held(*this);
    int was;
    {
        std::lock_guard lock(mutex_);
        if (state_ != kPlaying && state_ != kPaused) return kNotPlaying;
        was = state_;
        state_ = kPaused;
        ++epoch_;
        publishClockLocked();
    }
    killTimer();
    stopSound(false);
    int result;
    queue_->Clear();  // a refill in flight drops what it read and ends at its next frame
    {
        // No refill reads between the clear and the seek of the media file.
        std::lock_guard fill(fillMutex_);
        queue_->Clear();
        // A replay steps back over the key frames read ahead of the frame it replays from, so
        // that the seek, which finds that frame by its time behind the reading position, finds
        // it in its own run and not in one after a jump back of the times the read-ahead passed.
        for (int i = 0; i < keysAhead; ++i)
            if (media_->seek_key_frame(-2) != 0) break;
        if (!picture)
            result = media_->seek(sec, usec);
        else if (past)
            result = media_->seek_after(picture->sec, picture->usec, picture->position);
        else
            result = media_->seek_at(picture->sec, picture->usec, picture->position);
        // The media file reads from the new place: an end met by an earlier read-ahead no
        // longer holds (it would end reverse play after one group, or forward play at the
        // first under-run after a seek back).
        if (result == 0) queue_->Attach(media_.get());
    }
    if (result != 0) {
        // A seek that could not have the memory to find its picture ends the play as such.
        if (media_->read_state() == MediaReadState::kNoMemory) {
            std::lock_guard lock(mutex_);
            playError_ = kNoMemory;
        }
        Stop();
        return result;
    }
    {
        std::lock_guard fillLock(audioFillMutex_);
        std::lock_guard lock(mutex_);
        pendingAudio_.reset();
        stagingFill_ = 0;
        stagingPlay_ = soundNextUs_ = kNoSound;
        soundShort_ = false;
        soundBegun_ = false;
        if (staging_ && output_) std::memset(staging_.get(), 0, output_->GetSegmentSize());
        currentVideo_.reset();
        videoDone_ = !hasVideo_;
        audioDone_ = !playableAudio_;
        // The queue reads afresh from the new place, with sound when it is played here: the
        // Play that follows needs no second seek to bring the sound back.
        audioAccepted_ = audioWantedLocked();
        queue_->SetAcceptAudio(audioAccepted_);
    }
    if (was == kPlaying) {
        Play();
        return 0;
    }
    fillFirstFrames();
    {
        std::lock_guard lock(mutex_);
        if (state_ != kPaused) return 0;
        int64_t head = 0;
        if (queue_->HeadTime(&head) == kQueueOk) basePosition_ = head;
        baseWall_ = Clock::now();
        if (!hasVideo_) return 0;
        // One tick shows the first frame at the new place and reports its second (flag 1). It
        // runs now, on this thread: a Play right after the seek cannot overtake it. Should the
        // tick find no frame yet, the report stays owed to the next tick that shows one,
        // whether it shows the one frame or plays on.
        showOnce_ = true;
        seekPositionOwed_ = true;
        timerId_ = kDirectTick;
    }
    OnVideoTick(kDirectTick);
    return 0;
}

void MediaEngineCore::SetRate(int index) {
    {
        std::lock_guard lock(mutex_);
        if (state_ == kNoMedia || index == rate_) return;
        // Sound is played at 1x forward only, so media without video have nothing to play at
        // another rate: the rate is refused instead of leaving a silent "playing".
        if (!hasVideo_ && index != 0) return;
        if (state_ == kStopped) {
            rate_ = index;
            return;
        }
    }
    replay(Change::kRate, index);
}

void MediaEngineCore::SetDirection(int direction) {
    {
        std::lock_guard lock(mutex_);
        if ((direction != 0 && direction != 1) || direction == direction_) return;
        if (!hasVideo_ && direction != 0) return;  // sound-only media play forward only
        if (state_ == kNoMedia || state_ == kStopped) {
            direction_ = direction;
            return;
        }
    }
    replay(Change::kDirection, direction);
}

int MediaEngineCore::keyFramesReadAhead() {
    if (queue_->direction() != 0) return 0;
    // A forward refill in flight stops after the frame it reads now and keeps it: all that was
    // read is queued then.
    queue_->Interrupt();
    std::lock_guard fill(fillMutex_);
    return queue_->KeyFramesQueued();
}

void MediaEngineCore::replay(Change change, int value) {
    ReadsHeld held(*this);
    // What the read-ahead has read past the frame on screen, before it is dropped.
    const int keysAhead = keyFramesReadAhead();
    int previous;
    {
        // The play halts where it is: no tick shows, no fill writes, the clock stands.
        std::lock_guard lock(mutex_);
        previous = state_;
        state_ = kPaused;
        ++epoch_;
        publishClockLocked();
    }
    killTimer();
    if (playableAudio_) stopSound(true);
    queue_->ClearAudio();
    if (change == Change::kDirection) {
        queue_->SetDirection(value);  // empties it: a refill in flight drops what it read
        std::lock_guard fill(fillMutex_);
        queue_->Clear();
        // An end met reading the other way is no end in this direction.
        queue_->Attach(media_.get());
    }
    bool hasFrame, soundBack;
    ShownPicture from;
    {
        std::lock_guard fillLock(audioFillMutex_);
        std::lock_guard lock(mutex_);
        pendingAudio_.reset();
        stagingFill_ = 0;
        stagingPlay_ = soundNextUs_ = kNoSound;
        soundShort_ = false;
        soundBegun_ = false;
        if (change == Change::kRate)
            rate_ = value;
        else
            direction_ = value;
        queue_->SetWindow(windowFor(rate_));
        hasFrame = replayPointLocked(&from);
        // The new rate plays sound, which the queue does not hold (it drops it at other rates).
        soundBack = change == Change::kRate && audioWantedLocked();
        setClockOriginLocked();
        // A paused engine stays paused; a playing one replays below (Seek and Play take the
        // state from here).
        state_ = previous;
        if (previous == kPlaying && (!hasFrame || (change == Change::kRate && !soundBack)))
            state_ = kPaused;
    }
    // From the frame on screen (the last one shown) in the new way. A new direction reads the
    // file again from it: a playing engine plays on from it, and a paused one shows it again
    // from that direction's read (the queue was emptied). So does a playing engine whose new
    // rate brings the sound back. A paused engine given a new rate keeps its queue; sound comes
    // back with the Play that follows (its resync).
    if (hasFrame && (change == Change::kDirection || (previous == kPlaying && soundBack))) {
        // The play goes on from the picture on screen, found by its position: where the
        // recording holds its time twice (its clock set back by a picture's interval), a seek by
        // time finds the first of the two. Playing forward (turned, or the sound back at 1x) it
        // goes on after it (a seek to it gave it first, and it stood a second interval);
        // backward the pass ends before it; paused, the picture is shown again from the new
        // direction, and the Play that follows goes on from it.
        const bool forward = change == Change::kRate || value == 0;  // the sound plays forward
        seekTo(from.sec, from.usec, keysAhead, from.shown ? &from : nullptr,
               forward && previous == kPlaying);
        return;
    }
    // A playing engine given a rate without sound plays on from the frame on screen through the
    // frames queued after it: a seek to its time would find it again by its time alone, and
    // where the recording holds that time twice (its times jump back) it may find the other
    // one. With no frame shown yet it plays from what the queue holds. A paused one reads ahead
    // at the new rate (the reader, woken as the hold ends).
    if (previous == kPlaying) Play();
}

// The queries read the core's state here: the core has no operation of its own for them.
bool CMediaEngine::GetFrame(int format, uint8_t* destination) {
    MediaEngineCore& c = *core_;
    std::lock_guard lock(c.mutex_);
    if (!c.currentVideo_ || !destination || c.currentVideo_->size <= 0 || format < kYuv420 ||
        format > kRgb24 || !c.media_)
        return false;
    const int width = c.media_->format.width, height = c.media_->format.height;
    if (width <= 0 || height <= 0 || c.currentVideo_->size < width * height * 3 / 2) return false;
    return convertFrame(c.currentVideo_->data.get(), width, height, format, destination);
}

bool CMediaEngine::GetFrameTime(int64_t* pts, int* sec, int* usec) {
    MediaEngineCore& c = *core_;
    std::lock_guard lock(c.mutex_);
    if (!c.currentVideo_) return false;
    if (pts) *pts = c.currentVideo_->pts;
    if (sec) *sec = c.currentVideo_->sec;
    if (usec) *usec = c.currentVideo_->usec;
    return true;
}

int CMediaEngine::GetDuration(int* sec, int* usec) {
    return call([&](MediaEngineCore& c) {
        if (!c.media_) return -1;
        int startSec = 0, startUsec = 0, endSec = 0, endUsec = 0;
        int r = c.media_->get_start_time(&startSec, &startUsec);
        if (r < 0) return r;
        // To the latest time, not the last: where the recording's times jump back, the span
        // they cover from the start (the seek bar's range) reaches beyond its last time.
        r = c.media_->get_latest_time(&endSec, &endUsec);
        if (r < 0) return r;
        int s = endSec - startSec, u = endUsec - startUsec;
        if (u < 0) {
            s -= 1;
            u += 1000000;
        }
        if (s < 0) s = u = 0;
        if (sec) *sec = s;
        if (usec) *usec = u;
        return 0;
    });
}

int CMediaEngine::GetStartTime(int* sec, int* usec) {
    return call(
        [&](MediaEngineCore& c) { return c.media_ ? c.media_->get_start_time(sec, usec) : -1; });
}

bool CMediaEngine::IsSeekable() {
    return call([](MediaEngineCore& c) { return c.media_ && c.media_->is_seekable(); });
}

void CMediaEngine::GetVideoSize(int* width, int* height) {
    MediaEngineCore& c = *core_;
    std::lock_guard lock(c.mutex_);
    if (width) *width = c.media_ ? c.media_->format.width : 0;
    if (height) *height = c.media_ ? c.media_->format.height : 0;
}

void CMediaEngine::SetFilterList(filter_list* list) {
    call([&](MediaEngineCore& c) {
        std::lock_guard lock(c.filterMutex_);
        c.filterList_ = list;
    });
}

int CMediaEngine::state() { return core_->readLocked(core_->state_); }
int CMediaEngine::rate() { return core_->readLocked(core_->rate_); }
int CMediaEngine::direction() { return core_->readLocked(core_->direction_); }
int CMediaEngine::open_result() { return core_->readLocked(core_->openResult_); }
int CMediaEngine::play_error() { return core_->readLocked(core_->playError_); }
bool CMediaEngine::has_sound() { return core_->readLocked(core_->playableAudio_); }
bool CMediaEngine::has_video() { return core_->readLocked(core_->hasVideo_); }
int CMediaEngine::underruns() { return core_->readLocked(core_->underruns_); }

bool CMediaEngine::sound_playing() {
    return call([](MediaEngineCore& c) {
        if (!c.output_) return false;
        const int16_t state = c.output_->state();
        return state == CDSoundOutput::kPlaying || state == CDSoundOutput::kLastDataWritten;
    });
}

bool CMediaEngine::sound_sync(int64_t* sound, int64_t* picture) {
    MediaEngineCore& c = *core_;
    std::lock_guard lock(c.mutex_);
    int64_t at = 0;
    int span = 0;
    if (picture) *picture = c.targetLocked();
    if (!c.soundPositionLocked(&at, &span)) return false;
    if (sound) *sound = at - span / 2;
    return true;
}

size_t CMediaEngine::queued_bytes() {
    MediaEngineCore& c = *core_;
    std::lock_guard lock(c.mutex_);
    return c.queue_ ? c.queue_->QueuedBytes() : 0;
}

CFrameAllocator& CMediaEngine::frame_allocator() { return core_->allocator_; }

void CMediaEngine::set_fill_hook(FillHook hook) {
    std::lock_guard lock(core_->mutex_);
    core_->fillHook_ = std::move(hook);
}

void CMediaEngine::set_media_hook(MediaHook hook) {
    std::lock_guard lock(core_->mutex_);
    core_->mediaHook_ = std::move(hook);
}
