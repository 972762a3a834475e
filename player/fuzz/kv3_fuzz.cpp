// Fuzz target: a KV3 recording opened and played by the player's KV3 media file.
#include <cstddef>
#include <cstdint>

#include "player/fuzz/fuzz_folder.h"
#include "player/fuzz/media_file_exercise.h"
#include "player/media/kv3_media_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = fuzzing::writeInput("input.kv3", data, size);
    CFrameAllocator allocator;
    CKV3MediaFile file(allocator);
    if (file.open(path.c_str())) fuzzing::exerciseMediaFile(file);
    return 0;
}
