/*
 * Reads version numbers from the recorder's texts by fixed character positions, without parsing
 * separators.
 */
#include "forms/setup/version_rule.h"

namespace configdesk {

namespace {

int digitAt(std::string_view text, size_t position) {
    if (position >= text.size()) return 0;
    const char c = text[position];
    return c >= '0' && c <= '9' ? c - '0' : 0;
}

}  // namespace

int ApiVersionFromText(std::string_view text) {
    // For example, "1.41" gives 100 + 40 + 1 = 141, within the accepted range. The character at
    // position 1 is never read.
    return 100 * digitAt(text, 0) + 10 * digitAt(text, 2) + digitAt(text, 3);
}

bool ApiVersionAccepted(int version) {
    return version >= kLowestApiVersion && version <= kHighestApiVersion;
}

bool FirmwareHasRemoteOutputControl(std::string_view firmware) {
    if (firmware.size() < 4) return false;
    int value = 0;
    for (size_t i = 0; i < 4; ++i) {
        const char c = firmware[i];
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    // For example, firmware "4030..." gives 4030 and offers the control; "4029..." does not.
    return value >= 4030;
}

bool FirmwareHasAudioPage(std::string_view firmware) { return firmware.substr(0, 2) != "36"; }

}  // namespace configdesk
