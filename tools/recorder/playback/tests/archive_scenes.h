// Recordings that the tests of the calendar and of playback put into the stand-in's archive.
// Header only: each test program that fills an archive includes it.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/base/utc_seconds.h"
#include "tools/recorder/playback/playback_archive.h"

namespace standin {

// A camera through the end of daylight saving on 2026-10-25 (the recorder's clock goes back an
// hour at 03:00 daylight time): a file of 02:10-02:30 daylight time ("a", tag "dst"), then one of
// 01:30-02:15 standard time ("b", tag "out"), a picture a second.
inline void addRecordingsAcrossTheClockChange(PlaybackArchive& archive, int camera,
                                              const std::shared_ptr<const VideoClip>& clip) {
    const auto change = static_cast<std::uint32_t>(nvr::utcSeconds(2026, 10, 24, 17, 10));
    archive.addFile(camera, {.name = "a",
                             .daylight = "dst",
                             .startSeconds = change,
                             .fps = 1,
                             .frameCount = 20 * 60,
                             .clip = clip});
    archive.addFile(camera, {.name = "b",
                             .daylight = "out",
                             .startSeconds = change + 20 * 60,
                             .fps = 1,
                             .frameCount = 45 * 60,
                             .clip = clip});
}

}  // namespace standin
