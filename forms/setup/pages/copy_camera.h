// TFORM_CopyCam: the modal "Copy Camera Setting" dialog of the record page, and the copy it
// drives: the groups chosen (basic and recording settings, motion area, schedule) go from the
// shown camera to every chosen camera, attribute by attribute in the configuration copy. The
// camera name is never copied; only existing cameras other than the source are written.
//
// Contract: GUI thread; created for one copy and freed after it.
#pragma once

#include <QDialog>
#include <array>
#include <string>
#include <vector>

#include "forms/setup/translation_component.h"
#include "platform/forms/std_controls.h"

class QLabel;
class QPushButton;

namespace configdesk {

class UserAccess;

inline constexpr int kCopyCameras = 16;

// The panels coupled to camera n (1-based) by the model once n took newState: chosen is flipped
// where a coupled panel must follow (groups of four for "kw", "kw-3240", "rx-5420", "rx-5256";
// pairs for "kw+" by the camera count; nothing for other models).
void CoupleCameras(const std::string& model, int cameraCount, int n, bool newState,
                   std::array<bool, kCopyCameras>& chosen);

// The attributes of the chosen groups, in copy order.
std::vector<std::string> CopiedAttributes(bool basic, bool motion, bool schedule, int apiVersion,
                                          bool newLayout);

class TFORM_CopyCam : public QDialog {
public:
    TFORM_CopyCam(QWidget* owner, std::string model, int cameraCount);

    void PANEL_Click(int camera);  // 1-based
    void BitBtn1Click();
    // Marks the source camera (1-based): grey and disabled.
    void SetSource(int camera);
    bool Chosen(int camera) const { return chosen_[camera - 1] && PANEL[camera - 1]->isEnabled(); }

    QLabel* LABEL_Title;
    QLabel* LABEL_Select;                    // "Select Setting", over the group buttons
    QLabel* LABEL_CopyTo;                    // "Copy To ", beside the camera panels
    std::array<QPushButton*, 3> IMAGEBTN{};  // basic, motion area, schedule (toggles)
    std::array<nvr::forms::TPanel*, kCopyCameras> PANEL{};
    std::array<nvr::forms::TPanel*, 4> PANEL_D{};
    QPushButton* BitBtn1;
    QPushButton* BitBtn2;
    TranslationComponent siLang1;

private:
    void paint(int camera);

    std::string model_;
    int cameraCount_;
    std::array<bool, kCopyCameras> chosen_{};
};

// BUTTON_CopyCamClick's copy after the dialog closed with OK.
void CopyCameraSettings(const TFORM_CopyCam& dialog, const UserAccess& config, int source,
                        int cameraCount, int apiVersion, bool newLayout);

}  // namespace configdesk
