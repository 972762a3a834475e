/*
 * Converts the cell array to and from the hexadecimal mask, and fills rectangles of cells. mask()
 * packs each row's 40 cells into 5 bytes, the leftmost column in the high bit. setMask does the
 * reverse and writes every cell, so nothing from before it survives.
 */
#include "controls/zones/motion_grid.h"

namespace zones {

namespace {

int hexValue(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    // -1 marks a character that is not a hexadecimal digit. setMask clears the whole pair in that
    // case.
    return -1;
}

}  // namespace

std::string MotionGrid::mask() const {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(kMaskLength);
    for (int row = 0; row < kRows; ++row)
        for (int byte = 0; byte < kColumns / 8; ++byte) {
            unsigned value = 0;
            for (int k = 0; k < 8; ++k)
                if (cell(8 * byte + k, row)) value |= 0x80u >> k;
            text += kDigits[value >> 4];
            text += kDigits[value & 0xF];
        }
    return text;
}

void MotionGrid::setMask(std::u16string_view text) {
    for (int row = 0; row < kRows; ++row)
        for (int byte = 0; byte < kColumns / 8; ++byte) {
            // For example, row 2, byte 3 starts at digit (2 * 5 + 3) * 2 = 26.
            const std::size_t at = static_cast<std::size_t>(row * (kColumns / 8) + byte) * 2;
            int value = 0;
            // Both digits must be present, so a 299-character text clears the last pair.
            if (at + 1 < text.size()) {
                const int high = hexValue(text[at]);
                const int low = hexValue(text[at + 1]);
                if (high >= 0 && low >= 0) value = high * 16 + low;
            }
            for (int k = 0; k < 8; ++k) setCell(8 * byte + k, row, (value & (0x80 >> k)) != 0);
        }
}

void MotionGrid::paint(int firstColumn, int firstRow, int lastColumn, int lastRow, bool set) {
    // There is no bounds check here; the editors pass spans that cellSpan has already clamped.
    for (int column = firstColumn; column <= lastColumn; ++column)
        for (int row = firstRow; row <= lastRow; ++row) setCell(column, row, set);
}

}  // namespace zones
