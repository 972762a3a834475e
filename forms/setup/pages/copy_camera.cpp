/*
 * Runs the record page's camera copy. The dialog lets the user toggle setting groups and target
 * cameras, with CoupleCameras making some models' panels follow each other. After OK,
 * CopyCameraSettings reads the dialog's group toggles and chosen panels and copies each attribute
 * from the source camera to every target. The caller marks the source with SetSource before
 * showing the dialog, which removes it from Chosen. chosen_ holds the panel states, and paint
 * reflects them.
 */
#include "forms/setup/pages/copy_camera.h"

#include <QLabel>
#include <QPushButton>

#include "forms/setup/pages/user_access.h"
#include "platform/window/message_box.h"

namespace configdesk {

namespace {

// "format" is copied only for ApiVersion below this value.
constexpr int kApiFixedFormat = 132;

}  // namespace

void CoupleCameras(const std::string& model, int cameraCount, int n, bool newState,
                   std::array<bool, kCopyCameras>& chosen) {
    if (n < 1 || n > kCopyCameras) return;
    if (model == "kw" || model == "kw-3240" || model == "rx-5420" || model == "rx-5256") {
        // Camera n's group of four: n 6 gives first 4, so cameras 5 to 8 all take newState.
        const int first = (n - 1) / 4 * 4;
        for (int i = first; i < first + 4; ++i) chosen[i] = newState;
        return;
    }
    if (model != "kw+") return;
    static const int kSmall[][2] = {{1, 5}, {2, 6}, {3, 7}, {4, 8}};
    static const int kLarge[][2] = {{1, 13}, {2, 14}, {3, 15}, {4, 16},
                                    {5, 9},  {6, 10}, {7, 11}, {8, 12}};
    // With fewer than 9 cameras, 1..4 pair with 5..8; otherwise 1..4 pair with 13..16 and 5..8
    // with 9..12.
    const bool small = cameraCount < 9;
    const int count = small ? 4 : 8;
    for (int i = 0; i < count; ++i) {
        const int a = small ? kSmall[i][0] : kLarge[i][0];
        const int b = small ? kSmall[i][1] : kLarge[i][1];
        if (n != a && n != b) continue;
        // Starting from an equal pair, clicking either camera leaves both at newState. Clicking 5
        // with both unchosen marks 5, finds 1 differing from newState and flips it; clicking 1
        // finds 1 already equal and flips 5.
        if (chosen[a - 1] == newState)
            chosen[b - 1] = !chosen[b - 1];
        else
            chosen[a - 1] = !chosen[a - 1];
        return;
    }
}

std::vector<std::string> CopiedAttributes(bool basic, bool motion, bool schedule, int apiVersion,
                                          bool newLayout) {
    // Example: basic only at ApiVersion 131 in the old layout gives 11 attributes: enable, resxy,
    // format and the eight listed below; the new layout adds six more.
    std::vector<std::string> attrs;
    if (basic) {
        attrs = {"enable", "resxy"};
        if (apiVersion < kApiFixedFormat) attrs.push_back("format");
        for (const char* a :
             {"quality", "frate", "srate", "prerec", "postrec", "sign", "osdtime", "osdname"})
            attrs.push_back(a);
        if (newLayout)
            for (const char* a : {"motion", "di", "event_rec_mode", "event_high_frate",
                                  "event_low_frate", "save_disk_space"})
                attrs.push_back(a);
    }
    if (motion) attrs.push_back("sensor");
    if (schedule) attrs.push_back("week_hour");
    return attrs;
}

TFORM_CopyCam::TFORM_CopyCam(QWidget* owner, std::string model, int cameraCount)
    : QDialog(owner,
              Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      siLang1(this, TranslationTable::compiled("copycamera")),
      model_(std::move(model)),
      cameraCount_(cameraCount) {
    setObjectName("FORM_CopyCam");
    setWindowTitle("Copy Camera Setting");
    setFixedSize(405, 278);
    LABEL_Title = new QLabel("Copy Camera Setting", this);
    LABEL_Title->setObjectName("LABEL_Title");
    LABEL_Title->setAlignment(Qt::AlignCenter);
    LABEL_Title->setGeometry(0, 4, 405, 28);
    QFont large = LABEL_Title->font();
    large.setPointSizeF(large.pointSizeF() * 1.4);
    large.setBold(true);
    LABEL_Title->setFont(large);
    LABEL_Select = new QLabel("Select Setting", this);
    LABEL_Select->setObjectName("LABEL_Select");
    LABEL_Select->setGeometry(20, 36, 365, 18);
    static const char* const kGroups[3] = {"IMAGEBTN_1", "IMAGEBTN_2", "IMAGEBTN_3"};
    static const char* const kGroupCaptions[3] = {"Basic Setting", "Motion Area", "Schedule"};
    // The group buttons are checkable toggles; BitBtn1Click and CopyCameraSettings read only their
    // checked state.
    for (int g = 0; g < 3; ++g) {
        IMAGEBTN[g] = new QPushButton(kGroupCaptions[g], this);
        IMAGEBTN[g]->setObjectName(kGroups[g]);
        IMAGEBTN[g]->setCheckable(true);
        IMAGEBTN[g]->setGeometry(20 + g * 125, 56, 115, 40);
    }
    // "Copy To " beside the camera panels; a long translation wraps onto a second line.
    LABEL_CopyTo = new QLabel("Copy To ", this);
    LABEL_CopyTo->setObjectName("LABEL_CopyTo");
    LABEL_CopyTo->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    LABEL_CopyTo->setWordWrap(true);
    LABEL_CopyTo->setGeometry(12, 112, 84, 56);
    // Panels are numbered row by row (camera = row * 4 + col + 1). Each click lambda checks that
    // its panel is enabled, so the disabled source panel ignores clicks.
    for (int row = 0; row < 4; ++row) {
        PANEL_D[row] = new nvr::forms::TPanel(this);
        PANEL_D[row]->setObjectName(QString("PANEL_D%1").arg(row + 1));
        PANEL_D[row]->SetBounds(100, 110 + row * 30, 280, 28);
        for (int col = 0; col < 4; ++col) {
            const int camera = row * 4 + col + 1;
            auto* panel = new nvr::forms::TPanel(PANEL_D[row]);
            panel->setObjectName(QString("PANEL_%1").arg(camera));
            panel->SetBounds(col * 70, 0, 64, 26);
            auto* caption = new QLabel(QString::number(camera), panel);
            caption->setAlignment(Qt::AlignCenter);
            caption->setGeometry(0, 0, 64, 26);
            caption->setAttribute(Qt::WA_TransparentForMouseEvents);
            panel->OnClick = [this, camera](nvr::forms::TObject*) {
                if (PANEL[camera - 1]->isEnabled()) PANEL_Click(camera);
            };
            PANEL[camera - 1] = panel;
            paint(camera);
        }
    }
    // 4, 8 and 12 cameras show one, two and three rows; any other count shows all four rows.
    const int rows = cameraCount == 4 ? 1 : cameraCount == 8 ? 2 : cameraCount == 12 ? 3 : 4;
    for (int row = 0; row < 4; ++row) PANEL_D[row]->setVisible(row < rows);
    BitBtn1 = new QPushButton("OK", this);
    BitBtn1->setObjectName("BitBtn1");
    BitBtn1->setDefault(true);
    BitBtn1->setGeometry(200, 240, 90, 28);
    BitBtn2 = new QPushButton("Cancel", this);
    BitBtn2->setObjectName("BitBtn2");
    BitBtn2->setGeometry(300, 240, 90, 28);
    QObject::connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
    QObject::connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
    siLang1.SetActiveLanguage(languageNumber(Language::English));
}

void TFORM_CopyCam::paint(int camera) {
    // Relies on the caption being the panel's only QLabel child, as the constructor creates it.
    auto* caption = PANEL[camera - 1]->findChild<QLabel*>();
    QFont font = caption->font();
    font.setBold(chosen_[camera - 1]);
    caption->setFont(font);
    // Chosen: lowered; not chosen: raised.
    PANEL[camera - 1]->setStyleSheet(chosen_[camera - 1] ? "border: 2px inset gray"
                                                         : "border: 2px outset gray");
}

void TFORM_CopyCam::PANEL_Click(int camera) {
    if (camera < 1 || camera > kCopyCameras) return;
    // Toggled before coupling, because CoupleCameras reads the clicked panel's new state. Every
    // panel is repainted afterwards because coupling may have changed others.
    chosen_[camera - 1] = !chosen_[camera - 1];
    CoupleCameras(model_, cameraCount_, camera, chosen_[camera - 1], chosen_);
    for (int c = 1; c <= kCopyCameras; ++c) paint(c);
}

void TFORM_CopyCam::SetSource(int camera) {
    if (camera < 1 || camera > kCopyCameras) return;
    auto* caption = PANEL[camera - 1]->findChild<QLabel*>();
    caption->setStyleSheet("color: #808080");
    // A disabled panel drops out of Chosen even if it was chosen, and its click lambda ignores it.
    PANEL[camera - 1]->setEnabled(false);
}

void TFORM_CopyCam::BitBtn1Click() {
    // The dialog accepts only when at least one group is toggled; otherwise it warns and stays
    // open.
    for (const QPushButton* group : IMAGEBTN)
        if (group->isChecked()) {
            accept();
            return;
        }
    siLang1.ShowMessage(siLang1.GetText("Nothing to copy, Select Setting"),
                        siLang1.GetText("Warning"), MB_OK);
}

void CopyCameraSettings(const TFORM_CopyCam& dialog, const UserAccess& config, int source,
                        int cameraCount, int apiVersion, bool newLayout) {
    const std::vector<std::string> attrs =
        CopiedAttributes(dialog.IMAGEBTN[0]->isChecked(), dialog.IMAGEBTN[1]->isChecked(),
                         dialog.IMAGEBTN[2]->isChecked(), apiVersion, newLayout);
    // source is 0-based here, unlike SetSource's argument. Targets are the chosen, enabled panels
    // that are below cameraCount and are not the source.
    if (source < 0 || source >= cameraCount) return;
    for (int camera = 1; camera <= kCopyCameras; ++camera) {
        const int target = camera - 1;
        if (!dialog.Chosen(camera) || target == source || target >= cameraCount) continue;
        for (const std::string& attr : attrs)
            config.SetCameraAttr(target, attr, config.CameraAttr(source, attr));
    }
}

}  // namespace configdesk
