// The error rules of the panes' status reports, counted per pane from any thread, and how a
// record's name tells the two occurrences of a repeated hour apart.
#pragma once

#include <array>
#include <mutex>
#include <string>

#include "forms/playback/pane_pacer.h"

namespace reeldesk {

// The error rules of the status reports, counted per pane from any thread.
class PaneStrikes {
public:
    void clear();
    // "404 Network Error" on a pane with a camera: true when every shown pane has had at least 3.
    bool notFound(int pane, int shownPanes);
    // "1 Network Error": true when the panes with at least 3 time-outs, with any not-found report
    // or ended make up the shown panes.
    bool timeout(int pane, int shownPanes, int endedPanes);

private:
    std::mutex lock_;
    std::array<int, kPaneCount> notFound_{};
    std::array<int, kPaneCount> timeouts_{};
};

// The digit just before the first '.' of a record's name, as a flag; a name without a '.' or
// without a digit there counts as 0.
bool recordNameFlag(const std::string& name);

}  // namespace reeldesk
