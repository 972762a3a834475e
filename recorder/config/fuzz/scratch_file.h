// Files for fuzz targets whose code under test reads by name: a private folder, created once per
// process under $TMPDIR (else /tmp) and removed at exit, and the input written to a file in it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kwfuzz {

// The folder; the process ends with a message when it cannot be created.
const std::string& scratchFolder();
// Writes the input to `name` inside the folder (replacing it) and returns the file's path.
std::string writeInput(const char* name, const uint8_t* data, std::size_t size);
// Ends the process (the fuzzer reports it as a crash) with a message when `holds` is false.
void require(bool holds, const char* what);

}  // namespace kwfuzz
