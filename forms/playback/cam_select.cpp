/*
 * Keeps each pane's camera in step with the camera boxes. A click flips a box through setChecked,
 * which runs ticked or cleared; those place or remove the camera in the panes and may clear
 * another box through setChecked, whose own rule then runs in turn. checked_, enabled_, panes_ and
 * the rotation position are their shared state.
 */
#include "forms/playback/cam_select.h"

#include <algorithm>

namespace reeldesk {

CameraSelection::CameraSelection(int splitCount, const PaneCameras& cameras,
                                 const CameraFlags& available)
    : split_(splitCount == 1 || splitCount == 4 ? splitCount : kPaneCount),
      panes_(cameras),
      available_(available) {
    enabled_.fill(true);
}

void CameraSelection::checkSelectedCameras() {
    for (int i = 0; i < split_; ++i) {
        const int c = panes_[i];
        if (valid(c) && available_[c - 1]) checked_[c - 1] = true;
    }
}

void CameraSelection::click(int camera) {
    if (!valid(camera) || !enabled_[camera - 1]) return;
    setChecked(camera, !checked_[camera - 1]);
}

void CameraSelection::selectAll(int cameraCount) {
    // Example: cameraCount 4 clicks cameras 1 to 5; a count of 20 stops at kPaneCount.
    const int last = std::min(cameraCount + 1, kPaneCount);
    for (int c = 1; c <= last; ++c)
        if (enabled_[c - 1] && !checked_[c - 1]) click(c);
}

void CameraSelection::confirm() {
    // Earlier panes win: for panes showing 3, 5, 3 the third is emptied to kNoCamera.
    for (int i = 0; i < kPaneCount - 1; ++i) {
        if (panes_[i] == kNoCamera) continue;
        for (int j = i + 1; j < kPaneCount; ++j)
            if (panes_[j] == panes_[i]) panes_[j] = kNoCamera;
    }
}

void CameraSelection::disableAll() {
    for (int c = 1; c <= kPaneCount; ++c) disable(c);
}

void CameraSelection::disable(int camera) {
    if (!valid(camera)) return;
    // Cleared as the form clears it: no rule runs for a box the user cannot reach.
    checked_[camera - 1] = false;
    enabled_[camera - 1] = false;
}

void CameraSelection::setChecked(int camera, bool on) {
    if (!valid(camera) || checked_[camera - 1] == on) return;
    checked_[camera - 1] = on;
    if (on)
        ticked(camera);
    else
        cleared(camera);
}

int CameraSelection::heldPanes() const {
    int n = 0;
    for (int i = 0; i < split_; ++i) n += valid(panes_[i]) ? 1 : 0;
    return n;
}

void CameraSelection::ticked(int c) {
    if (split_ == 4) {
        // Example: panes 1, 2, 3, 4 at position 0; ticking 5 clears box 1 (its rule empties that
        // pane), puts 5 in pane 0 and moves to position 1.
        if (heldPanes() == 4) {
            // Four cameras rotate through the four panes, starting at the first.
            const int old = panes_[position_];
            setChecked(old, false);
            panes_[position_] = c;
            position_ = (position_ + 1) % 4;
            return;
        }
        for (int i = 0; i < 4; ++i) {
            if (!valid(panes_[i])) {
                panes_[i] = c;
                return;
            }
        }
        return;
    }
    if (split_ == 1) {
        // Unticking the old camera runs cleared, which empties pane 0 before the new camera takes
        // it.
        if (valid(panes_[0])) setChecked(panes_[0], false);
        panes_[0] = c;
        return;
    }
    // A camera already shown is not placed twice; with no empty pane the tick changes only the
    // box.
    for (int i = 0; i < kPaneCount; ++i) {
        if (panes_[i] == c) return;
        if (!valid(panes_[i])) {
            panes_[i] = c;
            return;
        }
    }
}

void CameraSelection::cleared(int c) {
    if (split_ == 1) {
        panes_[0] = kNoCamera;
        return;
    }
    const int last = split_ == 4 ? 4 : kPaneCount;
    for (int i = 0; i < last; ++i) {
        if (panes_[i] == c) {
            panes_[i] = kNoCamera;
            return;
        }
    }
}

MinuteMaps minuteMapsForHour(RecordingSource& source, const RecordingTree& tree,
                             const std::string& date, int hour, bool starred, int repeatedHour) {
    MinuteMaps maps;
    // The slot chosen from the hour, the starred flag and the repeated hour selects which daylight
    // tag each camera's entry must carry.
    const int slot = daylightSlotFor(hour, starred, repeatedHour);
    const std::string& tag = tree.daylightTags[slot];
    for (int c = 1; c <= kPaneCount; ++c)
        maps[c - 1] = loadMinuteMap(source, tree, c, date, hour, tag);
    return maps;
}

}  // namespace reeldesk
