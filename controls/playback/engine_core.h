// The fields of one playback engine that its three parts share, each named with the thread that
// writes it or the lock that guards it. The parts, by the thread that runs them:
// - the state machine (PlaybackEngine): the methods on the window or the host's thread, the
//   control window's messages, the stream start and teardown on the window thread; its
//   cache-filled step and stream error report run on the thread that meets the occasion (the
//   fetch thread, or a frame step);
// - the fetch loop (FetchLoop): the fetch thread, which fetches, parses and decodes records;
// - the frame pacer (FramePacer): frame steps on the multimedia timer's thread, or on the host's
//   thread through Test.
// "atomic" fields are read and written whole by any thread, as the state and the flags of the
// pane have always been shared; each names who writes it. Host events are raised with no lock
// of this header held. Lock order: guard, then the stream's own lock (inside the stream); the
// settings lock is never held with another.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "controls/playback/play_state.h"
#include "controls/playback/record_stream.h"
#include "controls/playback/record_transfer.h"

namespace tapedeck5 {

class PlayerEvents;
class PaneSurface;

struct EngineCore {
    explicit EngineCore(PlayerEvents& e) : events(e) {}

    // Set at construction; raised on the threads the events' contract names.
    PlayerEvents& events;
    std::atomic<HWND> window{0};                 // written by the window thread, read by all
    std::atomic<PaneSurface*> surface{nullptr};  // written by the window thread; drawn under guard

    // Under settingsLock: written by the window thread (OpenEx, OpenStream); read by the stream
    // start (the account of a new stream, the URL) and the fetch thread (the daylight tag).
    mutable std::mutex settingsLock;
    ConnectionSettings settings;
    std::string daylight;
    std::string url;

    // The request watchdog: armed and disarmed by the thread making a request (the fetch thread,
    // or the window thread's first fetch), checked by the window thread's timer 100, which then
    // aborts the stream's request (under guard).
    RequestWatchdog watchdog;
    std::atomic<bool> watchdogTimerSet{false};  // the window's timer 100 runs or is asked for

    // guard: held by a frame step for its queue work and drawing, by the cache-filled step for
    // its hand-over, by the window thread while it replaces or deletes the stream, reads the
    // frame on show or aborts the request. Never held while a host event is raised.
    mutable std::recursive_mutex guard;
    std::unique_ptr<CHttpRecordStream> stream;  // replaced and deleted under guard only

    // The playing state machine. Written by the methods (window or host thread), frame steps,
    // and the cache-filled step and stream error report (fetch thread or frame step).
    std::atomic<int> state{kIdle};
    std::atomic<double> speed{1.0};            // PlaySpeed, Play from state 4
    std::atomic<UINT> resolution{1};           // Play: the frame timer's resolution
    std::atomic<std::int32_t> currentTime{0};  // frame steps, the cache-filled step, Play
    std::atomic<std::int32_t> nextTime{0};     // frame steps, Play
    std::atomic<int> eventCount{0};            // frame steps; 0 at each stream start
    std::atomic<bool> paced{false};            // frame steps: the host has held the pane
    std::atomic<LONG> pendingDelay{0};         // Delaytime; taken by Play or a frame step
    std::atomic<int> pacingMode{0};            // frame steps (the overlay shows it)
    std::atomic<bool> overlay{false};          // the window thread (the overlay key)
    std::atomic<bool> stopping{false};         // the window thread; read by the fetch thread
    std::atomic<bool> streamReported{false};   // the stream's end or failure has been reported
};

}  // namespace tapedeck5
