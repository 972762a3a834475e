#include "controls/playback/player_engine.h"

#include <cstdio>
#include <ctime>

#include "platform/timer/mm_timer.h"
#include "platform/window/thread_queue.h"
#include "platform/window/window.h"

namespace tapedeck5 {
namespace {

// Asks the control window to (re)start its watchdog timer; private to the control.
constexpr UINT WM_ARM_WATCHDOG = 0x8070;
constexpr int kFetchTries = 3;
// Replies in a row whose records are dropped as broken before the stream is given up: a recorder
// that sends nothing else must not keep the fetch thread asking forever.
constexpr int kBadRecordsInARow = kFrameSlots;

}  // namespace

PlaybackEngine::PlaybackEngine(PlayerEvents& events) : events_(events) {
    watchdog_.setOnArm([this] { armWatchdogTimer(); });
}

PlaybackEngine::~PlaybackEngine() { shutdown(); }

void PlaybackEngine::setSurface(PaneSurface* surface) { surface_ = surface; }

void PlaybackEngine::setConnection(const std::string& server, int port, const std::string& user,
                                   const std::string& password) {
    std::lock_guard hold(settingsLock_);
    settings_ = {server, port, user, password};
}

ConnectionSettings PlaybackEngine::account() const {
    std::lock_guard hold(settingsLock_);
    return settings_;
}

void PlaybackEngine::setDaylight(const std::string& tag) {
    std::lock_guard hold(settingsLock_);
    daylight_ = tag;
}

std::string PlaybackEngine::daylight() const {
    std::lock_guard hold(settingsLock_);
    return daylight_;
}

bool PlaybackEngine::OpenStream(const std::string& url) {
    // The stream start copies the URL into 260 bytes; a longer URL is refused, not cut.
    if (url.size() > kStreamUrlCapacity) return false;
    {
        std::lock_guard hold(settingsLock_);
        url_ = url;
    }
    PostMessage(window_, WM_START_STREAM, 0, 0);
    return true;
}

void PlaybackEngine::raiseStatus(int status, const char* message, int value) {
    events_.onStatus(status, message, value);
}

void PlaybackEngine::raiseReady(int count, int time, int delayms, LONG& cont) {
    events_.onReadyToPlay(count, time, delayms, &cont);
}

int PlaybackEngine::readyCount() const {
    std::lock_guard hold(guard_);
    return stream_ ? stream_->readyCount() : 0;
}

std::string PlaybackEngine::streamUrl() const {
    std::lock_guard hold(guard_);
    return stream_ ? stream_->currentUrl() : std::string();
}

void PlaybackEngine::abortRequest() {
    std::lock_guard hold(guard_);
    if (stream_) stream_->abortRequest();
}

// ---- the request watchdog on the control window ---------------------------------------------

void PlaybackEngine::armWatchdogTimer() {
    if (watchdogTimerSet_.exchange(true)) return;
    PostMessage(window_, WM_ARM_WATCHDOG, 0, 0);
}

void PlaybackEngine::onWatchdogTimer() {
    if (watchdog_.expired()) {
        KillTimer(window_, kWatchdogTimerId);
        watchdogTimerSet_ = false;
        abortRequest();
        return;
    }
    int remaining = watchdog_.remainingMs();
    if (remaining < 0) {
        KillTimer(window_, kWatchdogTimerId);
        watchdogTimerSet_ = false;
        // Armed again between the test and the flag: keep watching.
        if (!watchdog_.armed() || watchdogTimerSet_.exchange(true)) return;
        remaining = std::max(0, watchdog_.remainingMs());
    }
    SetTimer(window_, kWatchdogTimerId, static_cast<UINT>(remaining + 1), nullptr);
}

// ---- methods ----------------------------------------------------------------------------

void PlaybackEngine::Test() {
    switch (state_.load()) {
        case kReady:
            Play();
            break;
        case kHeld: {
            // Only a held pane plays on: the end report may have set it idle meanwhile.
            int held = kHeld;
            if (state_.compare_exchange_strong(held, kPlaying)) frameStep(0);
            break;
        }
        default:
            break;
    }
}

void PlaybackEngine::Play() {
    switch (state_.load()) {
        case kReady:
            speed_ = 1.0;
            startPlaying();
            break;
        case kPaused:
            startPlaying();
            break;
        case kHeld: {
            // Only a held pane plays on: the end report may have set it idle meanwhile.
            int held = kHeld;
            if (state_.compare_exchange_strong(held, kPlaying)) frameStep(0);
            break;
        }
        default:
            break;
    }
}

void PlaybackEngine::startPlaying() {
    TIMECAPS caps;
    if (timeGetDevCaps(&caps, sizeof caps) == TIMERR_NOERROR) {
        UINT res = std::min(std::max(caps.wPeriodMin, 1u), caps.wPeriodMax);
        resolution_ = res;
        timeBeginPeriod(res);
    }
    pacingMode_ = 0;
    std::lock_guard hold(guard_);
    if (!stream_ || !stream_->hasFrameOnShow()) return;
    stream_->withFrameOnShow([&](const FrameSlot& f) { currentTime_ = f.time(); });
    nextTime_ = 0;
    LONG pending = pendingDelay_.exchange(0);
    startFrameTimer(pending > 0 ? pending : 1);
    state_ = kPlaying;
}

void PlaybackEngine::Stop() {
    int s = state_.load();
    if (s == kBuffering) watchdog_.disarm();
    if (s == kBuffering || s == kStarved || s == kPlaying || s == kPaused) stopFrameTimer();
    state_ = kReady;
}

void PlaybackEngine::Pause() {
    switch (state_.load()) {
        case kStarved:
        case kPlaying:
            stopFrameTimer();
            state_ = kPaused;
            drawFrameOnShow();
            break;
        case kPaused:
            Play();
            break;
        default:
            break;
    }
}

void PlaybackEngine::setSpeed(double v) {
    // The lower bound is 0.099 as a single-precision value, so 0.099 itself is taken.
    if (!(v > 0.0989999994635582 && v < 20)) return;
    speed_ = v;
    stopFrameTimer();
    startFrameTimer(100);
}

void PlaybackEngine::setDelay(LONG v) { pendingDelay_ = v > 0 ? 10 : 0; }

// ---- frame timer --------------------------------------------------------------------------

void PlaybackEngine::startFrameTimer(int delayMs) {
    UINT id = 0, old = 0;
    {
        // A short timer may fire before its id is stored; its callback waits for this lock, so
        // it always finds the id it belongs to.
        std::lock_guard hold(timerLock_);
        id = timeSetEvent(static_cast<UINT>(std::max(delayMs, 1)), resolution_.load(),
                          &timerCallback, reinterpret_cast<DWORD_PTR>(this), TIME_ONESHOT);
        old = frameTimer_.exchange(id);
    }
    if (old && old != id) timeKillEvent(old);
}

void PlaybackEngine::stopFrameTimer() {
    UINT old = frameTimer_.exchange(0);
    if (old) timeKillEvent(old);
}

void PlaybackEngine::timerCallback(UINT id, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
    reinterpret_cast<PlaybackEngine*>(user)->frameStep(id);
}

// The difference of two frame times, which are 32-bit values that wrap: taken in unsigned
// arithmetic, so a step across the wrap is the small step it is, never an overflow.
std::int32_t frameTimeDelta(std::int32_t later, std::int32_t earlier) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(later) -
                                     static_cast<std::uint32_t>(earlier));
}

