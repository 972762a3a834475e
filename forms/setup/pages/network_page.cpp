#include "forms/setup/pages/network_page.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>

#include "forms/setup/configdesk_form.h"
#include "forms/setup/input_filters.h"
#include "forms/setup/pages/config_access.h"
#include "forms/setup/pages/page_values.h"
#include "forms/setup/pages/page_widgets.h"
#include "forms/setup/pages/system_network_rules.h"
#include "platform/window/message_box.h"

namespace configdesk {

namespace {

QLineEdit* edit(QWidget* parent, const char* name, InputFilter filter, QRect at) {
    auto* box = new QLineEdit(parent);
    box->setObjectName(name);
    box->setMaxLength(FilterMaxLength(name));
    box->setGeometry(at);
    bindFilter(box, filter);
    return box;
}

void setMarkLook(QPushButton* cell) {
    QFont font = cell->font();
    font.setBold(cell->isChecked());
    cell->setFont(font);
}

}  // namespace

NetworkPage::NetworkPage(TConfigDesk& form, QWidget* sheet) : form_(form) {
    QGroupBox* network = MakeGroup(sheet, "GROUPBOX_Network", "Network", {16, 16, 280, 120});
    network->setEnabled(false);
    LABEL_IP = MakeLabel(network, "LABEL_IP", "", {16, 24, 250, 16});
    LABEL_NetMask = MakeLabel(network, "LABEL_NetMask", "", {16, 46, 250, 16});
    LABEL_Gateway = MakeLabel(network, "LABEL_Gateway", "", {16, 68, 250, 16});
    LABEL_DNS = MakeLabel(network, "LABEL_DNS", "", {16, 90, 250, 16});
    GROUPBOX_DDNS = MakeGroup(sheet, "GROUPBOX_DDNS", "DDNS", {312, 16, 280, 56});
    LABEL_DDNS = MakeLabel(GROUPBOX_DDNS, "LABEL_DDNS", "", {16, 26, 250, 16});
    GROUPBOX_PPPoE = MakeGroup(sheet, "GROUPBOX_PPPoE", "PPPoE", {312, 80, 280, 56});
    LABEL_PPPoE = MakeLabel(GROUPBOX_PPPoE, "LABEL_PPPoE", "", {16, 26, 250, 16});

    QGroupBox* remote = MakeGroup(sheet, "GROUPBOX_Remote", "Remote Control", {16, 148, 576, 90});
    COMBOBOX_RemoteMonitor = MakeList(remote, "COMBOBOX_RemoteMonitor",
                                      {"Disable", "JPEG", "MPEG-4"}, {16, 24, 120, 21});
    EDIT_Port = edit(remote, "EDIT_Port", InputFilter::EDIT_PortChange, {152, 24, 80, 21});
    EDIT_Port->setMaxLength(5);
    EDIT_Port->setText("80");
    UPDOWN_Port = new QSpinBox(remote);
    UPDOWN_Port->setObjectName("UPDOWN_Port");
    UPDOWN_Port->setRange(kPortSpinMin, kPortSpinMax);  // the ports 80 to 65533, no wrapping
    UPDOWN_Port->setWrapping(false);
    UPDOWN_Port->setGeometry(232, 24, 18, 21);
    UPDOWN_Port->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    QObject::connect(UPDOWN_Port, &QSpinBox::valueChanged, remote, [this](int position) {
        if (const auto port = PortForSpinPosition(position))
            EDIT_Port->setText(QString::fromStdString(*port));
    });
    LABEL_MonitorFrameRate = MakeLabel(remote, "LABEL_MonitorFrameRate", "", {270, 28, 120, 16});
    LABEL_MonitorFrameRate->setText("Frame Rate");
    COMBOBOX_MonitorFrameRate = MakeList(remote, "COMBOBOX_MonitorFrameRate",
                                         {"Low", "Middle", "High"}, {400, 24, 120, 21});
    LABEL_MonitorFrameRate->hide();
    COMBOBOX_MonitorFrameRate->hide();

    QGroupBox* share = MakeGroup(sheet, "GROUPBOX_Samba", "Network Share", {16, 250, 576, 200});
    COMBOBOX_SambaEnabled =
        MakeList(share, "COMBOBOX_SambaEnabled", {"Disable", "Enable"}, {16, 24, 120, 21});
    EDIT_PCName = edit(share, "EDIT_PCName", InputFilter::OnCheckTypeD, {16, 56, 260, 21});
    EDIT_WorkGroup = edit(share, "EDIT_WorkGroup", InputFilter::OnCheckTypeD, {16, 84, 260, 21});
    EDIT_NetPassword =
        edit(share, "EDIT_NetPassword", InputFilter::OnCheckTypeD, {16, 112, 260, 21});
    EDIT_NetPassword->setEchoMode(QLineEdit::Password);
    for (int i = 0; i < 16; ++i) {
        auto* cell = new QPushButton(QString::number(i + 1), share);
        cell->setObjectName(QString("PANEL_SAMBA%1").arg(i + 1));
        cell->setCheckable(true);
        cell->setGeometry(16 + 28 * (i % 8), 144 + 26 * (i / 8), 25, 23);
        QObject::connect(cell, &QPushButton::toggled, share, [cell](bool) { setMarkLook(cell); });
        PANEL_SAMBA[static_cast<std::size_t>(i)] = cell;
    }
}

void NetworkPage::Show() {
    const ConfigAccess config(form_.VovuraDadiv1.control());
    COMBOBOX_RemoteMonitor->setCurrentIndex(LeadingInt(config.NetworkService("rmapi", "monitor")));
    LABEL_IP->setText(QString::fromStdString(config.NetworkInterface("ipaddress", "ip")));
    LABEL_NetMask->setText(QString::fromStdString(config.NetworkInterface("ipaddress", "netmask")));
    LABEL_Gateway->setText(QString::fromStdString(config.NetworkInterface("ipaddress", "gateway")));
    LABEL_DNS->setText(QString::fromStdString(config.NetworkInterface("ipaddress", "dns")));
    GROUPBOX_DDNS->setVisible(form_.NewLayout);
    if (form_.NewLayout) {
        LABEL_DDNS->setText(QString::fromStdString(DdnsLabel(
            config.NetworkInterface("ddns", "enable"), config.NetworkInterface("ddns", "hostname"),
            config.NetworkInterface("ddns", "domain"), form_.Text("Disable"))));
    }
    GROUPBOX_PPPoE->setVisible(form_.ApiVersion >= 131);
    if (form_.ApiVersion >= 131) {
        const bool on = LeadingInt(config.NetworkInterface("pppoe", "enable")) != 0;
        LABEL_PPPoE->setText(QString::fromStdString(on ? config.NetworkInterface("pppoe", "ip")
                                                       : form_.Text("Disable")));
    }
    const std::string port = config.NetworkService("rmapi", "port");
    EDIT_Port->setText(QString::fromStdString(port));
    {
        const QSignalBlocker quiet(UPDOWN_Port);
        UPDOWN_Port->setValue(SpinPositionForPort(port));
    }
    const Marks16 shared = ShareMarks(config.NetworkService("samba", "exports"), form_.CameraCount);
    for (std::size_t i = 0; i < PANEL_SAMBA.size(); ++i) {
        PANEL_SAMBA[i]->setVisible(static_cast<int>(i) < form_.CameraCount);
        PANEL_SAMBA[i]->setChecked(shared[i]);
        setMarkLook(PANEL_SAMBA[i]);
    }
    COMBOBOX_SambaEnabled->setCurrentIndex(LeadingInt(config.NetworkService("samba", "enable")));
    EDIT_PCName->setText(QString::fromStdString(config.NetworkService("samba", "pcname")));
    EDIT_WorkGroup->setText(QString::fromStdString(config.NetworkService("samba", "group")));
    EDIT_NetPassword->setText(QString::fromStdString(config.NetworkService("samba", "passwd")));
    if (form_.ApiVersion > 130) {
        LABEL_MonitorFrameRate->show();
        COMBOBOX_MonitorFrameRate->show();
        if (const auto item = FrameRateItem(config.NetworkService("rmapi", "monitor_framerate")))
            COMBOBOX_MonitorFrameRate->setCurrentIndex(*item);
    }
}

bool NetworkPage::Store() {
    const std::string port = EDIT_Port->text().toStdString();
    if (!NetworkPortAccepted(port)) {
        form_.siLang1.ShowMessage(form_.Text(kPortRefusedKey), form_.Text("Warning"),
                                  MB_OK | MB_ICONERROR);
        EDIT_Port->setText("80");
        return false;
    }
    const ConfigAccess config(form_.VovuraDadiv1.control());
    config.SetNetworkService("rmapi", "monitor",
                             std::to_string(COMBOBOX_RemoteMonitor->currentIndex()));
    config.SetNetworkService("rmapi", "port", port);
    if (form_.ApiVersion > 130) {
        config.SetNetworkService("rmapi", "monitor_framerate",
                                 FrameRateText(COMBOBOX_MonitorFrameRate->currentIndex()));
    }
    config.SetNetworkService("samba", "enable",
                             std::to_string(COMBOBOX_SambaEnabled->currentIndex()));
    config.SetNetworkService("samba", "pcname", EDIT_PCName->text().toStdString());
    config.SetNetworkService("samba", "group", EDIT_WorkGroup->text().toStdString());
    config.SetNetworkService("samba", "passwd", EDIT_NetPassword->text().toStdString());
    Marks16 shared{};
    for (std::size_t i = 0; i < PANEL_SAMBA.size(); ++i) shared[i] = PANEL_SAMBA[i]->isChecked();
    config.SetNetworkService("samba", "exports", TextFromMarks(shared));
    return true;
}

}  // namespace configdesk
