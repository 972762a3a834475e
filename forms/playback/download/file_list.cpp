/*
 * Turns a recorder's FILELIST text into entries, and an entry into its display columns. ListReply
 * collects a reply's chunks as they arrive, then finish checks the transfer's status, exit code
 * and size before passing the kept body to parseFileList. parseFileList splits lines with fieldsOf
 * and reads numbers with parseDecimal. The column functions format times in UTC through utcText.
 * Call clear before reusing a ListReply for another reply, because once tooLong_ is set, append
 * drops every later chunk.
 */
#include "forms/playback/download/file_list.h"

#include <charconv>
#include <cstdio>
#include <ctime>

namespace nvr::download {

namespace {

constexpr std::int64_t kLastTime = 253402300799;  // 9999-12-31 23:59:59: times stay printable

// Accepts only text made wholly of decimal digits. The first-character test refuses a sign that
// from_chars would take, a trailing character fails the end check, and a value too big for T fails
// with result_out_of_range, so "-5", "12x" and "" are all refused.
template <class T>
bool parseDecimal(std::string_view text, T& out) {
    if (text.empty() || text.front() < '0' || text.front() > '9') return false;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
    return error == std::errc() && end == text.data() + text.size();
}

// The non-empty ':'-separated fields of a line, at most `most` + 1 of them.
std::vector<std::string_view> fieldsOf(std::string_view line, std::size_t most) {
    std::vector<std::string_view> fields;
    // Stops once most + 1 fields are held, so a line with one field too many still shows as too
    // many; e.g. "a::12:3:4" gives a, 12, 3, 4, because the empty field between the two colons is
    // dropped.
    while (!line.empty() && fields.size() <= most) {
        auto colon = line.find(':');
        if (colon != 0) fields.push_back(line.substr(0, colon));
        if (colon == std::string_view::npos) break;
        line.remove_prefix(colon + 1);
    }
    return fields;
}

// Empty when gmtime_r fails. date picks whether format gets year, month and day or hour, minute
// and second.
std::string utcText(std::int64_t seconds, const char* format, bool date) {
    std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    if (!gmtime_r(&t, &tm)) return {};
    char text[64];
    if (date)
        std::snprintf(text, sizeof text, format, tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
    else
        std::snprintf(text, sizeof text, format, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return text;
}

}  // namespace

FileList parseFileList(std::string_view reply) {
    FileList list;
    if (reply.rfind("FILELIST#", 0) != 0) return list;
    list.isFileList = true;
    auto eol = reply.find('\n');
    reply = eol == std::string_view::npos ? std::string_view{} : reply.substr(eol + 1);
    while (!reply.empty()) {
        eol = reply.find('\n');
        std::string_view line = reply.substr(0, eol);
        reply = eol == std::string_view::npos ? std::string_view{} : reply.substr(eol + 1);
        if (line.find_first_not_of(':') == std::string_view::npos) continue;  // an empty line
        auto fields = fieldsOf(line, 4);
        FileListEntry entry;
        // Any failing check ends the whole parse, not just this line. A fifth field, a too-long
        // name, a non-decimal or too-large number, or reaching kMaxEntries keeps the entries read
        // so far and marks the list incomplete.
        if (fields.size() != 4 || list.entries.size() >= kMaxEntries ||
            fields[0].size() > kMaxNameLength || !parseDecimal(fields[1], entry.size) ||
            !parseDecimal(fields[2], entry.start) || !parseDecimal(fields[3], entry.duration) ||
            entry.start > kLastTime || entry.duration > kLastTime) {
            list.complete = false;
            break;
        }
        entry.name = std::string(fields[0]);
        list.entries.push_back(std::move(entry));
    }
    return list;
}

std::string dateColumn(const FileListEntry& entry) {
    return utcText(entry.start, "[%04d-%02d-%02d]", true);
}

std::string startColumn(const FileListEntry& entry) {
    return utcText(entry.start, "%02d:%02d:%02d", false);
}

std::string endColumn(const FileListEntry& entry) {
    return utcText(entry.start + entry.duration, "%02d:%02d:%02d", false);
}

// Whole thousands, rounded down: 1999 bytes shows as "1".
std::string sizeColumn(const FileListEntry& entry) { return std::to_string(entry.size / 1000); }

void ListReply::clear() {
    body_.clear();
    tooLong_ = false;
}

void ListReply::append(const void* data, std::size_t size) {
    if (!data || size == 0 || tooLong_) return;
    // A reply that would pass kMaxReplyBytes is dropped and marked, and later chunks are ignored,
    // so finish refuses it instead of parsing a cut body.
    if (body_.size() + size > kMaxReplyBytes) {
        tooLong_ = true;
        body_.clear();
        return;
    }
    body_.append(static_cast<const char*>(data), size);
}

FileList ListReply::finish(long status, int exitCode) const {
    // A failed, cut or oversized reply gives a default FileList, whose isFileList is false.
    if (status != 200 || exitCode != 0 || tooLong_) return {};
    return parseFileList(body_);
}

}  // namespace nvr::download
