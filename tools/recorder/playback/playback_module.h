// The playback API as a module of the standin-recorder program: 16 cameras recorded on
// 2026-12-13 from 14:00:00 to 14:10:00 recorder time (UTC+8) in files of one minute, each camera
// a loop of sample video (320 x 240, 25 fps, a key frame every second) that shows its number.
//
// Settings (environment, read at start):
//   STANDIN_PLAYBACK_FAULT  a fault plan for tests: KIND[:VALUE][/AFTER[/TIMES[/EVERY]]] with KIND
//                           one of stall (VALUE ms), status (VALUE code), drop, oversized,
//                           truncated, badprefix; AFTER good replies first, TIMES faulty replies
//                           (all if absent), every EVERY-th reply faulty (each one if absent).
#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "tools/recorder/modules.h"
#include "tools/recorder/playback/playback_api.h"

namespace standin {

// Answers the archive it serves, for modules that describe the same recordings.
std::shared_ptr<const PlaybackArchive> installPlayback(StandinRecorder& recorder,
                                                       const ModuleOptions& options);

// Parses a STANDIN_PLAYBACK_FAULT text; nothing when it does not parse.
std::optional<PlaybackFault> parsePlaybackFault(std::string_view text);

}  // namespace standin
