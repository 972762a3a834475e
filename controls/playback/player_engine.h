// The playback engine of one playback stream control: the playback states and the methods that
// move between them (Test, Play, Stop, Pause, PlaySpeed, Delaytime), the stream start on the
// control window, the fetch thread that keeps 19 decoded frames ready, the cache-filled step, the
// stream error report and the frame step that shows one frame, reports it and decides when the
// next one is due.
//
// Threads:
// - window thread: OpenStream, Play/Stop/Pause/speed/delay, handleMessage (stream start, play
//   time, cache status, watchdog, destroy), snapshot, record name, teardown;
// - fetch thread: fetching, parsing, decoding, the cache-filled step, the stream error report
//   after three failed fetches; raises OnStatus and a count-0 OnReadyToPlay;
// - the multimedia timer's thread: frame steps of the frame timer;
// - the host's thread: frame steps run by Test.
// State, flags, frame times and the timer id are atomics read and written whole. Frame steps are
// serialised by one guard, which the window thread also holds while it replaces or deletes the
// stream; a timer callback never blocks on that guard while its timer is being killed (it gives
// up once its timer is no longer the current one), so killing a timer under the guard is safe.
// Nothing here waits for the window thread; the window thread waits only for the fetch thread,
// after aborting its request.
#pragma once

#include <atomic>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "controls/playback/play_state.h"
#include "controls/playback/record_stream.h"
#include "controls/playback/record_transfer.h"

namespace tapedeck5 {

inline constexpr UINT WM_PLAYTIME = 0x8065;
inline constexpr UINT WM_START_STREAM = 0x8066;
inline constexpr UINT WM_FETCH_NEXT = 0x801E;
inline constexpr UINT WM_FETCH_QUIT = 0x8001;
inline constexpr UINT WM_FETCH_DESTROY = 0x8000;
inline constexpr UINT_PTR kWatchdogTimerId = 100;
inline constexpr int kReadyTarget = 19;
inline constexpr int kZoneHours = 8;

// The difference later - earlier of two 32-bit frame times, across their wrap.
std::int32_t frameTimeDelta(std::int32_t later, std::int32_t earlier);

// The delay rule of the frame step: the timer delay after a frame whose successor is `delta` ms
// later in the recording (0 when there is none), at `speed`, after the step took `spentMs`.
// `mode` is the pacing mode shown in the overlay; with `lessHostTime` the time the host then
// spends in its event is taken off the delay. Never below the timer resolution.
struct FrameDelay {
    int ms = 0;
    int mode = 0;
    bool lessHostTime = false;
};
FrameDelay frameDelay(std::int32_t delta, double speed, int spentMs, int resolutionMs);

// The events of the control, raised on the threads the contract names.
class PlayerEvents {
public:
    virtual ~PlayerEvents() = default;
    virtual void onPlayTimeInfo(int yy, int mm, int dd, int hh, int min, int ss, int ms) = 0;
    virtual void onStatus(int status, const char* message, int value) = 0;
    virtual void onCacheStatus(int films, int buffers) = 0;
    virtual void onReadyToPlay(int count, int time, int delayms, LONG* continueplay) = 0;
};

// The drawing surface child as the engine uses it.
class PaneSurface {
public:
    virtual ~PaneSurface() = default;
    virtual void initialize(int width, int height) = 0;
    virtual int imageWidth() = 0;
    virtual int imageHeight() = 0;
    virtual void drawDC(HDC dc) = 0;
};

class PlaybackEngine final : public RecordStreamHost {
public:
    explicit PlaybackEngine(PlayerEvents& events);
    ~PlaybackEngine() override;
    PlaybackEngine(const PlaybackEngine&) = delete;
    PlaybackEngine& operator=(const PlaybackEngine&) = delete;

    // Set once the control window and its child exist (window thread).
    void setWindow(HWND window) { window_ = window; }
    void setSurface(PaneSurface* surface);

    // Connection settings and daylight tag (OpenEx), window thread.
    void setConnection(const std::string& server, int port, const std::string& user,
                       const std::string& password);
    void setDaylight(const std::string& tag);
    std::string daylight() const override;
    // Keeps the URL and posts the stream start. A URL longer than 259 characters is refused.
    bool OpenStream(const std::string& url);

    void Test();
    void Play();
    void Stop();
    void Pause();
    double speed() const { return speed_.load(); }
    void setSpeed(double v);
    LONG delay() const { return pendingDelay_.load(); }
    void setDelay(LONG v);

    // The control window's messages; false when the message is not the engine's.
    bool handleMessage(UINT msg, WPARAM wParam, LPARAM lParam);
    // Window destruction: ends the fetch thread (aborting its request first) and the stream.
    void endStream();
    // Final release: the same, from whichever thread releases last.
    void shutdown();

    // The frame on show, read under the stream lock.
    bool snapshot(HDC target, unsigned long* width, unsigned long* height);
    std::string recordName() const;
    void drawFrameOnShow();

