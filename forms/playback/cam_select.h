// The camera selection's rules without widgets: which camera each of the 1, 4 or 16 panes shows
// while the user ticks and clears the camera boxes, the 4-pane rotation, Select All, and Confirm
// (a camera shown twice keeps its first pane). A box ticked or cleared by a rule runs the rule of
// its own change, as a click on it would; ticking from the pane cameras (CheckSelectedCameras)
// runs no rule.
#pragma once

#include <array>
#include <string>

#include "forms/playback/pane_layout.h"
#include "forms/playback/recording_tree.h"

namespace reeldesk {

class CameraSelection {
public:
    // splitCount: 1, 4 or 16 (anything else counts as 16); cameras as the form holds them;
    // available: per camera 1..16, it has recordings on the chosen day.
    CameraSelection(int splitCount, const PaneCameras& cameras, const CameraFlags& available);

    // Ticks the box of every camera the first split-count panes show that is 1..16 and
    // available, without running a rule.
    void checkSelectedCameras();
    // A click on camera c's box (1..16): a disabled box or a camera outside 1..16 does nothing;
    // otherwise the box flips and the rule of the new state runs.
    void click(int camera);
    // Select All: cameras 1 .. cameraCount + 1 (at most 16), each enabled and unticked box
    // clicked in order.
    void selectAll(int cameraCount);
    // Confirm: a later pane showing the camera of an earlier pane is emptied.
    void confirm();
    // A day without recordings: every box cleared and disabled.
    void disableAll();
    // Camera c's box cleared and disabled (a camera without recordings).
    void disable(int camera);

    int splitCount() const { return split_; }
    const PaneCameras& paneCameras() const { return panes_; }
    bool checked(int camera) const { return valid(camera) && checked_[camera - 1]; }
    bool enabled(int camera) const { return valid(camera) && enabled_[camera - 1]; }
    int rotation() const { return position_; }

private:
    static bool valid(int camera) { return camera >= 1 && camera <= kPaneCount; }
    // The box of camera c set to `on`; when that changes it, the rule of the change runs.
    void setChecked(int camera, bool on);
    void ticked(int camera);
    void cleared(int camera);
    int heldPanes() const;

    int split_ = 16;
    PaneCameras panes_{};
    CameraFlags available_{};
    CameraFlags checked_{};
    CameraFlags enabled_{};
    int position_ = 0;
};

// The minute maps of every camera for an hour chosen in the camera selection: each camera's time
// entry of that hour whose daylight tag is the tag of the hour's slot, so the starred node (the
// second occurrence of a repeated hour) and the hours after it find their own entry whatever
// order the recorder lists them in.
MinuteMaps minuteMapsForHour(RecordingSource& source, const RecordingTree& tree,
                             const std::string& date, int hour, bool starred, int repeatedHour);

}  // namespace reeldesk
