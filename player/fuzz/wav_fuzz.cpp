// Fuzz target: a WAV file opened and played by the player's WAV media file.
#include <cstddef>
#include <cstdint>

#include "player/fuzz/fuzz_folder.h"
#include "player/fuzz/media_file_exercise.h"
#include "player/media/wav_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = fuzzing::writeInput("input.wav", data, size);
    CFrameAllocator allocator;
    CWavMediaFile file(allocator);
    if (file.open(path.c_str())) fuzzing::exerciseMediaFile(file);
    return 0;
}
