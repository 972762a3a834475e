// The system and network pages' rules without controls: the serial-port labels, the TV-out
// name, the port check and spinner, the network share's camera marks and the form's first
// address after a save.
//
// Contract: pure functions, any thread.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "forms/setup/pages/page_values.h"

namespace configdesk {

// The functions on the serial ports, in the order the page reads them.
inline constexpr std::array<const char*, 6> kComFunctions = {"ptz",     "modem",       "gsm",
                                                             "rfclock", "voicedialer", "raidbox"};
inline constexpr std::array<const char*, 7> kComNames = {
    "None", "PTZ", "Modem", "GSM Modem", "RF Clock", "Voice Dialer", "Raid Box"};

// The COM1 and COM2 choices (0 "None" .. 6) from the functions' values (kComFunctions order);
// the RAID box counts only for ApiVersion 131 and above. Later functions win.
std::pair<int, int> ComChoices(const std::array<std::string, 6>& values, int apiVersion);

// The TV-out format's name for "0".."9" (0 is disableText); nullopt for any other value.
std::optional<std::string> TvOutName(std::string_view value, std::string_view disableText);

// The network page's port box: accepted when it reads as 80..65535 (an empty text is refused).
bool NetworkPortAccepted(std::string_view text);
inline constexpr const char* kPortRefusedKey = "Port must be more than 80 less than 65535";

// The spinner: its position is the port minus 32766, within -32686 (80) and 32767 (65533).
inline constexpr int kPortSpinOffset = 32766;
inline constexpr int kPortSpinMin = -32686;
inline constexpr int kPortSpinMax = 32767;
// The port text a new 16-bit position gives, or nullopt when the step is refused.
std::optional<std::string> PortForSpinPosition(int position);
// The spinner position of a port text (clamped into the spinner's range).
int SpinPositionForPort(std::string_view text);

// The share marks of the camera cells: cells beyond cameraCount are hidden and never marked.
Marks16 ShareMarks(std::string_view exports, int cameraCount);

// The DDNS label: "Disable" text when enable is empty or 0, else host "." domain.
std::string DdnsLabel(std::string_view enable, std::string_view host, std::string_view domain,
                      std::string_view disableText);

// The frame-rate item ("30" Low 0, "60" Middle 1, "120" High 2; other values: nullopt) and back
// (any other selection writes "120").
std::optional<int> FrameRateItem(std::string_view value);
std::string FrameRateText(int item);

// The form's first address after a save: rewritten to "http://host:port" only when the save
// reached the recorder and changed its port; otherwise it stays as it was.
std::string FirstAddressAfterSave(const std::string& firstAddress, std::string_view host,
                                  std::string_view loadedPort, std::string_view savedPort,
                                  bool saveSucceeded);

}  // namespace configdesk
