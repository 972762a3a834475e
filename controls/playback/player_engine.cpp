/*
 * Runs the playback state machine of one control on its window thread. Host calls (Test, Play,
 * Stop, Pause, speed, delay) move core_.state between the play states and start or stop the frame
 * pacer. handleMessage turns the window's posted messages into the stream start, the watchdog
 * timer, the play-time and cache reports and the handling of the fetch thread's end. A stream
 * begins when OpenStream keeps the URL and posts WM_START_STREAM; startStream then stops the fetch
 * thread, replaces the stream, fetches the first record and starts the fetcher again.
 * core_.settingsLock covers the URL, account and daylight tag, and core_.guard covers the stream
 * and its frame on show.
 */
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

}  // namespace

PlaybackEngine::PlaybackEngine(PlayerEvents& events) : core_(events) {
    // The watchdog may be armed from any thread, so the callback only posts to the window: the
    // Win32 timer is set and killed from handleMessage on the window thread.
    core_.watchdog.setOnArm([this] { armWatchdogTimer(); });
}

PlaybackEngine::~PlaybackEngine() { shutdown(); }

void PlaybackEngine::setSurface(PaneSurface* surface) { core_.surface = surface; }

void PlaybackEngine::setConnection(const std::string& server, int port, const std::string& user,
                                   const std::string& password) {
    std::lock_guard hold(core_.settingsLock);
    core_.settings = {server, port, user, password};
}

ConnectionSettings PlaybackEngine::account() const {
    std::lock_guard hold(core_.settingsLock);
    return core_.settings;
}

void PlaybackEngine::setDaylight(const std::string& tag) {
    std::lock_guard hold(core_.settingsLock);
    core_.daylight = tag;
}

std::string PlaybackEngine::daylight() const {
    std::lock_guard hold(core_.settingsLock);
    return core_.daylight;
}

bool PlaybackEngine::OpenStream(const std::string& url) {
    // The stream start copies the URL into 260 bytes; a longer URL is refused, not cut.
    if (url.size() > kStreamUrlCapacity) return false;
    {
        std::lock_guard hold(core_.settingsLock);
        core_.url = url;
    }
    // The start runs later on the window thread and reads the URL back under settingsLock, so a
    // second OpenStream before then replaces the kept URL and the start uses the newer one.
    PostMessage(core_.window, WM_START_STREAM, 0, 0);
    return true;
}

void PlaybackEngine::raiseStatus(int status, const char* message, int value) {
    core_.events.onStatus(status, message, value);
}

int PlaybackEngine::readyCount() const {
    std::lock_guard hold(core_.guard);
    return core_.stream ? core_.stream->readyCount() : 0;
}

std::string PlaybackEngine::streamUrl() const {
    std::lock_guard hold(core_.guard);
    return core_.stream ? core_.stream->currentUrl() : std::string();
}

void PlaybackEngine::abortRequest() {
    std::lock_guard hold(core_.guard);
    if (core_.stream) core_.stream->abortRequest();
}

// ---- the request watchdog on the control window ---------------------------------------------

void PlaybackEngine::armWatchdogTimer() {
    // Only the call that flips the flag from false posts. Repeated arms before the next tick post
    // nothing, since the tick reads the deadline afresh.
    if (core_.watchdogTimerSet.exchange(true)) return;
    PostMessage(core_.window, WM_ARM_WATCHDOG, 0, 0);
}

void PlaybackEngine::onWatchdogTimer() {
    if (core_.watchdog.expired()) {
        KillTimer(core_.window, kWatchdogTimerId);
        core_.watchdogTimerSet = false;
        abortRequest();
        return;
    }
    int remaining = core_.watchdog.remainingMs();
    if (remaining < 0) {
        KillTimer(core_.window, kWatchdogTimerId);
        core_.watchdogTimerSet = false;
        // Armed again between the test and the flag: keep watching.
        if (!core_.watchdog.armed() || core_.watchdogTimerSet.exchange(true)) return;
        // Clamped so that a deadline passed in the meantime gives a 1 ms timer rather than a
        // wrapped unsigned value.
        remaining = std::max(0, core_.watchdog.remainingMs());
    }
    // The timer is set one millisecond past the remaining time, so the tick lands after the
    // deadline: 499 ms left sets a 500 ms timer. SetTimer with the same id replaces a running
    // timer.
    SetTimer(core_.window, kWatchdogTimerId, static_cast<UINT>(remaining + 1), nullptr);
}

