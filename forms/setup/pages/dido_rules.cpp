/*
 * Builds the inputs and outputs page's count list and matrix shapes, and converts between the
 * configuration's per-entry event strings and the 16 x 16 mark grid. DidoCounts pairs
 * DidoCountItems' texts with the input and output numbers each entry stands for, and
 * DidoCountEntry picks the entry for a configured input count. DidoShapeFor gives each matrix type
 * its size, captions and attribute. DidoCell maps an entry's character to a cell, and both
 * DidoCellsFromTexts and DidoTextsFromCells use it, so reading and writing follow one layout.
 */
#include "forms/setup/pages/dido_rules.h"

#include <algorithm>

namespace configdesk {

std::vector<std::string> DidoCountItems(
    bool newLayout, const std::vector<std::pair<std::string, std::string>>& pairs,
    std::string_view product, int dvrChannel) {
    std::vector<std::string> items;
    if (newLayout) {
        for (const auto& [di, dout] : pairs) {
            // The list ends at the first pair with an empty side; no later pair is listed.
            if (di.empty() || dout.empty()) break;
            // A 0/0 pair is skipped and makes no entry.
            if (di == "0" && dout == "0") continue;
            // Equal leading numbers give one caption: "8" and "8" give "8 DI/DO", while "8" and
            // "4" give "8 DI/ 4 DO".
            if (LeadingInt(di) == LeadingInt(dout))
                items.push_back(di + " DI/DO");
            else
                items.push_back(di + " DI/ " + dout + " DO");
        }
        return items;
    }
    if (product == "rx-5210") return {"4DI/1DO", "8DI/2DO"};
    if (product == "rx-5420" || product == "kw-3240") return {"4DI/DO", "8DI/DO"};
    if (product == "kw-3120" || product == "kw" || product == "kw+" || product == "rx-5250") {
        // One entry per 4 channels: dvrChannel 16 gives 4DI/DO, 8DI/DO, 12DI/DO and 16DI/DO, and
        // under 4 gives none.
        for (int j = 1; j <= dvrChannel / 4; ++j) items.push_back(std::to_string(4 * j) + "DI/DO");
    }
    return items;
}

// For example, 10 inputs and 16 cameras give min 10, which is item 2.
int DidoCountItem(int inputCount, int cameraCount) { return std::min(inputCount, cameraCount) / 4; }

std::vector<DidoCount> DidoCounts(std::string_view disableText, bool newLayout,
                                  const std::vector<std::pair<std::string, std::string>>& pairs,
                                  std::string_view product, int dvrChannel) {
    const auto held = [](int n) { return std::clamp(n, 0, kSourceCount); };
    // Entry 0 is always Disable with no inputs or outputs, so each entry index is one more than
    // its DidoCountItems text index.
    std::vector<DidoCount> counts{{std::string(disableText), 0, 0}};
    const std::vector<std::string> texts = DidoCountItems(newLayout, pairs, product, dvrChannel);
    if (newLayout) {
        // The entries are the pairs that were not skipped, in their order.
        std::size_t entry = 0;
        for (const auto& [di, dout] : pairs) {
            // Walks the same pairs with the same skip, so entry i lines up with texts[i]. Stopping
            // at texts.size() matches DidoCountItems' stop at the first empty side.
            if (entry == texts.size()) break;
            if (di == "0" && dout == "0") continue;
            counts.push_back({texts[entry++], held(LeadingInt(di)), held(LeadingInt(dout))});
        }
        return counts;
    }
    // Item k stands for 4k inputs; "rx-5210" has k outputs (4DI/1DO, 8DI/2DO), and the others have
    // as many outputs as inputs.
    for (std::size_t k = 1; k <= texts.size(); ++k) {
        const int inputs = held(4 * static_cast<int>(k));
        counts.push_back(
            {texts[k - 1], inputs, product == "rx-5210" ? held(static_cast<int>(k)) : inputs});
    }
    return counts;
}

int DidoCountEntry(const std::vector<DidoCount>& counts, int inputCount, int cameraCount) {
    const int inputs = 4 * DidoCountItem(inputCount, cameraCount);
    // Fewer than 4 usable inputs select Disable, or -1 when the list is empty.
    if (inputs <= 0) return counts.empty() ? -1 : 0;
    // Starts at 1 to pass over Disable. The first entry with that input count wins: 8 inputs match
    // "8DI/DO" at index 2.
    for (std::size_t i = 1; i < counts.size(); ++i)
        if (counts[i].inputs == inputs) return static_cast<int>(i);
    return -1;
}

DidoMatrixShape DidoShapeFor(int type, int inputs, int outputs, int cameraCount) {
    // Numbers outside 0..16 count as none, so the matrix gets no input or output rows or columns.
    if (inputs < 0 || inputs > kSourceCount || outputs < 0 || outputs > kSourceCount)
        inputs = outputs = 0;
    const int cams = std::clamp(cameraCount, 0, kSourceCount);
    switch (type) {
        case 1:
            return {outputs, cams, "DO", "Camera", false, "motion2do"};
        case 2:
            return {outputs, cams, "DO", "Camera", false, "vloss2do"};
        case 3:
            return {inputs, outputs, "DI", "DO", true, "di2do"};
        case 4:
            // System events always have two rows, whatever the counts.
            return {2, outputs, "Type", "DO", false, "sysevent2do"};
        default:
            return {inputs, cams, "DI", "Camera", true, "di2rec"};
    }
}

DidoMatrixShape DidoShape(int type, int k, int cameraCount, std::string_view product) {
    // An item outside 0..4 counts as 0.
    if (k < 0 || k > 4) k = 0;
    return DidoShapeFor(type, 4 * k, product == "rx-5210" ? k : 4 * k, cameraCount);
}

std::pair<int, int> DidoCell(int type, int e, int c) {
    // Type 4 is transposed: entry e is column e + 1 and character c is row c, so entry 0,
    // character 2 is cell (2, 1). Other types put entry e on row e + 1.
    if (type == 4) return {c, e + 1};
    return {e + 1, c};
}

void DidoCellsFromTexts(int type, const std::array<std::string, kSourceCount>& texts,
                        DidoCells& cells) {
    for (int e = 0; e < kSourceCount; ++e) {
        // An empty string leaves that entry's cells as they were.
        if (texts[static_cast<std::size_t>(e)].empty()) continue;
        for (int c = 1; c <= kSourceCount; ++c) {
            const auto [r, col] = DidoCell(type, e, c);
            cells[static_cast<std::size_t>(r - 1)][static_cast<std::size_t>(col - 1)] =
                MarkAt(texts[static_cast<std::size_t>(e)], c - 1);
        }
    }
}

std::array<std::string, kSourceCount> DidoTextsFromCells(int type, const DidoCells& cells) {
    std::array<std::string, kSourceCount> texts;
    for (int e = 0; e < kSourceCount; ++e) {
        std::string& text = texts[static_cast<std::size_t>(e)];
        for (int c = 1; c <= kSourceCount; ++c) {
            const auto [r, col] = DidoCell(type, e, c);
            // Every entry gets 16 characters, one per cell, even for cells outside the shown
            // shape.
            text += cells[static_cast<std::size_t>(r - 1)][static_cast<std::size_t>(col - 1)] ? '1'
                                                                                              : '0';
        }
    }
    return texts;
}

// For example, "30" becomes "30.0".
std::string DidoDurationText(std::string_view item) { return std::string(item) + ".0"; }

}  // namespace configdesk
