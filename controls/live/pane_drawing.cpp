/*
 * Paints one live-wall pane on a 320 x 240 device context and works out where it lands on the
 * screen. paneStatus picks the words, if any, for a channel's state. paintPane draws black, the
 * picture, or the words over or instead of the picture, then the selection and drag-target frames
 * and the channel label. placePane scales a layout's fractional rectangle to the window, clips it
 * to the desktop, and gives the stretch rectangles and the one-pixel border lines that LiveDisplay
 * fills.
 */
#include "controls/live/pane_drawing.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace livewall {

using nvr::live::ChannelView;

// No status means the picture is shown: only a playing channel whose camera is normal, or a state
// outside the listed ones, gets none.
std::optional<PaneStatus> paneStatus(const ChannelView& ch) {
    switch (ch.state) {
        case nvr::live::kChannelIdle:
            // An idle channel the page asked to monitor shows "Start..." ahead of STOP or DISABLE.
            if (ch.monitorRequested) return PaneStatus{"Start...", kStatusGrey};
            return ch.available ? PaneStatus{"STOP", kStatusGrey}
                                : PaneStatus{"DISABLE", kStatusGrey};
        case nvr::live::kChannelConnecting:
            return PaneStatus{"Connecting...", kStatusGrey};
        case nvr::live::kChannelClosing:
            return PaneStatus{"Closing...", kStatusGrey};
        case nvr::live::kChannelWaiting:
        case nvr::live::kChannelPlaying:
            switch (ch.cameraStatus) {
                case nvr::live::kCameraNormal:
                    if (ch.state == nvr::live::kChannelPlaying) return std::nullopt;
                    return PaneStatus{"Waiting ...", kStatusGrey};
                case nvr::live::kCameraNoSignal:
                    return PaneStatus{"NO SIGNAL", kProblemRed};
                case nvr::live::kCameraFailed:
                    return PaneStatus{"FAILED", kProblemRed};
                default:
                    return PaneStatus{"UNKNOWN", kProblemRed};
            }
        default:
            return std::nullopt;
    }
}

