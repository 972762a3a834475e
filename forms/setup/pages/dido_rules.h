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

// The count list after "Disable". pairs are the (DI, DO) texts of pairs 1.. for the new layout.
std::vector<std::string> DidoCountItems(
    bool newLayout, const std::vector<std::pair<std::string, std::string>>& pairs,
    std::string_view product, int dvrChannel);

// The count item selected for an input count: min(di, cameras) / 4.
int DidoCountItem(int inputCount, int cameraCount);

struct DidoMatrixShape {
    int rows = 0, cols = 0;
    const char* rowCaption = "";
    const char* colCaption = "";
    bool onInputs = false;  // the attribute belongs to the inputs (else the outputs)
    const char* attribute = "";
};

// The shown matrix of type 0..4 for count item k (an item outside 0..4 counts as 0).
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
