// The live session of the live-view control: one session thread that says hello to the recorder,
// opens one dataflow carrying every camera, opens and closes channels on request and reads the
// dataflow's records; a few decoding threads (decode_pool.h) decode each channel's video
// records, in order, into the channel's picture and tell the control's window about it.
//
// Contract (the "window thread" is the thread that owns the control window given to setWindow):
// - start, StopSession, setMonitor, clearMonitor and onDataWatchdog are called on the window
//   thread. StopSession waits until the session thread has ended; it holds no lock meanwhile.
//   It returns within a second whatever the recorder does: the request under way is aborted,
//   the channels' requests end at once and closing the dataflow is given up after 0.5 s.
// - Control requests: each has a deadline (kControlDeadlineMs, 3 s): one with no answer by then
//   has failed (a play-again so failed is asked again after the lag rule's pause). Hello and
//   closing the dataflow run on the session thread, which nothing else needs then; the
//   channels' requests (config, play, play-again, destroy) each run on a thread and a connection
//   of their own (control_calls.h), so none holds another nor the session thread: a channel the
//   user opens or closes is requested at once, whatever the recorder does with earlier requests
//   (a channel opened again while its destroy is under way is configured afresh; the answers to
//   requests made for it before no longer count, but a configuration answered after its channel
//   was closed has the recorder's channel it made destroyed), and the play-agains after an
//   overload go out together.
// - The session and decoding threads never wait for the window thread. They tell it by posted
//   messages only: WM_SESSION_EVENT (wParam a session code below, lParam its value) and
//   WM_CHANNEL_FRAME (wParam the channel, lParam 1 to redraw now, 0 to redraw only when
//   takeNewPicture still finds the flag set). A status record invalidates the whole window.
// - Pictures: 16 channel pictures of 320 x 240, 32-bit BGR0, bottom-up, each a memory DC with a
//   DIB section. A decoder writes into its thread's spare picture; only after a successful decode
//   is the spare exchanged with the channel's picture, under the picture lock, and only then is the
//   channel's state changed and the window told. withPicture lends a channel's picture under
//   that lock (blitting, snapshots); keep the work inside it short. A key frame announcing
//   another size (16 x 16 up to 1920 x 1088) makes the channel's decoder follow it: such
//   pictures are decoded at their own size and sampled by the nearest pixel into the picture.
// - Decoding: each channel's video records are decoded in order by the decoding threads
//   (decode_pool.h), as many as the cores the process may run on; the session thread keeps the
//   connections, the requests and the parsing, and waits while a channel's queue is full, so
//   the stream is read no faster than it is decoded and a backlog stays in the connection,
//   where the lag rule (lag_rule.h) sees it. A channel the rule passes over is kChannelWaiting
//   until it decodes a key picture: its pane keeps its last picture (ChannelView::hasPicture).
// - Failures: a dataflow open that fails before any notice is a failed attempt; a broken record
//   stream (an oversized or unknown record) ends the session as kSessionDataflowEnded, never as
//   a stop on request; the pause between attempts ends at a stop; channels still waiting to be
//   opened when a stop is asked for are not opened; the data watchdog counts only while the
//   dataflow streams.
// - Channel states, camera status, availability and monitor flags are plain values written by
//   one thread (a channel's state: the session thread, or the thread decoding the channel) and
//   read by the others; a stale read only delays a redraw by one message.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/window/window_types.h"

