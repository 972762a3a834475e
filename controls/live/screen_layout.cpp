/*
 * Holds the wall's arrangement in three pieces of state. positions_ is the channel at each of the
 * 16 positions in the current mode. tables_ is a saved copy of positions_ for each mode. rects_
 * holds the current mode's fractional rectangles, built by modePanes. switchMode stores and
 * reloads positions_ through tables_, while enterExclusive and leaveExclusive change only mode_
 * and savedMode_. The hit test scales the rectangles to the window and returns the first position
 * that holds the point.
 */
#include "controls/live/screen_layout.h"

#include <cmath>
#include <vector>

namespace livewall {

namespace {

// Each count matches the number of rectangles modePanes builds for that mode. For example, mode 8
// has the centre, the four cells of row 0, four side cells and the four cells of row 3, making 13.
constexpr int kPaneCounts[kModes] = {1, 4, 6, 8, 9, 10, 13, 16, 13, 1};

// (left, top, right, bottom), the order the layout tables are written in.
PaneRect ltrb(double left, double top, double right, double bottom) {
    // PaneRect keeps top before left, so the arguments are reordered here.
    return PaneRect{top, left, right, bottom};
}

// The four cells of row r of a 4 x 4 grid of quarters, left to right.
void quarterRow(std::vector<PaneRect>& out, int r) {
    for (int c = 0; c < 4; ++c)
        out.push_back(ltrb(c * 0.25, r * 0.25, (c + 1) * 0.25, (r + 1) * 0.25));
}

std::vector<PaneRect> modePanes(int mode) {
    std::vector<PaneRect> p;
    switch (mode) {
        case 0:
        case kExclusiveMode:
            p.push_back(ltrb(0, 0, 1, 1));
            break;
        case 1:
            p = {ltrb(0, 0, 0.5, 0.5), ltrb(0.5, 0, 1, 0.5), ltrb(0, 0.5, 0.5, 1),
                 ltrb(0.5, 0.5, 1, 1)};
            break;
        case 2: {
            // The small cells sit on a 3 x 3 grid whose edges are sums of 0.33334.
            double e[4] = {0, 0, 0, 0};
            // e becomes 0, 0.33334, 0.66668 and 1.00002.
            for (int i = 1; i < 4; ++i) e[i] = e[i - 1] + 0.33334;
            p = {ltrb(0, 0, 0.6666667, 0.6666667), ltrb(e[2], e[0], e[3], e[1]),
                 ltrb(e[2], e[1], e[3], e[2]),     ltrb(e[0], e[2], e[1], e[3]),
                 ltrb(e[1], e[2], e[2], e[3]),     ltrb(e[2], e[2], e[3], e[3])};
            break;
        }
        case 3:
            p = {ltrb(0, 0, 0.75, 0.75), ltrb(0.75, 0, 1, 0.25), ltrb(0.75, 0.25, 1, 0.5),
                 ltrb(0.75, 0.5, 1, 0.75)};
            quarterRow(p, 3);
            break;
        case 4: {
            double top = 0;
            for (int r = 0; r < 3; ++r) {
                double left = 0;
                for (int c = 0; c < 3; ++c) {
                    p.push_back(ltrb(left, top, left + 0.33333334, top + 0.33333334));
                    left += 0.33333334;
                }
                top += 0.333333334;
            }
            break;
        }
        case 5:
            p = {ltrb(0, 0, 0.5, 0.5), ltrb(0.5, 0, 1, 0.5)};
            quarterRow(p, 2);
            quarterRow(p, 3);
            break;
        case 6:
            p = {ltrb(0, 0, 0.5, 0.5), ltrb(0.5, 0, 0.75, 0.25), ltrb(0.75, 0, 1, 0.25),
                 ltrb(0.5, 0.25, 0.75, 0.5), ltrb(0.75, 0.25, 1, 0.5)};
            quarterRow(p, 2);
            quarterRow(p, 3);
            break;
        case 7:
            for (int r = 0; r < 4; ++r) quarterRow(p, r);
            break;
        case 8:
            p = {ltrb(0.25, 0.25, 0.75, 0.75)};
            quarterRow(p, 0);
            p.push_back(ltrb(0, 0.25, 0.25, 0.5));
            p.push_back(ltrb(0.75, 0.25, 1, 0.5));
            p.push_back(ltrb(0, 0.5, 0.25, 0.75));
            p.push_back(ltrb(0.75, 0.5, 1, 0.75));
            quarterRow(p, 3);
            break;
        // A mode outside 0 to 9 yields no rectangles.
        default:
            break;
    }
    return p;
}

}  // namespace

int paneCount(int mode) { return mode >= 0 && mode < kModes ? kPaneCounts[mode] : 0; }

PaneRects layoutRects(int mode) {
    PaneRects rects{};
    const std::vector<PaneRect> panes = modePanes(mode);
    // At most 16 rectangles are copied; the positions past the mode's panes stay all zero.
    for (size_t i = 0; i < panes.size() && i < rects.size(); ++i) rects[i] = panes[i];
    return rects;
}

int hitTestPosition(const PaneRects& rects, int panes, int x, int y, int windowWidth,
                    int windowHeight) {
    // Example: a 640-wide window in mode 1 gives w = 641. Pane 0 spans x 0 to trunc(320.5) = 320,
    // and pane 1 starts at 320. So x = 320 lies in both and goes to pane 0, the first one found.
    const double w = windowWidth + 1.0, h = windowHeight + 1.0;
    for (int p = 0; p < panes && p < kPositions; ++p) {
        const PaneRect& r = rects[p];
        const auto x0 = static_cast<long>(std::trunc(w * r.left));
        const auto y0 = static_cast<long>(std::trunc(h * r.top));
        const auto x1 = static_cast<long>(std::trunc(w * r.right));
        const auto y1 = static_cast<long>(std::trunc(h * r.bottom));
        if (x0 <= x && x <= x1 && y0 <= y && y <= y1) return p;
    }
    return -1;
}

ScreenLayout::ScreenLayout() {
    for (int p = 0; p < kPositions; ++p) positions_[p] = p;
    // Every mode's table starts as the identity, with channel p at position p.
    for (auto& table : tables_) table = positions_;
    rects_ = layoutRects(mode_);
}

int ScreenLayout::positionOf(int channel) const {
    for (int p = 0; p < kPositions; ++p)
        if (positions_[p] == channel) return p;
    return -1;
}

void ScreenLayout::swapPositions(int a, int b) {
    if (a < 0 || a >= kPositions || b < 0 || b >= kPositions) return;
    std::swap(positions_[a], positions_[b]);
}

void ScreenLayout::placeChannel(int position, int channel) {
    if (position < 0 || position >= kPositions) return;
    const int from = positionOf(channel);
    // Example from the identity: placeChannel(2, 5) puts channel 2 at position 5 and channel 5 at
    // position 2. A channel shown nowhere simply replaces the position's channel.
    if (from >= 0) positions_[from] = positions_[position];
    positions_[position] = channel;
}

void ScreenLayout::switchMode(int mode) {
    if (mode < 0 || mode >= kModes) return;
    // The arrangement of the mode being left is saved before the new mode's table is loaded.
    tables_[mode_] = positions_;
    mode_ = mode;
    positions_ = tables_[mode_];
    rects_ = layoutRects(mode_);
}

int ScreenLayout::hitTest(int x, int y, int windowWidth, int windowHeight) const {
    // enterExclusive does not change rects_, so the exclusive rectangle is built here, and only
    // position 0 is tested.
    if (mode_ == kExclusiveMode)
        return hitTestPosition(layoutRects(kExclusiveMode), 1, x, y, windowWidth, windowHeight);
    return hitTestPosition(rects_, panes(), x, y, windowWidth, windowHeight);
}

void ScreenLayout::enterExclusive() {
    // positions_, tables_ and rects_ stay as they were, so leaving returns to the same arrangement
    // without reloading anything.
    savedMode_ = mode_;
    mode_ = kExclusiveMode;
}

void ScreenLayout::leaveExclusive() {
    mode_ = savedMode_;
    savedMode_ = 0;
}

}  // namespace livewall
