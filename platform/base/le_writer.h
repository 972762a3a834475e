// Little-endian writing at the end of a byte vector, the byte order in which RIFF files (AVI,
// WAV) and the recorder's recording files lay out their fields, and patching a field written
// earlier: a size that is known only once what it counts has been written.
//
// Contract: header-only; the writer appends to the vector it was given, which must outlive it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace nvr {

class LeWriter {
public:
    explicit LeWriter(std::vector<uint8_t>& out) : out_(out) {}

    void u8(uint8_t v) { out_.push_back(v); }
    void u16(uint16_t v) {
        u8(uint8_t(v));
        u8(uint8_t(v >> 8));
    }
    void u32(uint32_t v) {
        u16(uint16_t(v));
        u16(uint16_t(v >> 16));
    }
    void u64(uint64_t v) {
        u32(uint32_t(v));
        u32(uint32_t(v >> 32));
    }
    void zeros(size_t n) { out_.insert(out_.end(), n, 0); }
    void raw(const void* p, size_t n) {
        const auto* b = static_cast<const uint8_t*>(p);
        out_.insert(out_.end(), b, b + n);
    }
    size_t size() const { return out_.size(); }
    // Overwrites the `bytes` bytes at `at`, written before, with v, lowest byte first.
    void patch(size_t at, uint64_t v, size_t bytes) {
        for (size_t i = 0; i < bytes; ++i) out_[at + i] = uint8_t(v >> (8 * i));
    }

private:
    std::vector<uint8_t>& out_;
};

}  // namespace nvr
