// Fuzz target: a WAV file opened and played by the player's WAV media file.
#include <cstddef>
#include <cstdint>

#include "player/fuzz/fuzz_folder.h"
#include "player/fuzz/media_file_exercise.h"
#include "player/media/wav_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = fuzzing::writeInput("input.wav", data, size);
    CFrameAllocator allocator(FrameMemory::kGuarded);
    CWavMediaFile file(allocator);
    if (!file.open(path.c_str())) return 0;
    // The block size comes from the input's last byte (256 to 65536 bytes, in steps of 256).
    file.set_packet_size(size > 0 ? (data[size - 1] + 1) * 256 : 4000);
    fuzzing::exerciseMediaFile(file);
    return 0;
}
