#include "forms/setup/pages/dido_rules.h"

#include <algorithm>

namespace configdesk {

std::vector<std::string> DidoCountItems(
    bool newLayout, const std::vector<std::pair<std::string, std::string>>& pairs,
    std::string_view product, int dvrChannel) {
    std::vector<std::string> items;
    if (newLayout) {
        for (const auto& [di, dout] : pairs) {
            if (di.empty() || dout.empty()) break;
            if (di == "0" && dout == "0") continue;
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
        for (int j = 1; j <= dvrChannel / 4; ++j) items.push_back(std::to_string(4 * j) + "DI/DO");
    }
    return items;
}

int DidoCountItem(int inputCount, int cameraCount) { return std::min(inputCount, cameraCount) / 4; }

DidoMatrixShape DidoShape(int type, int k, int cameraCount, std::string_view product) {
    if (k < 0 || k > 4) k = 0;
    const int outputs = product == "rx-5210" ? k : 4 * k;
    const int cams = std::clamp(cameraCount, 0, kSourceCount);
    switch (type) {
        case 1:
            return {outputs, cams, "DO", "Camera", false, "motion2do"};
        case 2:
            return {outputs, cams, "DO", "Camera", false, "vloss2do"};
        case 3:
            return {4 * k, outputs, "DI", "DO", true, "di2do"};
        case 4:
            return {2, outputs, "Type", "DO", false, "sysevent2do"};
        default:
            return {4 * k, cams, "DI", "Camera", true, "di2rec"};
    }
}

std::pair<int, int> DidoCell(int type, int e, int c) {
    if (type == 4) return {c, e + 1};
    return {e + 1, c};
}

void DidoCellsFromTexts(int type, const std::array<std::string, kSourceCount>& texts,
                        DidoCells& cells) {
    for (int e = 0; e < kSourceCount; ++e) {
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
            text += cells[static_cast<std::size_t>(r - 1)][static_cast<std::size_t>(col - 1)] ? '1'
                                                                                              : '0';
        }
    }
    return texts;
}

std::string DidoDurationText(std::string_view item) { return std::string(item) + ".0"; }

}  // namespace configdesk
