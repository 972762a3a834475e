/*
 * Reads configuration texts as integers and converts between a 16-character mark string and an
 * array of 16 flags. MarkAt reads one character through LeadingInt. MarksFromText and
 * TextFromMarks are the two directions of the per-camera, per-input or per-output strings.
 */
#include "forms/setup/pages/page_values.h"

#include <limits>

namespace configdesk {

int LeadingInt(std::string_view text) {
    std::size_t i = 0;
    const bool negative = !text.empty() && text[0] == '-';
    if (negative) ++i;
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        // A digit run larger than the largest int reads as 0 instead of wrapping. The check
        // happens after each digit, so the long long can never overflow first.
        if (value > std::numeric_limits<int>::max()) return 0;
    }
    // For example, "12ab" gives 12, "-7" gives -7, and "-" or "ab" gives 0.
    return static_cast<int>(negative ? -value : value);
}

bool MarkAt(std::string_view text, int k) {
    if (k < 0 || static_cast<std::size_t>(k) >= text.size()) return false;
    // A single character is read as a number, so '1' to '9' count as marked, while '0', a letter
    // or '-' do not.
    return LeadingInt(text.substr(static_cast<std::size_t>(k), 1)) != 0;
}

Marks16 MarksFromText(std::string_view text) {
    Marks16 marks{};
    // Only the first 16 characters count. A shorter text leaves the remaining marks false; for
    // example, "101" marks sources 0 and 2 only.
    for (int k = 0; k < kSourceCount; ++k) marks[k] = MarkAt(text, k);
    return marks;
}

std::string TextFromMarks(const Marks16& marks) {
    std::string text;
    for (bool m : marks) text += m ? '1' : '0';
    return text;
}

}  // namespace configdesk
