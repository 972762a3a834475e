#include "codec/stream/m4v_stream.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace nvr::m4v {

namespace {

// Reads bits most significant first; past the end it reports failure instead of reading.
class BitReader {
public:
    BitReader(const uint8_t* data, size_t size) : data_(data), bits_(size * 8) {}

    bool read(int count, uint32_t* value) {
        uint32_t v = 0;
        for (int i = 0; i < count; ++i) {
            if (pos_ >= bits_) return false;
            v = (v << 1) | ((data_[pos_ >> 3] >> (7 - (pos_ & 7))) & 1u);
            ++pos_;
        }
        *value = v;
        return true;
    }
    bool skip(int count) {
        uint32_t ignored;
        while (count > 24) {
            if (!read(24, &ignored)) return false;
            count -= 24;
        }
        return read(count, &ignored);
    }

private:
    const uint8_t* data_;
    size_t bits_;
    size_t pos_ = 0;
};

constexpr uint32_t kShapeRectangular = 0;
constexpr uint32_t kShapeGrayscale = 3;
constexpr uint32_t kExtendedPar = 15;

}  // namespace

size_t findStartCode(const uint8_t* data, size_t size, size_t from) {
    if (size < 4 || from >= size - 3) return size;
    const size_t end = size - 3;  // a prefix at i needs its code byte at i + 3 < size
    size_t i = from;
#if defined(__SSE2__)
    // Sixteen positions at a time: a prefix starts with two zero bytes, which coded data
    // (where a 01 byte is common) seldom holds, so few candidates are left to check.
    const __m128i zero = _mm_setzero_si128();
    for (; i + 17 <= size; i += 16) {
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i + 1));
        unsigned pairs = unsigned(_mm_movemask_epi8(
            _mm_and_si128(_mm_cmpeq_epi8(here, zero), _mm_cmpeq_epi8(next, zero))));
        for (; pairs != 0; pairs &= pairs - 1) {
            const size_t at = i + size_t(__builtin_ctz(pairs));
            if (at >= end) return size;
            if (data[at + 2] == 1) return at;
        }
    }
#endif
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
    for (size_t pos = findStartCode(data, size, 0); pos < size;
         pos = findStartCode(data, size, pos + 4)) {
        if (inVop) {
            frames.push_back({frameStart, pos - frameStart, key});
            frameStart = pos;
            inVop = false;
        }
        if (data[pos + 3] == kVopStartCode) {
            inVop = true;
            key = pos + 4 < size && (data[pos + 4] >> 6) == 0;
        }
    }
    if (inVop) frames.push_back({frameStart, size - frameStart, key});
    return frames;
}

bool parseVolHeader(const uint8_t* data, size_t size, VolHeader* out) {
    BitReader bits(data, size);
    uint32_t v = 0;
    uint32_t verid = 1;
    if (!bits.skip(1 + 8)) return false;  // random_accessible_vol, video_object_type_indication
    if (!bits.read(1, &v)) return false;  // is_object_layer_identifier
    if (v) {
        if (!bits.read(4, &verid)) return false;
        if (!bits.skip(3)) return false;  // video_object_layer_priority
    }
    if (!bits.read(4, &v)) return false;  // aspect_ratio_info
    if (v == kExtendedPar && !bits.skip(16)) return false;
    VolHeader vol;
    if (!bits.read(1, &v)) return false;  // vol_control_parameters
    if (v) {
        uint32_t lowDelay = 0;
        uint32_t vbv = 0;
        if (!bits.skip(2) || !bits.read(1, &lowDelay) || !bits.read(1, &vbv)) return false;
        vol.lowDelay = lowDelay != 0;
        if (vbv && !bits.skip(15 + 1 + 15 + 1 + 15 + 1 + 3 + 11 + 1 + 15 + 1)) return false;
    }
    uint32_t shape = 0;
    if (!bits.read(2, &shape)) return false;
    if (shape == kShapeGrayscale && verid != 1 && !bits.skip(4)) return false;
    uint32_t resolution = 0;
    if (!bits.skip(1) || !bits.read(16, &resolution) || !bits.skip(1)) return false;
    vol.timeIncrementResolution = static_cast<int>(resolution);
    if (!bits.read(1, &v)) return false;  // fixed_vop_rate
    if (v) {
        // Bits of vop_time_increment, counted as the decoders count them (at least 1).
        int incrementBits = 0;
        for (uint32_t r = resolution > 0 ? resolution - 1 : 0; r != 0; r >>= 1) ++incrementBits;
        if (incrementBits < 1) incrementBits = 1;
        if (!bits.skip(incrementBits)) return false;
    }
    if (shape != kShapeRectangular) return false;
    uint32_t width = 0;
    uint32_t height = 0;
    if (!bits.skip(1) || !bits.read(13, &width) || !bits.skip(1) || !bits.read(13, &height)) {
        return false;
    }
    vol.width = static_cast<int>(width);
    vol.height = static_cast<int>(height);
    *out = vol;
    return true;
}

bool findVolHeader(const uint8_t* data, size_t size, VolHeader* out) {
    for (size_t pos = findStartCode(data, size, 0); pos < size;
         pos = findStartCode(data, size, pos + 4)) {
        const uint8_t code = data[pos + 3];
        if (code >= kVolStartCodeFirst && code <= kVolStartCodeLast) {
            return parseVolHeader(data + pos + 4, size - pos - 4, out);
        }
    }
    return false;
}

bool parseVopTime(const uint8_t* data, size_t size, int resolution, VopTime* out) {
    if (resolution <= 0 || resolution > 65535) return false;
    BitReader bits(data, size);
    uint32_t type = 0;
    if (!bits.read(2, &type)) return false;
    constexpr int kMaxModuloSeconds = 60;
    int seconds = 0;
    for (uint32_t one = 1; one != 0; ++seconds) {
        if (seconds > kMaxModuloSeconds || !bits.read(1, &one)) return false;
    }
    --seconds;  // the loop counted the closing 0 as well
    int incrementBits = 0;
    for (uint32_t r = static_cast<uint32_t>(resolution) - 1; r != 0; r >>= 1) ++incrementBits;
    if (incrementBits < 1) incrementBits = 1;
    uint32_t marker = 0;
    uint32_t increment = 0;
    if (!bits.read(1, &marker) || marker != 1 || !bits.read(incrementBits, &increment) ||
        !bits.read(1, &marker) || marker != 1)
        return false;
    out->codingType = static_cast<int>(type);
    out->moduloSeconds = seconds;
    out->increment = static_cast<int>(increment);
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