// ---- methods ----------------------------------------------------------------------------

void PlaybackEngine::Test() {
    // Works like Play, except that a paused pane is left paused.
    switch (core_.state.load()) {
        case kReady:
            Play();
            break;
        case kHeld: {
            // Only a held pane plays on: the end report may have set it idle meanwhile.
            int held = kHeld;
            if (core_.state.compare_exchange_strong(held, kPlaying)) pacer_.step(0);
            break;
        }
        default:
            break;
    }
}

void PlaybackEngine::Play() {
    switch (core_.state.load()) {
        case kReady:
            // A start from Ready resets the speed to 1.0; a resume from Paused keeps any speed set
            // while paused.
            core_.speed = 1.0;
            startPlaying();
            break;
        case kPaused:
            startPlaying();
            break;
        case kHeld: {
            // Only a held pane plays on: the end report may have set it idle meanwhile.
            int held = kHeld;
            if (core_.state.compare_exchange_strong(held, kPlaying)) pacer_.step(0);
            break;
        }
        default:
            break;
    }
}

void PlaybackEngine::startPlaying() {
    TIMECAPS caps;
    if (timeGetDevCaps(&caps, sizeof caps) == TIMERR_NOERROR) {
        // Takes the device's finest period, kept at least 1 and at most wPeriodMax: caps of
        // 1..1000000 give 1 ms.
        UINT res = std::min(std::max(caps.wPeriodMin, 1u), caps.wPeriodMax);
        core_.resolution = res;
        timeBeginPeriod(res);
    }
    core_.pacingMode = 0;
    std::lock_guard hold(core_.guard);
    if (!core_.stream || !core_.stream->hasFrameOnShow()) return;
    core_.stream->withFrameOnShow([&](const FrameSlot& f) { core_.currentTime = f.time(); });
    core_.nextTime = 0;
    // A delay set through setDelay is used once. After put_Delaytime(500), the stored 10 gives
    // pacer_.start(10) and the store goes back to 0; with no delay the call is pacer_.start(1).
    LONG pending = core_.pendingDelay.exchange(0);
    pacer_.start(pending > 0 ? pending : 1);
    core_.state = kPlaying;
}

void PlaybackEngine::Stop() {
    // Stop is taken from every state and always ends at Ready. The watchdog is disarmed only from
    // Buffering, and the pacer is stopped only from the four states below, so idle and held panes
    // go straight to Ready.
    int s = core_.state.load();
    if (s == kBuffering) core_.watchdog.disarm();
    if (s == kBuffering || s == kStarved || s == kPlaying || s == kPaused) pacer_.stop();
    core_.state = kReady;
}