    int state() const override { return state_.load(); }
    bool overlay() const { return overlay_.load(); }
    void toggleOverlay() { overlay_ = !overlay_.load(); }
    int pacingMode() const { return pacingMode_.load(); }
    int readyCount() const;
    bool fetchThreadRunning() const { return fetchRunning_.load(); }
    // For tests: the kept URL parts of the current stream, or "".
    std::string streamUrl() const;

    // RecordStreamHost
    ConnectionSettings account() const override;
    const std::atomic<bool>& stopping() const override { return stopping_; }
    RequestWatchdog& watchdog() override { return watchdog_; }
    HWND window() const override { return window_; }
    void raiseStatus(int status, const char* message, int value) override;

private:
    static void timerCallback(UINT id, UINT msg, DWORD_PTR user, DWORD_PTR, DWORD_PTR);
    // What a frame step did under the guard, and what is left to do once it is released: the
    // host's event and the next timer.
    struct FrameStep {
        enum class Kind { Nothing, PendingDelay, StreamError, Shown } kind = Kind::Nothing;
        int count = 0;
        std::int32_t time = 0;   // the event's time: the next frame time
        std::int32_t delta = 0;  // for Shown: next - current; for PendingDelay: the delay
        LONG delay = 0;
        bool hasNext = false;
        DWORD t0 = 0, t1 = 0;
    };
    void frameStep(UINT timerId);
    FrameStep frameStepLocked(UINT timerId);
    void finishFrameStep(const FrameStep& step);
    void showTheTail(CHttpRecordStream& stream);
    void startFrameTimer(int delayMs);
    void stopFrameTimer();
    void startPlaying();
    void startStream();
    void stopFetchThread(UINT quitMessage);
    // Closes the stream's request in progress, if any (any thread).
    void abortRequest();
    void fetchThreadMain(std::promise<DWORD>* started);
    enum class FetchRound { Fetched, Failed, OnlyBadRecords };
    FetchRound fetchRound(CHttpRecordStream& stream);
    void cacheFilledStep();
    void streamErrorReport();
    void raiseReady(int count, int time, int delayms, LONG& cont);
    void postPlayTime();
    void raisePlayTime();
    void onWatchdogTimer();
    void armWatchdogTimer();

    // Each field with the thread that writes it or the lock that guards it. "atomic" fields are
    // read and written whole from any thread, as the states and flags have always been shared.

    // Set at construction; the events are raised on the threads above, with no lock held.
    PlayerEvents& events_;
    std::atomic<HWND> window_{0};                 // set by the window thread, read by all
    std::atomic<PaneSurface*> surface_{nullptr};  // set by the window thread; used under guard_

    // Under settingsLock_: written by the window thread (OpenEx, OpenStream), read by the stream
    // start (the account for a new stream) and by the fetch thread (the daylight tag).
    mutable std::mutex settingsLock_;
    ConnectionSettings settings_;
    std::string daylight_;
    std::string url_;

    // The stream's record request is armed by the fetching thread; when it fires on the window
    // thread the request is aborted through the stream (under guard_).
    RequestWatchdog watchdog_;
    std::atomic<bool> watchdogTimerSet_{false};  // window thread's timer 100 is running

    // guard_: held by a frame step (timer or host thread) for its queue work and drawing, by
    // the cache-filled step for its hand-over, by the window thread while it replaces or
    // deletes the stream and while it reads the frame on show. Never held while a host event
    // is raised. timerLock_: setting a frame timer and storing its id.
    mutable std::recursive_mutex guard_;
    std::mutex timerLock_;
    std::unique_ptr<CHttpRecordStream> stream_;  // replaced and deleted under guard_ only

    // The fetch thread: started and joined by the window thread (stream start, teardown).
    std::thread fetchThread_;
    std::atomic<DWORD> fetchThreadId_{0};
    std::atomic<bool> fetchRunning_{false};  // written by the fetch thread itself

    // The playing state machine (atomic): methods on the window or host thread, frame steps,
    // the cache-filled step and the stream error report on the fetch thread.
    std::atomic<int> state_{kIdle};
    std::atomic<UINT> frameTimer_{0};  // the current one-shot frame timer, or 0
    std::atomic<UINT> resolution_{1};
    std::atomic<double> speed_{1.0};
    std::atomic<std::int32_t> currentTime_{0};
    std::atomic<std::int32_t> nextTime_{0};
    std::atomic<int> eventCount_{0};
    std::atomic<bool> paced_{false};
    std::atomic<LONG> pendingDelay_{0};
    std::atomic<int> pacingMode_{0};
    std::atomic<bool> overlay_{false};
    std::atomic<bool> stopping_{false};        // set by the window thread, read by the fetcher
    std::atomic<bool> inCacheFilled_{false};   // written by the fetch thread
    std::atomic<bool> streamReported_{false};  // the stream's end or failure has been reported

    // The overlay's frames-per-second figure: frame steps only (under guard_).
    double fps_ = 0.0;
    int frameCounter_ = 0;
    DWORD firstTick_ = 0;
    DWORD lastTick_ = 0;
};

}  // namespace tapedeck5
