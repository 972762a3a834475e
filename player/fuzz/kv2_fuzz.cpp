// Fuzz target: a KV2 index/video pair opened and played by the player's KV2 media file. The input
// is a 4-byte little-endian length n, then n bytes of index file, then the video file.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "player/fuzz/fuzz_folder.h"
#include "player/fuzz/media_file_exercise.h"
#include "player/media/kv2_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    const size_t announced = uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 |
                             uint32_t(data[3]) << 24;
    const size_t indexSize = std::min(announced, size - 4);
    const std::string index = fuzzing::writeInput("input.kv2", data + 4, indexSize);
    fuzzing::writeInput("input.mp4", data + 4 + indexSize, size - 4 - indexSize);
    CFrameAllocator allocator(FrameMemory::kGuarded);
    CKV2File file(allocator);
    if (file.open(index.c_str())) fuzzing::exerciseMediaFile(file);
    return 0;
}