void PlaybackEngine::frameStep(UINT timerId) {
    FrameStep step;
    if (timerId == 0) {
        std::lock_guard hold(guard_);
        step = frameStepLocked(0);
    } else {
        { std::lock_guard stored(timerLock_); }
        // A timer callback waits for the guard only while its timer is still the current one:
        // the holder may be killing it, and timeKillEvent waits for this callback.
        while (!guard_.try_lock()) {
            if (frameTimer_.load() != timerId) return;
            std::this_thread::yield();
        }
        std::lock_guard hold(guard_, std::adopt_lock);
        if (frameTimer_.load() != timerId) return;
        step = frameStepLocked(timerId);
    }
    // The guard is released: the host's handler of the event may wait for the window thread,
    // which takes the guard to draw and to read the frame on show. From here on the step
    // touches only atomics and the frame timer; by now its own timer is no longer the current
    // one, so nobody waits for this callback while it is in the host's handler.
    finishFrameStep(step);
}

PlaybackEngine::FrameStep PlaybackEngine::frameStepLocked(UINT timerId) {
    FrameStep step;
    if (timerId) {
        UINT id = timerId;
        frameTimer_.compare_exchange_strong(id, 0);
        timeKillEvent(timerId);
    }
    step.t0 = timeGetTime();

    if (LONG pending = pendingDelay_.load(); pending > 0) {
        nextTime_ = currentTime_.load();
        step.kind = FrameStep::Kind::PendingDelay;
        step.count = eventCount_.load();
        step.time = nextTime_.load();
        step.delay = pending;
        return step;
    }
    if (state_.load() != kPlaying || !stream_) return step;

    FrameSlot* front = nullptr;
    if (stream_->PeekFrame(front) == -2) {
        if (paced_) {
            state_ = kStalled;
        } else {
            step.kind = FrameStep::Kind::StreamError;
        }
        return step;
    }
    std::int32_t current = 0, next = 0;
    if (!front || !stream_->showNextFrame(current, next)) {
        state_ = paced_ ? kHeld : kStarved;
        return step;
    }
    nextTime_ = next;
    currentTime_ = current;

    if (++frameCounter_ == 30) {
        lastTick_ = GetTickCount();
        fps_ =
            lastTick_ != firstTick_ ? 30000.0 / static_cast<double>(lastTick_ - firstTick_) : 0.0;
        frameCounter_ = 0;
    } else if (frameCounter_ == 1) {
        firstTick_ = GetTickCount();
    }
    int ready = stream_->readyCount();
    PostMessage(window_, WM_CACHE_STATUS, static_cast<WPARAM>(ready), kFrameSlots);
    if (overlay_) {
        char text[96];
        std::snprintf(text, sizeof text, "V2.0 Queue Size: %d FPS:%04.2f M:%d", ready, fps_,
                      pacingMode_.load());
        stream_->withFrameOnShow([&](const FrameSlot& f) { TextOut(f.dc, 10, 50, text, -1); });
    }

    drawFrameOnShow();
    PostMessage(window_, WM_PLAYTIME, 0, 0);

    step.kind = FrameStep::Kind::Shown;
    step.t1 = timeGetTime();
    step.time = next;
    // Without a next frame the time is 0 and the delta 0 - current, as the host has always
    // been told; pacing then takes the shortest delay.
    step.delta = frameTimeDelta(next, current);
    step.hasNext = ready > 0;
    step.count = ++eventCount_;
    return step;
}

