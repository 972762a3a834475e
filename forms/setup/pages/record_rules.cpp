/*
 * Implements the record page's rate lists, the reading and writing of stored rates, the pairing of
 * the event rates and the preview placement. Rates travel as text: RateEntry turns a stored value
 * into a list entry, and StoredRate turns an entry back into text. In both directions the last
 * entry ("MAX") stands for zero.
 */
#include "forms/setup/pages/record_rules.h"

#include <cstdlib>

namespace configdesk {

const std::vector<std::string>& OldLayoutRates() {
    static const std::vector<std::string> rates = {"0.2",  "0.5",  "1.0",  "2.0", "3.0",
                                                   "4.0",  "5.0",  "6.0",  "7.0", "8.0",
                                                   "10.0", "12.0", "15.0", "MAX"};
    return rates;
}

std::vector<std::string> RatesForFormat(int formatEntry) {
    std::vector<std::string> rates = {"0.2", "0.5", "1.0", "2.0",  "3.0",  "4.0",  "5.0",
                                      "6.0", "7.0", "8.0", "10.0", "12.0", "15.0", "20.0"};
    // Entries 0 and 2 stop at "20.0". Any other entry, including -1 for no selection, also gets
    // "25.0" before "MAX".
    const bool pal = formatEntry == 0 || formatEntry == 2;
    if (!pal) rates.push_back("25.0");
    rates.push_back("MAX");
    return rates;
}

int RateEntry(const std::vector<std::string>& list, const std::string& value) {
    if (list.empty()) return -1;
    const char* text = value.c_str();
    char* end = nullptr;
    const double number = std::strtod(text, &end);
    // Any text that reads as zero, such as "0", "0.0" or "00", selects the last entry. Text with
    // no leading number (end == text) skips this test and falls through to the exact match.
    if (end != text && number == 0.0) return static_cast<int>(list.size()) - 1;
    // The loop stops before the last entry, so the stored text "MAX" matches nothing and returns
    // -1.
    for (size_t i = 0; i + 1 < list.size(); ++i)
        if (list[i] == value) return static_cast<int>(i);
    return -1;
}

std::string StoredRate(const std::vector<std::string>& list, int entry) {
    // An entry outside the list, such as -1 for a list without a selection, stores an empty text.
    if (entry < 0 || entry >= static_cast<int>(list.size())) return {};
    return entry == static_cast<int>(list.size()) - 1 ? "0.0" : list[entry];
}

int PairedLowRate(int highEntry, int lowEntry) {
    // Entries are compared by index. For example, high entry 3 with low entry 6 moves the low list
    // to 3, while high 8 with low 6 leaves it at 6.
    return highEntry < lowEntry ? highEntry : lowEntry;
}

int PairedHighRate(int highEntry, int lowEntry) {
    return highEntry < lowEntry ? lowEntry : highEntry;
}

std::string PreviewCameraLabel(int cameraEntry, const std::string& name) {
    // A 20-character name keeps its first 15 characters and gains "..." (18 in all). A
    // 14-character name stays whole.
    const std::string shown = name.size() > 14 ? name.substr(0, 15) + "..." : name;
    return "[" + std::to_string(cameraEntry + 1) + "] " + shown;
}

PreviewSlots PreviewPlacement(int timeCorner, int nameCorner) {
    // A position list without a selection places its label nowhere (-1).
    auto outer = [](int corner) {
        // Outer rows are 0 and 3. Corners 0, 1, 2 and 3 give slots 0, 1, 6 and 7.
        return corner < 0 || corner > 3 ? -1 : (corner >= 2 ? 3 : 0) * 2 + corner % 2;
    };
    auto inner = [](int corner) {
        // Inner rows are 1 and 2. Corners 0, 1, 2 and 3 give slots 2, 3, 4 and 5.
        return corner < 0 || corner > 3 ? -1 : (corner >= 2 ? 2 : 1) * 2 + corner % 2;
    };
    // When both labels share a corner, the time keeps the outer row and the camera label moves one
    // row inward. For example, both at corner 2 give time 6 and camera 4.
    if (timeCorner == nameCorner) return {outer(timeCorner), inner(nameCorner)};
    return {outer(timeCorner), outer(nameCorner)};
}

}  // namespace configdesk
