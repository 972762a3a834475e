// What the playback engine and its record stream both speak of: the playing states of a pane and
// the codes and values of its OnStatus event. Their numbers are the ones the host sees (the
// playback form keeps them), so none of them may change.
#pragma once

namespace tapedeck5 {

enum PlayState : int {
    kIdle = 0,       // no stream, or after the stream error report
    kBuffering = 1,  // stream started, the cache is filling
    kStarved = 2,    // playing, the cache ran dry: resumes when it holds 19 frames again
    kPlaying = 3,    // the frame timer runs between frame steps
    kReady = 4,      // the first frame is on show; Play or Test starts
    kPaused = 6,     // Pause: the frame timer stopped, the frame on show kept
    kHeld = 8,       // the host holds the pane between frames; Test shows the next one
    kStalled = 9,    // held and the cache ran dry or ended: restarts itself when it fills
};

// A state in which the cache is being filled: the stream reports "Buffering" after a fetch.
constexpr bool isFilling(int state) { return state == kBuffering || state == kStarved; }

// OnStatus(status, message, value): the status codes.
inline constexpr int kStatusBuffering = 0;   // "Buffering"
inline constexpr int kStatusCacheReady = 1;  // "Cache Ready"
inline constexpr int kStatusEnded = 6;       // "End of Record"
inline constexpr int kStatusFailure = 7;     // "Error" and the network errors, "END OF FILE"

// OnStatus values: 0 with the state reports and "Error", 3 when no reply came (no connection, a
// failed send, a body cut short), 4 when a reply came with a status that is not 200.
inline constexpr int kValueNone = 0;
inline constexpr int kValueNoReply = 3;
inline constexpr int kValueBadReply = 4;

}  // namespace tapedeck5