void PlaybackEngine::finishFrameStep(const FrameStep& step) {
    switch (step.kind) {
        case FrameStep::Kind::Nothing:
            return;
        case FrameStep::Kind::StreamError:
            streamErrorReport();
            state_ = kStarved;
            return;
        case FrameStep::Kind::PendingDelay: {
            LONG cont = 1;
            raiseReady(step.count, step.time, step.delay, cont);
            if (cont == 0) {
                pendingDelay_ = 0;
                state_ = kHeld;
                paced_ = true;
            } else {
                startFrameTimer(step.delay);
                pendingDelay_ = 0;
            }
            return;
        }
        case FrameStep::Kind::Shown:
            break;
    }
    LONG cont = 1;
    raiseReady(step.count, step.time, step.delta, cont);
    // The fetch for the frame taken out is asked for once the host knows of the frame: at the
    // end of a recording the fetch thread's end report then follows the last frame's event.
    if (DWORD fetcher = fetchThreadId_.load()) PostThreadMessage(fetcher, WM_FETCH_NEXT, 0, 0);
    if (cont == 0) {
        paced_ = true;
        // Only a playing pane is held: the end report of the fetch thread may have come first.
        int playing = kPlaying;
        state_.compare_exchange_strong(playing, step.hasNext ? kHeld : kStalled);
        return;
    }

    FrameDelay next =
        frameDelay(step.hasNext ? step.delta : 0, speed_.load(),
                   static_cast<int>(step.t1 - step.t0), static_cast<int>(resolution_.load()));
    pacingMode_ = next.mode;
    int delay = next.ms;
    if (next.lessHostTime) {
        // The time the host spent in the event is taken off.
        delay = std::max(delay - static_cast<int>(timeGetTime() - step.t1),
                         static_cast<int>(resolution_.load()));
    }
    startFrameTimer(delay);
}

