// Fuzz inputs as files: the player's readers open paths (KV2 even derives its video file's path
// from the index file's), so each input is written to a private temporary folder of the process,
// which is removed again when the process ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzzing {

// Writes size bytes to the file `name` in the process's folder, replacing what it held; returns
// the file's path. Aborts when the file cannot be written (the run would test nothing).
std::string writeInput(const std::string& name, const uint8_t* data, size_t size);

}  // namespace fuzzing
