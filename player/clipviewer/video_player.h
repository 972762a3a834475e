// VideoPlayer: joins the playback engine to the video view. It owns the engine (a new one for
// every opened file) and the image filter list, keeps the picture on screen in the presentation
// core (the view paints from it), captures it to JPEG, and passes the engine's events on to its
// own listeners (the main window).
//
// Contract: every operation runs on the window thread. The engine's state, media-opened and
// position events reach the player through the poster (the window thread's queue), so the
// player's listeners run on the window thread too. Frame-ready and video-size events run on the
// engine's timer thread: they only hand the picture to the presentation, which takes its own
// lock, and ask for a repaint through `repaint`, which must be safe to call from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "player/engine/listener_list.h"
#include "player/engine/media_engine.h"
#include "player/filters/image_filter.h"
#include "player/present/video_presentation.h"

namespace nvr::clip {

class VideoPlayer {
public:
    VideoPlayer(CallPoster poster, std::function<void()> repaint);
    ~VideoPlayer();
    VideoPlayer(const VideoPlayer&) = delete;
    VideoPlayer& operator=(const VideoPlayer&) = delete;

    // Closes the current file and opens `path` paused at its start; false when it cannot.
    bool Open(const std::string& path);
    void Close();
    void Play();
    void Pause();
    void Stop();
    // 0 without media, else the engine's state (1 stopped, 2 playing, 3 paused).
    int GetState() const;
    // Seeks to the given time after the media's start (seekable media only).
    void Seek(int seconds, int microseconds);
    // Whole seconds; 0 when unknown or not seekable.
    int GetDuration() const;
    void SetDirection(int direction);
    bool IsBackward() const;
    void SetRate(int rate);
    int GetRate() const;
    // 1 RGB, 0 overlay. The view has no overlay, so the picture is drawn as RGB either way.
    void SetRenderer(int renderer) { renderer_ = renderer == 0 ? 0 : 1; }
    int GetRenderer() const { return renderer_; }
    void SetZoom(double zoom);
    double GetZoom() const { return presentation_.zoom(); }
    void SetClientRect(const present::Rect& client);
    // Takes the list; the engine stops using the previous one before it is freed.
    void SetFilterList(FilterListPtr list);
    filter_list* GetFilterList() const { return filters_.get(); }
    bool GetVideoSize(int* width, int* height) const;
    // Non-zero on success.
    int CaptureFrame(const std::string& path) const;
    bool HasFrame() const { return presentation_.hasFrame(); }
    // An open media without video (a WAV file): it plays at 1x forward only.
    bool IsSoundOnly() const { return engine_ && !engine_->has_video(); }
    bool HasEngine() const { return engine_ != nullptr; }
    // The engine's no-memory result when the play stopped for want of memory, else 0.
    int PlayError() const { return engine_ ? engine_->play_error() : 0; }
    // The allocator of the engine's frames, none without an engine (tests make it fail).
    CFrameAllocator* FrameAllocator() const {
        return engine_ ? &engine_->frame_allocator() : nullptr;
    }
    const std::string& path() const { return path_; }

    const present::VideoPresentation& presentation() const { return presentation_; }

    ListenerList<> mediaOpenedListeners;
    ListenerList<int> stateListeners;
    ListenerList<uint32_t, uint32_t, uint8_t> positionListeners;

private:
    static void onEngineState(void* self);
    static void onMediaOpened(void* self);
    static void onPosition(void* self, uint32_t low, uint32_t high, uint8_t seek);
    static void onVideoSize(void* self, int width, int height);
    static void onFrameReady(void* self);
    void fireState();
    void unregister();
    void destroyEngine();

    CallPoster poster_;
    std::function<void()> repaint_;
    std::unique_ptr<CMediaEngine> engine_;
    // The engine as the timer thread sees it: set before the engine's first tick and cleared
    // only after the engine is destroyed (which waits for a tick in flight), so a frame-ready
    // event never reads engine_ while the window thread resets it.
    std::atomic<CMediaEngine*> tickEngine_{nullptr};
    FilterListPtr filters_;
    present::VideoPresentation presentation_;
    std::vector<uint8_t> frame_;  // timer thread only: the engine's picture as 24-bit RGB
    std::string path_;
    int renderer_ = 1;
};

}  // namespace nvr::clip
