/*
 * Builds the setup form's network page and moves its values between the page and the recorder's
 * configuration. The constructor lays the fields out in group boxes through grid layouts, and
 * wires the port spinner so that it writes into the port edit. Show reads network interface and
 * service values through a ConfigAccess over the form's control, and shows or hides parts
 * according to the form's NewLayout flag and API version. Store checks the port before anything
 * else. A refused port writes nothing; otherwise the remote-control and share fields are written
 * back, including the 16 share marks as one text.
 */
#include "forms/setup/pages/network_page.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpacerItem>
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

QLabel* captionLabel(QWidget* parent, const char* name, const char* caption) {
    QLabel* label = MakeLabel(parent, name, caption, {});
    // Captions sit on the left, centred vertically, so that a caption lines up with a value widget
    // that is taller than one line of text.
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return label;
}

// Starts empty; Show fills it with the value read from the configuration.
QLabel* valueLabel(QWidget* parent, const char* name) { return MakeLabel(parent, name, "", {}); }

// The rows of a group's fields.
QGridLayout* fieldRows(QGroupBox* group) {
    auto* rows = new QGridLayout(group);
    rows->setContentsMargins(12, 4, 12, 6);
    rows->setHorizontalSpacing(12);
    rows->setVerticalSpacing(4);
    // Column 1 holds the values and takes the spare width. Column 0 stays as wide as its widest
    // caption.
    rows->setColumnStretch(1, 1);
    return rows;
}

// Adds a row of a caption and its value (at the given row and column pair, else below the
// others) and gives the value back.
template <class Value>
Value* addField(QGridLayout* rows, const char* name, const char* caption, Value* value,
                int row = -1, int column = 0) {
    // An empty layout starts at row 0; otherwise the field goes on the row below those already in
    // use. Passing a row and a column, as the port does with (0, 2), puts a second caption and
    // value pair beside an existing one.
    if (row < 0) row = rows->count() == 0 ? 0 : rows->rowCount();
    QWidget* parent = rows->parentWidget();
    // The caption is parented to the layout's widget, the group box, so Qt's ownership removes it
    // with the group.
    rows->addWidget(captionLabel(parent, name, caption), row, column);
    rows->addWidget(value, row, column + 1);
    return value;
}

void setMarkLook(QPushButton* cell) {
    QFont font = cell->font();
    // A checked share cell is drawn in bold, so the marked cameras stand out from the rest.
    font.setBold(cell->isChecked());
    cell->setFont(font);
}

}  // namespace

