// Drives a media file the way the playback engine does, with every loop bounded: reads frames,
// asks for the times, steps by key frame both ways and seeks to the start. Shared by the fuzz
// targets of the media files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "player/fuzz/fuzz_folder.h"
#include "player/media/media_file.h"

namespace fuzzing {

void exerciseMediaFile(CMediaFile& file);

// Writes the input to the file `name`, opens it with a media file of type File and drives it.
template <class File>
void openAndExercise(const std::string& name, const uint8_t* data, size_t size) {
    const std::string path = writeInput(name, data, size);
    CFrameAllocator allocator(FrameMemory::kGuarded);
    File file(allocator);
    if (file.open(path.c_str())) exerciseMediaFile(file);
}

}  // namespace fuzzing
