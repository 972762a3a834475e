// The numbers the playback form and its panes exchange through the pane's interface, named: the
// kinds and values of a pane's OnStatus as the form acts on them, and the screen places Fullscreen
// is asked for. The numbers are converted where they cross that interface and nowhere else.
#pragma once

namespace reeldesk {

// OnStatus(status, message, value): the statuses the form acts on; any other is ignored.
enum class PaneStatus : int {
    Buffering = 0,  // the pane's cache is filling: it is ready to be paced
    Ended = 6,      // "End of Record"
    Failure = 7,    // the message says what failed; the value what kind of failure it is
};

// The value of a Failure; any other is ignored.
enum class PaneFailure : int {
    Error = 0,        // "Error"
    ServerError = 1,  // "Server Error"
    BadRequest = 2,   // "Bad Request"
    NoReply = 3,      // no reply came: "1 Network Error", "Exceed of Rec"
    BadReply = 4,     // a reply that is not 200: "404 Network Error" and the like
};

// Fullscreen(full): the pane over the whole screen. The same value again puts a pane back.
inline constexpr long kFullscreenWhole = 1;
// Pane 1..4 of the 4-pane layout in its quarter of the screen (2..5).
constexpr long fullscreenQuarter(int pane) { return pane + 1; }
// Pane 1..16 in its cell of a 4 x 4 grid over the screen (101..116).
constexpr long fullscreenCell(int pane) { return pane + 100; }

}  // namespace reeldesk
