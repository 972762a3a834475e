// How one pane of the live wall is drawn: its 320 x 240 content (the channel's picture or a
// status text, the selection and drag-target frames, the channel label), and where that content
// lands on the screen (the pane's rectangle in the window, cropped to the desktop, and its white
// border lines). Pure drawing on device contexts and pure geometry; the display (live_display.h)
// does the surfaces.
//
// Colours: GDI colours are 0x00BBGGRR values as the device contexts take them; the surface fill
// values are pixels of the 32-bit surfaces (0x00RRGGBB), so white is 0xFFFFFF on both, and the
// window's first fill is white as well (a fill value of 255 would be blue on a 32-bit surface).
//
// A channel waiting for its next key picture (passed over by the lag rule) that has shown a
// picture keeps it, with "Waiting ..." over it. A pane of no size (an empty rectangle, a window
// of no width) or wholly off the desktop is not drawn, so the cropping never divides by zero.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "controls/live/screen_layout.h"
#include "controls/live/session/live_session.h"
#include "platform/window/gdi.h"

namespace livewall {

inline constexpr int kPaneWidth = 320;
inline constexpr int kPaneHeight = 240;

inline constexpr COLORREF kStatusGrey = 0x737173;
inline constexpr COLORREF kProblemRed = 0x0000FF;
inline constexpr COLORREF kSelectionRed = 0x0000FF;
inline constexpr COLORREF kDragTargetYellow = 0x00FFFF;
inline constexpr COLORREF kLabelWhite = 0xFFFFFF;
inline constexpr DWORD kBorderFill = 0xFFFFFF;
inline constexpr DWORD kFirstFill = 0xFFFFFF;

struct PaneStatus {
    const char* text;
    COLORREF colour;
};

// The status text of a channel, or nullopt when its picture is shown (playing, camera normal).
std::optional<PaneStatus> paneStatus(const nvr::live::ChannelView& channel);

// Black 320 x 240 with the text centred in a 40-pixel Times New Roman; a text too wide or too
// high for the pane is not drawn.
void DrawStatusText(HDC hdc, const char* text, COLORREF colour);
// The same text over what hdc already holds (a held picture), without the black.
void DrawStatusOver(HDC hdc, const char* text, COLORREF colour);

// What a pane shows besides the channel's values.
struct PaneLook {
    int channel = 0;
    bool beyondTotal = false;  // channel not below the channel total: black, nothing else
    bool selected = false;     // red frame
    bool dragTarget = false;   // yellow frame
};

// Paints the pane at 320 x 240 into hdc. copyPicture copies the channel's picture into hdc
// (under the session's picture lock).
void paintPane(HDC hdc, const PaneLook& look, const nvr::live::ChannelView& channel,
               const std::function<void(HDC)>& copyPicture);

// Where a pane goes on the primary surface (screen coordinates).
struct PanePlacement {
    bool visible = false;  // false: an empty rectangle, nothing is drawn
    RECT source{0, 0, kPaneWidth, kPaneHeight};
    RECT destination{};
    std::vector<RECT> borders;  // white lines
};

// window: the control's rectangle on the screen; rect: the pane's fractions (ignored in the
// exclusive layout, which covers the window); desktop: the desktop's rectangle, to which the
// pane is cropped with its source in proportion.
PanePlacement placePane(const RECT& window, const PaneRect& rect, bool exclusive,
                        const RECT& desktop);

}  // namespace livewall
