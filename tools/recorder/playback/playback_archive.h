// The stand-in recorder's recordings for the playback API: per camera, a time-ordered list of
// recording files. A file plays a video clip in a loop at a fixed frame rate from its start time,
// so its frame n has the Unix time start + n / fps and the clip's frame n mod clip length. The
// archive is built once and read by many server threads without a lock.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/recorder/playback/video_clip.h"

namespace standin {

struct RecordingFile {
    std::string name;              // what a record's idx names before its first ':'
    std::string daylight = "out";  // the daylight-saving tag of the hour it was recorded in
    std::uint32_t startSeconds = 0;
    int fps = 25;
    int frameCount = 0;
    std::shared_ptr<const VideoClip> clip;

    // Unix seconds and microseconds of frame n.
    std::uint32_t frameSeconds(int n) const {
        return startSeconds + static_cast<std::uint32_t>(n / fps);
    }
    std::uint32_t frameMicros(int n) const {
        return static_cast<std::uint32_t>((n % fps) * 1000000LL / fps);
    }
    // Where the file's time ends, in Unix seconds (exclusive).
    double endTime() const { return startSeconds + static_cast<double>(frameCount) / fps; }
    bool isKey(int n) const { return clip->key[static_cast<std::size_t>(n) % clip->size()]; }
    const std::vector<std::uint8_t>& payload(int n) const {
        return clip->frames[static_cast<std::size_t>(n) % clip->size()];
    }
};

struct FramePosition {
    int camera = 0;
    const RecordingFile* file = nullptr;
    int frame = 0;
    bool lastFileOfCamera = false;
};

class PlaybackArchive {
public:
    // Appends a file to a camera's list; files must be added in time order, without overlap.
    void addFile(int camera, RecordingFile file);

    // The first key frame whose time is at or after `unixTime`, in any file of the camera.
    std::optional<FramePosition> seekFrom(int camera, double unixTime) const;
    // A file by name, with its camera.
    std::optional<FramePosition> file(std::string_view name) const;
    const std::vector<RecordingFile>* files(int camera) const;

private:
    std::map<int, std::vector<RecordingFile>> cameras_;
};

// A day of recordings for one camera: `files` files of `secondsPerFile` seconds each from
// `firstStart`, named "camCC-YYMMDD-HHMMSS.m4v" in recorder local time (UTC+8).
void addCameraRecordings(PlaybackArchive& archive, int camera, std::uint32_t firstStart, int files,
                         int secondsPerFile, int fps, std::shared_ptr<const VideoClip> clip);

}  // namespace standin
