// The motion grid: 40 x 30 cells of 8 x 8 pixels over a 320 x 240 picture, and its text form,
// the motion grid mask: 300 upper-case hexadecimal digits, the 30 rows from top to bottom, each
// row 5 bytes of two digits; bit 7 of byte b is column 8b (the leftmost of its 8), bit 0 column
// 8b + 7. Contract: a plain value; one thread at a time.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace zones {

class MotionGrid {
public:
    static constexpr int kColumns = 40;
    static constexpr int kRows = 30;
    static constexpr int kCellSize = 8;
    static constexpr int kMaskLength = kRows * kColumns / 4;  // 300 digits

    bool cell(int column, int row) const { return cells_[index(column, row)] != 0; }
    void setCell(int column, int row, bool set) { cells_[index(column, row)] = set ? 1 : 0; }
    void setAll(bool set) { cells_.fill(set ? 1 : 0); }

    std::string mask() const;
    // The grid becomes what the text says, read as UTF-16 units: its first 300 characters as 150
    // pairs of hexadecimal digits (either case). A pair that the text does not hold whole (a short
    // text) or that is not two hexadecimal digits clears its 8 cells; characters after the 300th
    // are ignored. Nothing outside the grid is read or written, whatever the text.
    void setMask(std::u16string_view text);

    // Paints the cells from (firstColumn, firstRow) to (lastColumn, lastRow), all inside the grid.
    void paint(int firstColumn, int firstRow, int lastColumn, int lastRow, bool set);

    bool operator==(const MotionGrid&) const = default;

private:
    static int index(int column, int row) { return column * kRows + row; }
    std::array<std::uint8_t, kColumns * kRows> cells_{};
};

}  // namespace zones
