// What both grid editors share: pointer positions from a mouse message, the span of cells that a
// range of positions touches, and the drag of a rectangle over a copy of the cells.
//
// Positions are signed 16-bit window coordinates (x in lParam's low word, y in its high word).
// The cell of a coordinate is (coordinate - origin) / size, truncating toward zero; since that is
// monotonic, the cells of every coordinate from a to b are the whole run from cell(a) to cell(b).
// The editors paint that run directly instead of visiting each pixel, so a rectangle between
// far-apart positions costs no more than the grid has cells.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>

#include "platform/window/window_types.h"

namespace zones {

struct Point16 {
    std::int16_t x = 0;
    std::int16_t y = 0;
    bool operator==(const Point16&) const = default;
};

inline Point16 pointFromLParam(LPARAM lParam) {
    const auto bits = static_cast<std::uint32_t>(lParam);
    return Point16{static_cast<std::int16_t>(bits & 0xFFFF),
                   static_cast<std::int16_t>((bits >> 16) & 0xFFFF)};
}

// The cells [first, last] of a grid of `count` cells of `size` pixels touched by the coordinates
// from a to b (either order), or nothing when all of them lie outside the grid.
struct CellSpan {
    int first;
    int last;
};
inline std::optional<CellSpan> cellSpan(std::int64_t a, std::int64_t b, std::int64_t origin,
                                        int size, int count) {
    const std::int64_t first = (std::min(a, b) - origin) / size;
    const std::int64_t last = (std::max(a, b) - origin) / size;
    if (last < 0 || first >= count) return std::nullopt;
    return CellSpan{static_cast<int>(std::max<std::int64_t>(first, 0)),
                    static_cast<int>(std::min<std::int64_t>(last, count - 1))};
}

// A drag of the left button over an editor's cells. The base copy is the cells as they were when
// the drag started; every move restores it before the caller paints the new rectangle, so the
// cells always show the state before the drag plus the current rectangle.
template <class Cells>
class RectDrag {
public:
    // WM_LBUTTONDOWN: a drag whose release was never seen counts as finished here.
    void press(const Cells& cells, Point16 at) {
        base_ = cells;
        dragging_ = true;
        start_ = end_ = at;
    }
    // WM_MOUSEMOVE: false (nothing to do) unless the left button is down during a drag;
    // otherwise the cells are back at their base and the caller paints start() to end().
    bool move(Cells& cells, WPARAM keys, Point16 at) {
        if (!(keys & MK_LBUTTON) || !dragging_) return false;
        cells = base_;
        end_ = at;
        return true;
    }
    // WM_LBUTTONUP: false unless a drag is in progress. The release position is not painted;
    // the cells become the base of the next drag.
    bool release(const Cells& cells, Point16 at) {
        if (!dragging_) return false;
        dragging_ = false;
        end_ = at;
        base_ = cells;
        return true;
    }

    Cells& base() { return base_; }
    bool dragging() const { return dragging_; }
    Point16 start() const { return start_; }
    Point16 end() const { return end_; }

private:
    Cells base_{};
    bool dragging_ = false;
    Point16 start_;
    Point16 end_;
};

}  // namespace zones
