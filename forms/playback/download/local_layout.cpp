/*
 * Turns a recorder's base address, a camera name and a file-list entry into the three local paths
 * a download is written to, and into the request URL that fetches it. localTarget checks every
 * path component with isPlainName before joining any of them, so a refused entry yields no paths
 * at all. downloadUrl builds the request, with the file name passed through queryValue, and
 * printableName escapes control bytes for messages.
 */
#include "forms/playback/download/local_layout.h"

#include <cstdio>

#include "platform/inet/percent_encoding.h"

namespace nvr::download {

bool isPlainName(std::string_view name) {
    // Refusing "." and ".." as well as both separators keeps each name to a single component that
    // stays inside its parent folder.
    if (name.empty() || name == "." || name == ".." || name.size() > kMaxNameLength) return false;
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7f || c == '/' || c == '\\') return false;
    return true;
}

std::string hostOf(std::string_view base) {
    std::string_view rest = base.size() > 7 ? base.substr(7) : std::string_view{};
    return std::string(rest.substr(0, rest.find(':')));
}

std::optional<LocalTarget> localTarget(const std::filesystem::path& picked, std::string_view base,
                                       std::string_view cameraName, const FileListEntry& entry,
                                       std::string* why) {
    std::string host = hostOf(base);
    std::string date = dateColumn(entry);  // "[YYYY-MM-DD]"
    // From "[2026-12-13]" the eight characters from index 3 are "26-12-13", so camera "cam1" gives
    // the folder "[cam1]26-12-13".
    std::string camera = "[" + std::string(cameraName) + "]" + date.substr(3, 8);
    // The checks run in this order and the first failing one names the message, so a bad date is
    // reported even when the host is also bad.
    const char* bad = date.size() != 12          ? "date"
                      : !isPlainName(host)       ? "host"
                      : !isPlainName(camera)     ? "camera name"
                      : !isPlainName(entry.name) ? "file name"
                                                 : nullptr;
    if (bad) {
        if (why) *why = std::string("refused: the ") + bad + " would leave the chosen folder";
        return std::nullopt;
    }
    LocalTarget t;
    t.hostFolder = picked / host;
    t.cameraFolder = t.hostFolder / camera;
    t.file = t.cameraFolder / entry.name;
    return t;
}

std::string printableName(std::string_view name) {
    std::string out;
    for (unsigned char c : name) {
        char escaped[8];
        // "\xNN" and its terminator need five bytes, well inside the eight given.
        std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
        // Only bytes below 0x20 and 0x7f are escaped; bytes of 0x80 and above are kept as they
        // are, so UTF-8 names stay readable.
        out += c < 0x20 || c == 0x7f ? std::string(escaped) : std::string(1, char(c));
    }
    return out;
}

std::string downloadUrl(std::string_view base, int camera, const FileListEntry& entry,
                        bool firstOfRun) {
    // For "[2026-12-13]" the request carries year=26, mon=12 and day=13.
    std::string date = dateColumn(entry);  // characters 4-5, 7-8 and 10-11 (1-based)
    char number[16];
    // The camera is 1-based here and sent 0-based: camera 3 is sent as "002" for the first file of
    // a run and as "2" after.
    std::snprintf(number, sizeof number, firstOfRun ? "%03d" : "%d", camera - 1);
    return std::string(base) + "/lib/php/fun_getfile.php?camno=" + number +
           "&year=" + date.substr(3, 2) + "&mon=" + date.substr(6, 2) +
           "&day=" + date.substr(9, 2) + "&filename=" + queryValue(entry.name);
}

std::string queryValue(std::string_view text) {
    std::string out;
    // The lambda answers, per byte, whether it is to be encoded: true for everything outside the
    // unreserved set.
    nvr::inet::appendPercentEncoded(out, text, [](unsigned char c) {
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                                (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' ||
                                c == '~';
        return !unreserved;
    });
    return out;
}

}  // namespace nvr::download
