// The stand-in recorder's playback API on 127.0.0.1 for the engine and pane tests: recordings of
// an ffmpeg-made clip for a few cameras, served by cpp-httplib in a thread of the test.
#pragma once

#include <httplib.h>

#include <memory>
#include <string>
#include <thread>

#include "tools/recorder/playback/playback_api.h"
#include "tools/recorder/playback/video_clip.h"

namespace tapedeck5::testing {

// 2026-12-13 14:00:00 at the recorder (UTC+8), in Unix seconds, and in the recorder seconds its
// records carry (its clock written as if it were UTC).
inline constexpr std::uint32_t kRecordingStart = 1797141600;
inline constexpr std::uint32_t kRecordingClock = kRecordingStart + 8 * 3600;

class StandinRecorder {
public:
    // `cameras` cameras (0..n-1), each `files` files of `secondsPerFile` s at 25 fps, 320 x 240.
    // The recordings start at `start` (Unix seconds).
    StandinRecorder(int cameras, int files, int secondsPerFile,
                    std::uint32_t start = kRecordingStart);
    ~StandinRecorder();
    int port() const { return port_; }
    standin::PlaybackService& service() { return *service_; }
    const standin::VideoClip& clip() const { return *clip_; }
    const std::string& clipPath() const { return clipPath_; }
    // The seek URL of OpenEx for a camera at 14:00:00 of the recording day.
    std::string seekUrl(int camera) const;
    // A seek URL for the first key frame after recorder second `second` (the clock as UTC).
    std::string seekAfterUrl(int camera, std::uint32_t second) const;

private:
    std::shared_ptr<const standin::VideoClip> clip_;
    std::string clipPath_;
    std::unique_ptr<standin::PlaybackService> service_;
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
};

}  // namespace tapedeck5::testing