NetworkPage::NetworkPage(TConfigDesk& form, QWidget* sheet) : form_(form) {
    // Each group lays its fields out in rows of a caption and its value: the caption column is
    // as wide as the longest caption in the form's language, the values take the rest.
    QGroupBox* network = MakeGroup(sheet, "GROUPBOX_Network", "Network", {16, 16, 330, 132});
    // The whole group is disabled: its addresses are only shown, and Store writes none of them
    // back.
    network->setEnabled(false);
    QGridLayout* addresses = fieldRows(network);
    LABEL_IP =
        addField(addresses, "LABEL_IPCaption", "IP Address", valueLabel(network, "LABEL_IP"));
    LABEL_NetMask = addField(addresses, "LABEL_NetMaskCaption", "Subnet Mask",
                             valueLabel(network, "LABEL_NetMask"));
    LABEL_Gateway = addField(addresses, "LABEL_GatewayCaption", "Gateway",
                             valueLabel(network, "LABEL_Gateway"));
    LABEL_DNS =
        addField(addresses, "LABEL_DNSCaption", "DNS Server", valueLabel(network, "LABEL_DNS"));
    // Show decides whether the DDNS and PPPoE groups are visible. The PPPoE value is placed at a
    // fixed position rather than through a layout.
    GROUPBOX_DDNS = MakeGroup(sheet, "GROUPBOX_DDNS", "DDNS", {362, 16, 300, 60});
    LABEL_DDNS = addField(fieldRows(GROUPBOX_DDNS), "LABEL_DomainName", "Domain Name",
                          valueLabel(GROUPBOX_DDNS, "LABEL_DDNS"));
    GROUPBOX_PPPoE = MakeGroup(sheet, "GROUPBOX_PPPoE", "PPPoE", {362, 88, 300, 60});
    LABEL_PPPoE = MakeLabel(GROUPBOX_PPPoE, "LABEL_PPPoE", "", {16, 28, 270, 16});

    QGroupBox* remote = MakeGroup(sheet, "GROUPBOX_Remote", "Remote Control", {16, 160, 646, 92});
    QGridLayout* control = fieldRows(remote);
    COMBOBOX_RemoteMonitor =
        addField(control, "LABEL_RemoteMonitor", "Monitor Mode",
                 MakeList(remote, "COMBOBOX_RemoteMonitor", {"Disable", "JPEG", "MPEG-4"}, {}));
    // The fields keep their own widths; the rest of the row stays empty.
    control->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding), 0, 4);
    // Undoes the stretch that fieldRows gave column 1, so the monitor list keeps its own width and
    // the spacer in column 4 takes up the rest of the row.
    control->setColumnStretch(1, 0);
    // The port edit and its spin arrows share one box, so that addField can place them as a single
    // value at row 0, columns 2 and 3.
    auto* portBox = new QWidget(remote);
    EDIT_Port = MakeEdit(portBox, "EDIT_Port", InputFilter::EDIT_PortChange, {});
    EDIT_Port->setMaxLength(5);
    EDIT_Port->setFixedWidth(70);
    // The text shown until Show puts in the stored port. Store resets the edit to the same text
    // after refusing a port.
    EDIT_Port->setText("80");
    UPDOWN_Port = new QSpinBox(portBox);
    UPDOWN_Port->setObjectName("UPDOWN_Port");
    UPDOWN_Port->setRange(kPortSpinMin, kPortSpinMax);  // the ports 80 to 65533, no wrapping
    UPDOWN_Port->setWrapping(false);
    // At 18 pixels only the arrows of the spin box show. The edit holds the port text that Store
    // reads.
    UPDOWN_Port->setFixedWidth(18);
    UPDOWN_Port->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    // A spin step is turned into a port text by PortForSpinPosition and written into the edit. A
    // position that gives no port leaves the edit as it was. The spin box never reads the edit.
    QObject::connect(UPDOWN_Port, &QSpinBox::valueChanged, remote, [this](int position) {
        if (const auto port = PortForSpinPosition(position))
            EDIT_Port->setText(QString::fromStdString(*port));
    });
    auto* portRow = new QHBoxLayout(portBox);
    portRow->setContentsMargins(0, 0, 0, 0);
    portRow->setSpacing(0);
    portRow->addWidget(EDIT_Port);
    portRow->addWidget(UPDOWN_Port);
    // The stretch after the two widgets keeps the arrows against the edit instead of spreading
    // them across the column.
    portRow->addStretch(1);  // the spin button stays at the box's side
    addField(control, "LABEL_Port", "Port", portBox, 0, 2);
    // The frame-rate row is built on row 1 but hidden. Show reveals it when the API version is
    // above 130, and Store writes its value only in that case.
    LABEL_MonitorFrameRate = captionLabel(remote, "LABEL_MonitorFrameRate", "Frame Rate");
    COMBOBOX_MonitorFrameRate =
        MakeList(remote, "COMBOBOX_MonitorFrameRate", {"Low", "Middle", "High"}, {});
    control->addWidget(LABEL_MonitorFrameRate, 1, 0);
    control->addWidget(COMBOBOX_MonitorFrameRate, 1, 1);
    LABEL_MonitorFrameRate->hide();
    COMBOBOX_MonitorFrameRate->hide();
    // Both lists size themselves to their longest entry, since column 1 no longer stretches.
    for (QComboBox* list : {COMBOBOX_RemoteMonitor, COMBOBOX_MonitorFrameRate})
        list->setSizeAdjustPolicy(QComboBox::AdjustToContents);

    QGroupBox* share = MakeGroup(sheet, "GROUPBOX_Samba", "Network Share", {16, 264, 646, 250});
    QGridLayout* samba = fieldRows(share);
    COMBOBOX_SambaEnabled = MakeList(share, "COMBOBOX_SambaEnabled", {"Disable", "Enable"}, {});
    // The enable list has no caption and takes row 0, column 1, above the share fields.
    samba->addWidget(COMBOBOX_SambaEnabled, 0, 1, Qt::AlignLeft);
    COMBOBOX_SambaEnabled->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    EDIT_PCName = addField(samba, "LABEL_PCName", "PC Name",
                           MakeEdit(share, "EDIT_PCName", InputFilter::OnCheckTypeD, {}));
    EDIT_WorkGroup = addField(samba, "LABEL_WorkGroup", "Workgroup",
                              MakeEdit(share, "EDIT_WorkGroup", InputFilter::OnCheckTypeD, {}));
    EDIT_NetPassword = addField(samba, "LABEL_NetPassword", "Password",
                                MakeEdit(share, "EDIT_NetPassword", InputFilter::OnCheckTypeD, {}));
    EDIT_NetPassword->setEchoMode(QLineEdit::Password);
    auto* cells = new QWidget(share);
    cells->setObjectName("PANEL_SAMBA");
    // Room for 16 cells in 2 rows of 8, at 28 pixels across and 26 down, which gives 224 x 52.
    cells->setFixedSize(8 * 28, 2 * 26);
    for (int i = 0; i < 16; ++i) {
        auto* cell = new QPushButton(QString::number(i + 1), cells);
        cell->setObjectName(QString("PANEL_SAMBA%1").arg(i + 1));
        cell->setCheckable(true);
        // Cell i goes to column i % 8 and row i / 8. For example, i = 9 (labelled "10") sits at x
        // 28, y 26, and each cell is 25 x 23.
        cell->setGeometry(28 * (i % 8), 26 * (i / 8), 25, 23);
        // Keeps the bold look in step with the checked state whenever the user toggles a cell.
        QObject::connect(cell, &QPushButton::toggled, share, [cell](bool) { setMarkLook(cell); });
        PANEL_SAMBA[static_cast<std::size_t>(i)] = cell;
    }
    // The cell panel goes on a new row below the password, in the value column.
    samba->addWidget(cells, samba->rowCount(), 1, Qt::AlignLeft);
}

