/*
 * Holds the system and network pages' rules that need no controls, each reading configuration text
 * through LeadingInt and turning it into a label, a list choice or a check, or back into text. The
 * functions share no state and each depends only on its arguments.
 */
#include "forms/setup/pages/system_network_rules.h"

#include <algorithm>

namespace configdesk {

std::pair<int, int> ComChoices(const std::array<std::string, 6>& values, int apiVersion) {
    std::pair<int, int> choice{0, 0};
    const int functions = apiVersion >= 131 ? 6 : 5;
    // p counts from 1 so it indexes kComNames directly, where 0 is "None". A later function
    // overwrites an earlier one on the same port. Example: values {"1","0","1","2",...} give COM1
    // = 3 ("GSM Modem") and COM2 = 4 ("RF Clock"). Below ApiVersion 131 the sixth value is never
    // read.
    for (int p = 1; p <= functions; ++p) {
        const int port = LeadingInt(values[static_cast<std::size_t>(p - 1)]);
        if (port == 1) choice.first = p;
        if (port == 2) choice.second = p;
    }
    return choice;
}

std::optional<std::string> TvOutName(std::string_view value, std::string_view disableText) {
    static constexpr std::array<const char*, 10> kNames = {
        "", "NTSC-J", "NTSC-M", "PAL-B", "PAL-D", "PAL-G", "PAL-H", "PAL-I", "PAL-M", "PAL-N"};
    const int format = LeadingInt(value);
    // kNames[0] is never returned, because format 0 takes disableText instead.
    if (format < 0 || format > 9) return std::nullopt;
    if (format == 0) return std::string(disableText);
    return std::string(kNames[static_cast<std::size_t>(format)]);
}

bool NetworkPortAccepted(std::string_view text) {
    // A text longer than five characters is refused before it is parsed, whatever number it holds.
    if (text.empty() || text.size() > 5) return false;
    const int port = LeadingInt(text);
    return port >= 80 && port <= 65535;
}

std::optional<std::string> PortForSpinPosition(int position) {
    if (position < kPortSpinMin || position > kPortSpinMax) return std::nullopt;
    // Example: position -32686 gives "80", and 32767 gives "65533".
    return std::to_string(position + kPortSpinOffset);
}

int SpinPositionForPort(std::string_view text) {
    // Example: "8080" gives -24686, while "70000" would give 37234 and is clamped to 32767.
    return std::clamp(LeadingInt(text) - kPortSpinOffset, kPortSpinMin, kPortSpinMax);
}

Marks16 ShareMarks(std::string_view exports, int cameraCount) {
    Marks16 marks{};
    // The loop stops at whichever of kSourceCount and cameraCount is smaller, so later cells keep
    // their value-initialised state.
    for (int i = 0; i < kSourceCount && i < cameraCount; ++i)
        marks[static_cast<std::size_t>(i)] = MarkAt(exports, i);
    return marks;
}

std::string DdnsLabel(std::string_view enable, std::string_view host, std::string_view domain,
                      std::string_view disableText) {
    // The empty test comes first, so an empty enable reads as disabled without being parsed.
    if (enable.empty() || LeadingInt(enable) == 0) return std::string(disableText);
    return std::string(host) + "." + std::string(domain);
}

std::optional<int> FrameRateItem(std::string_view value) {
    if (value == "30") return 0;
    if (value == "60") return 1;
    if (value == "120") return 2;
    return std::nullopt;
}

// Every item other than 0 and 1, including -1 for no selection, falls through to "120".
std::string FrameRateText(int item) {
    if (item == 0) return "30";
    if (item == 1) return "60";
    return "120";
}

std::string FirstAddressAfterSave(const std::string& firstAddress, std::string_view host,
                                  std::string_view loadedPort, std::string_view savedPort,
                                  bool saveSucceeded) {
    // The ports are compared as numbers through LeadingInt, not as text.
    if (!saveSucceeded || LeadingInt(loadedPort) == LeadingInt(savedPort)) return firstAddress;
    return "http://" + std::string(host) + ":" + std::string(savedPort);
}

}  // namespace configdesk
