/*
 * Scans an MPEG-4 Part 2 elementary stream for 00 00 01 prefixes and builds the other readers on
 * that scan: splitFrames cuts frames at start codes, findVolHeader hands the first layer header to
 * parseLayerHeader, and parseVopTime and parseGovTimeCode read timing fields through the bounded
 * BitReader. After each prefix found, callers scan again from 4 bytes further on, past the prefix
 * and its code byte. No state is kept between calls.
 */
#include "codec/stream/m4v_stream.h"

#include "codec/stream/m4v_bits.h"
#include "codec/stream/m4v_layer.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace nvr::m4v {

size_t findStartCode(const uint8_t* data, size_t size, size_t from) {
    // Checking size < 4 first keeps size - 3 from wrapping; with fewer than 4 bytes no prefix and
    // code byte fit.
    if (size < 4 || from >= size - 3) return size;
    const size_t end = size - 3;  // a prefix at i needs its code byte at i + 3 < size
    size_t i = from;
#if defined(__SSE2__)
    // Sixteen positions at a time: a prefix starts with two zero bytes, which coded data
    // (where a 01 byte is common) seldom holds, so few candidates are left to check.
    const __m128i zero = _mm_setzero_si128();
    // i + 17 <= size keeps the second load, 16 bytes from i + 1, inside the data.
    for (; i + 17 <= size; i += 16) {
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i + 1));
        // Bit k is set when data[i + k] and data[i + k + 1] are both zero.
        unsigned pairs = unsigned(_mm_movemask_epi8(
            _mm_and_si128(_mm_cmpeq_epi8(here, zero), _mm_cmpeq_epi8(next, zero))));
        // Clearing the lowest set bit visits candidates in ascending order, so the first match is
        // the earliest prefix.
        for (; pairs != 0; pairs &= pairs - 1) {
            const size_t at = i + size_t(__builtin_ctz(pairs));
            // Candidates ascend, so once one reaches end no later one has its code byte inside the
            // data.
            if (at >= end) return size;
            if (data[at + 2] == 1) return at;
        }
    }
#endif
    // Finishes what the vector loop left, or does the whole scan without SSE2.
    for (; i < end; ++i) {
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) return i;
    }
    return size;
}

std::vector<FrameSpan> splitFrames(const uint8_t* data, size_t size) {
    std::vector<FrameSpan> frames;
    size_t frameStart = 0;
    bool inVop = false;
    bool key = false;
    // Each start code ends a pending VOP's frame, so headers after a VOP open the next frame;
    // frameStart stays 0 until then, so leading headers join the first frame.
    for (size_t pos = findStartCode(data, size, 0); pos < size;
         pos = findStartCode(data, size, pos + 4)) {
        if (inVop) {
            frames.push_back({frameStart, pos - frameStart, key});
            frameStart = pos;
            inVop = false;
        }
        if (data[pos + 3] == kVopStartCode) {
            inVop = true;
            // The top two bits of the byte after the code are the coding type: 0x40 >> 6 is 1
            // (predicted), not key. With no byte after the code, key is false.
            key = pos + 4 < size && (data[pos + 4] >> 6) == 0;
        }
    }
    if (inVop) frames.push_back({frameStart, size - frameStart, key});
    return frames;
}

bool parseVolHeader(const uint8_t* data, size_t size, VolHeader* out) {
    const LayerHeader layer = parseLayerHeader(data, size);
    // A header cut among the coding tools still holds the picture size, so kSized is accepted.
    if (layer.reach != LayerHeader::Reach::kSized && layer.reach != LayerHeader::Reach::kComplete)
        return false;
    VolHeader vol;
    vol.width = layer.width;
    vol.height = layer.height;
    // Without control parameters the field keeps its default.
    if (layer.controlParameters) vol.lowDelay = layer.lowDelay;
    vol.timeIncrementResolution = layer.timeIncrementResolution;
    *out = vol;
    return true;
}

bool findVolHeader(const uint8_t* data, size_t size, VolHeader* out) {
    for (size_t pos = findStartCode(data, size, 0); pos < size;
         pos = findStartCode(data, size, pos + 4)) {
        const uint8_t code = data[pos + 3];
        if (code >= kVolStartCodeFirst && code <= kVolStartCodeLast) {
            // Only the first layer code is tried; if it cannot be read, later ones are not looked
            // for.
            return parseVolHeader(data + pos + 4, size - pos - 4, out);
        }
    }
    return false;
}

bool parseVopTime(const uint8_t* data, size_t size, int resolution, VopTime* out) {
    if (resolution <= 0 || resolution > 65535) return false;
    constexpr int kMaxModuloSeconds = 60;
    const PictureHeader header =
        parsePictureHeader(data, size, timeIncrementBitsFor(static_cast<uint32_t>(resolution)));
    if (!header.timed || !header.markersValid || header.moduloSeconds > kMaxModuloSeconds)
        return false;
    // typeBits is taken, so the type is set even when the coded flag was cut off.
    out->codingType = header.typeBits;
    out->moduloSeconds = header.moduloSeconds;
    out->increment = header.increment;
    return true;
}

bool parseGovTimeCode(const uint8_t* data, size_t size, int* seconds) {
    BitReader bits(data, size);
    uint32_t hours = 0;
    uint32_t minutes = 0;
    uint32_t marker = 0;
    uint32_t secs = 0;
    if (!bits.read(5, &hours) || !bits.read(6, &minutes) || !bits.read(1, &marker) ||
        !bits.read(6, &secs))
        return false;
    if (marker != 1 || hours > 23 || minutes > 59 || secs > 59) return false;
    *seconds = static_cast<int>((hours * 60 + minutes) * 60 + secs);
    return true;
}

}  // namespace nvr::m4v