namespace {

void fillBlack(HDC hdc) {
    const RECT all{0, 0, kPaneWidth, kPaneHeight};
    FillRect(hdc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
}

// Outline only: the null brush leaves the inside, the picture, as it was.
void drawFrame(HDC hdc, COLORREF colour, int penWidth) {
    const HPEN pen = CreatePen(PS_SOLID, penWidth, colour);
    const HGDIOBJ oldPen = SelectObject(hdc, pen);
    const HGDIOBJ oldBrush = SelectObject(hdc, GetStockObject(NULL_BRUSH));
    Rectangle(hdc, 1, 1, kPaneWidth, kPaneHeight);
    SelectObject(hdc, oldBrush);
    SelectObject(hdc, oldPen);
    DeleteObject(pen);
}

void drawLabel(HDC hdc, int channel) {
    char label[16];
    // The label counts from 1: channel 0 reads "CH: 1".
    std::snprintf(label, sizeof label, "CH: %d", channel + 1);
    SetTextColor(hdc, kLabelWhite);
    SetBkColor(hdc, 0x000000);
    SetBkMode(hdc, OPAQUE);
    TextOut(hdc, 10, 10, label, static_cast<int>(std::strlen(label)));
}

}  // namespace

namespace {

void drawCentredText(HDC hdc, const char* text, COLORREF colour, int backgroundMode) {
    const HFONT font = CreateFont(40, 0, "Times New Roman");
    const HGDIOBJ oldFont = SelectObject(hdc, font);
    SetTextColor(hdc, colour);
    SetBkColor(hdc, 0x000000);
    const int oldMode = SetBkMode(hdc, backgroundMode);
    const int length = static_cast<int>(std::strlen(text));
    SIZE size{};
    GetTextExtentPoint32(hdc, text, length, &size);
    // Example: a 200 x 40 text gives x = (320 - 200) / 2 = 60 and y = 100. A text wider or taller
    // than the pane makes x or y negative and is not drawn at all.
    const int x = (kPaneWidth - size.cx) / 2, y = (kPaneHeight - size.cy) / 2;
    if (x >= 0 && y >= 0) TextOut(hdc, x, y, text, length);
    // The old background mode and font are put back and the created font deleted, leaving the
    // caller's DC as it was.
    SetBkMode(hdc, oldMode);
    SelectObject(hdc, oldFont);
    DeleteObject(font);
}

}  // namespace

// For statuses without a picture: a black pane with the words on an opaque black box.
void DrawStatusText(HDC hdc, const char* text, COLORREF colour) {
    fillBlack(hdc);
    drawCentredText(hdc, text, colour, OPAQUE);
}

// Over a held picture: a transparent background, so only the letters cover it.
void DrawStatusOver(HDC hdc, const char* text, COLORREF colour) {
    drawCentredText(hdc, text, colour, TRANSPARENT);
}

void paintPane(HDC hdc, const PaneLook& look, const ChannelView& channel,
               const std::function<void(HDC)>& copyPicture) {
    // A position past the channel total is plain black, with no frame or label.
    if (look.beyondTotal) {
        fillBlack(hdc);
        return;
    }
    const auto status = paneStatus(channel);
    if (!status) {
        copyPicture(hdc);
    } else if (channel.state == nvr::live::kChannelWaiting && channel.hasPicture &&
               channel.cameraStatus == nvr::live::kCameraNormal) {
        // Held while it waits for its next key picture: the last picture, with the words.
        copyPicture(hdc);
        DrawStatusOver(hdc, status->text, status->colour);
    } else {
        DrawStatusText(hdc, status->text, status->colour);
    }
    if (look.selected) drawFrame(hdc, kSelectionRed, 4);
    // The drag-target frame is drawn after the selection frame and so lies over it.
    if (look.dragTarget) drawFrame(hdc, kDragTargetYellow, 2);
    // The label is left off only a playing channel whose camera status is 0, so live pictures show
    // unmarked.
    if (channel.state != nvr::live::kChannelPlaying || channel.cameraStatus != 0)
        drawLabel(hdc, look.channel);
}

// Example: window (0,0,640,480) and rect (0,0,0.5,0.5) give x0 = y0 = 0, x1 = 320, y1 = 240 and a
// scale of 1; the pane touches the window's top and left, so the destination is (1,1,319,239) and
// four border lines surround it.
PanePlacement placePane(const RECT& window, const PaneRect& rect, bool exclusive,
                        const RECT& desktop) {
    PanePlacement out;
    const long w = window.right - window.left, h = window.bottom - window.top;
    long x0 = window.left, y0 = window.top, x1 = window.right, y1 = window.bottom;
    if (!exclusive) {
        x0 = static_cast<long>(std::trunc(w * rect.left)) + window.left;
        y0 = static_cast<long>(std::trunc(h * rect.top)) + window.top;
        x1 = static_cast<long>(std::trunc(w * rect.right)) + window.left;
        y1 = static_cast<long>(std::trunc(h * rect.bottom)) + window.top;
    }
    // An empty pane (a position of no layout, a window of no size) has nothing to scale.
    if (x1 <= x0 || y1 <= y0) return out;
    out.visible = true;
    const double sx = static_cast<double>(kPaneWidth) / (x1 - x0);
    const double sy = static_cast<double>(kPaneHeight) / (y1 - y0);
    RECT& src = out.source;
    // Parts off the desktop are cut from the source in pane pixels: x0 = -100 on a 400-pixel-wide
    // pane gives sx = 0.8 and moves the source's left edge 80 pixels in.
    if (x0 < 0) {
        src.left = static_cast<LONG>(std::trunc(src.left - x0 * sx));
        x0 = 0;
    }
    if (y0 < 0) {
        src.top = static_cast<LONG>(std::trunc(src.top - y0 * sy));
        y0 = 0;
    }
    if (y1 > desktop.bottom) {
        src.bottom = static_cast<LONG>(std::trunc(src.bottom - (y1 - desktop.bottom) * sy));
        y1 = desktop.bottom;
    }
    if (x1 > desktop.right) {
        src.right = static_cast<LONG>(std::trunc(src.right - (x1 - desktop.right) * sx));
        x1 = desktop.right;
    }
    if (x1 <= x0 || y1 <= y0 || src.right <= src.left || src.bottom <= src.top) {
        out.visible = false;  // wholly off the desktop
        return out;
    }
    // Only the exclusive pane or a pane on the window's top or left edge gets a top or left line;
    // inner lines come from the right and bottom lines of the neighbouring pane, so each is drawn
    // once.
    const bool top = exclusive || y0 == window.top;
    const bool left = exclusive || x0 == window.left;
    out.destination =
        RECT{static_cast<LONG>(x0 + (left ? 1 : 0)), static_cast<LONG>(y0 + (top ? 1 : 0)),
             static_cast<LONG>(x1 - 1), static_cast<LONG>(y1 - 1)};
    auto r = [](long l, long t, long rr, long b) {
        return RECT{static_cast<LONG>(l), static_cast<LONG>(t), static_cast<LONG>(rr),
                    static_cast<LONG>(b)};
    };
    if (top) out.borders.push_back(r(x0, y0, x1, y0 + 1));
    if (left) out.borders.push_back(r(x0, y0, x0 + 1, y1));
    out.borders.push_back(r(x1 - 1, y0, x1, y1));
    out.borders.push_back(r(x0, y1 - 1, x1, y1));
    return out;
}

}  // namespace livewall
