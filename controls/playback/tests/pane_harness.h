// A playback engine in a real control window (Qt offscreen) for tests and benchmarks, with events
// recorded thread-safely and a drawing surface that counts what it is given.
#pragma once

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "controls/playback/player_engine.h"
#include "platform/window/window.h"

namespace tapedeck5::testing {

struct Status {
    int status;
    std::string message;
    int value;
    int framesReported = 0;  // reports with a count above 0 before this status
};

struct PlayTime {
    int yy, mm, dd, hh, min, ss, ms;
};

class RecordingEvents : public PlayerEvents {
public:
    // Called for every report with a count above 0, on the reporting thread; writes continueplay.
    std::function<void(int count, int time, LONG* cont)> onReport;
    // Called for every status, on the reporting thread, after it is recorded.
    std::function<void(int status, const std::string& message)> onStatusHook;

    void onPlayTimeInfo(int yy, int mm, int dd, int hh, int min, int ss, int ms) override {
        std::lock_guard hold(lock);
        ++playTimeCount;
        if (keepFrameLogs) playTimes.push_back({yy, mm, dd, hh, min, ss, ms});
    }
    void onStatus(int status, const char* message, int value) override {
        {
            std::lock_guard hold(lock);
            statuses.push_back({status, message, value, framesReported});
        }
        if (onStatusHook) onStatusHook(status, message);
    }
    void onCacheStatus(int films, int buffers) override {
        lastFilms = films;
        std::lock_guard hold(lock);
        if (keepFrameLogs) cacheStatuses.push_back({films, buffers});
    }
    void onReadyToPlay(int count, int time, int delayms, LONG* cont) override {
        {
            std::lock_guard hold(lock);
            if (count == 0) firstTimes.push_back(time);
            if (count > 0) ++framesReported;
            if (count > 0 && keepFrameLogs) {
                deltas.push_back(delayms);
                counts.push_back(count);
                nextTimes.push_back(time);
            }
            ++reports;
        }
        if (count > 0 && onReport) onReport(count, time, cont);
    }
    bool hasStatus(const std::string& message) {
        std::lock_guard hold(lock);
        for (const auto& s : statuses) {
            if (s.message == message) return true;
        }
        return false;
    }
    // The status with that message, or one with status -1 when there is none.
    Status findStatus(const std::string& message) {
        std::lock_guard hold(lock);
        for (const auto& s : statuses) {
            if (s.message == message) return s;
        }
        return {-1, "", 0, 0};
    }
    int countStatus(const std::string& message) {
        std::lock_guard hold(lock);
        int n = 0;
        for (const auto& s : statuses) n += s.message == message;
        return n;
    }

    // Off for runs of many minutes (the benchmark): the per-frame logs below (play times, deltas,
    // counts, next times, cache statuses) are then not kept, so that the process's memory shows
    // the control's, not a log's.
    bool keepFrameLogs = true;

    std::mutex lock;
    std::vector<Status> statuses;
    int playTimeCount = 0;  // under the lock, also without the logs
    std::vector<PlayTime> playTimes;
    std::vector<int> firstTimes;
    std::atomic<int> reports{0};
    int framesReported = 0;      // under the lock
    std::vector<int> deltas;     // the delta of every report with a count above 0
    std::vector<int> counts;     // and its count
    std::vector<int> nextTimes;  // and its time (the next frame's, 0 when none was ready)
    std::vector<std::pair<int, int>> cacheStatuses;  // OnCacheStatus(films, buffers)
    std::atomic<int> lastFilms{0};
};

class CountingSurface : public PaneSurface {
public:
    void initialize(int w, int h) override {
        width = w;
        height = h;
    }
    int imageWidth() override { return width; }
    int imageHeight() override { return height; }
    void drawDC(HDC) override { ++draws; }
    std::atomic<int> width{320}, height{240}, draws{0};
};

class Pane {
public:
    Pane() : engine(events) {
        nvr::WindowParams params;
        params.rect = {0, 0, 320, 240};
        params.proc = [this](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
            if (engine.handleMessage(m, w, l)) return 0;
            return DefWindowProc(h, m, w, l);
        };
        hwnd = nvr::createWindow(params);
        engine.setWindow(hwnd);
        engine.setSurface(&surface);
    }
    ~Pane() { close(); }
    void close() {
        if (hwnd) DestroyWindow(hwnd);
        hwnd = 0;
    }

    RecordingEvents events;
    CountingSurface surface;
    PlaybackEngine engine;
    HWND hwnd = 0;
};

// Runs the GUI thread's events until pred() holds or the time is up.
inline bool pumpUntil(const std::function<bool()>& pred, std::chrono::milliseconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    QCoreApplication::processEvents();
    return pred();
}

// Runs the GUI thread's event loop for the time: events are handled as they come, with no polling
// in between (the benchmark counts this thread's CPU as the host's, and a host waits in its loop).
inline void pumpFor(std::chrono::milliseconds time) {
    QEventLoop loop;
    QTimer::singleShot(time, &loop, &QEventLoop::quit);
    loop.exec();
}

}  // namespace tapedeck5::testing
