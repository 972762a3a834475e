// The modal dialogs the form runs: the camera selection, the snapshot viewer and the recording
// download, and how each holds playback: the snapshot viewer and the download while they are
// open, the camera selection not while it is open, only from its Confirm on.
#include <QScrollBar>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "forms/playback/download/list_requests.h"
#include "forms/playback/download_dialog.h"
#include "forms/playback/info_source.h"
#include "forms/playback/recorder_clock.h"
#include "forms/playback/reeldesk_form.h"
#include "forms/playback/selcam_dialog.h"
#include "forms/playback/snapshot_viewer.h"
#include "platform/forms/message_dlg.h"
#include "platform/window/gdi.h"

using namespace nvr::forms;

namespace reeldesk {

void Treeldesk::BUTTON_SelCamClick() {
    if (selCamOpen_) return;
    SelCamSetup setup;
    setup.splitCount = splitCount_;
    setup.date = calendarDate();
    setup.cameraCount = std::max(tree_.cameraCount - 1, 0);
    setup.hour = std::atoi(selectedHourText_.c_str());
    setup.starred = hours_.repeatedHour == setup.hour && daylightSlot_ == setup.hour + 1;
    setup.hours = fillHourList(hours_, kPaneCount, paneCamera_);
    if (!setup.hours.empty() && setup.hours.front().hour >= 0) {
        // Cameras without recordings leave the panes (from the first, up to the first empty
        // pane); an empty first pane gets the first camera that has recordings.
        for (int i = 0; i < kPaneCount; ++i) {
            const int c = paneCamera_[i];
            if (c < 1 || c > kPaneCount) break;
            if (!tree_.hasRecordings[c - 1]) paneCamera_[i] = kNoCamera;
        }
        if (paneCamera_[0] == kNoCamera) pickFirstRecordedCamera(paneCamera_, tree_.hasRecordings);
    }
    setup.panes = paneCamera_;
    setup.hasRecordings = tree_.hasRecordings;
    setup.maps = minuteMaps_;
    const std::string date = setup.date;
    const int repeated = hours_.repeatedHour;
    auto loader = [this, date, repeated](int hour, bool starred) {
        if (info_ && date.size() == 6) {
            const RecorderDate d = RecorderDate::parse(date);
            info_->GetRecordMin(d.year, d.month, d.day, hour);
        }
        InfoSource source(info_.get());
        return minuteMapsForHour(source, tree_, date, hour, starred, repeated);
    };
    // The dialog takes the information control's status while it is open; playback goes on.
    selCamOpen_ = true;
    TFORM_SelCam dialog(this, std::move(setup), loader);
    dialog.setObjectName("FORM_SelCam");
    const int result = dialog.ShowModal();
    selCamOpen_ = false;
    if (result != mrOk) return;

    paneCamera_ = dialog.paneCameras();
    sortPaneCameras(paneCamera_, splitCount_);
    const int hour = dialog.hour();
    currentHour_ = pickedHour_ = hour;
    selectedHourText_ = std::to_string(hour);
    SCROLLBAR_timamap->setValue(1);
    playingDate_ = calendarDate();
    daylightSlot_ = daylightSlotFor(hour, dialog.starred(), repeated);
    shownPanes_ = countShownPanes(paneCamera_, splitCount_);
    pacer_->setShownPanes(shownPanes_);
    FillHourList();
    // The pacing stops here, at the speed it has; the seek below reopens the panes at the chosen
    // cameras and hour, and their readiness starts playback.
    PlaybackHold hold = holdPlayback();
    hold.handOver();
    LoadMinuteMaps(hour);
    PaintBarsOfPanes();
    TRACKBAR_TrackMouseUp();
    enterState(PLAYBACKSTATE_PLAY);
}

namespace {

// The frame a pane shows, copied through SnapShot into a 32-bit bitmap; null without a frame.
QImage paneFrame(Iplayer* player) {
    if (!player) return {};
    ULONG w = 0, h = 0;
    player->SnapShot(0, &w, &h);
    if (w == 0 || h == 0 || w > 8192 || h > 8192) return {};
    BITMAPINFO info{};
    info.bmiHeader.biWidth = static_cast<LONG>(w);
    info.bmiHeader.biHeight = -static_cast<LONG>(h);  // top-down, as QImage lays rows out
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    HDC dc = CreateCompatibleDC(0);
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    QImage copy;
    if (dc && bitmap && bits) {
        HGDIOBJ old = SelectObject(dc, bitmap);
        ULONG cw = w, ch = h;
        player->SnapShot(static_cast<ULONG>(dc), &cw, &ch);
        // A frame that changed size in between is not what the bitmap holds.
        if (cw == w && ch == h)
            copy = QImage(static_cast<const uchar*>(bits), static_cast<int>(w), static_cast<int>(h),
                          static_cast<int>(w) * 4, QImage::Format_RGB32)
                       .copy();
        SelectObject(dc, old);
    }
    if (dc) DeleteDC(dc);
    if (bitmap) DeleteObject(bitmap);
    return copy;
}

}  // namespace

PlaybackHold Treeldesk::holdPlayback() {
    return PlaybackHold(*pacer_, [this] { PostMessage(WM_RESUME_PLAYBACK, 0, 0); });
}

int Treeldesk::enlargedPane() const {
    for (int k = 0; k < splitCount_; ++k)
        if (paneWidget(k) && paneWidget(k)->isVisible()) return k;
    return 0;
}

std::array<std::string, kPaneCount> Treeldesk::cameraNames() const {
    std::array<std::string, kPaneCount> names;
    for (std::size_t c = 0; c < tree_.cameras.size() && c < names.size(); ++c)
        names[c] = tree_.cameras[c].name;
    return names;
}

void Treeldesk::IMAGEBTN_SnapShotClick() {
    if (snapshotOpen_) return;
    // Playing before: resumed when the viewer closes (or when there is nothing to show); paused
    // or stopped playback stays as it was.
    PlaybackHold hold = holdPlayback();
    SnapshotSet set;
    set.count = singlePane_ ? 1 : (splitCount_ == 1 || splitCount_ == 4 ? splitCount_ : 16);
    const int source = singlePane_ ? enlargedPane() : 0;
    set.frames.resize(static_cast<std::size_t>(set.count));
    set.frames[0] = paneFrame(panes_[source]->player.get());
    if (set.frames[0].isNull() || paneCamera_[0] == kNoCamera) {
        MessageDlg("Not available", TMsgDlgType::mtInformation, mbOK);
        return;
    }
    for (int p = 1; p < set.count; ++p)
        if (paneCamera_[p] != kNoCamera) set.frames[p] = paneFrame(panes_[p]->player.get());
    set.cameras = paneCamera_;
    set.cameraNames = cameraNames();
    snapshotOpen_ = true;
    {
        TSaveImage viewer(this, std::move(set));
        viewer.setObjectName("FORM_SaveImage");
        viewer.ShowModal();
    }
    snapshotOpen_ = false;
}

void Treeldesk::IMAGEBTN_SaveClick() {
    if (downloadOpen_) return;
    // Playing before: resumed when the dialog closes (or when it cannot open); paused or stopped
    // playback stays as it was.
    PlaybackHold hold = holdPlayback();
    auto identifierOf = [this](int k) {
        BSTR name = nullptr;
        if (panes_[k]->player) panes_[k]->player->get_PlayFilename(&name);
        std::string text = name ? nvr::bstrToUtf8(name) : std::string();
        SysFreeString(name);
        return text;
    };
    // The play position comes from the first pane; one that does not read as a position (empty,
    // or not a record identifier) cannot be listed around.
    const std::string first = identifierOf(0);
    auto at = nvr::download::parseRecordIdentifier(first);
    if (!at && !first.empty() && firstPaneTime_ && paneCamera_[0] != kNoCamera) {
        // A recorder whose identifiers do not carry the position: the first pane's frame time.
        // The time as the form shows it (the recorder's clock), the day before when that goes
        // back over midnight.
        const auto& t = *firstPaneTime_;
        char date[16];
        std::snprintf(date, sizeof date, "%02d%02d%02d", t[0], t[1], t[2]);
        const int raw = t[3] * 3600 + t[4] * 60 + t[5];
        const int shown = recorderSecondOfDay(t[3], t[4], t[5]);
        const std::string day = shown > raw ? nvr::download::dayBefore(date) : std::string(date);
        if (!day.empty())
            at = nvr::download::PlayPosition{
                paneCamera_[0] - 1, day,        shown / 3600,
                shown / 60 % 60,    shown % 60, nvr::download::currentFileOf(first)};
    }
    if (first.empty() || !at) {
        MessageDlg("Not available", TMsgDlgType::mtInformation, mbOK);
        return;
    }
    DownloadSetup setup;
    setup.cameras.fill(kNoCamera);
    if (singlePane_) {
        const int source = enlargedPane();
        setup.paneCount = 1;
        setup.cameras[0] = paneCamera_[source];
        setup.currentFiles[0] = nvr::download::currentFileOf(identifierOf(source));
    } else {
        setup.paneCount = splitCount_ == 1 || splitCount_ == 4 ? splitCount_ : kPaneCount;
        setup.cameras = paneCamera_;
        for (int k = 0; k < setup.paneCount; ++k)
            if (paneCamera_[k] != kNoCamera)
                setup.currentFiles[k] = nvr::download::currentFileOf(identifierOf(k));
    }
    setup.cameraNames = cameraNames();
    setup.at = *at;
    setup.baseUrl = baseUrl_;
    downloadOpen_ = true;
    {
        TFORM_Download dialog(this, std::move(setup));
        dialog.ShowModal();
    }
    downloadOpen_ = false;
}

}  // namespace reeldesk
