// Drives a media file the way the playback engine does, with every loop bounded: reads frames,
// asks for the times, steps by key frame both ways and seeks to the start. Shared by the fuzz
// targets of the media files.
#pragma once

#include "player/media/media_file.h"

namespace fuzzing {

void exerciseMediaFile(CMediaFile& file);

}  // namespace fuzzing
