// The playback engine of one playback stream control, in three parts by the thread that runs
// them (engine_core.h names every field they share with its owner):
// - the state machine, this class: the playback states and the methods that move between them
//   (Test, Play, Stop, Pause, PlaySpeed, Delaytime), the stream start and teardown and the
//   control window's messages on the window thread, the cache-filled step and the stream error
//   report;
// - the fetch loop (fetch_loop.h): the fetch thread that keeps 19 decoded frames ready;
// - the frame pacer (frame_pacer.h): the frame step that shows one frame, reports it and decides
//   when the next one is due, on the multimedia timer's thread or the host's.
// Nothing here waits for the window thread; the window thread waits only for the fetch thread,
// after aborting its request.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "controls/playback/engine_core.h"
#include "controls/playback/fetch_loop.h"
#include "controls/playback/frame_pacer.h"
#include "controls/playback/play_state.h"
#include "controls/playback/record_stream.h"
#include "controls/playback/record_transfer.h"

namespace tapedeck5 {

inline constexpr UINT WM_PLAYTIME = 0x8065;
inline constexpr UINT WM_START_STREAM = 0x8066;
// A frame step showed a frame (wParam: the ready count): the window raises the cache status and
// then the play time, as WM_CACHE_STATUS and WM_PLAYTIME would, with one wake-up instead of two.
inline constexpr UINT WM_FRAME_SHOWN = 0x8067;
inline constexpr UINT_PTR kWatchdogTimerId = 100;
inline constexpr int kZoneHours = 8;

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
    void setWindow(HWND window) { core_.window = window; }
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
    double speed() const { return core_.speed.load(); }
    void setSpeed(double v);
    LONG delay() const { return core_.pendingDelay.load(); }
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

    int state() const override { return core_.state.load(); }
    bool overlay() const { return core_.overlay.load(); }
    void toggleOverlay() { core_.overlay = !core_.overlay.load(); }
    int pacingMode() const { return core_.pacingMode.load(); }
    int readyCount() const;
    bool fetchThreadRunning() const { return fetcher_.running(); }
    // For tests: the kept URL parts of the current stream, or "".
    std::string streamUrl() const;

    // RecordStreamHost
    ConnectionSettings account() const override;
    const std::atomic<bool>& stopping() const override { return core_.stopping; }
    RequestWatchdog& watchdog() override { return core_.watchdog; }
    HWND window() const override { return core_.window; }
    void raiseStatus(int status, const char* message, int value) override;

private:
    friend class FetchLoop;
    friend class FramePacer;

    void startPlaying();
    void startStream();
    // Closes the stream's request in progress, if any (any thread).
    void abortRequest();
    // The fetch thread found 19 frames ready (or an ended recording's last ones).
    void cacheFilledStep();
    // The stream failed or ended: its report, state 0.
    void streamErrorReport();
    void raisePlayTime();
    void onWatchdogTimer();
    void armWatchdogTimer();

    EngineCore core_;
    FetchLoop fetcher_{core_, *this};
    FramePacer pacer_{core_, *this, fetcher_};
};

}  // namespace tapedeck5
