/*
 * Computes pane rectangles, zoom margins, pane-camera lists and speed steps. layoutPlayers splits
 * the area inside the one-pixel border with one-pixel separators and gives remainder pixels to the
 * last rows and columns. zoomMargins centres a frame for each zoom mode. The camera helpers clear,
 * count, pick and sort pane cameras, and the speed helpers step through a fixed table.
 */
#include "forms/playback/pane_layout.h"

#include <cstdio>
#include <utility>

namespace reeldesk {

PaneRects layoutPlayers(int splitCount, bool singlePane, int enlarged, int width, int height) {
    PaneRects rects{};
    // For example, a 642 x 482 area gives {1, 1, 640, 480}; a size below 2 clamps to 0.
    const PaneRect client{1, 1, std::max(0, width - 2), std::max(0, height - 2), true};
    if (singlePane) {
        // An enlarged index outside the panes leaves every pane hidden.
        if (enlarged >= 0 && enlarged < kPaneCount) rects[enlarged] = client;
        return rects;
    }
    if (splitCount == 16) {
        // Five one-pixel lines cross each direction, and the remainder goes one pixel each to the
        // last rows. For example, height 487 leaves 482, so h = 120 and rh = 2; rows 2 and 3 are
        // 121 high and start at 243 and 365.
        const int h = (height - 5) / 4, rh = (height - 5) % 4;
        const int w = (width - 5) / 4, rw = (width - 5) % 4;
        int top = 1;
        for (int row = 0; row < 4; ++row) {
            const int rowHeight = row >= 4 - rh ? h + 1 : h;
            int left = 1;
            for (int col = 0; col < 4; ++col) {
                const int colWidth = col >= 4 - rw ? w + 1 : w;
                rects[row * 4 + col] = {left, top, colWidth, rowHeight, true};
                left += colWidth + 1;
            }
            top += rowHeight + 1;
        }
        return rects;
    }
    if (splitCount == 4) {
        // Three lines cross each way, and an odd pixel goes to the lower row and the right column.
        // With width 644, w = 320, and the right panes start at 322 and are 321 wide.
        const int h = (height - 3) / 2, w = (width - 3) / 2;
        const int lowH = (height - 3) % 2 != 0 ? h + 1 : h;
        const int rightW = (width - 3) % 2 != 0 ? w + 1 : w;
        rects[0] = {1, 1, w, h, true};
        rects[1] = {w + 2, 1, rightW, h, true};
        rects[2] = {1, h + 2, w, lowH, true};
        rects[3] = {w + 2, h + 2, rightW, lowH, true};
        return rects;
    }
    // Any other split count shows pane 0 alone over the whole area.
    rects[0] = client;
    return rects;
}

ZoomMargins zoomMargins(int mode, int pw, int ph, int w, int h) {
    ZoomMargins m;
    switch (mode) {
        case kZoom100:
            // For example, a 640 x 480 frame in 800 x 600 gives top 60 and left 80. A 640 x 240
            // frame is centred as 640 x 480, and a frame larger than the area gets 0.
            if (w == 640 && h == 240) h = 480;
            if (w == 0 && h == 0) w = 320, h = 240;
            m.top = std::max(0, (ph - h) / 2);
            m.left = std::max(0, (pw - w) / 2);
            break;
        case kZoom200:
            if (w == 640 && h == 240)
                h = 480;
            else if (w != 0 || h != 0)
                w *= 2, h *= 2;
            else
                w = 640, h = 480;
            // These margins are not clamped: a 640-wide frame doubled to 1280 in an 800-wide area
            // gives left -240.
            m.top = (ph - h) >> 1;
            m.left = (pw - w) >> 1;
            break;
        case kZoomWide:
            // An area wider than 16:9 gets side margins, and any other gets top margins. For
            // example, 1000 x 450 gives left 100, and 800 x 600 gives top 75.
            if (ph > 0 && static_cast<float>(pw) / static_cast<float>(ph) > 1.7777778f) {
                m.left = static_cast<int>((pw - ph * 16.0 / 9.0) * 0.5);
                m.top = 0;
            } else {
                m.left = 0;
                m.top = static_cast<int>((ph - pw * 9.0 / 16.0) * 0.5);
            }
            break;
        // kZoomFit and unknown modes keep zero margins.
        default:
            break;
    }
    return m;
}

void clearDuplicateCameras(PaneCameras& cameras) {
    // For example, {3, 5, 3, ...} becomes {100, 5, 3, ...}.
    for (int i = 0; i < kPaneCount - 1; ++i)
        for (int j = i + 1; j < kPaneCount; ++j)
            if (cameras[i] == cameras[j]) cameras[i] = kNoCamera;
}

int countShownPanes(const PaneCameras& cameras, int splitCount) {
    int n = 0;
    for (int i = 0; i < std::min(splitCount, kPaneCount); ++i) n += cameras[i] != kNoCamera ? 1 : 0;
    return n;
}

void pickFirstRecordedCamera(PaneCameras& cameras, const CameraFlags& hasRecordings) {
    // The lowest camera number with recordings wins.
    for (int c = 1; c <= kPaneCount; ++c) {
        if (hasRecordings[c - 1]) {
            cameras[0] = c;
            return;
        }
    }
}

void sortPaneCameras(PaneCameras& cameras, int splitCount) {
    // kNoCamera (100) is above every camera number, so the exchange sort moves empty panes last.
    // For example, {100, 7, 2, 100} becomes {2, 7, 100, 100}.
    const int n = std::min(splitCount, kPaneCount);
    for (int i = 0; i < n; ++i)
        for (int j = i + 1; j < n; ++j)
            if (cameras[j] < cameras[i]) std::swap(cameras[i], cameras[j]);
}

namespace {

struct SpeedStep {
    int key;  // truncate(speed x 10)
    double slower, faster;
};

const SpeedStep* findStep(double speed) {
    static const double tenth = static_cast<double>(0.1f), fifth = static_cast<double>(0.2f);
    static const SpeedStep steps[] = {
        {1, tenth, fifth}, {2, tenth, 0.5}, {5, fifth, 1.0}, {10, 0.5, 1.5},
        {15, 1.0, 2.0},    {20, 1.5, 4.0},  {40, 2.0, 8.0},  {80, 4.0, 8.0},
    };
    // For example, 1.5 gives key 15, with slower 1.0 and faster 2.0. The step above 8.0 is 8.0
    // itself, so Fast stops there.
    const int key = static_cast<int>(speed * 10);
    for (const auto& s : steps)
        if (s.key == key) return &s;
    return nullptr;
}

}  // namespace

double slowerSpeed(double speed) {
    const SpeedStep* s = findStep(speed);
    return s ? s->slower : speed;
}

double fasterSpeed(double speed) {
    const SpeedStep* s = findStep(speed);
    return s ? s->faster : speed;
}

std::string speedLabel(double speed, bool fastMarks) {
    // 0.5 gives "0.5x"; 8.0 gives ">>>" with fastMarks and "8.0x" without.
    if (fastMarks && speed >= 8.0) return ">>>";
    char text[32];
    std::snprintf(text, sizeof text, "%1.1fx", speed);
    return text;
}

}  // namespace reeldesk
