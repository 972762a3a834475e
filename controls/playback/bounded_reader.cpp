/*
 * A cursor over a byte span that never reads past its end. Each reader checks `remaining()` first
 * and, when too few bytes are left, returns nullopt or false without moving. `decimal` finds how
 * far a blank-led, optionally signed run of digits reaches inside `maxChars`. It passes that slice
 * to `readDecimalField`, which parses it and checks the range, and the position moves only if a
 * value comes back. `rest` hands over everything left and leaves the reader at the end.
 */
#include "controls/playback/bounded_reader.h"

#include <algorithm>

namespace tapedeck5 {

bool BoundedReader::startsWith(std::string_view text) const {
    if (remaining() < text.size()) return false;
    return std::equal(text.begin(), text.end(), bytes_.begin() + pos_,
                      [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

// A request for zero bytes succeeds with an empty span and leaves the position where it was.
std::optional<std::span<const std::uint8_t>> BoundedReader::take(std::size_t n) {
    if (remaining() < n) return std::nullopt;
    auto out = bytes_.subspan(pos_, n);
    pos_ += n;
    return out;
}

std::optional<std::uint8_t> BoundedReader::byte() {
    if (remaining() < 1) return std::nullopt;
    return bytes_[pos_++];
}

// Example: with bytes "  -42x" and `maxChars` 10, the scan stops at 'x' with i = 5. The value is
// -42, the position moves 5, and 'x' is the next byte read.
std::optional<std::int64_t> BoundedReader::decimal(std::size_t maxChars, std::int64_t lo,
                                                   std::int64_t hi) {
    auto window = bytes_.subspan(pos_, std::min(maxChars, remaining()));
    // Find where the number ends so that the reader can move past it.
    std::size_t i = 0;
    while (i < window.size() && (window[i] == ' ' || window[i] == '\t')) ++i;
    // At most one sign is taken, and only after the blanks; "+-5" ends the slice after '+', which
    // parses as 0.
    if (i < window.size() && (window[i] == '-' || window[i] == '+')) ++i;
    while (i < window.size() && window[i] >= '0' && window[i] <= '9') ++i;
    auto value = readDecimalField(window.first(i), lo, hi);
    // On a failed parse or an out-of-range value the position stays put, so the caller can try
    // another reading at the same spot.
    if (value) pos_ += i;
    return value;
}

// On success the position lands one past the found character. If `c` is not within `maxChars`,
// nothing moves.
bool BoundedReader::skipPast(char c, std::size_t maxChars) {
    auto window = bytes_.subspan(pos_, std::min(maxChars, remaining()));
    auto it = std::find(window.begin(), window.end(), static_cast<std::uint8_t>(c));
    if (it == window.end()) return false;
    pos_ += static_cast<std::size_t>(it - window.begin()) + 1;
    return true;
}

std::span<const std::uint8_t> BoundedReader::rest() {
    auto out = bytes_.subspan(pos_);
    pos_ = bytes_.size();
    return out;
}

// Parsing stops at the first non-digit and ignores what follows. A field with no digits, even an
// empty one, reads as 0, which is then range-checked like any other value.
std::optional<std::int64_t> readDecimalField(std::span<const std::uint8_t> field, std::int64_t lo,
                                             std::int64_t hi) {
    std::size_t i = 0;
    while (i < field.size() && (field[i] == ' ' || field[i] == '\t')) ++i;
    bool negative = false;
    if (i < field.size() && (field[i] == '-' || field[i] == '+')) negative = field[i++] == '-';
    // 18 significant digits always fit in 64 bits; leading zeros do not count.
    std::int64_t value = 0;
    std::size_t digits = 0;
    while (i < field.size() && field[i] >= '0' && field[i] <= '9') {
        // Example: "000123" counts 3 digits, but a 19th significant digit fails even where the
        // number would fit in 64 bits.
        if ((value != 0 || field[i] != '0') && ++digits > 18) return std::nullopt;
        value = value * 10 + (field[i++] - '0');
    }
    // The digit limit keeps the value below 10^18, so negating it cannot overflow.
    if (negative) value = -value;
    if (value < lo || value > hi) return std::nullopt;
    return value;
}

}  // namespace tapedeck5
