// A stand-in for the control's window thread in tests and benchmarks: a message-only window on
// the calling thread that receives the session's notices, runs its data watchdog and reacts to
// the codes as the control does (stops the session on 0x8003, 0x8006 and 0x8007, clears a
// channel's monitor flag on 0x8005).
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <vector>

#include "controls/live/session/live_session.h"

namespace nvr::live::testing {

struct SessionEvent {
    WPARAM code = 0;
    LPARAM value = 0;
};

class WindowThread {
public:
    explicit WindowThread(LiveSession& session);
    ~WindowThread();
    HWND window() const { return window_; }

    // Serves this thread's messages until `done` holds or `limit` has passed; true when it
    // holds. The limit guards against a hang only.
    bool pumpUntil(const std::function<bool()>& done,
                   std::chrono::milliseconds limit = std::chrono::seconds(60));
    void pumpFor(std::chrono::milliseconds time);

    const std::vector<SessionEvent>& events() const { return events_; }
    bool has(WPARAM code, LPARAM value) const;
    bool has(WPARAM code) const;
    int frameNotices(int channel) const { return frames_[channel]; }
    // Called on this thread for each picture notice that finds a new picture to show.
    void setNewPictureHook(std::function<void(int channel)> hook) { newPicture_ = std::move(hook); }
    int watchdogTicks() const { return ticks_; }

private:
    LRESULT proc(UINT msg, WPARAM wParam, LPARAM lParam);

    LiveSession& session_;
    HWND window_ = 0;
    std::vector<SessionEvent> events_;
    int frames_[kLiveChannels] = {};
    int ticks_ = 0;
    std::function<void(int channel)> newPicture_;
};

}  // namespace nvr::live::testing
