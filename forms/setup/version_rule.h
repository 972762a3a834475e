// The recorder's version texts as the setup form reads them: the API version of the product
// information (accepted from 1.22 to 1.41) and the firmware version that decides which controls
// the form offers.
#pragma once

#include <string_view>

namespace configdesk {

inline constexpr int kLowestApiVersion = 122;
inline constexpr int kHighestApiVersion = 141;

// Characters 1, 3 and 4 of the text (counting from 1) as decimal digits, a missing or non-digit
// character counting 0: 100 x first + 10 x second + third ("1.30" and "1.3" give 130).
int ApiVersionFromText(std::string_view text);
bool ApiVersionAccepted(int version);

// The firmware's first four characters as a whole number; a text that does not start with four
// digits counts as older than 4030 (the remote output control is not offered).
bool FirmwareHasRemoteOutputControl(std::string_view firmware);
// A firmware text starting with "36" has no audio settings.
bool FirmwareHasAudioPage(std::string_view firmware);

}  // namespace configdesk
