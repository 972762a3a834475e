// The inputs and outputs page's rules without controls: the count list, the five event matrices
// (which configuration character each cell stands for) and the matrix held as marks.
//
// Contract: pure functions and a plain value type, any thread.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "forms/setup/pages/page_values.h"

namespace configdesk {

struct DidoMatrixShape {
    int rows = 0, cols = 0;
    const char* rowCaption = "";
    const char* colCaption = "";
    bool onInputs = false;  // the attribute belongs to the inputs (else the outputs)
    const char* attribute = "";
};

// The count list after "Disable". pairs are the (DI, DO) texts of pairs 1.. for the new layout.
std::vector<std::string> DidoCountItems(
    bool newLayout, const std::vector<std::pair<std::string, std::string>>& pairs,
    std::string_view product, int dvrChannel);

// The count item selected for an input count in a list whose item k stands for 4k inputs:
// min(di, cameras) / 4.
int DidoCountItem(int inputCount, int cameraCount);

// An entry of the count list and the numbers it stands for: "Disable" 0 and 0; an entry of the
// recorder's pairs its DI and DO numbers; "4DI/1DO" 4 and 1; "8DI/DO" 8 and 8. Each held to
// 0..16.
struct DidoCount {
    std::string text;
    int inputs = 0;
    int outputs = 0;
};

// The whole count list, "Disable" (disableText, translated) first, then DidoCountItems' entries.
std::vector<DidoCount> DidoCounts(std::string_view disableText, bool newLayout,
                                  const std::vector<std::pair<std::string, std::string>>& pairs,
                                  std::string_view product, int dvrChannel);

// The entry shown for the configured input count: the one standing for min(di, cameras)
// rounded down to a multiple of 4 inputs (the first such), "Disable" for 0, -1 when no entry
// stands for that count. In a list of 4, 8, 12 and 16 this is DidoCountItem.
int DidoCountEntry(const std::vector<DidoCount>& counts, int inputCount, int cameraCount);

// The shown matrix of type 0..4 for the given inputs and outputs (outside 0..16: none).
DidoMatrixShape DidoShapeFor(int type, int inputs, int outputs, int cameraCount);

// The shown matrix of type 0..4 for count item k of a list whose item k stands for 4k inputs
// and 4k outputs ("rx-5210": k outputs); an item outside 0..4 counts as 0.
DidoMatrixShape DidoShape(int type, int k, int cameraCount, std::string_view product);

// The cell (row, column), both 1-based, that character c (1-based) of entry e (0-based) stands
// for in a matrix of type.
std::pair<int, int> DidoCell(int type, int e, int c);

// The 16 x 16 cell marks of a matrix, indexed [row - 1][column - 1].
using DidoCells = std::array<Marks16, kSourceCount>;

// The marks from the 16 entries' event strings (an empty string leaves its cells as they are)
// and back: always 16 strings of 16 characters.
void DidoCellsFromTexts(int type, const std::array<std::string, kSourceCount>& texts,
                        DidoCells& cells);
std::array<std::string, kSourceCount> DidoTextsFromCells(int type, const DidoCells& cells);

// An output's switch-on time as written ("30" -> "30.0") and the integer part read back.
std::string DidoDurationText(std::string_view item);

}  // namespace configdesk
