/*
 * Turns the version text into one number, major times 100 plus minor, with the exact text "1.3"
 * read as 1.30.
 */
#include "controls/link/api_version.h"

namespace {

// Leading decimal digits, saturating; 0 when there are none.
int leadingInt(const std::string& text) {
    long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') break;
        value = value * 10 + (c - '0');
        if (value > 1000000) return 1000000;
    }
    return static_cast<int>(value);
}

}  // namespace

int apiVersionOf(const std::string& text) {
    // Only the exact text "1.3" is widened; "1.3.1" still gives 103.
    std::string copy = text == "1.3" ? "1.30" : text;
    const size_t dot = copy.find('.');
    const int major = leadingInt(copy.substr(0, dot));
    int minor = 0;
    if (dot != std::string::npos) {
        const std::string rest = copy.substr(dot + 1);
        minor = leadingInt(rest.substr(0, rest.find('.')));
    }
    // Minor is not capped at 99: "1.150" gives 250, the same as "2.50".
    return major * 100 + minor;
}
