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

void PlaybackEngine::setServer(const std::string& host, int port) {
    std::lock_guard hold(settingsLock_);
    settings_.server = host;
    settings_.port = port;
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

TransferResult PlaybackEngine::httpGetToStream(const std::string& pathAndQuery,
                                               std::vector<std::uint8_t>& body, int& status) {
    ConnectionSettings settings;
    {
        std::lock_guard hold(settingsLock_);
        settings = settings_;
    }
    return transfer_.get(settings, pathAndQuery, body, status, stopping_, watchdog_);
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
        transfer_.abort();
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
        case kHeld:
            state_ = kPlaying;
            frameStep(0);
            break;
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
        case kHeld:
            state_ = kPlaying;
            frameStep(0);
            break;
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

void PlaybackEngine::frameStep(UINT timerId) {
    if (timerId == 0) {
        std::lock_guard hold(guard_);
        frameStepLocked(0);
        return;
    }
    { std::lock_guard stored(timerLock_); }
    // A timer callback waits for the guard only while its timer is still the current one: the
    // holder may be killing it, and timeKillEvent waits for this callback.
    while (!guard_.try_lock()) {
        if (frameTimer_.load() != timerId) return;
        std::this_thread::yield();
    }
    std::lock_guard hold(guard_, std::adopt_lock);
    if (frameTimer_.load() != timerId) return;
    frameStepLocked(timerId);
}

void PlaybackEngine::frameStepLocked(UINT timerId) {
    if (timerId) {
        UINT id = timerId;
        frameTimer_.compare_exchange_strong(id, 0);
        timeKillEvent(timerId);
    }
    DWORD t0 = timeGetTime();

    if (LONG pending = pendingDelay_.load(); pending > 0) {
        LONG cont = 1;
        nextTime_ = currentTime_.load();
        raiseReady(eventCount_.load(), nextTime_.load(), pending, cont);
        if (cont == 0) {
            pendingDelay_ = 0;
            state_ = kHeld;
            paced_ = true;
        } else {
            startFrameTimer(pending);
            pendingDelay_ = 0;
        }
        return;
    }
    if (state_.load() != kPlaying || !stream_) return;

    FrameSlot* front = nullptr;
    if (stream_->PeekFrame(front) == -2) {
        if (paced_) {
            state_ = kStalled;
        } else {
            streamErrorReport();
            state_ = kStarved;
        }
        return;
    }
    std::int32_t current = 0, next = 0;
    if (!front || !stream_->showNextFrame(current, next)) {
        state_ = paced_ ? kHeld : kStarved;
        return;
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
    char text[96];
    std::snprintf(text, sizeof text, "V2.0 Queue Size: %d FPS:%04.2f M:%d", ready, fps_,
                  pacingMode_.load());
    PostMessage(window_, WM_CACHE_STATUS, static_cast<WPARAM>(ready), kFrameSlots);
    if (overlay_) {
        stream_->withFrameOnShow([&](const FrameSlot& f) { TextOut(f.dc, 10, 50, text, -1); });
    }

    if (DWORD fetcher = fetchThreadId_.load()) PostThreadMessage(fetcher, WM_FETCH_NEXT, 0, 0);
    drawFrameOnShow();
    PostMessage(window_, WM_PLAYTIME, 0, 0);

    DWORD t1 = timeGetTime();
    int delta = next - current;
    LONG cont = 1;
    int count = ++eventCount_;
    raiseReady(count, next, delta, cont);
    if (cont == 0) {
        paced_ = true;
        state_ = next == 0 ? kStalled : kHeld;
        return;
    }

    double sp = speed_.load();
    int spent = static_cast<int>(t1 - t0);
    int d = static_cast<int>(delta / sp - spent);
    int res = static_cast<int>(resolution_.load());
    if (d < 2) {
        if (d < 1) d = 1;
        pacingMode_ = 1;
        startFrameTimer(std::max(d, res));
        return;
    }
    if (delta > 2000) {
        d = static_cast<int>(1000 / sp - spent);
        if (d < 5) {
            pacingMode_ = 3;
            startFrameTimer(std::max(d, res));
            return;
        }
        pacingMode_ = 2;
    } else {
        pacingMode_ = 0;
    }
    int d2 = d - static_cast<int>(timeGetTime() - t1);
    startFrameTimer(std::max(d2, res));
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
    transfer_.abort();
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
        transfer_.abort();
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
        if (round != FetchRound::Fetched) {
            if (round == FetchRound::OnlyBadRecords) raiseStatus(7, "Error", 0);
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
            std::lock_guard hold(guard_);
            stream_->releaseFrameOnShow();
            FrameSlot* front = nullptr;
            if (stream_->PeekFrame(front) == -2) {
                streamErrorReport();
                break;
            }
            std::int32_t current = 0, next = 0;
            if (front && stream_->showNextFrame(current, next)) {
                PostMessage(window_, WM_PLAYTIME, 0, 0);
                drawFrameOnShow();
                state_ = kReady;
                currentTime_ = current;
                LONG cont = 1;
                raiseReady(0, current, 0, cont);  // the host's answer is not read here
                raiseStatus(1, "Cache Ready", 0);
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
    {
        std::lock_guard hold(guard_);
        code = stream_ ? stream_->ErrorCode() : 0;
    }
    if (code == -1) raiseStatus(7, "Error", 0);
    if (code == -2) raiseStatus(6, "End of Record", 0);
    state_ = kIdle;
    drawFrameOnShow();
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
    transfer_.abort();
}

}  // namespace tapedeck5
