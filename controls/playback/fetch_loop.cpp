#include "controls/playback/fetch_loop.h"

#include "controls/playback/player_engine.h"
#include "platform/window/thread_queue.h"
#include "platform/window/window.h"

namespace tapedeck5 {
namespace {

constexpr int kFetchTries = 3;
// Replies in a row whose records are dropped as broken before the stream is given up: a recorder
// that sends nothing else must not keep the fetch thread asking forever.
constexpr int kBadRecordsInARow = kFrameSlots;

}  // namespace

void FetchLoop::start() {
    std::promise<DWORD> started;
    auto id = started.get_future();
    running_ = true;
    endReport_ = EndReport::None;
    recorded_ = true;
    thread_ = std::thread([this, &started] { main(&started); });
    threadId_ = id.get();
}

void FetchLoop::stop(UINT quitMessage) {
    if (!thread_.joinable()) return;
    machine_.abortRequest();
    if (DWORD id = threadId_.load()) PostThreadMessage(id, quitMessage, 0, 0);
    thread_.join();
    threadId_ = 0;
    recorded_ = false;
}

bool FetchLoop::stopForRestart() {
    if (!thread_.joinable()) return true;
    machine_.abortRequest();
    if (DWORD id = threadId_.load()) PostThreadMessage(id, WM_FETCH_QUIT, 0, 0);
    if (inCacheFilled_.load()) return false;
    thread_.join();
    threadId_ = 0;
    recorded_ = false;
    return true;
}

FetchLoop::EndReport FetchLoop::joinEnded() {
    if (!thread_.joinable() || running_.load()) return EndReport::None;
    const EndReport report = endReport_.exchange(EndReport::None);
    if (report == EndReport::None) return report;
    thread_.join();  // the thread has posted its last message and is leaving
    threadId_ = 0;
    recorded_ = false;
    return report;
}

void FetchLoop::endWith(EndReport report) {
    endReport_ = report;
    running_ = false;
    PostMessage(core_.window, WM_FETCH_ENDED, 0, 0);
}

void FetchLoop::askForNext() {
    if (DWORD fetcher = threadId_.load()) PostThreadMessage(fetcher, WM_FETCH_NEXT, 0, 0);
}

void FetchLoop::cacheFilled() {
    inCacheFilled_ = true;
    machine_.cacheFilledStep();
    inCacheFilled_ = false;
}

void FetchLoop::main(std::promise<DWORD>* started) {
    // The stream lives until this thread has been joined.
    CHttpRecordStream& stream = *core_.stream;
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
        Round result = round(stream);
        if (result == Round::Failed && stream.ended()) {
            if (showTheTail(stream)) return endWith(EndReport::Stream);
            break;
        }
        if (result != Round::Fetched) {
            return endWith(result == Round::OnlyBadRecords ? EndReport::BadRecords
                                                           : EndReport::Stream);
        }
        if (core_.stopping.load()) break;
        int s = core_.state.load();
        if (s != kBuffering && s != kStarved && s != kPlaying && s != kStalled) continue;
        if (stream.readyCount() == kReadyTarget) cacheFilled();
        if (stream.readyCount() != kFrameSlots)
            PostThreadMessage(GetCurrentThreadId(), WM_FETCH_NEXT, 0, 0);
    }
    running_ = false;
}

// One record for the cache: up to three tries for a reply. A reply whose record is dropped as
// broken brings no frame, so the round goes on to the following request instead of spending the
// fetch that a shown frame asked for (a held pane asks for nothing else, and its cache would stay
// a frame short for good).
FetchLoop::Round FetchLoop::round(CHttpRecordStream& stream) {
    for (int dropped = 0;;) {
        bool fetched = false;
        for (int i = 0; i < kFetchTries && !fetched; ++i) fetched = stream.FetchNextRecord() >= 0;
        if (!fetched) return Round::Failed;
        if (!stream.lastRecordDropped() || core_.stopping.load()) return Round::Fetched;
        if (++dropped == kBadRecordsInARow) return Round::OnlyBadRecords;
    }
}

// The recording has ended (an end record, or 413) while frames are still in the cache: they are
// shown at their times first, and the end is reported once the frame step has taken the last
// one. A pane waiting for a full cache shows what there is. True when the end is to be
// reported; a stream replaced or destroyed meanwhile reports nothing.
bool FetchLoop::showTheTail(CHttpRecordStream& stream) {
    MSG msg;
    while (stream.readyCount() > 0) {
        if (core_.stopping.load()) return false;
        // The cache will not fill up any more: a pane waiting for that (buffering, starved or
        // stalled) goes on with what there is. That may take the last frame: look again before
        // waiting for a frame step that will not come.
        int s = core_.state.load();
        if (s == kBuffering || s == kStarved || s == kStalled) {
            cacheFilled();
            if (core_.state.load() != s) continue;
        }
        BOOL got = GetMessage(&msg, 0, 0, 0);
        if (got == 0) return false;
        if (got == -1) continue;
        if (msg.message != WM_FETCH_NEXT) return false;
    }
    return !core_.stopping.load();
}

}  // namespace tapedeck5
