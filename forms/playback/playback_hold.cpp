#include "forms/playback/playback_hold.h"

#include <utility>

namespace reeldesk {

namespace {

// Playing: the state says so and the timer chain runs (a pane still buffering after a seek or an
// hour change is resumed by its own readiness, not by the hold).
bool playing(const PanePacer& pacer) {
    return pacer.playbackState() == PLAYBACKSTATE_PLAY && !pacer.suspended();
}

}  // namespace

PlaybackHold::PlaybackHold(PanePacer& pacer, std::function<void()> postResume)
    : postResume_(std::move(postResume)), wasPlaying_(playing(pacer)) {
    pacer.suspend();
}

PlaybackHold::~PlaybackHold() {
    if (wasPlaying_ && !handedOver_ && postResume_) postResume_();
}

}  // namespace reeldesk
