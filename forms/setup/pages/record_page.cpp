#include "forms/setup/pages/record_page.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <algorithm>
#include <memory>

#include "forms/setup/configdesk_form.h"
#include "forms/setup/input_filters.h"
#include "forms/setup/pages/copy_camera.h"
#include "forms/setup/pages/page_values.h"
#include "forms/setup/pages/record_rules.h"

namespace configdesk {

namespace {

constexpr int kApiNewLayout = 129;  // the new layout above this API version
constexpr int kApiFixedFormat = 132;
constexpr int kFormatCameras = 16;

QComboBox* makeList(QWidget* parent, const char* name, int x, int y, int width,
                    const QStringList& items) {
    auto* list = new QComboBox(parent);
    list->setObjectName(name);
    list->setGeometry(x, y, width, 22);
    list->addItems(items);
    return list;
}

nvr::forms::TLabel* makeLabel(QWidget* parent, const char* name, int x, int y, int width) {
    auto* label = new nvr::forms::TLabel(parent);
    label->setObjectName(name);
    label->SetBounds(x, y, width, 18);
    return label;
}

QStringList tens() {
    QStringList items;
    for (int v = 10; v <= 100; v += 10) items << QString::number(v);
    return items;
}

QStringList toQt(const std::vector<std::string>& texts) {
    QStringList items;
    for (const std::string& t : texts) items << QString::fromStdString(t);
    return items;
}

std::vector<std::string> itemsOf(const QComboBox* list) {
    std::vector<std::string> items;
    for (int i = 0; i < list->count(); ++i) items.push_back(list->itemText(i).toStdString());
    return items;
}

int number(const std::string& text) { return LeadingInt(text); }

// The entry whose text equals value; no change when none matches.
void selectText(QComboBox* list, const std::string& value) {
    const int entry = list->findText(QString::fromStdString(value), Qt::MatchExactly);
    if (entry >= 0) list->setCurrentIndex(entry);
}

// A rate no entry holds leaves the list without a selection (its value is kept, see below).
void selectRate(QComboBox* list, const std::string& value) {
    list->setCurrentIndex(RateEntry(itemsOf(list), value));
}

void selectEntry(QComboBox* list, int entry) {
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
    EDIT_Cameraname->setGeometry(280, 14, 160, 22);
    EDIT_Cameraname->setMaxLength(30);
    bindFilter(EDIT_Cameraname, InputFilter::OnCheckTypeA);
    COMBOBOX_CamStatus =
        makeList(sheet, "COMBOBOX_CamStatus", 460, 14, 100, {"Disable", "Enable", "Hidden"});
    COMBOBOX_Format = makeList(sheet, "COMBOBOX_Format", 460, 44, 100, {"PAL", "NTSC", "SECAM"});
    LABEL_Format = makeLabel(sheet, "LABEL_Format", 460, 46, 100);
    COMBOBOX_Quality = makeList(sheet, "COMBOBOX_Quality", 460, 74, 100, tens());
    COMBOBOX_Quality_new = makeList(sheet, "COMBOBOX_Quality_new", 460, 74, 100,
                                    {"Poor", "Low", "Middle", "High", "Best"});
    COMBOBOX_Sensitivity = makeList(sheet, "COMBOBOX_Sensitivity", 460, 104, 100, tens());
    COMBOBOX_DS = makeList(sheet, "COMBOBOX_DS", 460, 134, 100, disableEnable);
    COMBOBOX_TimePos = makeList(sheet, "COMBOBOX_TimePos", 460, 164, 120, corners);
    COMBOBOX_CamnamePos = makeList(sheet, "COMBOBOX_CamnamePos", 460, 194, 120, corners);
    COMBOBOX_SDS = makeList(sheet, "COMBOBOX_SDS", 460, 224, 100, disableEnable);
    LABEL_SDS = makeLabel(sheet, "LABEL_SDS", 350, 226, 108);
    static const char* const kPreviewNames[8] = {"LABEL_LT1", "LABEL_RT1", "LABEL_LT2",
                                                 "LABEL_RT2", "LABEL_LB1", "LABEL_RB1",
                                                 "LABEL_LB2", "LABEL_RB2"};
    // The preview box: four rows of a left and a right label.
    auto* previewBox = new nvr::forms::TPanel(sheet);
    previewBox->setObjectName("PANEL_Preview");
    previewBox->SetBounds(586, 40, 224, 150);
    previewBox->setStyleSheet("#PANEL_Preview { border: 1px solid gray; }");
    static const int kRowY[4] = {4, 22, 110, 128};
    for (int slot = 0; slot < 8; ++slot) {
        Preview[slot] =
            makeLabel(previewBox, kPreviewNames[slot], slot % 2 ? 113 : 3, kRowY[slot / 2], 108);
        QFont small = Preview[slot]->font();
        small.setPointSize(7);
        Preview[slot]->setFont(small);
        if (slot % 2) Preview[slot]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    }

    BUTTON_CopyCam = new QPushButton("Copy Camera Setting", sheet);
    BUTTON_CopyCam->setObjectName("BUTTON_CopyCam");
    BUTTON_CopyCam->setGeometry(16, 294, 160, 24);
    QObject::connect(BUTTON_CopyCam, &QPushButton::clicked, sheet,
                     [this] { BUTTON_CopyCamClick(); });

    PAGECONTROL_Record = new QTabWidget(sheet);
    PAGECONTROL_Record->setObjectName("PAGECONTROL_Record");
    PAGECONTROL_Record->setGeometry(16, 324, 560, 200);
    auto* schedule = new QWidget;
    schedule->setObjectName("TabSheet9");
    PAGECONTROL_Record->addTab(schedule, "Schedule");
    TabSheet10 = new QWidget;
    TabSheet10->setObjectName("TabSheet10");
    PAGECONTROL_Record->addTab(TabSheet10, "Filter && FPS");
    COMBOBOX_FPS2 = makeList(TabSheet10, "COMBOBOX_FPS2", 120, 10, 80, toQt(OldLayoutRates()));
    COMBOBOX_preRec2 = makeList(TabSheet10, "COMBOBOX_preRec2", 120, 40, 80, preRec);
    COMBOBOX_postRec2 = makeList(TabSheet10, "COMBOBOX_postRec2", 120, 70, 80, postRec);
    PANEL_frate = new nvr::forms::TPanel(TabSheet10);
    PANEL_frate->setObjectName("PANEL_frate");
    PANEL_frate->SetBounds(0, 0, 550, 190);
    PANEL_frate->setAutoFillBackground(true);
    COMBOBOX_FPS = makeList(PANEL_frate, "COMBOBOX_FPS", 120, 10, 80, {});
    COMBOBOX_hFPS = makeList(PANEL_frate, "COMBOBOX_hFPS", 120, 40, 80, {});
    COMBOBOX_lFPS = makeList(PANEL_frate, "COMBOBOX_lFPS", 120, 70, 80, {});
    CHECKBOX_Motion = new nvr::forms::TCheckBox(PANEL_frate);
    CHECKBOX_Motion->setObjectName("CHECKBOX_Motion");
    CHECKBOX_Motion->SetBounds(260, 10, 120, 20);
    CHECKBOX_DI = new nvr::forms::TCheckBox(PANEL_frate);
    CHECKBOX_DI->setObjectName("CHECKBOX_DI");
    CHECKBOX_DI->SetBounds(260, 34, 120, 20);
    CHECKBOX_enable = new nvr::forms::TCheckBox(PANEL_frate);
    CHECKBOX_enable->setObjectName("CHECKBOX_enable");
    CHECKBOX_enable->SetBounds(260, 70, 120, 20);
    COMBOBOX_preRec = makeList(PANEL_frate, "COMBOBOX_preRec", 400, 70, 60, preRec);
    COMBOBOX_postRec = makeList(PANEL_frate, "COMBOBOX_postRec", 470, 70, 60, postRec);

    auto changed = [sheet](QComboBox* list, auto handler) {
        QObject::connect(list, &QComboBox::currentIndexChanged, sheet, handler);
    };
    // The form refills the camera list on each load: only the user's choice changes camera.
    QObject::connect(form.COMBOBOX_Camno, &QComboBox::activated, sheet,
                     [this] { COMBOBOX_CamnoChange(); });
    changed(COMBOBOX_Format, [this] {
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
    QObject::connect(CHECKBOX_enable, &QCheckBox::clicked, sheet,
                     [this] { CHECKBOX_enableClick(); });
}

bool RecordPage::cameraExists(int camera) const {
    return camera >= 0 && camera < form_.CameraCount;
}

std::string RecordPage::get(const char* attr) const {
    return config_.CameraAttr(form_.CurrentCamera, attr);
}

void RecordPage::set(int camera, const char* attr, const std::string& value) const {
    config_.SetCameraAttr(camera, attr, value);
}

void RecordPage::keepUnshown(QComboBox* list, const char* attr) {
    if (list->currentIndex() < 0) unshown_[attr] = get(attr);
}

void RecordPage::setFrom(int camera, QComboBox* list, const char* attr, const std::string& value) {
    // A stored value the list could not show goes back as it was, not as an empty entry.
    auto kept = unshown_.find(attr);
    set(camera, attr, list->currentIndex() < 0 && kept != unshown_.end() ? kept->second : value);
}

void RecordPage::Show() {
    const int camera = form_.CurrentCamera;
    if (!cameraExists(camera)) return;
    quiet_ = true;
    unshown_.clear();
    form_.snapshot().Play();
    EDIT_Cameraname->setText(QString::fromStdString(get("name")));
    selectEntry(COMBOBOX_CamStatus, number(get("enable")));
    keepUnshown(COMBOBOX_CamStatus, "enable");
    selectEntry(form_.COMBOBOX_Camres, number(get("resxy")));
    keepUnshown(form_.COMBOBOX_Camres, "resxy");
    const bool newLayout = form_.ApiVersion > kApiNewLayout;
    form_.NewLayout = newLayout;
    LABEL_SDS->setVisible(newLayout);
    COMBOBOX_SDS->setVisible(newLayout);
    form_.PANEL_expire->setVisible(newLayout);
    COMBOBOX_Quality_new->setVisible(newLayout);
    COMBOBOX_Quality->setVisible(!newLayout);
    PANEL_frate->setVisible(newLayout);
    if (newLayout) {
        CHECKBOX_Motion->SetChecked(get("motion") != "disable");
        selectEntry(COMBOBOX_Quality_new, number(get("quality")));
        keepUnshown(COMBOBOX_Quality_new, "quality");
        CHECKBOX_DI->SetChecked(get("di") != "disable");
        CHECKBOX_enable->SetChecked(get("event_rec_mode") != "frate_no_event");
        CHECKBOX_enableClick();
    } else {
        selectEntry(COMBOBOX_Quality, number(get("quality")) / 10 - 1);
        keepUnshown(COMBOBOX_Quality, "quality");
        PAGECONTROL_Record->setTabText(1, QString::fromStdString(form_.Text("Frame Rate")));
    }
    selectEntry(COMBOBOX_Format, number(get("format")));
    keepUnshown(COMBOBOX_Format, "format");
    COMBOBOX_FormatChange();
    const bool fixedFormat = form_.ApiVersion >= kApiFixedFormat;
    COMBOBOX_Format->setVisible(!fixedFormat);
    LABEL_Format->setVisible(fixedFormat);
    LABEL_Format->SetCaption(entryText(COMBOBOX_Format));

    // Each layout reads the rate into its own list (the old list has no "20.0" or "25.0").
    const std::string rate = get("frate");
    selectRate(COMBOBOX_FPS, rate);
    selectRate(COMBOBOX_FPS2, rate);
    keepUnshown(newLayout ? COMBOBOX_FPS : COMBOBOX_FPS2, "frate");
    selectEntry(COMBOBOX_SDS, get("save_disk_space") == "enable" ? 1 : 0);
    selectRate(COMBOBOX_hFPS, get("event_high_frate"));
    keepUnshown(COMBOBOX_hFPS, "event_high_frate");
    selectRate(COMBOBOX_lFPS, get("event_low_frate"));
    keepUnshown(COMBOBOX_lFPS, "event_low_frate");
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
    quiet_ = false;
    COMBOBOX_TimePosChange();
    form_.snapshot().SetCameraNo(form_.COMBOBOX_Camno->currentIndex());
    form_.snapshot().SetInterval(1000);
}

bool RecordPage::Store() {
    const int camera = form_.CurrentCamera;
    if (!cameraExists(camera)) return true;
    const bool newLayout = form_.NewLayout;
    auto entry = [](const QComboBox* list) { return std::to_string(list->currentIndex()); };
    auto rate = [](const QComboBox* list) {
        return StoredRate(itemsOf(list), list->currentIndex());
    };
    set(camera, "name", EDIT_Cameraname->text().toStdString());
    setFrom(camera, COMBOBOX_CamStatus, "enable", entry(COMBOBOX_CamStatus));
    setFrom(camera, form_.COMBOBOX_Camres, "resxy", entry(form_.COMBOBOX_Camres));
    if (form_.ApiVersion < kApiFixedFormat)
        for (int c = 0; c < std::min(kFormatCameras, form_.CameraCount); ++c)
            setFrom(c, COMBOBOX_Format, "format", entry(COMBOBOX_Format));
    if (newLayout)
        setFrom(camera, COMBOBOX_Quality_new, "quality", entry(COMBOBOX_Quality_new));
    else
        setFrom(camera, COMBOBOX_Quality, "quality", entryText(COMBOBOX_Quality));
    QComboBox* rateList = newLayout ? COMBOBOX_FPS : COMBOBOX_FPS2;
    setFrom(camera, rateList, "frate", rate(rateList));
    setFrom(camera, COMBOBOX_Sensitivity, "srate", entryText(COMBOBOX_Sensitivity));
    setFrom(camera, COMBOBOX_hFPS, "event_high_frate", rate(COMBOBOX_hFPS));
    setFrom(camera, COMBOBOX_lFPS, "event_low_frate", rate(COMBOBOX_lFPS));
    set(camera, "motion", enabled(CHECKBOX_Motion->Checked()));
    set(camera, "di", enabled(CHECKBOX_DI->Checked()));
    set(camera, "event_rec_mode", CHECKBOX_enable->Checked() ? "pre-post_rec" : "frate_no_event");
    QComboBox* pre = newLayout ? COMBOBOX_preRec : COMBOBOX_preRec2;
    QComboBox* post = newLayout ? COMBOBOX_postRec : COMBOBOX_postRec2;
    setFrom(camera, pre, "prerec", entryText(pre));
    setFrom(camera, post, "postrec", entryText(post));
    set(camera, "save_disk_space", COMBOBOX_SDS->currentIndex() == 1 ? "enable" : "disable");
    setFrom(camera, COMBOBOX_DS, "sign", entry(COMBOBOX_DS));
    setFrom(camera, COMBOBOX_TimePos, "osdtime", entry(COMBOBOX_TimePos));
    setFrom(camera, COMBOBOX_CamnamePos, "osdname", entry(COMBOBOX_CamnamePos));
    return true;
}

void RecordPage::COMBOBOX_CamnoChange() {
    const int selected = form_.COMBOBOX_Camno->currentIndex();
    if (!cameraExists(selected)) return;
    Store();
    form_.CurrentCamera = selected;
    Show();
}

void RecordPage::BUTTON_CopyCamClick() {
    auto dialog = std::make_unique<TFORM_CopyCam>(&form_, form_.DvrProductText, form_.CameraCount);
    dialog->siLang1.SetActiveLanguage(form_.siLang1.ActiveLanguage());
    Store();
    const int source = form_.COMBOBOX_Camno->currentIndex();
    dialog->SetSource(source + 1);
    if (dialog->exec() != QDialog::Accepted) return;
    CopyCameraSettings(*dialog, config_, source, form_.CameraCount, form_.ApiVersion,
                       form_.NewLayout);
}

void RecordPage::COMBOBOX_FormatChange() {
    if (!form_.NewLayout) return;
    const bool wasQuiet = quiet_;
    quiet_ = true;
    QComboBox* lists[3] = {COMBOBOX_FPS, COMBOBOX_hFPS, COMBOBOX_lFPS};
    int entries[3];
    bool atMax[3];
    for (int i = 0; i < 3; ++i) {
        entries[i] = lists[i]->currentIndex();
        atMax[i] = lists[i]->currentText() == "MAX";
    }
    const QStringList rates = toQt(RatesForFormat(COMBOBOX_Format->currentIndex()));
    for (int i = 0; i < 3; ++i) {
        lists[i]->clear();
        lists[i]->addItems(rates);
        selectEntry(lists[i], atMax[i] ? static_cast<int>(rates.size()) - 1 : entries[i]);
    }
    quiet_ = wasQuiet;
}

void RecordPage::COMBOBOX_hFPSChange() {
    quiet_ = true;
    COMBOBOX_lFPS->setCurrentIndex(
        PairedLowRate(COMBOBOX_hFPS->currentIndex(), COMBOBOX_lFPS->currentIndex()));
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
    COMBOBOX_lFPS->setEnabled(!on);
}

void RecordPage::COMBOBOX_TimePosChange() {
    const std::string cameraLabel = PreviewCameraLabel(form_.COMBOBOX_Camno->currentIndex(),
                                                       EDIT_Cameraname->text().toStdString());
    const std::string timeLabel =
        config_.TimeInfo("datetime", "date") + " " + config_.TimeInfo("datetime", "time");
    for (nvr::forms::TLabel* label : Preview) label->SetCaption("");
    const PreviewSlots placed =
        PreviewPlacement(COMBOBOX_TimePos->currentIndex(), COMBOBOX_CamnamePos->currentIndex());
    if (placed.time >= 0) Preview[placed.time]->SetCaption(timeLabel);
    if (placed.camera >= 0) Preview[placed.camera]->SetCaption(cameraLabel);
}

}  // namespace configdesk
