// Fuzz target: the signature check of a KV3 recording (with the built-in key, or the key named by
// CLIPVIEWER_DSA_PUBKEY).
#include <cstddef>
#include <cstdint>

#include "player/fuzz/fuzz_folder.h"
#include "player/media/signature_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = fuzzing::writeInput("input.kv3", data, size);
    SignatureReport report;
    CheckFileSignature(path.c_str(), report);
    return 0;
}
