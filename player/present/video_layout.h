// Where the video view puts the picture: the destination rectangle inside the client area (a
// 10-pixel margin, the aspect ratio kept, 640 x 240 shown as 640 x 480, zoom 0.5 / 1 / 2 or fit)
// and the background bands around it.
#pragma once

#include <vector>

namespace nvr::present {

struct Rect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    int width() const { return right - left; }
    int height() const { return bottom - top; }
    bool empty() const { return right <= left || bottom <= top; }
    bool operator==(const Rect&) const = default;
};

Rect intersect(const Rect& a, const Rect& b);

constexpr int kViewMargin = 10;

// The size a picture is shown at before zooming: 640 x 480 for 640 x 240, else its own.
void shownSize(int videoWidth, int videoHeight, int* width, int* height);

// The destination rectangle, in the client rectangle's coordinates; empty when there is nothing
// to show (no video size, or no room inside the margin). Zoom 0 fits the available area, and a
// zoomed picture that does not fit is fitted too.
Rect videoLayout(int videoWidth, int videoHeight, const Rect& client, double zoom,
                 int margin = kViewMargin);

// The background around the destination inside `area`: the bands above, below, left and right,
// each clipped to the area, empty ones left out.
std::vector<Rect> backgroundBands(const Rect& area, const Rect& destination);

}  // namespace nvr::present
