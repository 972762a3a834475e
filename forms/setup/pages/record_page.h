// RecordPage: the "Record Setup" page (index 0). Edits one camera at a time from the camera
// attributes of the configuration copy: name, status, resolution, format, quality, motion
// sensitivity, digital signature, the on-screen positions with their preview, and on the
// "Filter & FPS" sub-page the frame rates, the event filter and pre- and post-recording. Two
// layouts by the API version: the new one above 129, the old one up to 129. The motion grid
// editor lies over the camera's picture (the snapshot hands each picture to it) and edits
// `sensor`; the week schedule editor on the "Schedule" sub-page edits `week_hour`.
//
// Kept apart from the original on purpose: in the old layout the rate is read into the old
// layout's own list; a stored value that its list does not hold (such as the rate "20.0" in the
// old list) leaves the list without a selection and is written back unchanged, instead of as
// "0.0", an empty text or the previous camera's value; a camera index outside the camera count
// is never addressed (format is written to the existing cameras only); an editor that could not
// be created writes nothing, so its attribute keeps its stored value.
//
// Contract: GUI thread; lives as long as the form.
#pragma once

#include <array>
#include <map>
#include <string>
#include <vector>

#include "forms/setup/pages/config_page.h"
#include "forms/setup/pages/grid_editors.h"
#include "forms/setup/pages/user_access.h"
#include "platform/forms/std_controls.h"

class QButtonGroup;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QTabWidget;

namespace nvr::forms {
class TImageBtn;
}

namespace configdesk {

class RecordPage : public ConfigPage {
public:
    RecordPage(TConfigDesk& form, QWidget* sheet);

    void Show() override;   // ShowCameraSetting(CurrentCamera)
    bool Store() override;  // StoreCameraSetting(CurrentCamera)

    void COMBOBOX_CamnoChange();
    void COMBOBOX_FormatChange();
    void COMBOBOX_hFPSChange();
    void COMBOBOX_lFPSChange();
    void CHECKBOX_enableClick();
    void COMBOBOX_TimePosChange();
    void BUTTON_CopyCamClick();
    // Entering the page: the motion editor's mode from the radio group, the preview, the
    // "Fully Recording" brush.
    void TabSheet1Show();
    void RADIOGROUP_MotionMethodClick();
    void BUTTON_SetallClick();
    void BUTTON_ClearAllClick();
    void DVRSnapshot1ReceiveImage(long dc);
    void IMAGEBTN_FullClick();
    void IMAGEBTN_MotionClick();
    void IMAGEBTN_NoRecClick();

    QPushButton* BUTTON_CopyCam;
    QLineEdit* EDIT_Cameraname;
    QComboBox* COMBOBOX_CamStatus;
    QComboBox* COMBOBOX_Format;
    nvr::forms::TLabel* LABEL_Format;
    QComboBox* COMBOBOX_Quality;
    QComboBox* COMBOBOX_Quality_new;
    QComboBox* COMBOBOX_Sensitivity;
    QComboBox* COMBOBOX_DS;
    QComboBox* COMBOBOX_TimePos;
    QComboBox* COMBOBOX_CamnamePos;
    QComboBox* COMBOBOX_SDS;
    nvr::forms::TLabel* LABEL_SDS;
    // LABEL_LT1, LABEL_RT1, LABEL_LT2, LABEL_RT2, LABEL_LB1, LABEL_RB1, LABEL_LB2, LABEL_RB2
    std::array<nvr::forms::TLabel*, 8> Preview{};
    QTabWidget* PAGECONTROL_Record;
    QWidget* TabSheet10;
    QComboBox* COMBOBOX_FPS2;
    QComboBox* COMBOBOX_preRec2;
    QComboBox* COMBOBOX_postRec2;
    nvr::forms::TPanel* PANEL_frate;
    QComboBox* COMBOBOX_FPS;
    QComboBox* COMBOBOX_hFPS;
    QComboBox* COMBOBOX_lFPS;
    nvr::forms::TCheckBox* CHECKBOX_Motion;
    nvr::forms::TCheckBox* CHECKBOX_DI;
    nvr::forms::TCheckBox* CHECKBOX_enable;
    QComboBox* COMBOBOX_preRec;
    QComboBox* COMBOBOX_postRec;
    // The motion area and the schedule.
    TCmotionsetup* VCL_MotionSetup;
    QGroupBox* RADIOGROUP_MotionMethod;  // "Set Detection Area", "Clear Detection Area"
    QPushButton* BUTTON_Setall;
    QPushButton* BUTTON_ClearAll;
    TCrecordmodesetup* VCL_ScheduleSetup;
    nvr::forms::TImageBtn* IMAGEBTN_Full;
    nvr::forms::TImageBtn* IMAGEBTN_Motion;
    nvr::forms::TImageBtn* IMAGEBTN_NoRec;
    GridLabel* LABEL_eventrec;

    // The selected entry of RADIOGROUP_MotionMethod (0 set, 1 clear).
    int motionMethod() const;

private:
    void buildMotionArea(QWidget* sheet);
    void buildSchedule(QWidget* schedule);
    void buildCaptions(QWidget* sheet);
    // SetAllFlag on the motion editor and the mask written at once to the selected camera.
    void setAllCells(int flag);
    void selectBrush(nvr::forms::TImageBtn* down, int mode);

    std::string get(const char* attr) const;
    void set(int camera, const char* attr, const std::string& value) const;
    bool cameraExists(int camera) const;
    // Remembers attr's stored value when list could not show it.
    void keepUnshown(QComboBox* list, const char* attr);
    void setFrom(int camera, QComboBox* list, const char* attr, const std::string& value);

    TConfigDesk& form_;
    UserAccess config_;
    bool quiet_ = false;
    QButtonGroup* motionMethods_;
    std::map<std::string, std::string> unshown_;  // stored values no entry of their list holds
};

}  // namespace configdesk
