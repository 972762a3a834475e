// AudioPage: the setup form's "Audio" page (index 6). Gives each of the recorder's audio
// channels a camera; choosing a camera that another channel has swaps the two channels'
// cameras. Five rows: channels 2 to 5 ("1." to "4.") and the onboard channel 1 below them (at
// the top when it is the only one). A recorder with more than five channels gets the five rows
// and a note that the others are not set here; nothing is indexed past the rows.
//
// Contract: GUI thread; lives as long as the form.
#pragma once

#include <array>
#include <vector>

#include "forms/setup/pages/config_page.h"

class QComboBox;
class QGroupBox;
class QLabel;

namespace configdesk {

class AudioPage : public ConfigPage {
public:
    AudioPage(TConfigDesk& form, QWidget* sheet);

    void Show() override;     // TabSheet7Show
    bool Store() override;    // StoreAudioSetting
    void ListChanged(int k);  // COMBOBOX_Audio1Change for channel k + 1

    QGroupBox* GROUPBOX_Audio;
    std::array<QLabel*, 5> LABEL_Audio{};  // channel 1 (onboard) .. 5
    std::array<QComboBox*, 5> COMBOBOX_Audio{};
    QLabel* LABEL_AudioNote;  // shown when channels beyond the fifth are ignored

    // The camera each shown channel remembers (0: none).
    const std::vector<int>& remembered() const { return remembered_; }

private:
    void placeRows(bool single);

    TConfigDesk& form_;
    std::vector<int> remembered_;
};

}  // namespace configdesk
