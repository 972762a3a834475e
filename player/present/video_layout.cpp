/*
 * Computes where a video picture is placed inside a client rectangle, and what background
 * surrounds it. videoLayout shrinks the client by the margin and sizes the picture with shownSize
 * and the zoom. In fit mode, or when the zoomed picture is too large, it fits the picture keeping
 * its aspect ratio, then centres it. backgroundBands splits the rest of a paint area into bands,
 * clipping each with intersect.
 */
#include "player/present/video_layout.h"

#include <algorithm>

namespace nvr::present {

Rect intersect(const Rect& a, const Rect& b) {
    Rect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
           std::min(a.bottom, b.bottom)};
    // Any empty overlap comes back as the all-zero Rect, so all empty results compare equal.
    return r.empty() ? Rect{} : r;
}

void shownSize(int videoWidth, int videoHeight, int* width, int* height) {
    *width = videoWidth;
    *height = videoWidth == 640 && videoHeight == 240 ? 480 : videoHeight;
}

Rect videoLayout(int videoWidth, int videoHeight, const Rect& client, double zoom, int margin) {
    if (videoWidth <= 0 || videoHeight <= 0 || client.empty()) return {};
    int pictureWidth = 0;
    int pictureHeight = 0;
    shownSize(videoWidth, videoHeight, &pictureWidth, &pictureHeight);
    const Rect available{client.left + margin, client.top + margin, client.right - margin,
                         client.bottom - margin};
    if (available.empty()) return {};
    const int availableWidth = available.width();
    const int availableHeight = available.height();
    if (zoom > 0) {
        pictureWidth = int(zoom * pictureWidth);
        pictureHeight = int(zoom * pictureHeight);
    }
    // Example: 352 x 288 in an 800 x 600 client with margin 10 leaves 780 x 580. Fit compares
    // a=1.34 with v=1.22; a is larger, so the height becomes 580 and the width int(580 x
    // 1.22)=708.
    if (zoom <= 0 || pictureWidth > availableWidth || pictureHeight > availableHeight) {
        const double a = double(availableWidth) / availableHeight;
        const double v = double(pictureWidth) / pictureHeight;
        if (a < v) {
            pictureWidth = availableWidth;
            pictureHeight = int(availableWidth / v);
        } else if (a > v) {
            pictureHeight = availableHeight;
            pictureWidth = int(availableHeight * v);
        } else {
            pictureWidth = availableWidth;
            pictureHeight = availableHeight;
        }
    }
    Rect r;
    // Integer halving puts an odd leftover pixel on the right or bottom side. With the example
    // above, left is 10+(780-708)/2=46.
    r.left = available.left + (availableWidth - pictureWidth) / 2;
    r.top = available.top + (availableHeight - pictureHeight) / 2;
    r.right = r.left + pictureWidth;
    r.bottom = r.top + pictureHeight;
    return r;
}

std::vector<Rect> backgroundBands(const Rect& area, const Rect& destination) {
    const Rect& d = destination;
    // The top and bottom bands span the whole area width, while the left and right bands cover
    // only the destination's rows, so no two bands overlap.
    const Rect bands[4] = {
        {area.left, area.top, area.right, d.top},
        {area.left, d.bottom, area.right, area.bottom},
        {area.left, d.top, d.left, d.bottom},
        {d.right, d.top, area.right, d.bottom},
    };
    std::vector<Rect> out;
    for (const Rect& band : bands) {
        const Rect clipped = intersect(band, area);
        if (!clipped.empty()) out.push_back(clipped);
    }
    return out;
}

}  // namespace nvr::present
