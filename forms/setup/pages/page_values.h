// Small value rules the setup form's pages share: reading a configuration text as an integer
// the way the form does, and the 16-character '0'/'1' strings the recorder keeps per camera,
// input or output.
//
// Contract: pure functions, any thread.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace configdesk {

inline constexpr int kSourceCount = 16;
using Marks16 = std::array<bool, kSourceCount>;

// The decimal integer formed by the text's leading digits (an optional '-' first); 0 when there
// are none. Never throws: a text the recorder got wrong reads as 0.
int LeadingInt(std::string_view text);

// Character k of text (0-based) read as a non-zero integer; a missing character counts as 0.
bool MarkAt(std::string_view text, int k);

// The marks of a 16-character string (missing characters unmarked).
Marks16 MarksFromText(std::string_view text);

// Always 16 characters '0' or '1'.
std::string TextFromMarks(const Marks16& marks);

}  // namespace configdesk
