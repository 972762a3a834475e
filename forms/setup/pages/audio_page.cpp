/*
 * Lays out five camera lists for the audio channels and keeps the vector remembered_ as the page's
 * model. Show fills remembered_ and the lists from the configuration copy. ListChanged applies the
 * swap rule to remembered_ and brings the other lists in line. Store writes remembered_ back as
 * each channel's "cam_no". The page blocks the lists' signals whenever it changes a selection
 * itself, so only user choices reach ListChanged. Show must run first, because it sizes
 * remembered_ to the shown channels that ListChanged and Store iterate over.
 */
#include "forms/setup/pages/audio_page.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QSignalBlocker>
#include <string>

#include "forms/setup/configdesk_form.h"
#include "forms/setup/pages/audio_rules.h"
#include "forms/setup/pages/config_access.h"

namespace configdesk {

namespace {

constexpr int kLabelLeft = 24;
constexpr int kListLeft = 120;
constexpr int kListWidth = 121;
// Row 0 sits below the other four rows; placeRows lifts it to 50, the top row's position, when it
// is the only channel shown.
constexpr int kRowTop[5] = {150, 50, 75, 100, 125};  // channel 1 (onboard) .. 5
constexpr int kGroupHeight = 185;

}  // namespace

AudioPage::AudioPage(TConfigDesk& form, QWidget* sheet) : form_(form) {
    GROUPBOX_Audio = new QGroupBox("Audio Setting", sheet);
    GROUPBOX_Audio->setObjectName("GROUPBOX_Audio");
    GROUPBOX_Audio->setGeometry(16, 16, 290, kGroupHeight);
    auto* audioCaption = new QLabel("Audio", GROUPBOX_Audio);
    audioCaption->setObjectName("LABEL_AudioCaption");
    audioCaption->setGeometry(kLabelLeft, 24, 80, 16);
    auto* cameraCaption = new QLabel("Camera", GROUPBOX_Audio);
    cameraCaption->setObjectName("LABEL_AudioCamera");
    cameraCaption->setGeometry(kListLeft, 24, 80, 16);
    for (int k = 0; k < kAudioRows; ++k) {
        const std::string caption = k == 0 ? "Onboard" : std::to_string(k) + ".";
        LABEL_Audio[k] = new QLabel(caption.c_str(), GROUPBOX_Audio);
        LABEL_Audio[k]->setObjectName(QString("LABEL_Audio%1").arg(k + 1));
        COMBOBOX_Audio[k] = new QComboBox(GROUPBOX_Audio);
        COMBOBOX_Audio[k]->setObjectName(QString("COMBOBOX_Audio%1").arg(k + 1));
        COMBOBOX_Audio[k]->setProperty("tag", k + 1);
        LABEL_Audio[k]->hide();
        COMBOBOX_Audio[k]->hide();
        // k is captured by value, so each list reports its own 0-based channel; the group box is
        // the context, so the connection ends with it.
        QObject::connect(COMBOBOX_Audio[k], &QComboBox::currentIndexChanged, GROUPBOX_Audio,
                         [this, k](int) { ListChanged(k); });
    }
    placeRows(false);
    LABEL_AudioNote = new QLabel(sheet);
    LABEL_AudioNote->setObjectName("LABEL_AudioNote");
    LABEL_AudioNote->setGeometry(16, 16 + kGroupHeight + 8, 600, 16);
    LABEL_AudioNote->hide();
}

void AudioPage::placeRows(bool single) {
    for (int k = 0; k < kAudioRows; ++k) {
        // Only row 0 moves; rows 1..4 keep their fixed tops whether or not they are visible.
        const int top = single && k == 0 ? 50 : kRowTop[k];
        COMBOBOX_Audio[k]->setGeometry(kListLeft, top, kListWidth, 21);
        LABEL_Audio[k]->setGeometry(kLabelLeft, top + 6, 90, 16);
    }
}

void AudioPage::Show() {
    // Below 131 the form's own channel count is set to 1, so anything else reading
    // AudioChannelCount afterwards sees the same value.
    if (form_.ApiVersion < 131) {
        form_.AudioChannelCount = 1;
        GROUPBOX_Audio->resize(GROUPBOX_Audio->width(), 109);
    }
    const AudioChannels channels = AudioChannelsFor(form_.AudioChannelCount, form_.ApiVersion);
    const ConfigAccess config(form_.VovuraDadiv1.control());
    const int cameras = std::max(form_.CameraCount, 0);
    // Reset on every Show, so choices not yet stored are replaced by what the configuration holds.
    remembered_.assign(static_cast<std::size_t>(channels.shown), 0);
    for (int k = 0; k < kAudioRows; ++k) {
        QComboBox* list = COMBOBOX_Audio[k];
        // Blocked so that clearing, filling and selecting do not call ListChanged and rewrite
        // remembered_ midway.
        const QSignalBlocker quiet(list);
        const bool shown = k < channels.shown;
        LABEL_Audio[k]->setVisible(shown);
        list->setVisible(shown);
        if (!shown) continue;
        list->clear();
        list->addItem(form_.Text("Disable").c_str());
        // Item n is camera n and item 0 is "Disable", so a list index equals the camera number
        // held in remembered_.
        for (int n = 1; n <= cameras; ++n) list->addItem(QString::number(n));
        const int camera = AudioCameraFromText(config.DeviceInfo("audio", k + 1, "cam_no"));
        // A camera beyond the count shows no selection and is kept, so a save writes it back.
        list->setCurrentIndex(camera <= cameras ? camera : -1);
        remembered_[static_cast<std::size_t>(k)] = camera;
    }
    const bool single = channels.shown == 1;
    placeRows(single);
    // A single channel gets the short box (100); with more channels and ApiVersion 131 or above,
    // the box is restored to full height, undoing an earlier single-channel resize.
    if (single)
        GROUPBOX_Audio->resize(GROUPBOX_Audio->width(), 100);
    else if (form_.ApiVersion >= 131)
        GROUPBOX_Audio->resize(GROUPBOX_Audio->width(), kGroupHeight);
    // Example: a recorder reporting 7 channels shows five rows and a note ending in " 2".
    if (channels.ignored > 0) {
        LABEL_AudioNote->setText(
            QString::fromStdString(form_.Text("Audio channels beyond the fifth are not set here:") +
                                   " " + std::to_string(channels.ignored)));
        LABEL_AudioNote->show();
    } else {
        LABEL_AudioNote->hide();
    }
}

void AudioPage::ListChanged(int k) {
    // Ignores rows beyond the shown channels, which are hidden but still connected.
    if (k < 0 || static_cast<std::size_t>(k) >= remembered_.size()) return;
    // No selection (-1) counts as Disable (0).
    const int chosen = std::max(COMBOBOX_Audio[k]->currentIndex(), 0);
    ChooseAudioCamera(remembered_, k, chosen);
    // The swap may have moved a camera into another channel, whose list is then reselected under a
    // blocker so that the change does not re-enter ListChanged. A camera past the list's items
    // shows no selection.
    for (std::size_t i = 0; i < remembered_.size(); ++i) {
        if (static_cast<int>(i) == k) continue;
        QComboBox* other = COMBOBOX_Audio[i];
        if (other->currentIndex() == remembered_[i]) continue;
        const QSignalBlocker quiet(other);
        other->setCurrentIndex(remembered_[i] < other->count() ? remembered_[i] : -1);
    }
}

bool AudioPage::Store() {
    // Writes one "cam_no" per shown channel: "disable" for 0, and the number otherwise, including
    // cameras beyond the count that were kept from Show.
    const ConfigAccess config(form_.VovuraDadiv1.control());
    for (std::size_t i = 0; i < remembered_.size(); ++i)
        config.SetDeviceInfo("audio", static_cast<long>(i + 1), "cam_no",
                             AudioCameraText(remembered_[i]));
    return true;
}

}  // namespace configdesk
