// Fuzz target: a raw MPEG-4 elementary stream opened and played by the player's MPEG-4 media file.
#include <cstddef>
#include <cstdint>

#include "player/fuzz/media_file_exercise.h"
#include "player/media/mpeg4_media_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::openAndExercise<CMpeg4MediaFile>("input.m4v", data, size);
    return 0;
}
