// The live wall's screen layouts: ten modes that divide the control into positions, the channel
// shown at each position, the positions each mode last used, and the hit test that finds the
// position under a point. Pure data and arithmetic, no window: the control (cremote_monitor.cpp)
// owns one and does the selection, events and drawing around it.
//
// Rectangles are fractions of the control's width and height. The exclusive mode (9) shows the
// channel of the selected position over the whole control; it is entered and left without
// touching the mode tables, so leaving it comes back to the arrangement that was on show.
#pragma once

#include <array>

#include "platform/window/window_types.h"

namespace livewall {

inline constexpr int kPositions = 16;
inline constexpr int kModes = 10;
inline constexpr int kExclusiveMode = 9;
inline constexpr int kNoPosition = 99;  // selection and drag target: none

// A position's place as fractions of the control's size (field order as the layout keeps it).
struct PaneRect {
    double top = 0, left = 0, right = 0, bottom = 0;
    bool operator==(const PaneRect&) const = default;
};

using PaneRects = std::array<PaneRect, kPositions>;

// Panes shown in a mode (1, 4, 6, 8, 9, 10, 13, 16, 13, 1); 0 for a mode outside 0 to 9.
int paneCount(int mode);
// The rectangles of a mode in position order; positions beyond its pane count are empty.
PaneRects layoutRects(int mode);

// Position under (x, y) in client coordinates of a window of windowWidth x windowHeight: the
// first of the first `panes` positions whose rectangle, scaled to (width + 1) x (height + 1)
// and truncated, holds the point with its edges included; -1 when none does.
int hitTestPosition(const PaneRects& rects, int panes, int x, int y, int windowWidth,
                    int windowHeight);

class ScreenLayout {
public:
    // Positions 0..15 in every mode, mode 1 with its rectangles already computed.
    ScreenLayout();

    int mode() const { return mode_; }
    int savedMode() const { return savedMode_; }
    int panes() const { return paneCount(mode_); }
    const PaneRects& rects() const { return rects_; }
    const PaneRect& rect(int position) const { return rects_[position]; }

    // Channel shown at a position 0 to 15.
    int channelAt(int position) const { return positions_[position]; }
    // Position that shows the channel, or -1.
    int positionOf(int channel) const;
    // Exchanges the channels of two positions; nothing unless both are 0 to 15.
    void swapPositions(int a, int b);
    // Puts channel at position; the position that showed it takes position's old channel.
    void placeChannel(int position, int channel);

    // Keeps the positions in the current mode's table, switches to mode (0 to 9), loads its
    // table and computes its rectangles.
    void switchMode(int mode);
    // Double-click: the current mode is kept as the saved mode and mode 9 shows.
    void enterExclusive();
    // Back to the saved mode; the saved mode becomes 0.
    void leaveExclusive();

    // The exclusive mode's only position, 0, covers the whole window.
    int hitTest(int x, int y, int windowWidth, int windowHeight) const;

private:
    std::array<int, kPositions> positions_{};
    std::array<std::array<int, kPositions>, kModes> tables_{};
    PaneRects rects_{};
    int mode_ = 1;
    int savedMode_ = 0;
};

}  // namespace livewall
