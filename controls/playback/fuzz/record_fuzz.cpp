// Fuzz target of the playback record: a reply body from the recorder, taken in by the body
// collector in pieces as the stream hands it on, parsed, and the request that follows built
// from it. Nothing may read outside the body or overflow a field, whatever the bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "controls/playback/playback_record.h"
#include "controls/playback/record_request.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::span<const std::uint8_t> bytes(data, size);
    tapedeck5::RecordParse whole = tapedeck5::parsePlaybackRecord(bytes);
    if (whole.ok()) {
        tapedeck5::nextRequest("/rmapi/qrw/seek", whole.record, 3, "out");
        tapedeck5::nextRequest("/a/b/c/seek", whole.record, 0xFFFFFFFFu, "in");
    }
    // The same body in pieces whose size the first byte chooses.
    tapedeck5::RecordAssembler assembler;
    const std::size_t piece = size > 0 ? 1 + data[0] % 97 : 1;
    for (std::size_t at = 0; at < size; at += piece) {
        assembler.append(bytes.subspan(at, std::min(piece, size - at)));
    }
    tapedeck5::RecordParse pieced = tapedeck5::parsePlaybackRecord(assembler.finish());
    if (pieced.ok() != whole.ok()) __builtin_trap();
    return 0;
}
