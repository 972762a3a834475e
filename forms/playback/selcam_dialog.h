// TFORM_SelCam, the camera selection dialog of the playback form: a box and a minute bar per
// camera in four panels of four, the hour list of every camera's hours, Select All (16 panes
// only), Confirm and Exit. The rules live in CameraSelection; the dialog keeps its boxes in step
// with it. Choosing an hour reloads every camera's minute bar through the loader the form hands
// over. Run modally: OK (1) on Confirm, Cancel (2) on Exit; the caller then reads the pane
// cameras, the hour and the starred flag.
//
// Contract: GUI thread only.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "forms/playback/cam_select.h"
#include "forms/playback/image_plus.h"
#include "forms/playback/recording_tree.h"
#include "platform/forms/form.h"
#include "platform/forms/std_controls.h"

namespace reeldesk {

// What the form hands the dialog when it opens it.
struct SelCamSetup {
    int splitCount = 16;
    std::string date;      // "yymmdd"
    int cameraCount = 0;   // the index of the recorder's last camera
    int hour = 0;          // the hour the form plays
    bool starred = false;  // it is the second occurrence of the repeated hour
    PaneCameras panes{};   // the form's pane cameras, cleaned of cameras without recordings
    CameraFlags hasRecordings{};
    std::vector<HourNode> hours;  // every camera's hours ("No Data" alone when none)
    MinuteMaps maps;              // the minute maps of `hour`
};

// The minute maps of every camera for a chosen hour (starred: its second occurrence).
using MinuteMapLoader = std::function<MinuteMaps(int hour, bool starred)>;

class TFORM_SelCam : public nvr::forms::TForm {
public:
    TFORM_SelCam(QWidget* owner, SelCamSetup setup, MinuteMapLoader loader);

    std::array<nvr::forms::TPanel*, 4> PANEL_caminfo{};
    std::array<nvr::forms::TCheckBox*, kPaneCount> CHECKBOX_cam{};
    std::array<nvr::forms::TImagePlus*, kPaneCount> IMAGE_Track{};
    nvr::forms::TTreeView* TREEVIEW_Union;
    nvr::forms::TSpeedButton* BUTTON_selall;
    nvr::forms::TSpeedButton* ImageBtn1;  // Confirm
    nvr::forms::TSpeedButton* ImageBtn2;  // Exit

    void CHECKBOX_camClick(int camera);
    void BUTTON_selallClick();
    void BitBtn1Click();
    void ImageBtn2Click();
    void TREEVIEW_UnionChange();
    void RefreshMinuteBars();

    const PaneCameras& paneCameras() const { return selection_.paneCameras(); }
    int hour() const { return hour_; }
    bool starred() const { return starred_; }
    const MinuteMaps& minuteMaps() const { return maps_; }
    const CameraSelection& selection() const { return selection_; }

private:
    void buildComponents();
    void FormShow();
    // The boxes as the selection holds them, their click handling detached meanwhile.
    void syncBoxes();
    void paintBar(int camera);

    SelCamSetup setup_;
    MinuteMapLoader loader_;
    CameraSelection selection_;
    MinuteMaps maps_;
    int hour_ = 0;
    bool starred_ = false;
    bool syncing_ = false;
};

}  // namespace reeldesk
