// VideoPresentation: the video view's state without a window. The engine's timer thread hands
// in each new picture; the window thread lays the picture out, asks what to paint, and captures
// the picture on screen to a JPEG file.
//
// Contract: every operation takes the one lock, so a picture stored on the timer thread is never
// read half-written by a paint or a capture on the window thread; nothing is called back with the
// lock held. A paint plan and a copied picture are values that stay valid after the lock.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "player/present/video_layout.h"

namespace nvr::present {

// What a repaint of `area` draws: the background rectangles, then the picture (24-bit, red
// first, rows of 3 x width bytes) stretched into `destination`, when there is one.
struct PaintPlan {
    std::vector<Rect> background;
    Rect destination;  // empty: no picture
    std::vector<uint8_t> picture;
    int width = 0;
    int height = 0;
};

class VideoPresentation {
public:
    // The engine's video size; a change lays the picture out again.
    void setVideoSize(int width, int height);
    // The view's client rectangle.
    void setClientRect(const Rect& client);
    // 0 (fit), 0.5, 1 or 2; any other value is refused (false).
    bool setZoom(double zoom);
    double zoom() const;
    Rect destination() const;

    // Timer thread: the new current picture, 24-bit red-first rows of 3 x width bytes. A size
    // other than the video size is refused (false), so that a picture is never shown or saved
    // with another picture's geometry.
    bool storeFrame(const uint8_t* rgb, int width, int height);
    // After a stop: no picture until the next one is stored; the view paints background only.
    void clearFrame();
    bool hasFrame() const;

    // What to paint in `area` (client coordinates): the whole area as background when there is
    // no picture or no destination (a client of 20 x 20 or less), else the bands and the picture.
    PaintPlan plan(const Rect& area) const;

    // Saves the current picture as a JPEG file (640 x 240 pictures with every row doubled).
    // 0 when there is no picture; otherwise the JPEG writer's result (non-zero on success).
    int captureFrame(const char* path) const;

private:
    void layOut();

    mutable std::mutex mutex_;
    int videoWidth_ = 0;
    int videoHeight_ = 0;
    Rect client_;
    double zoom_ = 0;
    Rect destination_;
    std::vector<uint8_t> frame_;  // empty: no picture
    int frameWidth_ = 0;
    int frameHeight_ = 0;
};

// The capture itself: writes a 24-bit red-first picture (rows of 3 x width bytes) as a JPEG,
// rows padded to a multiple of 4 bytes as the writer expects, a 640 x 240 picture doubled to
// 640 x 480. Returns the writer's result; 0 for an empty picture.
int saveCapture(const char* path, const uint8_t* rgb, int width, int height);

}  // namespace nvr::present
