// The glue between the form and its pacer, and the transport buttons: the playback state, the
// resume once the panes are ready, Play, Pause, Stop and the speed steps.
#include "forms/playback/reeldesk_form.h"

using namespace nvr::forms;

namespace reeldesk {

// Sets the visible status word and the Tag that the button handlers branch on, then hands the tag
// to the pacer. Caption and Tag can differ: Play from STOP stores PLAYBACKSTATE_RESUME while the
// caption keeps reading "STOP".
void Treeldesk::SetPlaybackState(int tag, const std::string& word) {
    LABEL_Status->SetCaption(word);
    LABEL_Status->Tag = tag;
    pacer_->setPlaybackState(tag);
}

// Finds the state in kLooks and sets its icon, word and tag. A state without a row, such as
// PLAYBACKSTATE_RESUME, leaves the icon and status untouched.
void Treeldesk::enterState(PlaybackState state) {
    struct Look {
        PlaybackState state;
        StatusIcon icon;
        const char* word;
    };
    static constexpr Look kLooks[] = {{PLAYBACKSTATE_PLAY, StatusIcon::Play, "PLAY"},
                                      {PLAYBACKSTATE_PAUSE, StatusIcon::Pause, "PAUSE"},
                                      {PLAYBACKSTATE_STOP, StatusIcon::Stop, "STOP"}};
    for (const Look& look : kLooks) {
        if (look.state != state) continue;
        SetStatusIcon(look.icon);
        SetPlaybackState(state, look.word);
    }
}

void Treeldesk::StopFrameTimer() {
    pacer_->setSpeed(0.1);
    pacer_->suspend();
}

// Runs on the GUI thread when WM_RESUME_PLAYBACK is dispatched. It does nothing until an hour has
// been picked and playingDate_ is set.
void Treeldesk::ResumeAfterReady() {
    if (playingDate_.empty()) return;
    const std::string shown = calendarDate();
    // If the first four characters of the shown calendar date differ from those of the playing
    // date, the calendar is set back, the pacer suspended and the tree rebuilt before playback
    // goes on.
    if (shown.substr(0, 4) != playingDate_.substr(0, 4)) {
        FCalendar1->SetSelectedDate(playingDate_);
        pacer_->suspend();
        BUTTON_RefreshClick();
    }
    FCalendar1->SetSelectedDate(playingDate_);
    currentHour_ += 1;
    LABEL_PlaySpeed->SetCaption(speedLabel(pacer_->speed(), true));
    // Play pressed after a stop waited for the panes: they are ready and play now.
    if (LABEL_Status->Tag == PLAYBACKSTATE_RESUME) {
        enterState(PLAYBACKSTATE_PLAY);
    }
    // Reached on every path past the date check, whether or not the state changed.
    pacer_->resume();
}

// Play needs a camera in at least one of the first four panes, a current hour and a playing date.
void Treeldesk::IMAGEBTN_PlayClick() {
    bool anyCamera = false;
    for (int k = 0; k < 4; ++k) anyCamera |= paneCamera_[k] != kNoCamera;
    if (!anyCamera || currentHour_ == -1 || playingDate_.empty()) return;
    if (LABEL_Status->Caption() == "PLAY" && LABEL_PlaySpeed->Caption() == "1.0x") return;
    const int tag = LABEL_Status->Tag;
    // Already playing but at another speed: this only returns to 1.0x and does not resume.
    if (tag == PLAYBACKSTATE_PLAY) {
        normalSpeed_ = 1.0;
        pacer_->setSpeed(1.0);
        LABEL_PlaySpeed->SetCaption(speedLabel(1.0, false));
        return;
    }
    // From STOP the tag becomes RESUME first. For example, with splitCount_ 4 and shownPanes_ 3,
    // readyCount(4) must equal 3. Otherwise this returns, and ResumeAfterReady starts play once
    // the panes are ready.
    if (tag == PLAYBACKSTATE_STOP) {
        SetPlaybackState(PLAYBACKSTATE_RESUME, LABEL_Status->Caption());
        const int ready = pacer_->readyCount(splitCount_ == 1 ? 1 : splitCount_);
        if (ready != (splitCount_ == 1 ? 1 : shownPanes_)) return;
    } else if (tag != PLAYBACKSTATE_PAUSE) {
        return;
    }
    normalSpeed_ = 1.0;
    pacer_->setSpeed(1.0);
    LABEL_PlaySpeed->SetCaption(speedLabel(1.0, false));
    pacer_->resume();
    enterState(PLAYBACKSTATE_PLAY);
}

void Treeldesk::IMAGEBTN_PauseClick() {
    if (currentHour_ == -1 || LABEL_Status->Tag == PLAYBACKSTATE_STOP || playingDate_.empty())
        return;
    // While the pacer is suspended, Pause acts as resume. The resume is posted, so
    // ResumeAfterReady runs later, and only a PAUSE state turns to PLAY here.
    if (pacer_->suspended()) {
        PostMessage(WM_RESUME_PLAYBACK, 0, 0);
        if (LABEL_Status->Tag == PLAYBACKSTATE_PAUSE) {
            enterState(PLAYBACKSTATE_PLAY);
        }
        return;
    }
    // The first pane's player is given normalSpeed_ after the pacer stops ticking.
    pacer_->suspend();
    if (panes_[0]->player) panes_[0]->player->put_PlaySpeed(normalSpeed_);
    if (LABEL_Status->Tag == PLAYBACKSTATE_PLAY) {
        enterState(PLAYBACKSTATE_PAUSE);
    }
}

void Treeldesk::IMAGEBTN_StopClick() {
    if (currentHour_ == -1) return;
    // The pacer is suspended even when the checks below return early.
    pacer_->suspend();
    if (playingDate_.empty() || LABEL_Status->Caption() == "STOP") return;
    const int tag = LABEL_Status->Tag;
    if (tag != PLAYBACKSTATE_PLAY && tag != PLAYBACKSTATE_PAUSE && tag != PLAYBACKSTATE_RESUME)
        return;
    // Minute 0 is set first so that TRACKBAR_TrackMouseUp reopens the panes at the start of the
    // selected hour.
    TRACKBAR_Track->SetPosition(0);
    // Stopped before the panes are reopened, so their readiness asks for no resume.
    SetPlaybackState(PLAYBACKSTATE_STOP, "STOP");
    TRACKBAR_TrackMouseUp();
    SetStatusIcon(StatusIcon::Stop);
}

// The next lower speed of the pacer's current speed becomes both the pacer's speed and the label.
void Treeldesk::IMAGEBTN_SlowClick() {
    const double s = slowerSpeed(pacer_->speed());
    pacer_->setSpeed(s);
    LABEL_PlaySpeed->SetCaption(speedLabel(s, false));
}

void Treeldesk::IMAGEBTN_FastClick() {
    const double s = fasterSpeed(pacer_->speed());
    pacer_->setSpeed(s);
    LABEL_PlaySpeed->SetCaption(speedLabel(s, true));
}

}  // namespace reeldesk
