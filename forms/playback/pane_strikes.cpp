/*
 * Counts each pane's "not found" and time-out reports under one mutex and says when the failures
 * cover every shown pane; the counts only grow until clear() zeroes both tables. It also reads a
 * one-digit flag from a record's name.
 */
#include "forms/playback/pane_strikes.h"

namespace reeldesk {

void PaneStrikes::clear() {
    std::lock_guard g(lock_);
    notFound_.fill(0);
    timeouts_.fill(0);
}

bool PaneStrikes::notFound(int pane, int shownPanes) {
    if (pane < 0 || pane >= kPaneCount) return false;
    std::lock_guard g(lock_);
    ++notFound_[pane];
    int n = 0;
    for (int c : notFound_) n += c >= 3 ? 1 : 0;
    // True only when this pane has reached 3 and the number of panes at 3 or more equals
    // shownPanes exactly. For example, with 2 shown panes and pane 0 already at 3, pane 1's third
    // report returns true, and so does each later report.
    return notFound_[pane] >= 3 && n == shownPanes;
}

bool PaneStrikes::timeout(int pane, int shownPanes, int endedPanes) {
    if (pane < 0 || pane >= kPaneCount) return false;
    std::lock_guard g(lock_);
    ++timeouts_[pane];
    int n = endedPanes;
    for (int i = 0; i < kPaneCount; ++i)
        n += (timeouts_[i] >= 3 ? 1 : 0) + (notFound_[i] != 0 ? 1 : 0);
    return n == shownPanes;
}

bool recordNameFlag(const std::string& name) {
    const auto dot = name.find('.');
    // "cam1.dat" gives true, while "cam0.dat", ".dat" (a dot at position 0) and "cam" give false.
    return dot != std::string::npos && dot > 0 && name[dot - 1] >= '1' && name[dot - 1] <= '9';
}

}  // namespace reeldesk