void PlaybackEngine::Pause() {
    // Pause toggles. Playing or Starved stop the pacer and redraw the frame on show as the still
    // picture; a second Pause resumes through Play and keeps the speed.
    switch (core_.state.load()) {
        case kStarved:
        case kPlaying:
            pacer_.stop();
            core_.state = kPaused;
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
    // The negated test also rejects NaN. An accepted speed restarts the pacer with 100 whatever
    // the state, and a rejected one changes nothing.
    core_.speed = v;
    pacer_.stop();
    pacer_.start(100);
}

// Any positive delay is stored as 10 and anything else as 0, so 1 and 5000 both give 10. delay()
// reads this store, and startPlaying empties it.
void PlaybackEngine::setDelay(LONG v) { core_.pendingDelay = v > 0 ? 10 : 0; }

// ---- drawing and the frame on show ------------------------------------------------------------

void PlaybackEngine::drawFrameOnShow() {
    std::lock_guard hold(core_.guard);
    PaneSurface* surface = core_.surface.load();
    if (!core_.stream || !surface) return;
    core_.stream->withFrameOnShow([&](const FrameSlot& f) {
        // The surface is rebuilt only when the frame size changes, for example after a record
        // gives a new picture size.
        if (surface->imageWidth() != f.width() || surface->imageHeight() != f.height()) {
            surface->initialize(f.width(), f.height());
        }
        surface->drawDC(f.dc);
    });
}

// A null target only asks for the size, and null size pointers are skipped. False means no frame
// was on show, with both sizes reported as 0.
bool PlaybackEngine::snapshot(HDC target, unsigned long* width, unsigned long* height) {
    std::lock_guard hold(core_.guard);
    unsigned long w = 0, h = 0;
    if (core_.stream) {
        core_.stream->withFrameOnShow([&](const FrameSlot& f) {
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
    std::lock_guard hold(core_.guard);
    if (!core_.stream) return {};
    char buffer[1000];
    return core_.stream->GetRecordName(buffer, sizeof buffer) > 0 ? std::string(buffer)
                                                                  : std::string();
}

void PlaybackEngine::raisePlayTime() {
    std::uint32_t seconds = 0;
    int ms = 0;
    bool shown = false;
    {
        std::lock_guard hold(core_.guard);
        if (core_.stream) {
            shown = core_.stream->withFrameOnShow([&](const FrameSlot& f) {
                seconds = f.seconds;
                ms = f.milliseconds;
            });
        }
    }
    if (!shown) return;
    // The recorder's seconds are read as UTC shifted by kZoneHours, whatever the machine's zone: 0
    // seconds gives 1970-01-01 08:00:00.
    std::time_t t = static_cast<std::time_t>(seconds) + kZoneHours * 3600;
    std::tm tm{};
    if (!gmtime_r(&t, &tm)) return;
    core_.events.onPlayTimeInfo(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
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
            pacer_.stop();
            return true;
        case WM_PLAYTIME:
            raisePlayTime();
            return true;
        case WM_START_STREAM:
            startStream();
            return true;
        case WM_CACHE_STATUS:
            // wParam is the ready count posted by the stream; the buffer count is always the fixed
            // kFrameSlots.
            core_.events.onCacheStatus(static_cast<int>(wParam), kFrameSlots);
            return true;
        case WM_FRAME_SHOWN:
            core_.events.onCacheStatus(static_cast<int>(wParam), kFrameSlots);
            raisePlayTime();
            return true;
        case WM_FETCH_ENDED:
            // The fetch thread has ended with a report: it is joined first, so the host hears
            // of the end with no thread of the stream left running.
            switch (fetcher_.joinEnded()) {
                case FetchLoop::EndReport::BadRecords:
                    raiseStatus(kStatusFailure, "Error", kValueNone);
                    streamErrorReport();
                    break;
                case FetchLoop::EndReport::Stream:
                    streamErrorReport();
                    break;
                case FetchLoop::EndReport::None:
                    break;
            }
            return true;
        case WM_DESTROY:
            endStream();
            return true;
        default:
            return false;
    }
}

void PlaybackEngine::startStream() {
    std::string url;
    {
        std::lock_guard hold(core_.settingsLock);
        url = core_.url;
    }
    core_.stopping = true;
    if (!fetcher_.stopForRestart()) {
        // The fetch thread is inside its cache-filled step: come back once it is over.
        PostMessage(core_.window, WM_START_STREAM, 0, 0);
        return;
    }
    core_.stopping = false;

    std::unique_ptr<CHttpRecordStream> old;
    {
        std::lock_guard hold(core_.guard);
        // A buffering stream is dropped even when the new URL is empty, while any other stream
        // survives an empty URL. So OpenStream("") while playing changes nothing, but while
        // buffering it leaves the pane idle with no stream.
        if (core_.state.load() == kBuffering) {
            Stop();
            core_.state = kIdle;
            old = std::move(core_.stream);
        }
        if (url.empty()) return;
        if (core_.stream) {
            Stop();
            core_.state = kIdle;
            old = std::move(core_.stream);
        }
        old.reset();
        core_.eventCount = 0;
        core_.streamReported = false;
        core_.stream = std::make_unique<CHttpRecordStream>(*this);
        core_.state = kBuffering;
    }
    // The first record is fetched here, on the window thread; frame steps meanwhile find the
    // pane buffering and do nothing.
    core_.stream->OpenRecordStream(url);

    fetcher_.start();
}

void PlaybackEngine::cacheFilledStep() {
    // Runs when the fetch thread finds the cache full. Buffering shows the first frame and waits
    // at Ready for Play; Starved resumes through Paused and Play; Stalled goes straight back to
    // Playing.
    switch (core_.state.load()) {
        case kBuffering: {
            pacer_.stop();
            bool ended = false, shown = false;
            std::int32_t current = 0, next = 0;
            {
                std::lock_guard hold(core_.guard);
                core_.stream->releaseFrameOnShow();
                FrameSlot* front = nullptr;
                // -2 means nothing is ready and the stream has left its ready condition, so it has
                // ended or failed.
                if (core_.stream->PeekFrame(front) == -2) {
                    ended = true;
                } else if (front && core_.stream->showNextFrame(current, next)) {
                    shown = true;
                    PostMessage(core_.window, WM_PLAYTIME, 0, 0);
                    drawFrameOnShow();
                    core_.state = kReady;
                    core_.currentTime = current;
                }
            }
            // The host's events are raised with the guard released.
            if (ended) streamErrorReport();
            if (shown) {
                LONG cont = 1;
                // The host's answer is not read here.
                core_.events.onReadyToPlay(0, current, 0, &cont);
                raiseStatus(kStatusCacheReady, "Cache Ready", kValueNone);
            }
            break;
        }
        case kStarved:
            pacer_.stop();
            // Paused is set first so that Play takes its resume path, which keeps the speed and
            // restarts pacing from the frame on show.
            core_.state = kPaused;
            Play();
            break;
        case kStalled:
            core_.state = kPlaying;
            pacer_.start(1);
            break;
        default:
            break;
    }
}

void PlaybackEngine::streamErrorReport() {
    pacer_.stop();
    int code = 0;
    bool endOfFile = false;
    {
        std::lock_guard hold(core_.guard);
        if (core_.stream) {
            code = core_.stream->ErrorCode();
            endOfFile = core_.stream->endOfFile();
        }
    }
    // The fetch thread and a frame step may both come here at the end of a stream; the end or
    // the failure is reported once.
    if ((code != 0 || endOfFile) && !core_.streamReported.exchange(true)) {
        // Code -1 is a stream still opening and -2 an ended recording. A 413 reply leaves code 0
        // with endOfFile set, which is reported as END OF FILE.
        if (code == -1) raiseStatus(kStatusFailure, "Error", kValueNone);
        if (code == -2) raiseStatus(kStatusEnded, "End of Record", kValueNone);
        if (code == 0 && endOfFile) raiseStatus(kStatusFailure, "END OF FILE", kValueBadReply);
    }
    core_.state = kIdle;
    drawFrameOnShow();
}

// ---- teardown -----------------------------------------------------------------------------

void PlaybackEngine::endStream() {
    core_.stopping = true;
    fetcher_.stop(WM_FETCH_DESTROY);
    pacer_.stop();
    std::unique_ptr<CHttpRecordStream> old;
    {
        std::lock_guard hold(core_.guard);
        // The stream is moved out under the guard and destroyed when the function returns, after
        // the guard is released.
        old = std::move(core_.stream);
    }
}

void PlaybackEngine::shutdown() {
    core_.stopping = true;
    // Unlike endStream, the pacer is stopped before the fetch thread, which is ended with
    // WM_FETCH_QUIT; the stream is then dropped the same way.
    pacer_.stop();
    fetcher_.stop(WM_FETCH_QUIT);
    std::unique_ptr<CHttpRecordStream> old;
    {
        std::lock_guard hold(core_.guard);
        old = std::move(core_.stream);
    }
}

}  // namespace tapedeck5
