/*
 * Keeps each camera's recording files in a list ordered by time and answers lookups over them.
 * addFile admits a file only if it has frames and does not start before the previous one ends.
 * seekFrom scans a camera's list forward for the first key frame, and unixFromRecorderSeconds
 * scans it backward. addCameraRecordings fills a camera with back-to-back files named by the
 * recorder's clock.
 */
#include "tools/recorder/playback/playback_archive.h"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <stdexcept>

namespace standin {

void PlaybackArchive::addFile(int camera, RecordingFile file) {
    if (!file.clip || file.clip->size() == 0 || file.fps <= 0 || file.frameCount <= 0) {
        throw std::invalid_argument("recording file without frames");
    }
    auto& list = cameras_[camera];
    // Touching files are allowed: a file may start exactly where the previous one ends.
    if (!list.empty() && list.back().endTime() > file.startSeconds) {
        throw std::invalid_argument("recording files out of order");
    }
    list.push_back(std::move(file));
}

std::optional<FramePosition> PlaybackArchive::seekFrom(int camera, double unixTime) const {
    auto it = cameras_.find(camera);
    if (it == cameras_.end()) return std::nullopt;
    const auto& list = it->second;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const auto& f = list[i];
        if (unixTime >= f.endTime()) continue;
        double offset = std::max(0.0, unixTime - f.startSeconds);
        // The small subtraction stops a time that falls exactly on a frame from being rounded past
        // it: at 5 fps, an offset of 1.0 s gives frame 5, and an offset of 0.1 s gives frame 1.
        int n = static_cast<int>(std::ceil(offset * f.fps - 1e-9));
        while (n < f.frameCount && !f.isKey(n)) ++n;
        // No key frame is left in this file, so the next file's first key frame answers instead.
        if (n >= f.frameCount) continue;
        // The pointer refers into the camera's vector, so it holds only while no file is added to
        // that camera.
        return FramePosition{camera, &f, n, i + 1 == list.size()};
    }
    return std::nullopt;
}

std::optional<FramePosition> PlaybackArchive::file(std::string_view name) const {
    for (const auto& [camera, list] : cameras_) {
        for (std::size_t i = 0; i < list.size(); ++i) {
            if (list[i].name == name)
                return FramePosition{camera, &list[i], 0, i + 1 == list.size()};
        }
    }
    return std::nullopt;
}

double PlaybackArchive::unixFromRecorderSeconds(int camera, std::int64_t recorderSeconds) const {
    const auto* list = files(camera);
    if (list) {
        // Scanning from the newest file makes the first match the later occurrence.
        for (auto it = list->rbegin(); it != list->rend(); ++it) {
            const double t = it->fromRecorderSeconds(recorderSeconds);
            if (t >= it->startSeconds && t < it->endTime()) return t;
        }
    }
    // With no file holding the second, the offset with no daylight saving (8 h) is used.
    return static_cast<double>(recorderSeconds - recorderClockOffset("out"));
}

const std::vector<RecordingFile>* PlaybackArchive::files(int camera) const {
    auto it = cameras_.find(camera);
    return it == cameras_.end() ? nullptr : &it->second;
}

void addCameraRecordings(PlaybackArchive& archive, int camera, std::uint32_t firstStart, int files,
                         int secondsPerFile, int fps, std::shared_ptr<const VideoClip> clip) {
    for (int i = 0; i < files; ++i) {
        RecordingFile f;
        f.startSeconds = firstStart + static_cast<std::uint32_t>(i * secondsPerFile);
        std::time_t local = static_cast<std::time_t>(f.toRecorderSeconds(f.startSeconds));
        std::tm tm{};
        gmtime_r(&local, &tm);
        char name[64];
        std::snprintf(name, sizeof name, "cam%02d-%02d%02d%02d-%02d%02d%02d.m4v", camera % 100,
                      tm.tm_year % 100, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                      tm.tm_sec);
        f.name = name;
        f.fps = fps;
        f.frameCount = secondsPerFile * fps;
        f.clip = clip;
        archive.addFile(camera, std::move(f));
    }
}

}  // namespace standin