void NetworkPage::Show() {
    // Built anew on each call from the form's current control.
    const ConfigAccess config(form_.VovuraDadiv1.control());
    // The stored monitor value is read as an integer and used directly as the list entry.
    COMBOBOX_RemoteMonitor->setCurrentIndex(LeadingInt(config.NetworkService("rmapi", "monitor")));
    LABEL_IP->setText(QString::fromStdString(config.NetworkInterface("ipaddress", "ip")));
    LABEL_NetMask->setText(QString::fromStdString(config.NetworkInterface("ipaddress", "netmask")));
    LABEL_Gateway->setText(QString::fromStdString(config.NetworkInterface("ipaddress", "gateway")));
    LABEL_DNS->setText(QString::fromStdString(config.NetworkInterface("ipaddress", "dns")));
    // form_.NewLayout is set by RecordPage::Show from the API version, so this group follows
    // whatever that page last decided.
    GROUPBOX_DDNS->setVisible(form_.NewLayout);
    if (form_.NewLayout) {
        LABEL_DDNS->setText(QString::fromStdString(DdnsLabel(
            config.NetworkInterface("ddns", "enable"), config.NetworkInterface("ddns", "hostname"),
            config.NetworkInterface("ddns", "domain"), form_.Text("Disable"))));
    }
    GROUPBOX_PPPoE->setVisible(form_.ApiVersion >= 131);
    if (form_.ApiVersion >= 131) {
        // The PPPoE enable text is read as an integer. A non-zero value shows the PPPoE address;
        // zero shows the translated "Disable".
        const bool on = LeadingInt(config.NetworkInterface("pppoe", "enable")) != 0;
        LABEL_PPPoE->setText(QString::fromStdString(on ? config.NetworkInterface("pppoe", "ip")
                                                       : form_.Text("Disable")));
    }
    const std::string port = config.NetworkService("rmapi", "port");
    // The edit shows the stored port text exactly as the recorder holds it.
    EDIT_Port->setText(QString::fromStdString(port));
    {
        // Signals are blocked so that moving the spinner to match the port does not run its
        // handler and overwrite the edit with the spinner's own port text.
        const QSignalBlocker quiet(UPDOWN_Port);
        UPDOWN_Port->setValue(SpinPositionForPort(port));
    }
    // Reads the exported-camera text into 16 marks, taking the form's camera count into account.
    const Marks16 shared = ShareMarks(config.NetworkService("samba", "exports"), form_.CameraCount);
    for (std::size_t i = 0; i < PANEL_SAMBA.size(); ++i) {
        // Cells numbered above the camera count are hidden, but they still take their mark from
        // the stored text. Store writes them back unchanged.
        PANEL_SAMBA[i]->setVisible(static_cast<int>(i) < form_.CameraCount);
        PANEL_SAMBA[i]->setChecked(shared[i]);
        // The look is applied directly, since setChecked emits toggled only when the state
        // actually changes.
        setMarkLook(PANEL_SAMBA[i]);
    }
    COMBOBOX_SambaEnabled->setCurrentIndex(LeadingInt(config.NetworkService("samba", "enable")));
    EDIT_PCName->setText(QString::fromStdString(config.NetworkService("samba", "pcname")));
    EDIT_WorkGroup->setText(QString::fromStdString(config.NetworkService("samba", "group")));
    EDIT_NetPassword->setText(QString::fromStdString(config.NetworkService("samba", "passwd")));
    if (form_.ApiVersion > 130) {
        LABEL_MonitorFrameRate->show();
        COMBOBOX_MonitorFrameRate->show();
        // A rate text that FrameRateItem does not recognise leaves the list on its previous entry.
        if (const auto item = FrameRateItem(config.NetworkService("rmapi", "monitor_framerate")))
            COMBOBOX_MonitorFrameRate->setCurrentIndex(*item);
    }
}

