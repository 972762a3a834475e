// The motion grid's text form (bit 7 the leftmost cell, rows top to bottom), malformed texts, the
// spans of cells a rectangle touches and the drag over a base copy.
#include "controls/zones/motion_grid.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/zones/rect_drag.h"

namespace {

using zones::MotionGrid;

// Widens each byte to one UTF-16 code unit, so it only gives the intended text for ASCII input;
// the non-ASCII cases below are written as u"" literals instead.
std::u16string u16(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

std::string zeros(int n) { return std::string(n, '0'); }

// The mask with one byte (row, byte index) set to two digits, all others "00".
std::string maskWithByte(int row, int byte, const std::string& digits) {
    // Each row takes 5 bytes (40 columns, 8 per byte) and each byte two hex digits, so byte (row,
    // byte) starts at digit (row * 5 + byte) * 2; row 17, byte 3 starts at (85 + 3) * 2 = 176.
    std::string mask = zeros(MotionGrid::kMaskLength);
    mask.replace((row * 5 + byte) * 2, 2, digits);
    return mask;
}

// Lists set cells row by row and by ascending column within a row, so every expected vector below
// must be written in that order.
std::vector<std::pair<int, int>> setCells(const MotionGrid& grid) {
    std::vector<std::pair<int, int>> cells;
    for (int row = 0; row < MotionGrid::kRows; ++row)
        for (int column = 0; column < MotionGrid::kColumns; ++column)
            if (grid.cell(column, row)) cells.emplace_back(column, row);
    return cells;
}

TEST(MotionGrid, NewGridIsAllClear) {
    // 300 digits are 30 rows of 5 bytes of 2 digits.
    EXPECT_EQ(MotionGrid().mask(), zeros(300));
    EXPECT_TRUE(setCells(MotionGrid()).empty());
}

// In "row 17, byte 3", A1 has bits 7, 5 and 0 set, which are columns 24 + 0, 24 + 2 and 24 + 7 of
// that byte. In "last cell", the final digit is the low nibble of the last byte, so "1" is bit 0
// and column 39.
TEST(MotionGrid, MaskBytesMapToCellsWithBitSevenLeftmost) {
    struct Case {
        const char* what;
        std::string mask;
        std::vector<std::pair<int, int>> cells;  // (column, row)
    };
    const Case cases[] = {
        {"top-left cell", maskWithByte(0, 0, "80"), {{0, 0}}},
        {"bit 0 of the first byte", maskWithByte(0, 0, "01"), {{7, 0}}},
        {"second byte of the first row", maskWithByte(0, 1, "80"), {{8, 0}}},
        {"last cell", zeros(299) + "1", {{39, 29}}},
        {"second row", maskWithByte(1, 0, "C0"), {{0, 1}, {1, 1}}},
        {"row 17, byte 3, bits 7 5 0", maskWithByte(17, 3, "A1"), {{24, 17}, {26, 17}, {31, 17}}},
        {"last byte whole",
         zeros(298) + "FF",
         {{32, 29}, {33, 29}, {34, 29}, {35, 29}, {36, 29}, {37, 29}, {38, 29}, {39, 29}}},
    };
    // Each case starts from a fresh grid and checks both the cells the text sets and that writing
    // the grid back gives the same text.
    for (const Case& c : cases) {
        MotionGrid grid;
        grid.setMask(u16(c.mask));
        EXPECT_EQ(setCells(grid), c.cells) << c.what;
        EXPECT_EQ(grid.mask(), c.mask) << c.what;
    }
}

TEST(MotionGrid, RoundTripReturnsUpperCase) {
    std::string mask;
    // Even positions cycle through lower- and upper-case digits and odd positions through "f7a",
    // so both cases of every letter appear in the input.
    for (int i = 0; i < 150; ++i) mask += "0123456789abcdefABCDEF"[i % 22], mask += "f7a"[i % 3];
    std::string upper = mask;
    for (char& c : upper) c = static_cast<char>(toupper(c));
    MotionGrid grid;
    grid.setMask(u16(mask));
    EXPECT_EQ(grid.mask(), upper);
    MotionGrid again;
    again.setMask(u16(grid.mask()));
    // Parsing the upper-case form again must give an equal grid, so the case of the letters does
    // not change the cells.
    EXPECT_EQ(again, grid);
}

TEST(MotionGrid, AllSetIsThreeHundredF) {
    MotionGrid grid;
    grid.setAll(true);
    EXPECT_EQ(grid.mask(), std::string(300, 'F'));
    grid.setAll(false);
    EXPECT_EQ(grid.mask(), zeros(300));
}

// Malformed texts: the grid becomes what the text says validly; a pair the text does not hold
// whole or that is not two hexadecimal digits clears its 8 cells; the rest of a long text is
// ignored. Every case starts from an all-set grid so that cleared bytes show.
TEST(MotionGrid, MalformedTextsNeverReachOutsideTheGrid) {
    // The starting grid's text, which the "long" case must leave unchanged.
    const std::string ff(300, 'F');
    struct Case {
        const char* what;
        std::u16string text;
        std::string expected;
    };
    // In "three digits" the third F has no partner, so the second byte is cleared. In "embedded
    // NUL" the NUL at digit 10 pairs with the F at digit 11, so only the sixth byte is cleared.
    // U+0146 carries 'F' in its low byte, so a check of the low byte alone would wrongly accept
    // it.
    const Case cases[] = {
        {"empty", u"", zeros(300)},
        {"one digit", u"F", zeros(300)},
        {"three digits: the lone last digit is no pair", u"FFF", "FF" + zeros(298)},
        {"299 digits", u16(std::string(299, 'F')), std::string(298, 'F') + "00"},
        {"long: characters after 300 ignored", u16(std::string(300, 'F') + "00GARBAGE"), ff},
        {"bad character clears its pair only", u16("FG" + std::string(298, 'F')),
         "00" + std::string(298, 'F')},
        {"space in a pair", u16("F " + std::string(298, 'F')), "00" + std::string(298, 'F')},
        {"sign is no digit", u16("-1" + std::string(298, 'F')), "00" + std::string(298, 'F')},
        {"embedded NUL", u16(std::string(10, 'F')) + u'\0' + u16(std::string(289, 'F')),
         std::string(10, 'F') + "00" + std::string(288, 'F')},
        {"non-ASCII (fullwidth F)", u"\uFF26F" + u16(std::string(298, 'F')),
         "00" + std::string(298, 'F')},
        {"digit with high bits (U+0146)", u"\u0146" + u16(std::string(299, 'F')),
         "00" + std::string(298, 'F')},
    };
    for (const Case& c : cases) {
        MotionGrid grid;
        // Setting every cell first makes a cleared byte show as "00" rather than matching the
        // default.
        grid.setAll(true);
        grid.setMask(c.text);
        EXPECT_EQ(grid.mask(), c.expected) << c.what;
    }
}

TEST(CellSpan, CoversEveryCellARangeOfPositionsTouches) {
    struct Case {
        const char* what;
        // 64-bit fields let the last case hold a position minus an origin that would not fit in 32
        // bits.
        std::int64_t a, b, origin;
        bool any;
        int first, last;
    };
    // With 8 positions per cell, 5 to 20 gives 5 / 8 = 0 and 20 / 8 = 2, and 300 to 30000 gives 37
    // and then stops at the last cell, 39.
    const Case cases[] = {
        {"one position", 0, 0, 0, true, 0, 0},
        {"5 to 20", 5, 20, 0, true, 0, 2},
        {"reversed", 20, 5, 0, true, 0, 2},
        {"cell edge", 7, 8, 0, true, 0, 1},
        {"last cell", 319, 319, 0, true, 39, 39},
        {"past the end", 320, 400, 0, false, 0, 0},
        {"clipped at the end", 300, 30000, 0, true, 37, 39},
        // truncation toward zero: -7 .. -1 fall into cell 0, -8 is outside
        {"just left, truncated into cell 0", -7, -1, 0, true, 0, 0},
        {"left of the grid", -32768, -8, 0, false, 0, 0},
        {"across the whole coordinate range", -32768, 32767, 0, true, 0, 39},
        {"origin moves the grid", 100, 107, 100, true, 0, 0},
        {"huge origin does not overflow", 32767, -32768, -2147483648LL, false, 0, 0},
    };
    for (const Case& c : cases) {
        // The last two arguments are the positions per cell and the number of cells; 8 and 40
        // match the grid's columns.
        const auto span = zones::cellSpan(c.a, c.b, c.origin, 8, 40);
        // ASSERT stops the case on a mismatch so that an empty span is never dereferenced below.
        ASSERT_EQ(span.has_value(), c.any) << c.what;
        if (!span) continue;
        EXPECT_EQ(span->first, c.first) << c.what;
        EXPECT_EQ(span->last, c.last) << c.what;
    }
}

// The low word is x and the high word is y, each read as signed 16 bits, so 0xFFFF is -1 and
// 0x8000 is -32768.
TEST(PointFromLParam, ReadsTwoSignedWords) {
    EXPECT_EQ(zones::pointFromLParam(0x00140005), (zones::Point16{5, 20}));
    EXPECT_EQ(zones::pointFromLParam(static_cast<LPARAM>(0xFFFEFFFFu)), (zones::Point16{-1, -2}));
    EXPECT_EQ(zones::pointFromLParam(static_cast<LPARAM>(0x80007FFFu)),
              (zones::Point16{32767, -32768}));
}

// A drag remembers the grid at the press as its base. A move with the left button down puts the
// base back before the caller paints the new rectangle. A release keeps the grid as it stands and
// makes it the next base.
TEST(RectDrag, MovesRestoreTheBaseAndOnlyLeftButtonDragsCount) {
    zones::RectDrag<MotionGrid> drag;
    MotionGrid grid;
    grid.setCell(5, 5, true);
    EXPECT_FALSE(drag.move(grid, MK_LBUTTON, {1, 1})) << "no drag yet";
    EXPECT_FALSE(drag.release(grid, {1, 1})) << "no drag yet";

    drag.press(grid, {3, 4});
    EXPECT_TRUE(drag.dragging());
    EXPECT_EQ(drag.start(), (zones::Point16{3, 4}));
    // Painting after the press lets the next move show that it restores the base and drops this
    // cell.
    grid.setCell(0, 0, true);  // what the caller painted for the press
    EXPECT_FALSE(drag.move(grid, 0, {9, 9})) << "button not down";
    EXPECT_TRUE(grid.cell(0, 0));
    // The shift flag alongside the left button does not stop the move.
    EXPECT_TRUE(drag.move(grid, MK_LBUTTON | MK_SHIFT, {9, 9}));
    EXPECT_FALSE(grid.cell(0, 0)) << "the base is back";
    EXPECT_TRUE(grid.cell(5, 5));
    EXPECT_EQ(drag.end(), (zones::Point16{9, 9}));
    // The release does not restore the base, so this cell survives into the next base.
    grid.setCell(1, 1, true);
    EXPECT_TRUE(drag.release(grid, {12, 12}));
    EXPECT_FALSE(drag.dragging());
    EXPECT_EQ(drag.end(), (zones::Point16{12, 12}));
    EXPECT_EQ(drag.base(), grid) << "the released grid is the next drag's base";
}

}  // namespace