FrameDelay frameDelay(std::int32_t delta, double speed, int spentMs, int resolutionMs) {
    int d = static_cast<int>(delta / speed - spentMs);
    if (d < 2) return {std::max({d, 1, resolutionMs}), 1, false};
    if (delta > 2000) {
        // A gap in the recording is played as a pause of one second (divided by the speed).
        d = static_cast<int>(1000 / speed - spentMs);
        if (d < 5) return {std::max(d, resolutionMs), 3, false};
        return {std::max(d, resolutionMs), 2, true};
    }
    return {std::max(d, resolutionMs), 0, true};
}

// ---- drawing and the frame on show ------------------------------------------------------------

void PlaybackEngine::drawFrameOnShow() {
    std::lock_guard hold(guard_);
    PaneSurface* surface = surface_.load();
    if (!stream_ || !surface) return;
    stream_->withFrameOnShow([&](const FrameSlot& f) {
        if (surface->imageWidth() != f.width() || surface->imageHeight() != f.height()) {
            surface->initialize(f.width(), f.height());
        }
        surface->drawDC(f.dc);
    });
}

bool PlaybackEngine::snapshot(HDC target, unsigned long* width, unsigned long* height) {
    std::lock_guard hold(guard_);
    unsigned long w = 0, h = 0;
    if (stream_) {
        stream_->withFrameOnShow([&](const FrameSlot& f) {
            w = static_cast<unsigned long>(f.width());
            h = static_cast<unsigned long>(f.height());
            if (target) BitBlt(target, 0, 0, f.width(), f.height(), f.dc, 0, 0, SRCCOPY);
        });
    }
    if (width) *width = w;
    if (height) *height = h;
    return w != 0;
}

std::string PlaybackEngine::recordName() const {
    std::lock_guard hold(guard_);
    if (!stream_) return {};
    char buffer[1000];
    return stream_->GetRecordName(buffer, sizeof buffer) > 0 ? std::string(buffer) : std::string();
}

void PlaybackEngine::raisePlayTime() {
    std::uint32_t seconds = 0;
    int ms = 0;
    bool shown = false;
    {
        std::lock_guard hold(guard_);
        if (stream_) {
            shown = stream_->withFrameOnShow([&](const FrameSlot& f) {
                seconds = f.seconds;
                ms = f.milliseconds;
            });
        }
    }
    if (!shown) return;
    std::time_t t = static_cast<std::time_t>(seconds) + kZoneHours * 3600;
    std::tm tm{};
    if (!gmtime_r(&t, &tm)) return;
    events_.onPlayTimeInfo(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                           tm.tm_sec, ms);
}

// ---- stream start and the fetch thread ----------------------------------------------------------

bool PlaybackEngine::handleMessage(UINT msg, WPARAM wParam, LPARAM) {
    switch (msg) {
        case WM_TIMER:
            if (wParam == kWatchdogTimerId) onWatchdogTimer();
            return true;
        case WM_ARM_WATCHDOG:
            onWatchdogTimer();
            return true;
        case WM_CLOSE:
            stopFrameTimer();
            return true;
        case WM_PLAYTIME:
            raisePlayTime();
            return true;
        case WM_START_STREAM:
            startStream();
            return true;
        case WM_CACHE_STATUS:
            events_.onCacheStatus(static_cast<int>(wParam), kFrameSlots);
            return true;
        case WM_DESTROY:
            endStream();
            return true;
        default:
            return false;
    }
}

