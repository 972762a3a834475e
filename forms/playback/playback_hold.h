// PlaybackHold: how the playback form's modal commands hold the panes still. The snapshot viewer
// and the recording download hold them while their dialog is open and give playback back as they
// found it; the camera selection leaves playback running while its dialog is open and holds the
// panes only on Confirm, where it reopens them itself (handOver). Taking the hold ends the frame
// timer chain, so no pane advances while the command works; the speed is left as it is (only
// closing the form slows the pacing down). Letting it go asks for the resume only when playback
// was running when the hold was taken, on every path out of the command: a paused or stopped form
// stays as it was, a playing one plays on at its speed.
#pragma once

#include <functional>

#include "forms/playback/pane_pacer.h"

namespace reeldesk {

class PlaybackHold {
public:
    // `postResume` asks the window thread for the resume (it only posts).
    PlaybackHold(PanePacer& pacer, std::function<void()> postResume);
    ~PlaybackHold();
    PlaybackHold(const PlaybackHold&) = delete;
    PlaybackHold& operator=(const PlaybackHold&) = delete;

    // The command reopened the panes itself: their readiness starts playback, so letting the hold
    // go asks for nothing more.
    void handOver() { handedOver_ = true; }
    bool wasPlaying() const { return wasPlaying_; }

private:
    std::function<void()> postResume_;
    const bool wasPlaying_;
    bool handedOver_ = false;
};

}  // namespace reeldesk
