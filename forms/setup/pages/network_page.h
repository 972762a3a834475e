// NetworkPage: the setup form's "Network" page (index 5). Shows the recorder's addresses, its
// DDNS name and PPPoE address, and edits remote control (monitoring format, the API port with
// its spinner, the monitoring frame rate from API 1.31) and the network share (enable, PC name,
// workgroup, password, the cameras shared). A port outside 80..65535 is refused and keeps the
// user on the page.
//
// Leaving the page does not touch the form's first address: only a save that changed the
// recorder's port does (FirstAddressAfterSave, in the form's save-done path).
//
// Contract: GUI thread; lives as long as the form.
#pragma once

#include <array>

#include "forms/setup/pages/config_page.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace configdesk {

class NetworkPage : public ConfigPage {
public:
    NetworkPage(TConfigDesk& form, QWidget* sheet);

    void Show() override;   // TabSheet2Show
    bool Store() override;  // StoreNetworkSetting: false when the port was refused

    QLabel *LABEL_IP, *LABEL_NetMask, *LABEL_Gateway, *LABEL_DNS, *LABEL_DDNS, *LABEL_PPPoE;
    QGroupBox *GROUPBOX_DDNS, *GROUPBOX_PPPoE;
    QComboBox* COMBOBOX_RemoteMonitor;
    QLineEdit* EDIT_Port;
    QSpinBox* UPDOWN_Port;
    QLabel* LABEL_MonitorFrameRate;
    QComboBox* COMBOBOX_MonitorFrameRate;
    QComboBox* COMBOBOX_SambaEnabled;
    QLineEdit *EDIT_PCName, *EDIT_WorkGroup, *EDIT_NetPassword;
    std::array<QPushButton*, 16> PANEL_SAMBA{};  // checked = marked

private:
    TConfigDesk& form_;
};

}  // namespace configdesk
