// The bit reader every MPEG-4 header parser of the suite reads through: most significant bit
// first, bounded by the bytes it was given. A read that would run past the end fails, reads
// nothing and leaves the reader at the end, so a parser made of field reads stops at the first
// field the bytes do not hold.
#pragma once

#include <cstddef>
#include <cstdint>

namespace nvr::m4v {

class BitReader {
public:
    BitReader(const uint8_t* data, size_t size) : data_(data), bits_(size * 8) {}

    // Up to 32 bits into *value (unchanged on failure).
    bool read(int count, uint32_t* value) {
        if (count < 0 || count > 32 || bits_ - pos_ < static_cast<size_t>(count)) {
            pos_ = bits_;
            return false;
        }
        uint32_t v = 0;
        for (int i = 0; i < count; ++i, ++pos_)
            v = (v << 1) | ((data_[pos_ >> 3] >> (7 - (pos_ & 7))) & 1u);
        *value = v;
        return true;
    }
    bool skip(size_t count) {
        if (bits_ - pos_ < count) {
            pos_ = bits_;
            return false;
        }
        pos_ += count;
        return true;
    }
    // One bit read as a flag.
    bool flag(bool* value) {
        uint32_t v = 0;
        if (!read(1, &v)) return false;
        *value = v != 0;
        return true;
    }
    size_t position() const { return pos_; }
    size_t left() const { return bits_ - pos_; }

private:
    const uint8_t* data_;
    size_t bits_;
    size_t pos_ = 0;
};

}  // namespace nvr::m4v
