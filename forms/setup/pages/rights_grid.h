// The per-camera rights grid of the users page and the user dialog: header labels "Camera",
// LABEL_RM, LABEL_RP, LABEL_PTZ over 16 rows PANEL_USER1..16, each with the camera's number,
// its name label LABEL_0_k and the boxes CHECKBOX_1_k (remote monitor), CHECKBOX_2_k (remote
// playback) and CHECKBOX_3_k (remote camera control). A rights column crosses the configuration
// control as 16 characters '0' or '1', camera 1 first, hidden rows included.
//
// Contract: GUI thread; the widgets belong to the parent given to Build.
#pragma once

#include <array>
#include <string>

#include "forms/setup/input_filters.h"

class QLineEdit;
class QWidget;

namespace nvr::forms {
class TCheckBox;
class TLabel;
class TPanel;
}  // namespace nvr::forms

namespace configdesk {

inline constexpr int kRightsCameras = 16;

// An account box of the users page and the user dialog, with its label (LABEL_ for EDIT_) at
// its left: at most 20 characters, typed letters forced to lower case (text the program places
// stays as it is), the given input filter , '*' for passwords.
QLineEdit* MakeAccountEdit(QWidget* parent, const char* name, int x, int y, InputFilter filter,
                           bool password);

// Camera name as a rights row shows it: at most 10 characters, else the first 10 and "...".
std::string RightsRowName(const std::string& name);

class RightsGrid {
public:
    // Builds the grid with its top left corner at (left, top) of parent. A click on a column's
    // header inverts *toggles[column] and sets the whole column to it. A given ptzHeader (the
    // form's own LABEL_PTZ, whose text the firmware rule sets) serves as the third header.
    void Build(QWidget* parent, int left, int top, std::array<bool, 3>* toggles,
               nvr::forms::TLabel* ptzHeader = nullptr);

    std::string Text(int column) const;
    // Ticks box k when character k reads as a non-zero digit.
    void Set(int column, const std::string& text);
    void Toggle(int column);
    // Row captions from the camera names; rows from cameraCount on are hidden. The name column
    // widens to the longest name (in the labels' font) and the rights columns move with it.
    void ShowCameras(const std::array<std::string, kRightsCameras>& names, int cameraCount);
    // The grid's right edge in its parent.
    int Right() const;

    nvr::forms::TLabel* LABEL_Camera = nullptr;

    nvr::forms::TLabel* LABEL_RM = nullptr;
    nvr::forms::TLabel* LABEL_RP = nullptr;
    nvr::forms::TLabel* LABEL_PTZ = nullptr;
    std::array<nvr::forms::TPanel*, kRightsCameras> PANEL_USER{};
    std::array<nvr::forms::TLabel*, kRightsCameras> LABEL_0{};
    std::array<std::array<nvr::forms::TCheckBox*, kRightsCameras>, 3> CHECKBOX{};

private:
    void layOut();

    std::array<bool, 3>* toggles_ = nullptr;
    int left_ = 0;
    int top_ = 0;
};

}  // namespace configdesk
