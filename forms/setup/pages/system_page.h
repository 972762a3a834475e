// SystemPage: the setup form's "System" page (index 4). Shows the recorder's date, time, time
// zone, serial-port functions and TV-out format (read only) and edits the watchdog time-out and
// the voice dialer (dial mode and three numbers). The voice dialer group is hidden for firmware
// whose version text begins with "36"; its numbers are stored all the same.
//
// Contract: GUI thread; lives as long as the form.
#pragma once

#include <array>

#include "forms/setup/pages/config_page.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;

namespace configdesk {

class SystemPage : public ConfigPage {
public:
    SystemPage(TConfigDesk& form, QWidget* sheet);

    void Show() override;   // TabSheet5Show
    bool Store() override;  // StoreSystemSetting: never refused

    QLabel *LABEL_Date, *LABEL_Time, *LABEL_TZ, *LABEL_DS;
    QComboBox* COMBOBOX_Watchdog;
    QLabel *LABEL_COM1, *LABEL_COM2, *LABEL_Tvout;
    QGroupBox* GROUPBOX_VoiceDialer;
    QComboBox* COMBOBOX_DialMode;
    std::array<QLineEdit*, 3> EDIT_DialNumber{};

private:
    TConfigDesk& form_;
    int com1_ = 0, com2_ = 0;  // the functions on the ports; kept from show to show
};

}  // namespace configdesk
