// A reader over bytes that came from outside (a recorder's reply body). It knows where the
// buffer ends: every read is checked against what is there, a read past the end fails and leaves
// the reader where it was, so a parser built from these reads cannot overrun.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace tapedeck5 {

class BoundedReader {
public:
    explicit BoundedReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    std::size_t position() const { return pos_; }
    std::size_t remaining() const { return bytes_.size() - pos_; }

    // True when the next bytes are exactly `text`; nothing is consumed.
    bool startsWith(std::string_view text) const;
    // Consumes `n` bytes and returns them, or nothing (and consumes nothing) when fewer remain.
    std::optional<std::span<const std::uint8_t>> take(std::size_t n);
    // Consumes one byte.
    std::optional<std::uint8_t> byte();
    // Consumes a decimal integer with an optional sign, as C's atoi would read it, but never
    // more than `maxChars` characters and never a value outside [lo, hi]; an empty number reads
    // as 0. Nothing is consumed on failure.
    std::optional<std::int64_t> decimal(std::size_t maxChars, std::int64_t lo, std::int64_t hi);
    // Consumes bytes up to and including the next `c` within `maxChars`; false (and nothing
    // consumed) when `c` is not there.
    bool skipPast(char c, std::size_t maxChars);
    // Everything after the current position (consumes it).
    std::span<const std::uint8_t> rest();

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t pos_ = 0;
};

// Reads a fixed-width number field as atoi would, confined to the field: leading blanks, a sign,
// digits up to the first other character or the end of the field. Nothing when the value lies
// outside [lo, hi].
std::optional<std::int64_t> readDecimalField(std::span<const std::uint8_t> field, std::int64_t lo,
                                             std::int64_t hi);

}  // namespace tapedeck5
