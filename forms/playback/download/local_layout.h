// Where a downloaded recording goes and how it is asked for. The local layout is the picked
// folder, then the recorder's host, then "[" camera name "]" followed by the date as yy-mm-dd,
// then the file name as listed. File and camera names come from the recorder: a name that could
// leave the picked folder is refused (nothing is written for it) and reported.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "forms/playback/download/file_list.h"

namespace nvr::download {

// True when a name is one plain path component: not empty, not "." or "..", without '/' or '\\',
// without control characters (below 0x20, and 0x7f), at most 255 bytes.
bool isPlainName(std::string_view name);

// A name from the recorder as it may be shown in a message or on a terminal: control
// characters as \xNN.
std::string printableName(std::string_view name);

// The host part of a base address ("http://host:port"): the text after the first seven
// characters up to the first ':'.
std::string hostOf(std::string_view base);

struct LocalTarget {
    std::filesystem::path hostFolder;
    std::filesystem::path cameraFolder;
    std::filesystem::path file;
};

// The three places for an entry of a camera; nothing (and `why` set) when the host, the camera
// folder's name or the file name is not a plain name.
std::optional<LocalTarget> localTarget(const std::filesystem::path& picked, std::string_view base,
                                       std::string_view cameraName, const FileListEntry& entry,
                                       std::string* why = nullptr);

// The download request of an entry of a camera (1-based): the year, month and day come from the
// entry's date column. The first file of a run writes the camera with three digits, the others
// without leading zeros, as the recorder's clients always have. The file name is sent as a query
// value (queryValue), so that '&', '#', '+' or "%XX" in it cannot make the request name another
// file; a name of letters, digits, '-', '.', '_' and '~' is sent as it is.
std::string downloadUrl(std::string_view base, int camera, const FileListEntry& entry,
                        bool firstOfRun);

// text percent-encoded as a query value: every byte but letters, digits, '-', '.', '_' and '~'
// as "%XX".
std::string queryValue(std::string_view text);

}  // namespace nvr::download
