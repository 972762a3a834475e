// Fuzz target: a KV3 recording opened and played by the player's KV3 media file.
#include <cstddef>
#include <cstdint>

#include "player/fuzz/media_file_exercise.h"
#include "player/media/kv3_media_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::openAndExercise<CKV3MediaFile>("input.kv3", data, size);
    return 0;
}
