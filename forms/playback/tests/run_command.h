// Runs a shell command for a test (identify, pdfimages) and gives its output, trailing newlines
// and spaces taken off.
#pragma once

#include <array>
#include <cstdio>
#include <string>

namespace reeldesk::testing {

inline std::string runCommand(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    std::array<char, 256> buf{};
    while (fgets(buf.data(), buf.size(), p)) out += buf.data();
    pclose(p);
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

}  // namespace reeldesk::testing
