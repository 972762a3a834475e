/*
 * Keeps the video view's state behind one mutex. The video size, client rectangle and zoom feed
 * layOut, which recomputes the destination whenever one of them changes. storeFrame accepts only
 * pictures matching the video size, and plan and captureFrame hand out copies; saveCapture turns a
 * copy into padded JPEG rows.
 */
#include "player/present/video_presentation.h"

#include <cstring>

#include "codec/include/codecbase2/jpeg_save.h"

namespace nvr::present {

// Called only by the setters, with mutex_ already held.
void VideoPresentation::layOut() {
    destination_ = videoLayout(videoWidth_, videoHeight_, client_, zoom_);
}

void VideoPresentation::setVideoSize(int width, int height) {
    std::lock_guard lock(mutex_);
    if (width == videoWidth_ && height == videoHeight_) return;
    videoWidth_ = width;
    videoHeight_ = height;
    layOut();
}

void VideoPresentation::setClientRect(const Rect& client) {
    std::lock_guard lock(mutex_);
    client_ = client;
    layOut();
}

bool VideoPresentation::setZoom(double zoom) {
    if (zoom != 0 && zoom != 0.5 && zoom != 1 && zoom != 2) return false;
    std::lock_guard lock(mutex_);
    zoom_ = zoom;
    layOut();
    return true;
}

double VideoPresentation::zoom() const {
    std::lock_guard lock(mutex_);
    return zoom_;
}

Rect VideoPresentation::destination() const {
    std::lock_guard lock(mutex_);
    return destination_;
}

bool VideoPresentation::storeFrame(const uint8_t* rgb, int width, int height) {
    if (!rgb || width <= 0 || height <= 0) return false;
    const size_t bytes = size_t(width) * size_t(height) * 3;
    std::lock_guard lock(mutex_);
    // The check is made under the lock, so pictures are refused after setVideoSize changes the
    // size, until their size matches again.
    if (width != videoWidth_ || height != videoHeight_) return false;
    frame_.assign(rgb, rgb + bytes);
    frameWidth_ = width;
    frameHeight_ = height;
    return true;
}

void VideoPresentation::clearFrame() {
    std::lock_guard lock(mutex_);
    frame_ = {};
    frameWidth_ = frameHeight_ = 0;
}

bool VideoPresentation::hasFrame() const {
    std::lock_guard lock(mutex_);
    return !frame_.empty();
}

PaintPlan VideoPresentation::plan(const Rect& area) const {
    PaintPlan p;
    std::lock_guard lock(mutex_);
    if (area.empty()) return p;
    // With no picture, or no room inside the margin, the whole area is background and the
    // destination stays empty.
    if (frame_.empty() || destination_.empty()) {
        p.background.push_back(area);
        return p;
    }
    p.background = backgroundBands(area, destination_);
    p.destination = destination_;
    // The picture is copied into the plan, so painting can use it after the lock is released.
    p.picture = frame_;
    p.width = frameWidth_;
    p.height = frameHeight_;
    return p;
}

int VideoPresentation::captureFrame(const char* path) const {
    std::vector<uint8_t> picture;
    int width = 0;
    int height = 0;
    {
        std::lock_guard lock(mutex_);
        if (frame_.empty()) return 0;
        picture = frame_;
        width = frameWidth_;
        height = frameHeight_;
    }
    // The file is written without the lock: the timer thread keeps storing pictures meanwhile.
    return saveCapture(path, picture.data(), width, height);
}

int saveCapture(const char* path, const uint8_t* rgb, int width, int height) {
    if (!rgb || width <= 0 || height <= 0) return 0;
    const bool doubled = width == 640 && height == 240;
    const int outHeight = doubled ? 480 : height;
    const size_t row = size_t(width) * 3;
    // Rounds each row up to a multiple of 4 bytes: a width of 642 gives a 1926-byte row padded to
    // 1928, and the extra bytes stay zero.
    const size_t padded = (row + 3) & ~size_t(3);
    std::vector<uint8_t> out(padded * size_t(outHeight), 0);
    for (int y = 0; y < outHeight; ++y) {
        // A 640 x 240 picture repeats each source row twice, so output rows 4 and 5 both come from
        // row 2.
        const int from = doubled ? y / 2 : y;
        std::memcpy(out.data() + size_t(y) * padded, rgb + size_t(from) * row, row);
    }
    return QMSLib::JPEGSave_RGB24(path, out.data(), width, outHeight);
}

}  // namespace nvr::present
