/*
 * Implements VideoPlayer by making a fresh CMediaEngine on each Open, registering the player's
 * static callbacks on its listener lists, and removing them through destroyEngine on a close, a
 * failed open or destruction. State, media-opened and position events are registered as posted, so
 * they arrive through poster_ and are fired again on the player's own lists. Video-size and
 * frame-ready events are direct and run on the engine's thread, which is why that path reads
 * tickEngine_ rather than engine_. The transport and query calls return early, or return 0,
 * without an engine.
 */
#include "player/clipviewer/video_player.h"

#include <cstdio>

namespace nvr::clip {

VideoPlayer::VideoPlayer(CallPoster poster, std::function<void()> repaint)
    : poster_(std::move(poster)), repaint_(std::move(repaint)) {}

VideoPlayer::~VideoPlayer() { Close(); }

void VideoPlayer::unregister() {
    engine_->stateChangedListeners.remove(this, &VideoPlayer::onEngineState);
    engine_->mediaOpenedListeners.remove(this, &VideoPlayer::onMediaOpened);
    engine_->positionListeners.remove(this, &VideoPlayer::onPosition);
    engine_->videoSizeListeners.remove(this, &VideoPlayer::onVideoSize);
    engine_->frameReadyListeners.remove(this, &VideoPlayer::onFrameReady);
}

bool VideoPlayer::Open(const std::string& path) {
    // Closing first removes the old engine's listeners before a new engine exists, so no event of
    // the old file reaches the player once this returns.
    Close();
    engine_ = std::make_unique<CMediaEngine>(poster_);
    tickEngine_ = engine_.get();
    engine_->stateChangedListeners.add(this, &VideoPlayer::onEngineState,
                                       ListenerDelivery::kPosted);
    engine_->mediaOpenedListeners.add(this, &VideoPlayer::onMediaOpened, ListenerDelivery::kPosted);
    engine_->positionListeners.add(this, &VideoPlayer::onPosition, ListenerDelivery::kPosted);
    engine_->videoSizeListeners.add(this, &VideoPlayer::onVideoSize);
    engine_->frameReadyListeners.add(this, &VideoPlayer::onFrameReady);
    // Success is judged by the engine's state afterwards: a failed open leaves it at kNoMedia,
    // while a good one leaves it paused.
    engine_->Open(path.c_str(), 0);
    // The engine's Open resets its own filter list to none, so the player's list is handed over
    // only after it.
    engine_->SetFilterList(filters_.get());
    if (engine_->state() != CMediaEngine::kNoMedia) {
        path_ = path;
        fireState();
        return true;
    }
    // A failed open drops the engine without a Stop, and path_ keeps the previous file's path.
    destroyEngine();
    return false;
}

void VideoPlayer::Close() {
    if (!engine_) return;
    engine_->Stop();
    destroyEngine();
}

void VideoPlayer::destroyEngine() {
    unregister();
    // Listeners are removed before the reset, so the engine being destroyed cannot call back into
    // this player.
    engine_.reset();
    tickEngine_ = nullptr;
}

void VideoPlayer::Play() {
    if (!engine_) return;
    engine_->Play();
    fireState();
}

void VideoPlayer::Pause() {
    if (!engine_) return;
    engine_->Pause();
    fireState();
}

void VideoPlayer::Stop() {
    if (!engine_) return;
    engine_->Stop();
    fireState();
}

int VideoPlayer::GetState() const { return engine_ ? engine_->state() : 0; }

void VideoPlayer::Seek(int seconds, int microseconds) {
    if (!engine_ || !engine_->IsSeekable()) return;
    int startSec = 0, startUsec = 0;
    if (engine_->GetStartTime(&startSec, &startUsec) < 0) {
        std::fputs("ERROR: get start time failed.\n", stderr);
        return;
    }
    // The sum is kept in 64 bits and carried into seconds. Example: start 10 s 800000 µs, seek 5 s
    // 300000 µs gives usec 1100000, so the seek goes to 16 s 100000 µs.
    const int64_t usec = int64_t(startUsec) + microseconds;
    engine_->Seek(startSec + seconds + int(usec / 1000000), int(usec % 1000000));
}

int VideoPlayer::GetDuration() const {
    if (!engine_ || !engine_->IsSeekable()) return 0;
    int sec = 0, usec = 0;
    if (engine_->GetDuration(&sec, &usec) < 0) {
        std::fputs("ERROR: get play time failed.\n", stderr);
        return 0;
    }
    // Microseconds are dropped: a duration of 59.9 s reports 59.
    return sec;
}

void VideoPlayer::SetDirection(int direction) {
    // Any value other than 1 becomes forward (0).
    if (engine_) engine_->SetDirection(direction == 1 ? 1 : 0);
}

bool VideoPlayer::IsBackward() const { return engine_ && engine_->direction() == 1; }

void VideoPlayer::SetRate(int rate) {
    // An index outside the engine's rate table falls back to 0, the 1x rate.
    if (engine_) engine_->SetRate(rate >= 0 && rate < CMediaEngine::kRates ? rate : 0);
}

int VideoPlayer::GetRate() const { return engine_ ? engine_->rate() : 0; }

void VideoPlayer::SetZoom(double zoom) {
    // No repaint when the zoom is unchanged or the presentation refuses it.
    if (zoom == presentation_.zoom() || !presentation_.setZoom(zoom)) return;
    repaint_();
}

void VideoPlayer::SetClientRect(const present::Rect& client) {
    presentation_.setClientRect(client);
    repaint_();
}

void VideoPlayer::SetFilterList(FilterListPtr list) {
    if (engine_) engine_->SetFilterList(list.get());
    filters_ = std::move(list);  // the engine no longer uses the old list
}

bool VideoPlayer::GetVideoSize(int* width, int* height) const {
    *width = *height = 0;
    if (!engine_) return false;
    // Still true when the engine has no media; the sizes then stay 0.
    engine_->GetVideoSize(width, height);
    return true;
}

int VideoPlayer::CaptureFrame(const std::string& path) const {
    if (!engine_) return 0;
    return presentation_.captureFrame(path.c_str());
}

void VideoPlayer::fireState() { stateListeners.fire(GetState()); }

void VideoPlayer::onEngineState(void* self) {
    auto* p = static_cast<VideoPlayer*>(self);
    // Runs posted on the window thread, so the state read here is the one at the time the call
    // runs, not the one at the time the event was fired.
    if (p->engine_ && p->engine_->state() == CMediaEngine::kStopped) {
        // After a stop the view is black until the next frame is drawn.
        p->presentation_.clearFrame();
        p->repaint_();
    }
    p->fireState();
}

void VideoPlayer::onMediaOpened(void* self) {
    static_cast<VideoPlayer*>(self)->mediaOpenedListeners.fire();
}

void VideoPlayer::onPosition(void* self, uint32_t low, uint32_t high, uint8_t seek) {
    static_cast<VideoPlayer*>(self)->positionListeners.fire(low, high, seek);
}

void VideoPlayer::onVideoSize(void* self, int width, int height) {
    static_cast<VideoPlayer*>(self)->presentation_.setVideoSize(width, height);
}

void VideoPlayer::onFrameReady(void* self) {
    auto* p = static_cast<VideoPlayer*>(self);
    // The timer thread must not read engine_, which the window thread may be resetting.
    CMediaEngine* engine = p->tickEngine_.load();
    if (!engine) return;
    int width = 0, height = 0;
    engine->GetVideoSize(&width, &height);
    if (width <= 0 || height <= 0) return;
    // Three bytes per pixel, computed in size_t: for example, 640x480 needs 921600 bytes.
    p->frame_.resize(size_t(width) * size_t(height) * 3);
    if (!engine->GetFrame(CMediaEngine::kRgb24, p->frame_.data())) return;
    // The size is taken from this frame, so the stored picture and its dimensions always agree; a
    // repaint follows only when the presentation accepts the frame.
    p->presentation_.setVideoSize(width, height);
    if (p->presentation_.storeFrame(p->frame_.data(), width, height)) p->repaint_();
}

}  // namespace nvr::clip