void PlaybackEngine::stopFetchThread(UINT quitMessage) {
    if (!fetchThread_.joinable()) return;
    abortRequest();
    if (DWORD id = fetchThreadId_.load()) PostThreadMessage(id, quitMessage, 0, 0);
    fetchThread_.join();
    fetchThreadId_ = 0;
}

void PlaybackEngine::startStream() {
    std::string url;
    {
        std::lock_guard hold(settingsLock_);
        url = url_;
    }
    stopping_ = true;
    if (fetchThread_.joinable()) {
        abortRequest();
        if (DWORD id = fetchThreadId_.load()) PostThreadMessage(id, WM_FETCH_QUIT, 0, 0);
        if (inCacheFilled_.load()) {
            // The fetch thread is inside its cache-filled step: come back once it is over.
            PostMessage(window_, WM_START_STREAM, 0, 0);
            return;
        }
        fetchThread_.join();
        fetchThreadId_ = 0;
    }
    stopping_ = false;

    std::unique_ptr<CHttpRecordStream> old;
    {
        std::lock_guard hold(guard_);
        if (state_.load() == kBuffering) {
            Stop();
            state_ = kIdle;
            old = std::move(stream_);
        }
        if (url.empty()) return;
        if (stream_) {
            Stop();
            state_ = kIdle;
            old = std::move(stream_);
        }
        old.reset();
        eventCount_ = 0;
        streamReported_ = false;
        stream_ = std::make_unique<CHttpRecordStream>(*this);
        state_ = kBuffering;
    }
    // The first record is fetched here, on the window thread; frame steps meanwhile find the
    // pane buffering and do nothing.
    stream_->OpenRecordStream(url);

    std::promise<DWORD> started;
    auto id = started.get_future();
    fetchRunning_ = true;
    fetchThread_ = std::thread([this, &started] { fetchThreadMain(&started); });
    fetchThreadId_ = id.get();
}

void PlaybackEngine::fetchThreadMain(std::promise<DWORD>* started) {
    CHttpRecordStream& stream = *stream_;
    // The thread's queue exists before anyone may post to it.
    MSG msg;
    PeekMessage(&msg, 0, 0, 0, PM_NOREMOVE);
    started->set_value(GetCurrentThreadId());

    stream.Prefetch();
    PostThreadMessage(GetCurrentThreadId(), WM_FETCH_NEXT, 0, 0);
    for (;;) {
        BOOL got = GetMessage(&msg, 0, 0, 0);
        if (got == 0) break;
        if (got == -1) continue;
        if (msg.message != WM_FETCH_NEXT) break;
        if (stream.readyCount() >= kReadyTarget) continue;
        FetchRound round = fetchRound(stream);
        if (round == FetchRound::Failed && stream.ended()) {
            showTheTail(stream);
            break;
        }
        if (round != FetchRound::Fetched) {
            if (round == FetchRound::OnlyBadRecords)
                raiseStatus(kStatusFailure, "Error", kValueNone);
            streamErrorReport();
            break;
        }
        if (stopping_.load()) break;
        int s = state_.load();
        if (s != kBuffering && s != kStarved && s != kPlaying && s != kStalled) continue;
        if (stream.readyCount() == kReadyTarget) cacheFilledStep();
        if (stream.readyCount() != kFrameSlots)
            PostThreadMessage(GetCurrentThreadId(), WM_FETCH_NEXT, 0, 0);
    }
    fetchRunning_ = false;
}

// One record for the cache: up to three tries for a reply. A reply whose record is dropped as
// broken brings no frame, so the round goes on to the following request instead of spending the
// fetch that a shown frame asked for (a held pane asks for nothing else, and its cache would stay
// a frame short for good).
PlaybackEngine::FetchRound PlaybackEngine::fetchRound(CHttpRecordStream& stream) {
    for (int dropped = 0;;) {
        bool fetched = false;
        for (int i = 0; i < kFetchTries && !fetched; ++i) fetched = stream.FetchNextRecord() >= 0;
        if (!fetched) return FetchRound::Failed;
        if (!stream.lastRecordDropped() || stopping_.load()) return FetchRound::Fetched;
        if (++dropped == kBadRecordsInARow) return FetchRound::OnlyBadRecords;
    }
}

