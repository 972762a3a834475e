// The recorder's FILELIST reply (the answer to a file-list request) and the texts a list entry
// shows.
//
// Reply: a first line that begins with "FILELIST#" (the rest of it is ignored), then one line per
// file, each ended by a bare LF: name ":" size ":" start ":" duration (size in bytes, start in Unix
// seconds, duration in seconds, all decimal). A run of ':' counts as one delimiter and empty lines
// are skipped; parsing stops at the first line that lacks a field or whose numbers are not plain
// decimal digits (a carriage return before the LF makes the duration fail), keeping the entries
// before it. Bounded: at most kMaxEntries entries, names of at most kMaxNameLength bytes; a longer
// name, or a start or duration past the year 9999, ends the parse like a bad line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace nvr::download {

struct FileListEntry {
    std::string name;
    std::uint64_t size = 0;
    std::int64_t start = 0;
    std::int64_t duration = 0;
};

struct FileList {
    bool isFileList = false;  // the reply began with "FILELIST#"
    bool complete = true;     // every line after the first was an entry (false: stopped early)
    std::vector<FileListEntry> entries;
};

inline constexpr std::size_t kMaxEntries = 100000;
inline constexpr std::size_t kMaxNameLength = 255;
// The most reply bytes a list request keeps; a longer reply is refused while it is received.
inline constexpr std::size_t kMaxReplyBytes = 16 * 1024 * 1024;

FileList parseFileList(std::string_view reply);

// The reply of one file-list request as the HTTP transfer control hands it over: its chunks as
// they arrive (OnData), then its end (OnDisconnected with an exit code, and the status). It holds
// a list only when the reply ended whole: status 200, exit code 0 (a reply cut mid-body ends with
// 1, also after a 200) and no more than kMaxReplyBytes; otherwise it is no list at all, never the
// lines that arrived before the cut.
class ListReply {
public:
    void clear();
    void append(const void* data, std::size_t size);
    FileList finish(long status, int exitCode) const;

private:
    std::string body_;
    bool tooLong_ = false;
};

// The columns a list entry shows: "[YYYY-MM-DD]" of the start (UTC), "HH:MM:SS" of the start and
// of start + duration (UTC), and the size in thousands of bytes.
std::string dateColumn(const FileListEntry& entry);
std::string startColumn(const FileListEntry& entry);
std::string endColumn(const FileListEntry& entry);
std::string sizeColumn(const FileListEntry& entry);

}  // namespace nvr::download
