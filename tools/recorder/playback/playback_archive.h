// The stand-in recorder's recordings for the playback API: per camera, a time-ordered list of
// recording files. A file plays a video clip in a loop at a fixed frame rate from its start time,
// so its frame n has the Unix time start + n / fps and the clip's frame n mod clip length. The
// archive is built once and read by many server threads without a lock.
//
// Time base
// - The archive orders files by true Unix time (UTC), which never repeats, also when the
//   recorder's clock went back an hour.
// - The recorder's clock is UTC+8, one hour more while a file's daylight tag is not "out".
// - What the recorder tells its clients (a record's seconds, a file list's start) is its local
//   clock written as if it were UTC: "recorder seconds". Broken down as UTC they give the hour
//   of the calendar, the file name and the picture; a client that adds the zone (8 h) and takes
//   it off again shows the same hour.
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

// The recorder's zone: UTC+8.
inline constexpr std::int64_t kRecorderZoneSeconds = 8 * 3600;

// What the recorder's clock was ahead of UTC under a daylight tag: the zone, one hour more for a
// tag other than "out" (no tag counts as "out").
inline std::int64_t recorderClockOffset(std::string_view daylight) {
    return kRecorderZoneSeconds + (daylight.empty() || daylight == "out" ? 0 : 3600);
}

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
    // Unix seconds to the recorder seconds of this file's clock, and back.
    std::int64_t toRecorderSeconds(double unixSeconds) const {
        return static_cast<std::int64_t>(unixSeconds) + recorderClockOffset(daylight);
    }
    double fromRecorderSeconds(std::int64_t recorderSeconds) const {
        return static_cast<double>(recorderSeconds - recorderClockOffset(daylight));
    }
    // The recorder seconds that a record of frame n carries.
    std::uint32_t recordSeconds(int n) const {
        return static_cast<std::uint32_t>(toRecorderSeconds(frameSeconds(n)));
    }
    // The time of day drawn into frame n's picture ("HH:MM:SS.FF"), when the clip knows it.
    std::string drawnTime(int n) const {
        const auto& times = clip->drawnTimes;
        return times.empty() ? std::string{} : times[static_cast<std::size_t>(n) % times.size()];
    }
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
    // The Unix time of a camera's recorder seconds. A second that the clock went through twice
    // (the hour repeated when it went back) is taken as its later occurrence, so a client that
    // seeks onward from a frame never comes back to a part it played; a second that no file
    // holds is taken on the clock without daylight saving.
    double unixFromRecorderSeconds(int camera, std::int64_t recorderSeconds) const;
    // A file by name, with its camera.
    std::optional<FramePosition> file(std::string_view name) const;
    const std::vector<RecordingFile>* files(int camera) const;

private:
    std::map<int, std::vector<RecordingFile>> cameras_;
};

// A day of recordings for one camera: `files` files of `secondsPerFile` seconds each from
// `firstStart` (Unix seconds), named "camCC-YYMMDD-HHMMSS.m4v" by the recorder's clock (UTC+8).
void addCameraRecordings(PlaybackArchive& archive, int camera, std::uint32_t firstStart, int files,
                         int secondsPerFile, int fps, std::shared_ptr<const VideoClip> clip);

}  // namespace standin
