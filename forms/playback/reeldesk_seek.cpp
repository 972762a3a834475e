// Where the panes play from: opening the shown panes at an hour and minute, the minute slider,
// and the Last and Next steps to the neighbouring recorded minute, each shown as its word in three
// beats of 100 ms before the seek.
#include <QEventLoop>
#include <QPointer>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "forms/playback/recorder_clock.h"
#include "forms/playback/reeldesk_form.h"

using namespace nvr::forms;

namespace reeldesk {

void Treeldesk::stopPanes(int count) {
    for (int j = 0; j < std::min(count, kPaneCount); ++j)
        if (panes_[j]->player) panes_[j]->player->Stop();
}

void Treeldesk::openPanes(int hour, int minute) {
    const RecorderDate day =
        RecorderDate::parse(playingDate_.empty() ? calendarDate() : playingDate_);
    const std::string tag = tree_.daylightTags[std::clamp(daylightSlot_, 0, kHourSlots - 1)];
    nvr::Bstr ip(host_), port(std::to_string(port_)), empty(""), daylight(tag);
    for (int j = 0; j < splitCount_; ++j) {
        Iplayer* p = panes_[j]->player.get();
        if (!p) continue;
        const int camera = paneCamera_[j];
        // A pane without a camera, or whose camera has no recordings, shows black.
        if (camera < 1 || camera > kPaneCount) {
            p->Clear(0, 0, 0);
        } else if (!tree_.hasRecordings[camera - 1]) {
            p->Clear(0, 0, 0);
            // It counts among the shown panes but is never opened, so it would never report
            // readiness nor a frame: it is taken as ready and ended, and the opened panes resume
            // and play without it.
            pacer_->paneEnded(j);
            pacer_->markChannelReady(j);
        } else {
            p->OpenEx(ip.get(), port.get(), empty.get(), empty.get(), camera - 1, day.year,
                      day.month, day.day, hour, minute, 0, daylight.get());
        }
    }
}

void Treeldesk::TRACKBAR_TrackMouseUp() {
    PANEL_Pos->hide();
    if (playingDate_.empty()) {
        TRACKBAR_Track->SetPosition(0);
        TRACKBAR_Track->Tag = 0;
        return;
    }
    pacer_->suspend();
    stopPanes(kPaneCount);
    pacer_->clearReadiness();
    strikes_.clear();
    SCROLLBAR_timamap->setValue(1);
    openPanes(std::atoi(selectedHourText_.c_str()), TRACKBAR_Track->Position());
    shownHour_ = -1;
    TRACKBAR_Track->Tag = 0;
}

bool Treeldesk::showStepWords(const std::string& word) {
    QPointer<Treeldesk> self(this);
    for (const char* dots : {"", ".", "..."}) {
        LABEL_Status->SetCaption(word + dots);
        // Posted work (pane events, the resume) goes on meanwhile; the user's clicks wait.
        QEventLoop pause;
        QTimer::singleShot(100, &pause, &QEventLoop::quit);
        pause.exec(QEventLoop::ExcludeUserInputEvents);
        if (!self) return false;
    }
    return true;
}

void Treeldesk::IMAGEBTN_LastClick() {
    const int position = TRACKBAR_Track->Position();
    if (position == 0 || playingDate_.empty() || stepping_) return;
    std::vector<const std::string*> maps;
    for (int j = 0; j < splitCount_; ++j)
        if (paneCamera_[j] >= 1 && paneCamera_[j] <= kPaneCount)
            maps.push_back(&minuteMaps_[paneCamera_[j] - 1]);
    const int m = previousRecordedMinute(maps, position);
    if (m >= 0) {
        seekPending_ = true;
        TRACKBAR_Track->SetPosition(m);
    } else {
        ShowServerStatus("No Video to Reverse", 1500);
    }
    SetStatusIcon(StatusIcon::ReverseStep);
    stepping_ = true;
    if (!showStepWords("RR")) return;
    stepping_ = false;
    TRACKBAR_TrackMouseUp();
    enterState(PLAYBACKSTATE_PLAY);
}

void Treeldesk::IMAGEBTN_NextClick() {
    const int position = TRACKBAR_Track->Position();
    if (position + 1 >= 60 || playingDate_.empty() || stepping_) return;
    pacer_->suspend();
    if (splitCount_ == 1) {
        stopPanes(1);
    } else {
        for (int j = 0; j < kPaneCount; ++j)
            if (paneCamera_[j] != kNoCamera && panes_[j]->player) panes_[j]->player->Stop();
    }
    SetStatusIcon(StatusIcon::ForwardStep);
    stepping_ = true;
    if (!showStepWords("FF")) return;
    stepping_ = false;
    pacer_->suspend();
    TRACKBAR_Track->SetPosition(position + 1);
    TRACKBAR_TrackMouseUp();
    enterState(PLAYBACKSTATE_PLAY);
}

}  // namespace reeldesk