namespace nvr::live {

// Messages to the control window.
constexpr UINT WM_SESSION_EVENT = WM_USER;
constexpr UINT WM_CHANNEL_FRAME = WM_USER + 1;

// The data watchdog's timer on the control window (armed by start, every 10 s).
constexpr UINT_PTR IDT_DATA_WATCHDOG = 1000;
constexpr UINT kDataWatchdogMs = 10000;

// Session codes (wParam of WM_SESSION_EVENT); the value (lParam) is given where it means
// something.
constexpr WPARAM kSessionHelloDone = 0x6001;
constexpr WPARAM kSessionDataflowOpened = 0x6002;
constexpr WPARAM kSessionStarted = 0x6003;
constexpr WPARAM kSessionOpeningDataflow = 0x6004;
constexpr WPARAM kSessionStoppedOnRequest = 0x600E;
constexpr WPARAM kSessionHelloFailed = 0x8000;     // attempt 1 to 10, or -1: given up
constexpr WPARAM kSessionDataflowFailed = 0x8001;  // attempt 1 to 10, or -1: given up
constexpr WPARAM kSessionDataflowEnded = 0x8003;   // ended while streaming (also bad records)
constexpr WPARAM kSessionClientTooOld = 0x8004;
constexpr WPARAM kSessionChannelFailed = 0x8005;  // value: the channel
constexpr WPARAM kSessionRefused200 = 0x8006;     // dataflow refused, DLERRORCODE 200
constexpr WPARAM kSessionRefused100 = 0x8007;     // dataflow refused, DLERRORCODE 100
// Sent by the control's own display set-up, listed here so that all codes sit together.
constexpr WPARAM kSessionDisplayFailed = 0x9001;

// Session states.
constexpr int kSessionIdle = 0;
constexpr int kSessionOpening = 1;
constexpr int kSessionStreaming = 2;
constexpr int kSessionStopping = 3;
constexpr int kSessionFailing = 4;

// Channel states.
constexpr int kChannelIdle = 0;
constexpr int kChannelConnecting = 1;
constexpr int kChannelWaiting = 2;  // configured and played, no picture yet
constexpr int kChannelPlaying = 3;
constexpr int kChannelClosing = 4;

// Camera status of a status record (a channel word's bits 0 to 2).
constexpr int kCameraNormal = 0;
constexpr int kCameraNoSignal = 1;
constexpr int kCameraFailed = 2;

constexpr int kLiveChannels = 16;
constexpr int kPictureWidth = 320;
constexpr int kPictureHeight = 240;
constexpr int kPictureBytes = kPictureWidth * kPictureHeight * 4;

// What a session runs with; settings take effect with the next start.
struct SessionSettings {
    std::string hostText;      // "host:port" of the recorder
    int quality = 1;           // 0 Low, 1 Medium, 2 High
    int networkSpeed = 4;      // index 0 to 5 (56K ... 10/100M)
    int postProcessLevel = 8;  // the decoder gets (level + 1) x 1000
};

// A channel's values as the window thread reads them for drawing.
struct ChannelView {
    int state = kChannelIdle;
    int cameraStatus = kCameraNormal;
    bool available = true;
    bool monitorRequested = false;
    // The channel has shown a picture since it was played: while it waits (for its next key
    // picture) its pane shows that picture with its waiting words over it.
    bool hasPicture = false;
};

class LinkFactory;  // live_links.h: makes the control and dataflow connections

class LiveSession {
public:
    // Creates the 17 pictures (16 channels and the spare), black.
    LiveSession();
    // Stops a running session first (window thread).
    ~LiveSession();
    LiveSession(const LiveSession&) = delete;
    LiveSession& operator=(const LiveSession&) = delete;

    // The control window: notices go there and the data watchdog runs on it. Set before start.
    void setWindow(HWND window);
    // Connections for the next sessions (tests); by default the HTTP ones.
    void setLinkFactory(std::shared_ptr<LinkFactory> factory);

    // The body of Play: nothing when a session runs (true). Arms the data watchdog, starts the
    // session thread and waits until it runs; false when the thread cannot be started.
    bool start(const SessionSettings& settings);
    // Ends the running session and waits for its thread; nothing without one.
    void StopSession();

    // SetMonitorCH's work for channel 0 to 15 (the control checks its channel total): sets the
    // monitor flag and, while streaming, asks the session thread to open or close the channel.
    void setMonitor(int channel, bool active);
    // Clears the flag only (after kSessionChannelFailed for the channel).
    void clearMonitor(int channel);

    // The data watchdog's tick (WM_TIMER IDT_DATA_WATCHDOG). After six silent ticks with an
    // active channel it asks the session thread to close the dataflow and kills its timer.
    void onDataWatchdog();

    int sessionState() const;
    bool running() const;  // a session thread exists
    ChannelView channel(int channel) const;
    // Takes the channel's new-picture flag back (1 -> 0); true when it was set.
    bool takeNewPicture(int channel);
    void clearNewPicture(int channel);
    // Runs `use` with the channel's picture (its memory DC and its 320 x 240 BGR0 bottom-up
    // pixels) under the picture lock. Nothing for a channel outside 0 to 15.
    void withPicture(int channel, const std::function<void(HDC dc, const uint8_t* pixels)>& use);

    // Benchmarks and tests: called on a decoding thread after a channel's picture was
    // exchanged and before the window is told of it, with the time the record's last bytes
    // arrived. Set before start.
    using PictureObserver =
        std::function<void(int channel, std::chrono::steady_clock::time_point arrived)>;
    void setPictureObserver(PictureObserver observer);
    // Tests: the data watchdog's tick, kDataWatchdogMs by default. Set before start.
    void setDataWatchdogInterval(UINT ms);
    // Tests: the pause between hello, dataflow or play-again attempts, 3000 ms by default. Set
    // before start.
    void setRetryPause(int ms);
    // Tests: how far behind the recorder's stream the session may fall (see lag_rule.h)
    // before it draws fewer pictures and then passes records over; 1 s by default, 0 never (a
    // test that counts every picture on a machine too busy to keep up). Set before start.
    void setLagLimit(std::chrono::milliseconds limit);
    // Video records of played channels handled since the session object was made, and those
    // of them passed over (not decoded) by the lag rule.
    struct RecordCounts {
        std::int64_t handled = 0;
        std::int64_t passedOver = 0;
    };
    RecordCounts recordCounts() const;

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace nvr::live
