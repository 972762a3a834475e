// The snapshot viewer's rules without widgets: where the 1, 4 or 16 pictures sit on the viewer's
// panel, the file name each saved picture gets from the name the user chose, which pictures a save
// run writes, and the JPEG writer (quality 85) the viewer saves with.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "forms/playback/pane_layout.h"

namespace reeldesk {

inline constexpr int kSnapshotJpegQuality = 85;

// The pictures' boxes on a panel of width x height with one-pixel gaps: 16 in a 4 x 4 grid, 4 in
// a 2 x 2 grid, 1 filling the panel. Any other count lays out 16.
std::vector<PaneRect> snapshotRects(int count, int width, int height);

// The file of picture position p (1-based): the chosen name up to its last "." + "-" + p + the
// chosen name from that "." on (at most 10 characters of it); a name without a dot gets "-p" at
// its end.
std::string snapshotFileName(const std::string& chosen, int position);

// The picture positions a save run writes: positions 1.. count while the pane holds a camera (the
// first pane without one ends the run), skipping deselected pictures.
std::vector<int> snapshotSavePositions(int count, const PaneCameras& cameras,
                                       const std::vector<bool>& deselected);

// Writes a picture of width x height pixels, 0x00RRGGBB words, rows top-down, as a baseline JPEG
// file of the given quality. True only when the whole file was written; the file is replaced
// whole (an old file stays untouched when the write fails).
bool saveJpeg(const std::string& path, const std::uint32_t* pixels, int width, int height,
              int quality = kSnapshotJpegQuality);

}  // namespace reeldesk
