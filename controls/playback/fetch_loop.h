// The fetch loop of a playback engine: the fetch thread, which keeps 19 decoded frames ready by
// fetching one record for every frame taken out, hands a full cache to the state machine, shows
// the tail of an ended recording, and gives a stream up after three failed fetches.
//
// Threads: started, told to quit and joined by the window thread (stream start, teardown; final
// release from whichever thread releases last); the loop itself runs on its own thread, which
// is the only one that fetches, parses and decodes after the stream's first record. Nothing here
// waits for the window thread; the window thread waits for this thread only after aborting its
// request.
#pragma once

#include <atomic>
#include <future>
#include <thread>

#include "controls/playback/engine_core.h"

namespace tapedeck5 {

class PlaybackEngine;

inline constexpr UINT WM_FETCH_NEXT = 0x801E;
inline constexpr UINT WM_FETCH_QUIT = 0x8001;
inline constexpr UINT WM_FETCH_DESTROY = 0x8000;
// Posted by the fetch thread to the control window as its last act when it ends with a report
// (the end of the recording, a stream given up): the window thread joins it and then reports, so
// the host hears of the end only once the thread is gone.
inline constexpr UINT WM_FETCH_ENDED = 0x8068;
inline constexpr int kReadyTarget = 19;

class FetchLoop {
public:
    FetchLoop(EngineCore& core, PlaybackEngine& machine) : core_(core), machine_(machine) {}
    FetchLoop(const FetchLoop&) = delete;
    FetchLoop& operator=(const FetchLoop&) = delete;

    // Window thread: starts the thread on the current stream (its first record fetched).
    void start();
    // Window thread (or final release): aborts the request in progress, posts `quitMessage` and
    // waits for the thread.
    void stop(UINT quitMessage);
    // Window thread, stream start: the same with WM_FETCH_QUIT, unless the thread is inside its
    // cache-filled step: then it is told to quit and false is returned (the start is retried).
    bool stopForRestart();
    // Any thread: one more record is wanted (a frame was taken out of the cache).
    void askForNext();
    bool running() const { return running_.load(); }
    // Any thread: a fetch thread was started and has not been joined yet. While it is, the end
    // of the stream is reported by that thread's end (WM_FETCH_ENDED), not by a frame step.
    bool recorded() const { return recorded_.load(); }

    // What the fetch thread left to report when it ended.
    enum class EndReport { None, Stream, BadRecords };
    // Window thread, on WM_FETCH_ENDED: joins a thread that has ended with a report and returns
    // that report (None when the message is stale: the thread was joined or replaced meanwhile).
    EndReport joinEnded();

private:
    enum class Round { Fetched, Failed, OnlyBadRecords };
    void main(std::promise<DWORD>* started);
    Round round(CHttpRecordStream& stream);
    bool showTheTail(CHttpRecordStream& stream);
    void cacheFilled();
    // The fetch thread's last act when it ends with a report.
    void endWith(EndReport report);

    EngineCore& core_;
    PlaybackEngine& machine_;

    std::thread thread_;                      // started and joined by the window thread
    std::atomic<DWORD> threadId_{0};          // written by the window thread; read by frame steps
    std::atomic<bool> running_{false};        // written by the fetch thread itself
    std::atomic<bool> inCacheFilled_{false};  // written by the fetch thread
    std::atomic<bool> recorded_{false};       // written by the window thread
    std::atomic<EndReport> endReport_{EndReport::None};  // set by the fetch thread at its end
};

}  // namespace tapedeck5
