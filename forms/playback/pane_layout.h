// Where the playback form puts its 16 panes and what each shows: the 1 / 4 / 16 layouts inside the
// bordered pane area, one pane enlarged, the zoom margins around the pane area, the pane-camera
// operations of the split button and the speed steps of Slow and Fast. Pure functions over values.
#pragma once

#include <array>
#include <string>

#include "forms/playback/pane_pacer.h"

namespace reeldesk {

inline constexpr int kNoCamera = 100;

struct PaneRect {
    int left = 0, top = 0, width = 0, height = 0;
    bool visible = false;
    bool operator==(const PaneRect&) const = default;
};

using PaneRects = std::array<PaneRect, kPaneCount>;

// The panes inside a pane area of width x height whose border is one pixel wide. singlePane: the
// pane `enlarged` fills the area and the others are hidden.
PaneRects layoutPlayers(int splitCount, bool singlePane, int enlarged, int width, int height);

enum ZoomMode : int { kZoom100 = 0, kZoom200 = 1, kZoomWide = 2, kZoomFit = 3 };

// The top and left margins that centre the picture of frameWidth x frameHeight (0 x 0 before the
// first frame) in an area of areaWidth x areaHeight for a zoom mode; bottom and right follow them.
struct ZoomMargins {
    int top = 0, left = 0;
    bool operator==(const ZoomMargins&) const = default;
};
ZoomMargins zoomMargins(int mode, int areaWidth, int areaHeight, int frameWidth, int frameHeight);
// Margins larger than this are refused by the margin panels.
inline bool marginAllowed(int margin, int areaExtent) { return margin <= areaExtent / 2 - 50; }

using PaneCameras = std::array<int, kPaneCount>;   // camera 1..16 per pane, kNoCamera for none
using CameraFlags = std::array<bool, kPaneCount>;  // per camera 1..16 at index camera - 1

// The earlier pane gives a camera shown twice up.
void clearDuplicateCameras(PaneCameras& cameras);
int countShownPanes(const PaneCameras& cameras, int splitCount);
// The first camera with recordings into pane 1; nothing changes when none has.
void pickFirstRecordedCamera(PaneCameras& cameras, const CameraFlags& hasRecordings);
// Panes with cameras first, in camera order, the empty ones last (the pacing relies on it).
void sortPaneCameras(PaneCameras& cameras, int splitCount);

// Slow and Fast: the next speed down or up, looked up by truncate(speed x 10); a speed not in the
// table (or at the end of it) stays. 0.1 and 0.2 are single-precision values widened, so that
// they truncate to 1 and 2.
double slowerSpeed(double speed);
double fasterSpeed(double speed);
// "%1.1fx", or ">>>" for 8.0 and more when `fastMarks` is set.
std::string speedLabel(double speed, bool fastMarks);

}  // namespace reeldesk
