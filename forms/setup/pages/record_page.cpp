/*
 * Builds the setup form's record page, which edits one camera at a time, and moves each camera's
 * attributes between the widgets and the configuration. Show reads the current camera into the
 * widgets with quiet_ set, so that the change handlers stay silent, and records in unshown_ each
 * attribute whose stored value no list entry can show. Store writes the widgets back, and setFrom
 * returns those recorded values unchanged. Choosing another camera stores the current one,
 * switches form_.CurrentCamera, then shows the new one. Above API 129 the new layout's panel
 * covers the older frame-rate controls; the page also takes over the form's snapshot, motion
 * editor and schedule editor.
 */
#include "forms/setup/pages/record_page.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <algorithm>
#include <memory>
#include <tuple>
#include <utility>

#include "forms/playback/image_btn.h"
#include "forms/setup/configdesk_form.h"
#include "forms/setup/input_filters.h"
#include "forms/setup/pages/copy_camera.h"
#include "forms/setup/pages/page_values.h"
#include "forms/setup/pages/record_rules.h"
#include "forms/setup/text_fit.h"

namespace configdesk {

namespace {

// Above this API version the page uses the new layout: separate quality and frame-rate lists,
// event rates and the disk-space switch.
constexpr int kApiNewLayout = 129;  // the new layout above this API version
// From this API version the video format is shown as a label and is no longer written.
constexpr int kApiFixedFormat = 132;
// When the format is written, it goes to at most this many cameras.
constexpr int kFormatCameras = 16;

QComboBox* makeList(QWidget* parent, const char* name, int x, int y, int width,
                    const QStringList& items) {
    auto* list = new QComboBox(parent);
    list->setObjectName(name);
    // Lists on this page are 22 pixels high.
    list->setGeometry(x, y, width, 22);
    list->addItems(items);
    return list;
}

nvr::forms::TLabel* makeLabel(QWidget* parent, const char* name, int x, int y, int width) {
    auto* label = new nvr::forms::TLabel(parent);
    label->setObjectName(name);
    // Labels on this page are 18 pixels high.
    label->SetBounds(x, y, width, 18);
    return label;
}

// The preview box's rows: a left and a right label between these inner edges.
constexpr int kPreviewLeft = 3;
// The two halves and the gap fill one preview row: 108 + 2 + 108 = 218.
constexpr int kPreviewRow = 218;
constexpr int kPreviewHalf = 108;
constexpr int kPreviewGap = 2;

// A preview row gives its texts the room they need: a text alone on its row spans the row; two
// share it, half each, or each as wide as it needs when one needs more than half and the row
// holds both.
void layOutPreviewRow(nvr::forms::TLabel* left, nvr::forms::TLabel* right) {
    // Each need is the pixel width of the label's current caption; an empty caption needs 0.
    const int leftNeed = CaptionWidth(left);
    const int rightNeed = CaptionWidth(right);
    int split = kPreviewHalf;
    // Worked cases. With needs of 150 and 50, 150 > 108 and 150 + 2 + 50 = 202 fits within 218, so
    // the split is 150 and the right label gets x 155 and width 66. With needs of 50 and 150, the
    // split is 218 - 2 - 150 = 66. With both needs above 108 and a total above 218, the halves of
    // 108 stay.
    if (rightNeed == 0)
        split = kPreviewRow;
    else if (leftNeed == 0)
        split = -kPreviewGap;
    else if ((leftNeed > kPreviewHalf || rightNeed > kPreviewHalf) &&
             leftNeed + kPreviewGap + rightNeed <= kPreviewRow)
        split = leftNeed > kPreviewHalf ? leftNeed : kPreviewRow - kPreviewGap - rightNeed;
    // The row's vertical position and height are taken from the left label. Both labels of a row
    // were created with the same y.
    const int y = left->y();
    const int height = left->height();
    // With no left text the split is -2, so the left label gets width 0 and the right label starts
    // at x 3, spanning the full 218.
    left->SetBounds(kPreviewLeft, y, std::max(0, split), height);
    right->SetBounds(kPreviewLeft + split + kPreviewGap, y, kPreviewRow - split - kPreviewGap,
                     height);
}

QStringList tens() {
    QStringList items;
    // Ten entries, "10" to "100". Show maps a stored value v to entry v / 10 - 1, so "70" selects
    // entry 6, which shows "70".
    for (int v = 10; v <= 100; v += 10) items << QString::number(v);
    return items;
}

QStringList toQt(const std::vector<std::string>& texts) {
    QStringList items;
    for (const std::string& t : texts) items << QString::fromStdString(t);
    return items;
}

// The lists' texts are handed to RateEntry and StoredRate, which convert between entry positions
// and stored rate texts.
std::vector<std::string> itemsOf(const QComboBox* list) {
    std::vector<std::string> items;
    for (int i = 0; i < list->count(); ++i) items.push_back(list->itemText(i).toStdString());
    return items;
}

int number(const std::string& text) { return LeadingInt(text); }

// The entry whose text equals value; no change when none matches.
void selectText(QComboBox* list, const std::string& value) {
    // Only an exact match counts; for example, a stored prerec of "6" matches none of the entries.
    const int entry = list->findText(QString::fromStdString(value), Qt::MatchExactly);
    if (entry >= 0) list->setCurrentIndex(entry);
}

// A rate no entry holds leaves the list without a selection (its value is kept, see below).
void selectRate(QComboBox* list, const std::string& value) {
    list->setCurrentIndex(RateEntry(itemsOf(list), value));
}

void selectEntry(QComboBox* list, int entry) {
    // An entry outside the list clears the selection instead of keeping the previous camera's. For
    // example, an enable value of "5" with three entries gives -1, and keepUnshown then remembers
    // the raw "5".
    list->setCurrentIndex(entry >= 0 && entry < list->count() ? entry : -1);
}

std::string entryText(const QComboBox* list) { return list->currentText().toStdString(); }

const char* enabled(bool on) { return on ? "enable" : "disable"; }

}  // namespace

RecordPage::RecordPage(TConfigDesk& form, QWidget* sheet)
    : form_(form), config_(form.VovuraDadiv1.control()) {
    const QStringList disableEnable = {"Disable", "Enable"};
    const QStringList corners = {"Top Left", "Top Right", "Bottom Left", "Bottom Right"};
    const QStringList preRec = {"0", "1", "2", "3", "4", "5", "8", "10"};
    const QStringList postRec = {"0", "1", "2", "3", "4", "5", "8", "10", "15", "20"};
    EDIT_Cameraname = new QLineEdit(sheet);
    EDIT_Cameraname->setObjectName("EDIT_Cameraname");
    EDIT_Cameraname->setGeometry(460, 14, 120, 22);
    EDIT_Cameraname->setMaxLength(30);
    // Camera names are limited to 30 characters and go through the OnCheckTypeA input filter.
    bindFilter(EDIT_Cameraname, InputFilter::OnCheckTypeA);
    COMBOBOX_CamStatus =
        makeList(sheet, "COMBOBOX_CamStatus", 460, 40, 120, {"Disable", "Enable", "Hidden"});
    // The resolution list belongs to the form, not this page. It is only placed here, in the
    // settings column at y 66, and Show and Store use it like the page's own lists.
    form.COMBOBOX_Camres->setGeometry(460, 66, 120, 22);
    COMBOBOX_Format = makeList(sheet, "COMBOBOX_Format", 460, 92, 120, {"PAL", "NTSC", "SECAM"});
    // The format list and its label share one place; Show makes exactly one of them visible
    // depending on the API version.
    LABEL_Format = makeLabel(sheet, "LABEL_Format", 460, 94, 120);
    COMBOBOX_Quality = makeList(sheet, "COMBOBOX_Quality", 460, 118, 120, tens());
    // The old and new quality lists overlap; Show shows the one that belongs to the current
    // layout.
    COMBOBOX_Quality_new = makeList(sheet, "COMBOBOX_Quality_new", 460, 118, 120,
                                    {"Poor", "Low", "Middle", "High", "Best"});
    COMBOBOX_Sensitivity = makeList(sheet, "COMBOBOX_Sensitivity", 460, 144, 120, tens());
    COMBOBOX_DS = makeList(sheet, "COMBOBOX_DS", 460, 170, 120, disableEnable);
    COMBOBOX_TimePos = makeList(sheet, "COMBOBOX_TimePos", 460, 196, 120, corners);
    COMBOBOX_CamnamePos = makeList(sheet, "COMBOBOX_CamnamePos", 460, 222, 120, corners);
    COMBOBOX_SDS = makeList(sheet, "COMBOBOX_SDS", 460, 248, 120, disableEnable);
    LABEL_SDS = makeLabel(sheet, "LABEL_SDS", 350, 250, 106);
    static const char* const kPreviewNames[8] = {"LABEL_LT1", "LABEL_RT1", "LABEL_LT2",
                                                 "LABEL_RT2", "LABEL_LB1", "LABEL_RB1",
                                                 "LABEL_LB2", "LABEL_RB2"};
    // The preview box: four rows of a left and a right label.
    auto* previewBox = new nvr::forms::TPanel(sheet);
    previewBox->setObjectName("PANEL_Preview");
    previewBox->SetBounds(586, 40, 224, 150);
    previewBox->setStyleSheet("#PANEL_Preview { border: 1px solid gray; }");
    // The rows at y 4 and 22 form the top pair and those at 110 and 128 the bottom pair. Slot / 2
    // chooses the row and odd slots take the right half, so slot 5 (LABEL_RB1) lands at x 113, y
    // 110.
    static const int kRowY[4] = {4, 22, 110, 128};
    for (int slot = 0; slot < 8; ++slot) {
        Preview[slot] = makeLabel(previewBox, kPreviewNames[slot],
                                  kPreviewLeft + (slot % 2 ? kPreviewHalf + kPreviewGap : 0),
                                  kRowY[slot / 2], kPreviewHalf);
        QFont small = Preview[slot]->font();
        small.setPointSize(7);
        Preview[slot]->setFont(small);
        // Right-hand labels are right-aligned, so their text runs toward the box's right edge.
        if (slot % 2) Preview[slot]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    }

    // Every change of the camera name, typed or shown, rebuilds the on-screen title preview.
    QObject::connect(EDIT_Cameraname, &QLineEdit::textChanged, sheet,
                     [this] { COMBOBOX_TimePosChange(); });

    BUTTON_CopyCam = new QPushButton("Copy Camera Setting", sheet);
    BUTTON_CopyCam->setObjectName("BUTTON_CopyCam");
    BUTTON_CopyCam->setGeometry(16, 294, 160, 24);
    QObject::connect(BUTTON_CopyCam, &QPushButton::clicked, sheet,
                     [this] { BUTTON_CopyCamClick(); });

    // Two tabs: the week schedule, and the filter and frame-rate settings.
    PAGECONTROL_Record = new QTabWidget(sheet);
    PAGECONTROL_Record->setObjectName("PAGECONTROL_Record");
    PAGECONTROL_Record->setGeometry(16, 324, 560, 200);
    auto* schedule = new QWidget;
    schedule->setObjectName("TabSheet9");
    PAGECONTROL_Record->addTab(schedule, "Schedule");
    buildSchedule(schedule);
    TabSheet10 = new QWidget;
    TabSheet10->setObjectName("TabSheet10");
    PAGECONTROL_Record->addTab(TabSheet10, "Filter && FPS");
    // These older-layout labels and lists stay on TabSheet10 and are used below API 130, when
    // PANEL_frate is hidden.
    for (auto [name, y] :
         {std::pair{"LABEL_FPS2", 12}, {"LABEL_preRec2", 42}, {"LABEL_postRec2", 72}})
        makeLabel(TabSheet10, name, 8, y, 108);
    COMBOBOX_FPS2 = makeList(TabSheet10, "COMBOBOX_FPS2", 120, 10, 80, toQt(OldLayoutRates()));
    COMBOBOX_preRec2 = makeList(TabSheet10, "COMBOBOX_preRec2", 120, 40, 80, preRec);
    COMBOBOX_postRec2 = makeList(TabSheet10, "COMBOBOX_postRec2", 120, 70, 80, postRec);
    // The panel covers the whole tab. Its filled background hides the older-layout controls
    // beneath it whenever Show makes it visible.
    PANEL_frate = new nvr::forms::TPanel(TabSheet10);
    PANEL_frate->setObjectName("PANEL_frate");
    PANEL_frate->SetBounds(0, 0, 550, 190);
    PANEL_frate->setAutoFillBackground(true);
    // The three rate lists start empty; COMBOBOX_FormatChange fills them with the rates of the
    // selected format.
    COMBOBOX_FPS = makeList(PANEL_frate, "COMBOBOX_FPS", 120, 10, 80, {});
    COMBOBOX_hFPS = makeList(PANEL_frate, "COMBOBOX_hFPS", 120, 40, 80, {});
    COMBOBOX_lFPS = makeList(PANEL_frate, "COMBOBOX_lFPS", 120, 70, 80, {});
    CHECKBOX_Motion = new nvr::forms::TCheckBox(PANEL_frate);
    CHECKBOX_Motion->setObjectName("CHECKBOX_Motion");
    CHECKBOX_Motion->SetBounds(360, 10, 90, 20);
    CHECKBOX_DI = new nvr::forms::TCheckBox(PANEL_frate);
    CHECKBOX_DI->setObjectName("CHECKBOX_DI");
    CHECKBOX_DI->SetBounds(450, 10, 90, 20);
    CHECKBOX_enable = new nvr::forms::TCheckBox(PANEL_frate);
    CHECKBOX_enable->setObjectName("CHECKBOX_enable");
    CHECKBOX_enable->SetBounds(360, 40, 180, 20);
    COMBOBOX_preRec = makeList(PANEL_frate, "COMBOBOX_preRec", 360, 70, 60, preRec);
    COMBOBOX_postRec = makeList(PANEL_frate, "COMBOBOX_postRec", 360, 100, 60, postRec);
    for (auto [name, x, y, width] : {std::tuple{"LABEL_FPS", 8, 12, 108},
                                     {"LABEL_hFPS", 8, 42, 108},
                                     {"LABEL_lFPS", 8, 72, 108},
                                     {"LABEL_Filter", 226, 12, 130},
                                     {"LABEL_PrePost", 226, 42, 130},
                                     {"LABEL_preRec", 226, 72, 130},
                                     {"LABEL_postRec", 226, 102, 130}})
        makeLabel(PANEL_frate, name, x, y, width);
    buildMotionArea(sheet);
    buildCaptions(sheet);

    // Connects a list's index change to a handler within the sheet's lifetime.
    auto changed = [sheet](QComboBox* list, auto handler) {
        QObject::connect(list, &QComboBox::currentIndexChanged, sheet, handler);
    };
    // The form refills the camera list on each load: only the user's choice changes camera.
    QObject::connect(form.COMBOBOX_Camno, &QComboBox::activated, sheet,
                     [this] { COMBOBOX_CamnoChange(); });
    changed(COMBOBOX_Format, [this] {
        // quiet_ keeps this handler, and the ones below, from running while Show or another
        // handler changes the lists in code.
        if (!quiet_) COMBOBOX_FormatChange();
    });
    changed(COMBOBOX_hFPS, [this] {
        if (!quiet_) COMBOBOX_hFPSChange();
    });
    changed(COMBOBOX_lFPS, [this] {
        if (!quiet_) COMBOBOX_lFPSChange();
    });
    changed(COMBOBOX_TimePos, [this] {
        if (!quiet_) COMBOBOX_TimePosChange();
    });
    changed(COMBOBOX_CamnamePos, [this] {
        if (!quiet_) COMBOBOX_TimePosChange();
    });
    // clicked fires only for a user's click, so Show calls CHECKBOX_enableClick itself after
    // setting the box.
    QObject::connect(CHECKBOX_enable, &QCheckBox::clicked, sheet,
                     [this] { CHECKBOX_enableClick(); });
    // Connected after the form's own page switch, so this runs once the page is filled.
    QObject::connect(form.PAGECONTROL_Main, &QTabWidget::currentChanged, sheet, [this](int index) {
        if (index == 0) TabSheet1Show();
    });
    // The form's snapshot delivers each picture as a device-context handle, which goes to the
    // motion editor.
    form.DVRSnapshot1->OnReceiveImage = [this](nvr::forms::TObject*, long dc) {
        DVRSnapshot1ReceiveImage(dc);
    };
}

void RecordPage::buildCaptions(QWidget* sheet) {
    // The field captions left of the settings column (texts from the page's table).
    static const std::pair<const char*, int> kCaptions[] = {
        {"LABEL_Cameraname", 16},  {"LABEL_CamStatus", 42}, {"LABEL_Camres", 68},
        {"LABEL_VideoFormat", 94}, {"LABEL_Quality", 120},  {"LABEL_Sensitivity", 146},
        {"LABEL_Sign", 172},       {"LABEL_TimePos", 198},  {"LABEL_CamnamePos", 224}};
    // Captions sit at x 350, 2 pixels below the top of the list they name in the settings column
    // at x 460.
    for (auto [name, y] : kCaptions) makeLabel(sheet, name, 350, y, 106);
}

void RecordPage::buildMotionArea(QWidget* sheet) {
    // The grid lies over the snapshot, which only hands its pictures on (it draws nothing).
    form_.DVRSnapshot1->hide();
    // The editor is 320 x 240, the size of the picture that SetPicture copies, and it is placed
    // where the snapshot would sit.
    VCL_MotionSetup = new TCmotionsetup(sheet);
    VCL_MotionSetup->setObjectName("VCL_MotionSetup");
    VCL_MotionSetup->SetBounds(16, 48, 320, 240);
    VCL_MotionSetup->raise();
    VCL_MotionSetup->setEnabled(false);  // until a configuration is loaded
    // The form keeps its own pointer to the editor.
    form_.VCL_MotionSetup = VCL_MotionSetup;

    RADIOGROUP_MotionMethod = new QGroupBox(sheet);
    RADIOGROUP_MotionMethod->setObjectName("RADIOGROUP_MotionMethod");
    RADIOGROUP_MotionMethod->setGeometry(586, 200, 224, 58);
    motionMethods_ = new QButtonGroup(RADIOGROUP_MotionMethod);
    // Button id 0 sets the detection area and id 1 clears it; RADIOGROUP_MotionMethodClick turns
    // the id into the editor's mode.
    static const char* const kMethods[2][2] = {
        {"RADIOGROUP_MotionMethod_Set", "Set Detection Area"},
        {"RADIOGROUP_MotionMethod_Clear", "Clear Detection Area"}};
    for (int entry = 0; entry < 2; ++entry) {
        auto* item = new QRadioButton(kMethods[entry][1], RADIOGROUP_MotionMethod);
        item->setObjectName(kMethods[entry][0]);
        item->setGeometry(8, 8 + 24 * entry, 208, 20);
        motionMethods_->addButton(item, entry);
    }
    // Set is checked first, so the first drag marks cells.
    motionMethods_->button(0)->setChecked(true);
    RADIOGROUP_MotionMethodClick();  // the editor's mode follows the group from the start
    QObject::connect(motionMethods_, &QButtonGroup::idClicked, sheet,
                     [this](int) { RADIOGROUP_MotionMethodClick(); });

    BUTTON_Setall = new QPushButton("Set All", sheet);
    BUTTON_Setall->setObjectName("BUTTON_Setall");
    BUTTON_Setall->setGeometry(586, 264, 108, 24);
    QObject::connect(BUTTON_Setall, &QPushButton::clicked, sheet, [this] { BUTTON_SetallClick(); });
    BUTTON_ClearAll = new QPushButton("Clear All", sheet);
    BUTTON_ClearAll->setObjectName("BUTTON_ClearAll");
    BUTTON_ClearAll->setGeometry(702, 264, 108, 24);
    QObject::connect(BUTTON_ClearAll, &QPushButton::clicked, sheet,
                     [this] { BUTTON_ClearAllClick(); });
}

namespace {

// A brush button's picture: a bar of the mark's colour on a raised (up) or sunken (down) face.
nvr::forms::TPicture brushPicture(QColor mark, bool down) {
    // 24 x 18 is the size of the brush buttons that these pictures are given.
    QImage image(24, 18, QImage::Format_RGB32);
    image.fill(QColor(212, 208, 200));
    QPainter painter(&image);
    // A raised face has light top and left edges and dark bottom and right edges; a sunken face
    // swaps them.
    painter.setPen(down ? QColor(64, 64, 64) : QColor(Qt::white));
    painter.drawLine(0, 0, 23, 0);
    painter.drawLine(0, 0, 0, 17);
    painter.setPen(down ? QColor(Qt::white) : QColor(64, 64, 64));
    painter.drawLine(23, 1, 23, 17);
    painter.drawLine(1, 17, 23, 17);
    // When down, the colour bar moves one pixel right and one pixel down, so the button looks
    // pressed.
    painter.fillRect(down ? 4 : 3, down ? 6 : 5, 17, 8, mark);
    painter.end();
    nvr::forms::TPicture picture;
    picture.Assign(image);
    return picture;
}

}  // namespace

void RecordPage::buildSchedule(QWidget* schedule) {
    static const char* const kDays[7][2] = {
        {"LABEL_Sun", "Sun"}, {"LABEL_Mon", "Mon"}, {"LABEL_Tue", "Tue"}, {"LABEL_Wed", "Wed"},
        {"LABEL_Thu", "Thu"}, {"LABEL_Fri", "Fri"}, {"LABEL_Sat", "Sat"}};
    constexpr int kLeft = 44, kTop = 22;  // the week editor's place
    for (int day = 0; day < 7; ++day) {
        // Day rows are 13 pixels apart and start 3 pixels above the editor's row y, beside the
        // editor at x 44.
        auto* label = makeLabel(schedule, kDays[day][0], 6, kTop + 13 * day - 3, 36);
        label->SetCaption(kDays[day][1]);
        QFont small = label->font();
        small.setPointSize(7);
        label->setFont(small);
    }
    for (int hour = 0; hour < 24; ++hour) {
        auto* label = new nvr::forms::TLabel(schedule);
        // 24 hour columns of 17 pixels each make 408, the width given to the schedule editor
        // below.
        label->SetBounds(kLeft + 17 * hour, 6, 17, 14);
        // Hours are written with two digits, "00" to "23".
        label->SetCaption(hour < 10 ? "0" + std::to_string(hour) : std::to_string(hour));
        label->setAlignment(Qt::AlignCenter);
        QFont small = label->font();
        small.setPointSize(6);
        label->setFont(small);
    }
    VCL_ScheduleSetup = new TCrecordmodesetup(schedule);
    VCL_ScheduleSetup->setObjectName("VCL_ScheduleSetup");
    VCL_ScheduleSetup->SetBounds(kLeft, kTop, 408, 86);
    // Both grid editors stay disabled until Show has loaded a camera.
    VCL_ScheduleSetup->setEnabled(false);  // until a configuration is loaded
    form_.VCL_ScheduleSetup = VCL_ScheduleSetup;

    // The brushes, each with its label; a click on the label is a click on the button.
    struct Brush {
        // Points to the page member that receives the created button.
        nvr::forms::TImageBtn** button;
        const char* name;
        QColor mark;
        const char* labelName;
        const char* caption;
        // The page method run by both the button and its label.
        void (RecordPage::*click)();
    };
    const Brush brushes[3] = {
        {&IMAGEBTN_Full, "IMAGEBTN_Full", QColor(254, 135, 15), "LABEL_Full", "Fully Recording",
         &RecordPage::IMAGEBTN_FullClick},
        {&IMAGEBTN_Motion, "IMAGEBTN_Motion", QColor(85, 190, 86), "LABEL_eventrec",
         "Event Recording", &RecordPage::IMAGEBTN_MotionClick},
        {&IMAGEBTN_NoRec, "IMAGEBTN_NoRec", QColor(89, 89, 89), "LABEL_NoRec", "No Recording ",
         &RecordPage::IMAGEBTN_NoRecClick}};
    for (int i = 0; i < 3; ++i) {
        const Brush& b = brushes[i];
        auto* button = new nvr::forms::TImageBtn(schedule);
        button->setObjectName(b.name);
        button->SetNormalImage(brushPicture(b.mark, false));
        button->SetOverImage(brushPicture(b.mark, false));
        button->SetDownImage(brushPicture(b.mark, true));
        // Brushes sit 140 pixels apart, at x 44, 184 and 324, each with its label 28 pixels to the
        // right.
        button->SetBounds(kLeft + 140 * i, 120, 24, 18);
        *b.button = button;
        auto* label = new GridLabel(schedule);
        label->setObjectName(b.labelName);
        label->SetBounds(kLeft + 140 * i + 28, 120, 110, 18);
        label->SetCaption(b.caption);
        // The event-recording label is kept so that Show can rename it for the older layout.
        if (i == 1) LABEL_eventrec = label;
        auto click = b.click;
        button->OnClick = [this, click](nvr::forms::TObject*) { (this->*click)(); };
        label->OnClick = [this, click](nvr::forms::TObject*) { (this->*click)(); };
    }
    // Starts with the full-recording brush down and the editor in mode 0.
    IMAGEBTN_FullClick();
}

bool RecordPage::cameraExists(int camera) const {
    // Valid cameras are 0 to CameraCount - 1. A count of 0 makes every index invalid, and Show,
    // Store and the camera switch then do nothing.
    return camera >= 0 && camera < form_.CameraCount;
}

std::string RecordPage::get(const char* attr) const {
    // Reads from the camera in form_.CurrentCamera, so that value must be set before Show reads.
    return config_.CameraAttr(form_.CurrentCamera, attr);
}

void RecordPage::set(int camera, const char* attr, const std::string& value) const {
    config_.SetCameraAttr(camera, attr, value);
}

void RecordPage::keepUnshown(QComboBox* list, const char* attr) {
    // Remembers the raw stored value only when the list shows no entry after being filled.
    if (list->currentIndex() < 0) unshown_[attr] = get(attr);
}

void RecordPage::setFrom(int camera, QComboBox* list, const char* attr, const std::string& value) {
    // A stored value the list could not show goes back as it was, not as an empty entry.
    auto kept = unshown_.find(attr);
    set(camera, attr, list->currentIndex() < 0 && kept != unshown_.end() ? kept->second : value);
}

void RecordPage::Show() {
    const int camera = form_.CurrentCamera;
    // Without a valid current camera nothing is loaded, and quiet_ stays as it was.
    if (!cameraExists(camera)) return;
    // quiet_ keeps the format, rate and position handlers silent while the lists are filled; it is
    // cleared again near the end.
    quiet_ = true;
    unshown_.clear();
    // Starts the form's snapshot, whose pictures feed the motion editor through
    // DVRSnapshot1ReceiveImage.
    form_.snapshot().Play();
    EDIT_Cameraname->setText(QString::fromStdString(get("name")));
    selectEntry(COMBOBOX_CamStatus, number(get("enable")));
    keepUnshown(COMBOBOX_CamStatus, "enable");
    selectEntry(form_.COMBOBOX_Camres, number(get("resxy")));
    keepUnshown(form_.COMBOBOX_Camres, "resxy");
    const bool newLayout = form_.ApiVersion > kApiNewLayout;
    // The form keeps this decision. Store, the format handler and the network page read it from
    // form_.NewLayout.
    form_.NewLayout = newLayout;
    LABEL_SDS->setVisible(newLayout);
    COMBOBOX_SDS->setVisible(newLayout);
    form_.PANEL_expire->setVisible(newLayout);
    COMBOBOX_Quality_new->setVisible(newLayout);
    COMBOBOX_Quality->setVisible(!newLayout);
    PANEL_frate->setVisible(newLayout);
    if (newLayout) {
        // Any value other than "disable" counts as on, including a missing one.
        CHECKBOX_Motion->SetChecked(get("motion") != "disable");
        selectEntry(COMBOBOX_Quality_new, number(get("quality")));
        keepUnshown(COMBOBOX_Quality_new, "quality");
        CHECKBOX_DI->SetChecked(get("di") != "disable");
        CHECKBOX_enable->SetChecked(get("event_rec_mode") != "frate_no_event");
        // Called directly because setting the box in code does not emit clicked; it enables or
        // disables the pre-record, post-record and low-rate lists.
        CHECKBOX_enableClick();
    } else {
        // The older layout stores quality as a percentage: "70" gives 7 - 1 = entry 6.
        selectEntry(COMBOBOX_Quality, number(get("quality")) / 10 - 1);
        keepUnshown(COMBOBOX_Quality, "quality");
        // In the older layout the second tab holds only the frame rate, and the middle brush
        // records on motion sensors.
        PAGECONTROL_Record->setTabText(1, QString::fromStdString(form_.Text("Frame Rate")));
        LABEL_eventrec->SetCaption(form_.Text("Motion Sensor Recording"));
    }
    selectEntry(COMBOBOX_Format, number(get("format")));
    keepUnshown(COMBOBOX_Format, "format");
    // Refills the new layout's rate lists for the selected format before the stored rates are
    // looked up in them. quiet_ is still set, so no rate handler runs.
    COMBOBOX_FormatChange();
    const bool fixedFormat = form_.ApiVersion >= kApiFixedFormat;
    COMBOBOX_Format->setVisible(!fixedFormat);
    LABEL_Format->setVisible(fixedFormat);
    // The label shows the format's entry text for API versions where the format cannot be changed.
    LABEL_Format->SetCaption(entryText(COMBOBOX_Format));

    // Each layout reads the rate into its own list (the old list has no "20.0" or "25.0").
    const std::string rate = get("frate");
    selectRate(COMBOBOX_FPS, rate);
    selectRate(COMBOBOX_FPS2, rate);
    // Both lists receive the rate, but only the list of the active layout decides whether the raw
    // value is kept, since Store reads from that one.
    keepUnshown(newLayout ? COMBOBOX_FPS : COMBOBOX_FPS2, "frate");
    // Anything other than "enable" selects "Disable".
    selectEntry(COMBOBOX_SDS, get("save_disk_space") == "enable" ? 1 : 0);
    selectRate(COMBOBOX_hFPS, get("event_high_frate"));
    keepUnshown(COMBOBOX_hFPS, "event_high_frate");
    selectRate(COMBOBOX_lFPS, get("event_low_frate"));
    keepUnshown(COMBOBOX_lFPS, "event_low_frate");
    // Sensitivity is stored like the older quality: "30" gives entry 2.
    selectEntry(COMBOBOX_Sensitivity, number(get("srate")) / 10 - 1);
    keepUnshown(COMBOBOX_Sensitivity, "srate");
    for (QComboBox* list : {COMBOBOX_preRec, COMBOBOX_preRec2}) selectText(list, get("prerec"));
    for (QComboBox* list : {COMBOBOX_postRec, COMBOBOX_postRec2}) selectText(list, get("postrec"));
    keepUnshown(newLayout ? COMBOBOX_preRec : COMBOBOX_preRec2, "prerec");
    keepUnshown(newLayout ? COMBOBOX_postRec : COMBOBOX_postRec2, "postrec");
    selectEntry(COMBOBOX_DS, number(get("sign")));
    keepUnshown(COMBOBOX_DS, "sign");
    selectEntry(COMBOBOX_TimePos, number(get("osdtime")));
    keepUnshown(COMBOBOX_TimePos, "osdtime");
    selectEntry(COMBOBOX_CamnamePos, number(get("osdname")));
    keepUnshown(COMBOBOX_CamnamePos, "osdname");
    // The preview is rebuilt once, after all positions are in place.
    quiet_ = false;
    COMBOBOX_TimePosChange();
    // From here the grid editors accept edits and receive the camera's grids.
    VCL_MotionSetup->setEnabled(true);
    VCL_ScheduleSetup->setEnabled(true);
    VCL_MotionSetup->Setxflags(get("sensor"));
    VCL_ScheduleSetup->Setweekhours(get("week_hour"));
    // The snapshot follows the camera chosen in the form's camera list, requested at an interval
    // of 1000.
    form_.snapshot().SetCameraNo(form_.COMBOBOX_Camno->currentIndex());
    form_.snapshot().SetInterval(1000);
    form_.DVRSnapshot1->ShowFlag = false;  // each picture comes back to the motion editor
}

bool RecordPage::Store() {
    const int camera = form_.CurrentCamera;
    // With no valid camera there is nothing to write, and the page still counts as stored.
    if (!cameraExists(camera)) return true;
    const bool newLayout = form_.NewLayout;
    // Most lists are stored as their entry index in decimal text; the rate lists go through
    // StoredRate with their entry texts.
    auto entry = [](const QComboBox* list) { return std::to_string(list->currentIndex()); };
    auto rate = [](const QComboBox* list) {
        return StoredRate(itemsOf(list), list->currentIndex());
    };
    set(camera, "name", EDIT_Cameraname->text().toStdString());
    setFrom(camera, COMBOBOX_CamStatus, "enable", entry(COMBOBOX_CamStatus));
    setFrom(camera, form_.COMBOBOX_Camres, "resxy", entry(form_.COMBOBOX_Camres));
    // Below API 132 the format applies to the recorder as a whole, so it is written to cameras 0
    // to min(16, CameraCount) - 1; with 8 cameras, for example, cameras 0 to 7 get it.
    if (form_.ApiVersion < kApiFixedFormat)
        for (int c = 0; c < std::min(kFormatCameras, form_.CameraCount); ++c)
            setFrom(c, COMBOBOX_Format, "format", entry(COMBOBOX_Format));
    // The new quality list is stored as an index (0 to 4); the older list is stored as its text,
    // such as "70".
    if (newLayout)
        setFrom(camera, COMBOBOX_Quality_new, "quality", entry(COMBOBOX_Quality_new));
    else
        setFrom(camera, COMBOBOX_Quality, "quality", entryText(COMBOBOX_Quality));
    // The rate is taken from the list of the layout that Show last applied.
    QComboBox* rateList = newLayout ? COMBOBOX_FPS : COMBOBOX_FPS2;
    setFrom(camera, rateList, "frate", rate(rateList));
    // Sensitivity is stored as its text, for example "30".
    setFrom(camera, COMBOBOX_Sensitivity, "srate", entryText(COMBOBOX_Sensitivity));
    setFrom(camera, COMBOBOX_hFPS, "event_high_frate", rate(COMBOBOX_hFPS));
    setFrom(camera, COMBOBOX_lFPS, "event_low_frate", rate(COMBOBOX_lFPS));
    set(camera, "motion", enabled(CHECKBOX_Motion->Checked()));
    set(camera, "di", enabled(CHECKBOX_DI->Checked()));
    set(camera, "event_rec_mode", CHECKBOX_enable->Checked() ? "pre-post_rec" : "frate_no_event");
    // The pre-record and post-record lists are chosen by layout, as in Show, and stored as their
    // entry text in seconds-style numbers such as "5".
    QComboBox* pre = newLayout ? COMBOBOX_preRec : COMBOBOX_preRec2;
    QComboBox* post = newLayout ? COMBOBOX_postRec : COMBOBOX_postRec2;
    setFrom(camera, pre, "prerec", entryText(pre));
    setFrom(camera, post, "postrec", entryText(post));
    set(camera, "save_disk_space", COMBOBOX_SDS->currentIndex() == 1 ? "enable" : "disable");
    setFrom(camera, COMBOBOX_DS, "sign", entry(COMBOBOX_DS));
    setFrom(camera, COMBOBOX_TimePos, "osdtime", entry(COMBOBOX_TimePos));
    setFrom(camera, COMBOBOX_CamnamePos, "osdname", entry(COMBOBOX_CamnamePos));
    // An editor that could not be made has nothing to say: the stored grids stay.
    if (VCL_MotionSetup->hasEditor()) set(camera, "sensor", VCL_MotionSetup->xflags());
    if (VCL_ScheduleSetup->hasEditor()) set(camera, "week_hour", VCL_ScheduleSetup->weekhours());
    return true;
}

void RecordPage::COMBOBOX_CamnoChange() {
    const int selected = form_.COMBOBOX_Camno->currentIndex();
    // A selection outside the camera range is ignored and leaves the current camera shown.
    if (!cameraExists(selected)) return;
    // The order matters: Store writes to form_.CurrentCamera, so the old camera's edits must be
    // saved before the index changes, and Show then reads the new one.
    Store();
    form_.CurrentCamera = selected;
    Show();
}

void RecordPage::BUTTON_CopyCamClick() {
    auto dialog = std::make_unique<TFORM_CopyCam>(&form_, form_.DvrProductText, form_.CameraCount);
    dialog->siLang1.SetActiveLanguage(form_.siLang1.ActiveLanguage());
    // Saves the shown camera first, so that the copy starts from what the user sees.
    Store();
    const int source = form_.COMBOBOX_Camno->currentIndex();
    // The dialog counts cameras from 1.
    dialog->SetSource(source + 1);
    // A cancelled dialog copies nothing; the save above still stands.
    if (dialog->exec() != QDialog::Accepted) return;
    // Copies from the source camera across the recorder's cameras, following what the dialog
    // chose, the API version and the layout.
    CopyCameraSettings(*dialog, config_, source, form_.CameraCount, form_.ApiVersion,
                       form_.NewLayout);
}

void RecordPage::TabSheet1Show() {
    // Reapplies the motion mode, the preview and the full-recording brush whenever page 0 is shown
    // again.
    RADIOGROUP_MotionMethodClick();
    COMBOBOX_TimePosChange();
    IMAGEBTN_FullClick();
}

int RecordPage::motionMethod() const { return motionMethods_->checkedId(); }

// Id 0 (Set) gives mode 1, so a drag sets cells; id 1 (Clear) gives mode 0, so a drag clears them.
void RecordPage::RADIOGROUP_MotionMethodClick() { VCL_MotionSetup->SetMode(1 - motionMethod()); }

void RecordPage::BUTTON_SetallClick() { setAllCells(1); }

void RecordPage::BUTTON_ClearAllClick() { setAllCells(0); }

void RecordPage::setAllCells(int flag) {
    VCL_MotionSetup->SetAllFlag(flag);
    // Written at once, even if the page is then left without saving it.
    const int selected = form_.COMBOBOX_Camno->currentIndex();
    // The camera comes from the camera list's selection, which COMBOBOX_CamnoChange keeps equal to
    // CurrentCamera.
    if (cameraExists(selected) && VCL_MotionSetup->hasEditor())
        set(selected, "sensor", VCL_MotionSetup->xflags());
}

// The editor copies the device context's 320 x 240 picture under its grid.
void RecordPage::DVRSnapshot1ReceiveImage(long dc) { VCL_MotionSetup->SetPicture(dc); }

void RecordPage::IMAGEBTN_FullClick() { selectBrush(IMAGEBTN_Full, 0); }

void RecordPage::IMAGEBTN_MotionClick() { selectBrush(IMAGEBTN_Motion, 1); }

void RecordPage::IMAGEBTN_NoRecClick() { selectBrush(IMAGEBTN_NoRec, 2); }

void RecordPage::selectBrush(nvr::forms::TImageBtn* down, int mode) {
    // Exactly one brush is shown down, the one passed in.
    for (nvr::forms::TImageBtn* button : {IMAGEBTN_Full, IMAGEBTN_Motion, IMAGEBTN_NoRec})
        button->SetDown(button == down);
    // Mode 0 paints full recording, 1 event recording and 2 no recording.
    VCL_ScheduleSetup->SetMode(mode);
}

void RecordPage::COMBOBOX_FormatChange() {
    // The older layout's rate list does not depend on the format.
    if (!form_.NewLayout) return;
    // The previous quiet_ state is restored at the end, so a call from within Show leaves Show's
    // quiet_ in place.
    const bool wasQuiet = quiet_;
    quiet_ = true;
    QComboBox* lists[3] = {COMBOBOX_FPS, COMBOBOX_hFPS, COMBOBOX_lFPS};
    int entries[3];
    bool atMax[3];
    for (int i = 0; i < 3; ++i) {
        entries[i] = lists[i]->currentIndex();
        // A list on "MAX" stays on the last entry of the new rates. The others keep their index,
        // and an index beyond the new list selects nothing.
        atMax[i] = lists[i]->currentText() == "MAX";
    }
    const QStringList rates = toQt(RatesForFormat(COMBOBOX_Format->currentIndex()));
    for (int i = 0; i < 3; ++i) {
        lists[i]->clear();
        lists[i]->addItems(rates);
        // For example, hFPS on "MAX" in the old list moves to the last of the new rates, whatever
        // their count.
        selectEntry(lists[i], atMax[i] ? static_cast<int>(rates.size()) - 1 : entries[i]);
    }
    quiet_ = wasQuiet;
}

void RecordPage::COMBOBOX_hFPSChange() {
    // quiet_ stops the low-rate handler from answering this change and adjusting the high rate in
    // turn.
    quiet_ = true;
    COMBOBOX_lFPS->setCurrentIndex(
        PairedLowRate(COMBOBOX_hFPS->currentIndex(), COMBOBOX_lFPS->currentIndex()));
    // quiet_ is cleared unconditionally, so this handler is not meant to run while Show is filling
    // the lists; the connection's quiet_ check ensures that.
    quiet_ = false;
}

void RecordPage::COMBOBOX_lFPSChange() {
    quiet_ = true;
    COMBOBOX_hFPS->setCurrentIndex(
        PairedHighRate(COMBOBOX_hFPS->currentIndex(), COMBOBOX_lFPS->currentIndex()));
    quiet_ = false;
}

void RecordPage::CHECKBOX_enableClick() {
    const bool on = CHECKBOX_enable->Checked();
    COMBOBOX_preRec->setEnabled(on);
    COMBOBOX_postRec->setEnabled(on);
    // With pre/post recording on, pre-record and post-record are editable and the low event rate
    // is not; with it off, the reverse.
    COMBOBOX_lFPS->setEnabled(!on);
}

void RecordPage::COMBOBOX_TimePosChange() {
    // The camera's preview text is built from its position in the camera list and the name being
    // typed.
    const std::string cameraLabel = PreviewCameraLabel(form_.COMBOBOX_Camno->currentIndex(),
                                                       EDIT_Cameraname->text().toStdString());
    // The preview time is the recorder's configured date and time, joined by a space.
    const std::string timeLabel =
        config_.TimeInfo("datetime", "date") + " " + config_.TimeInfo("datetime", "time");
    // All eight slots are cleared first, so a slot that nothing now occupies loses its old text.
    for (nvr::forms::TLabel* label : Preview) label->SetCaption("");
    const PreviewSlots placed =
        PreviewPlacement(COMBOBOX_TimePos->currentIndex(), COMBOBOX_CamnamePos->currentIndex());
    // A slot of -1 means the text is not shown.
    if (placed.time >= 0) Preview[placed.time]->SetCaption(timeLabel);
    if (placed.camera >= 0) Preview[placed.camera]->SetCaption(cameraLabel);
    // Slots are laid out in pairs, (0,1), (2,3), (4,5), (6,7), the left and right labels of each
    // row.
    for (std::size_t row = 0; row < Preview.size(); row += 2)
        layOutPreviewRow(Preview[row], Preview[row + 1]);
}

}  // namespace configdesk