bool NetworkPage::Store() {
    const std::string port = EDIT_Port->text().toStdString();
    // A refused port stops the save before any value is written. The user sees the translated
    // warning, the edit goes back to "80", and false is returned so that the caller keeps the page
    // open.
    if (!NetworkPortAccepted(port)) {
        form_.siLang1.ShowMessage(form_.Text(kPortRefusedKey), form_.Text("Warning"),
                                  MB_OK | MB_ICONERROR);
        EDIT_Port->setText("80");
        return false;
    }
    const ConfigAccess config(form_.VovuraDadiv1.control());
    // Lists are stored as the index of their current entry in decimal text, the same form Show
    // reads with LeadingInt.
    config.SetNetworkService("rmapi", "monitor",
                             std::to_string(COMBOBOX_RemoteMonitor->currentIndex()));
    config.SetNetworkService("rmapi", "port", port);
    // Matches the condition in Show: the frame rate is written only when its row is visible.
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
    // All 16 cells are read, hidden ones included, so the marks of cameras that are not shown go
    // back as Show loaded them.
    for (std::size_t i = 0; i < PANEL_SAMBA.size(); ++i) shared[i] = PANEL_SAMBA[i]->isChecked();
    // TextFromMarks always gives 16 characters of '0' or '1', with the first camera first.
    config.SetNetworkService("samba", "exports", TextFromMarks(shared));
    return true;
}

}  // namespace configdesk
