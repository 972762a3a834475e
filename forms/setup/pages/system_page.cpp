/*
 * Builds the System page's controls on the given sheet and moves values between them and the
 * recorder's configuration. Show fills every control from date, time, time zone, serial-port,
 * TV-out, watchdog and voice-dialer settings. Store writes back only the watchdog and the
 * voice-dialer values. Each call opens its own ConfigAccess over the form's control. com1_ and
 * com2_ carry the port choices from one Show to the next.
 */
#include "forms/setup/pages/system_page.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <string>

#include "forms/setup/configdesk_form.h"
#include "forms/setup/input_filters.h"
#include "forms/setup/pages/config_access.h"
#include "forms/setup/pages/page_values.h"
#include "forms/setup/pages/page_widgets.h"
#include "forms/setup/pages/system_network_rules.h"

namespace configdesk {

namespace {}  // namespace

SystemPage::SystemPage(TConfigDesk& form, QWidget* sheet) : form_(form) {
    QGroupBox* clock = MakeGroup(sheet, "GROUPBOX_DateTime", "DVR Date Time", {16, 16, 360, 120});
    clock->setEnabled(false);
    LABEL_Date = MakeLabel(clock, "LABEL_Date", "", {16, 24, 200, 16});
    LABEL_Time = MakeLabel(clock, "LABEL_Time", "", {16, 48, 200, 16});
    LABEL_TZ = MakeLabel(clock, "LABEL_TZ", "", {16, 72, 330, 16});
    LABEL_DS = MakeLabel(clock, "LABEL_DS", "Daylight Saving", {16, 96, 200, 16});
    // Stays hidden until Show finds a non-zero daylight value.
    LABEL_DS->hide();

    QGroupBox* watchdog = MakeGroup(sheet, "GROUPBOX_Watchdog", "Watchdog", {392, 16, 200, 60});
    // The list index itself is the stored value: Show selects LeadingInt of the timeout and Store
    // writes the index back. Example: "35" is item 5, so "5" is stored.
    COMBOBOX_Watchdog = MakeList(
        watchdog, "COMBOBOX_Watchdog",
        {"Disable", "15", "20", "25", "30", "35", "40", "45", "50", "55", "60"}, {16, 24, 120, 21});

    QGroupBox* serial = MakeGroup(sheet, "GROUPBOX_Serial", "Serial Port", {16, 152, 360, 76});
    LABEL_COM1 = MakeLabel(serial, "LABEL_COM1", "COM1:  None", {16, 24, 330, 16});
    LABEL_COM2 = MakeLabel(serial, "LABEL_COM2", "COM2:  None", {16, 48, 330, 16});

    QGroupBox* tvout = MakeGroup(sheet, "GROUPBOX_Tvout", "TV-Out", {392, 92, 200, 60});
    LABEL_Tvout = MakeLabel(tvout, "LABEL_Tvout", "", {16, 28, 170, 16});

    GROUPBOX_VoiceDialer =
        MakeGroup(sheet, "GROUPBOX_VoiceDialer", "Voice Dialer Setting", {16, 244, 576, 140});
    COMBOBOX_DialMode =
        MakeList(GROUPBOX_VoiceDialer, "COMBOBOX_DialMode", {"Tone", "Pulse"}, {16, 24, 120, 21});
    for (int i = 0; i < 3; ++i) {
        auto* number = new QLineEdit(GROUPBOX_VoiceDialer);
        number->setObjectName(QString("EDIT_DialNumber%1").arg(i + 1));
        number->setGeometry(16, 56 + 26 * i, 360, 21);
        // The object name must be set first, because FilterMaxLength looks the length up by that
        // name.
        number->setMaxLength(FilterMaxLength(number->objectName().toStdString()));
        bindFilter(number, InputFilter::OnCheckTypeE);
        EDIT_DialNumber[static_cast<std::size_t>(i)] = number;
    }
}

void SystemPage::Show() {
    const ConfigAccess config(form_.VovuraDadiv1.control());
    GROUPBOX_VoiceDialer->setVisible(!form_.DvrVersionText.starts_with("36"));
    LABEL_Date->setText(QString::fromStdString(config.TimeInfo("datetime", "date")));
    LABEL_Time->setText(QString::fromStdString(config.TimeInfo("datetime", "time")));

    std::array<std::string, 6> functions;
    // Below ApiVersion 131 the raid-box entry is not read and stays an empty string.
    const std::size_t read = form_.ApiVersion >= 131 ? 6 : 5;
    for (std::size_t p = 0; p < read; ++p)
        functions[p] = config.DeviceInfo("comport", 0, kComFunctions[p]);
    const auto [com1, com2] = ComChoices(functions, form_.ApiVersion);
    // A port that no function names keeps the choice from the previous Show instead of returning
    // to "None". Example: COM1 was 1 (PTZ) and now reads 0, so the label still shows PTZ.
    if (com1 != 0) com1_ = com1;
    if (com2 != 0) com2_ = com2;
    LABEL_COM1->setText(QString("COM1:  ") + kComNames[static_cast<std::size_t>(com1_)]);
    LABEL_COM2->setText(QString("COM2:  ") + kComNames[static_cast<std::size_t>(com2_)]);

    LABEL_TZ->setText(QString::fromStdString(config.TimeInfo("timezone", "zone")));
    LABEL_DS->setVisible(LeadingInt(config.TimeInfo("timezone", "daylight")) != 0);
    // An unknown format leaves the label's text as it was.
    if (const auto name = TvOutName(config.DeviceInfo("tvout", 0, "format"), form_.Text("Disable")))
        LABEL_Tvout->setText(QString::fromStdString(*name));
    // An index outside 0..10 leaves the list with no selection, which Store then skips.
    COMBOBOX_Watchdog->setCurrentIndex(LeadingInt(config.DeviceInfo("watchdog", 0, "timeout")));
    // Any dial mode other than "tone", an empty one included, shows Pulse.
    COMBOBOX_DialMode->setCurrentIndex(config.Alarm("voicedialer", "dialmode") == "tone" ? 0 : 1);
    for (int i = 0; i < 3; ++i) {
        EDIT_DialNumber[static_cast<std::size_t>(i)]->setText(QString::fromStdString(
            config.Alarm("voicedialer", "voicedialerto" + std::to_string(i + 1))));
    }
}

bool SystemPage::Store() {
    const ConfigAccess config(form_.VovuraDadiv1.control());
    // No selection writes nothing: the control would take any other text for the last item.
    if (COMBOBOX_Watchdog->currentIndex() >= 0)
        config.SetDeviceInfo("watchdog", 0, "timeout",
                             std::to_string(COMBOBOX_Watchdog->currentIndex()));
    // With no selection (-1) neither test matches, so the dial mode is left untouched.
    if (COMBOBOX_DialMode->currentIndex() == 0) config.SetAlarm("voicedialer", "dialmode", "tone");
    if (COMBOBOX_DialMode->currentIndex() == 1) config.SetAlarm("voicedialer", "dialmode", "pulse");
    // All three numbers are written every time, empty texts included, so clearing a box clears the
    // stored number.
    for (int i = 0; i < 3; ++i) {
        config.SetAlarm("voicedialer", "voicedialerto" + std::to_string(i + 1),
                        EDIT_DialNumber[static_cast<std::size_t>(i)]->text().toStdString());
    }
    return true;
}

}  // namespace configdesk