void PlaybackEngine::cacheFilledStep() {
    inCacheFilled_ = true;
    switch (state_.load()) {
        case kBuffering: {
            stopFrameTimer();
            bool ended = false, shown = false;
            std::int32_t current = 0, next = 0;
            {
                std::lock_guard hold(guard_);
                stream_->releaseFrameOnShow();
                FrameSlot* front = nullptr;
                if (stream_->PeekFrame(front) == -2) {
                    ended = true;
                } else if (front && stream_->showNextFrame(current, next)) {
                    shown = true;
                    PostMessage(window_, WM_PLAYTIME, 0, 0);
                    drawFrameOnShow();
                    state_ = kReady;
                    currentTime_ = current;
                }
            }
            // The host's events are raised with the guard released.
            if (ended) streamErrorReport();
            if (shown) {
                LONG cont = 1;
                raiseReady(0, current, 0, cont);  // the host's answer is not read here
                raiseStatus(kStatusCacheReady, "Cache Ready", kValueNone);
            }
            break;
        }
        case kStarved:
            stopFrameTimer();
            state_ = kPaused;
            Play();
            break;
        case kStalled:
            state_ = kPlaying;
            startFrameTimer(1);
            break;
        default:
            break;
    }
    inCacheFilled_ = false;
}

void PlaybackEngine::streamErrorReport() {
    stopFrameTimer();
    int code = 0;
    bool endOfFile = false;
    {
        std::lock_guard hold(guard_);
        if (stream_) {
            code = stream_->ErrorCode();
            endOfFile = stream_->endOfFile();
        }
    }
    // The fetch thread and a frame step may both come here at the end of a stream; the end or
    // the failure is reported once.
    if ((code != 0 || endOfFile) && !streamReported_.exchange(true)) {
        if (code == -1) raiseStatus(kStatusFailure, "Error", kValueNone);
        if (code == -2) raiseStatus(kStatusEnded, "End of Record", kValueNone);
        if (code == 0 && endOfFile) raiseStatus(kStatusFailure, "END OF FILE", kValueBadReply);
    }
    state_ = kIdle;
    drawFrameOnShow();
}

// The recording has ended (an end record, or 413) while frames are still in the cache: they are
// shown at their times first, and the end is reported once the frame step has taken the last
// one. A pane waiting for a full cache shows what there is. A stream replaced or destroyed
// meanwhile reports nothing.
void PlaybackEngine::showTheTail(CHttpRecordStream& stream) {
    MSG msg;
    while (stream.readyCount() > 0) {
        if (stopping_.load()) return;
        // The cache will not fill up any more: a pane waiting for that (buffering, starved or
        // stalled) goes on with what there is.
        int s = state_.load();
        if (s == kBuffering || s == kStarved || s == kStalled) cacheFilledStep();
        BOOL got = GetMessage(&msg, 0, 0, 0);
        if (got == 0) return;
        if (got == -1) continue;
        if (msg.message != WM_FETCH_NEXT) return;
    }
    if (!stopping_.load()) streamErrorReport();
}

// ---- teardown -----------------------------------------------------------------------------

void PlaybackEngine::endStream() {
    stopping_ = true;
    stopFetchThread(WM_FETCH_DESTROY);
    stopFrameTimer();
    std::unique_ptr<CHttpRecordStream> old;
    {
        std::lock_guard hold(guard_);
        old = std::move(stream_);
    }
}

void PlaybackEngine::shutdown() {
    stopping_ = true;
    stopFrameTimer();
    stopFetchThread(WM_FETCH_QUIT);
    std::unique_ptr<CHttpRecordStream> old;
    {
        std::lock_guard hold(guard_);
        old = std::move(stream_);
    }
}

}  // namespace tapedeck5
