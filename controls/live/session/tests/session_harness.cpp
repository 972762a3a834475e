/*
 * Runs the session's notices on a message-only window owned by the calling thread. The constructor
 * hands that window to the session, and messages reach proc only while pumpUntil or pumpFor
 * dispatches them. proc logs every session event, counts picture notices per channel and ticks the
 * data watchdog. The destructor stops the session before the window is destroyed.
 */
#include "controls/live/session/tests/session_harness.h"

#include <thread>

#include "platform/window/thread_queue.h"
#include "platform/window/window.h"

namespace nvr::live::testing {

WindowThread::WindowThread(LiveSession& session) : session_(session) {
    WindowParams params;
    params.parent = HWND_MESSAGE;
    params.proc = [this](HWND, UINT msg, WPARAM wParam, LPARAM lParam) {
        return proc(msg, wParam, lParam);
    };
    window_ = createWindow(params);
    session_.setWindow(window_);
}

WindowThread::~WindowThread() {
    session_.StopSession();
    DestroyWindow(window_);
}

LRESULT WindowThread::proc(UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_SESSION_EVENT) {
        events_.push_back({wParam, lParam});
        if (wParam == kSessionDataflowEnded || wParam == kSessionRefused200 ||
            wParam == kSessionRefused100)
            session_.StopSession();
        if (wParam == kSessionChannelFailed) session_.clearMonitor(static_cast<int>(lParam));
        return 0;
    }
    if (msg == WM_CHANNEL_FRAME) {
        int channel = static_cast<int>(wParam);
        if (channel < 0 || channel >= kLiveChannels) return 0;
        // A nonzero lParam is counted as it stands. A zero one counts only when takeNewPicture
        // finds a new picture for the channel, and only then is the hook called.
        if (lParam != 0) {
            ++frames_[channel];
        } else if (session_.takeNewPicture(channel)) {
            ++frames_[channel];
            if (newPicture_) newPicture_(channel);
        }
        return 0;
    }
    if (msg == WM_TIMER && wParam == IDT_DATA_WATCHDOG) {
        ++ticks_;
        session_.onDataWatchdog();
        return 0;
    }
    return DefWindowProc(window_, msg, wParam, lParam);
}

// done is checked before the deadline, so a condition already met returns true even with a zero
// limit. It is checked again after each dispatched message, and the thread sleeps 2 ms only when
// the queue was empty.
bool WindowThread::pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    MSG msg;
    for (;;) {
        if (done()) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        bool any = false;
        while (PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) {
            any = true;
            DispatchMessage(&msg);
            if (done()) return true;
        }
        if (!any) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

void WindowThread::pumpFor(std::chrono::milliseconds time) {
    auto end = std::chrono::steady_clock::now() + time;
    // The limit is twice the time, so the deadline predicate is what ends the pump: 100 ms pumps
    // until 100 ms have passed, with 200 ms as the guard.
    pumpUntil([end] { return std::chrono::steady_clock::now() >= end; }, time * 2);
}

bool WindowThread::has(WPARAM code, LPARAM value) const {
    for (const auto& e : events_)
        if (e.code == code && e.value == value) return true;
    return false;
}

bool WindowThread::has(WPARAM code) const {
    for (const auto& e : events_)
        if (e.code == code) return true;
    return false;
}

}  // namespace nvr::live::testing
