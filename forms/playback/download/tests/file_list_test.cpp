// The FILELIST reply as tables: what is kept, where parsing stops, and the columns shown.
#include "forms/playback/download/file_list.h"

#include <gtest/gtest.h>

namespace {

using nvr::download::FileListEntry;
using nvr::download::parseFileList;

// Only names are compared, so each case checks which entries were kept and in what order, not
// their fields.
std::vector<std::string> names(const nvr::download::FileList& list) {
    std::vector<std::string> out;
    for (const auto& e : list.entries) out.push_back(e.name);
    return out;
}

// Each case finishes the same two-entry body with its own status and exit code; only the whole 200
// reply with exit code 0 inside the size bound gives a list, and every other case gives no entries
// at all.
TEST(FileList, AReplyIsAListOnlyWhenItEndedWhole) {
    const std::string body = "FILELIST#2\na.kv3:10:100:60\nb.kv3:20:160:60\n";
    struct Case {
        const char* what;
        long status;
        int exitCode;
        std::size_t extraBytes;  // appended after the body
        bool isList;
    } cases[] = {
        {"whole", 200, 0, 0, true},
        {"cut mid-body after a 200", 200, 1, 0, false},
        {"refused", 404, 0, 0, false},
        {"longer than the bound", 200, 0, nvr::download::kMaxReplyBytes, false},
    };
    for (const auto& c : cases) {
        nvr::download::ListReply reply;
        reply.append("left over", 9);
        // The bytes from before must be dropped, or the reply would no longer begin with the body.
        reply.clear();  // a new request starts afresh
        reply.append(body.data(), body.size());
        // Exactly kMaxReplyBytes extra bytes push the total over the bound whatever the body's
        // length.
        if (c.extraBytes) reply.append(std::string(c.extraBytes, 'x').data(), c.extraBytes);
        auto list = reply.finish(c.status, c.exitCode);
        EXPECT_EQ(list.isFileList, c.isList) << c.what;
        EXPECT_EQ(names(list), c.isList ? (std::vector<std::string>{"a.kv3", "b.kv3"})
                                        : std::vector<std::string>{})
            << c.what;
    }
}

// The count after "#" is not checked: "FILELIST#3" with two lines is complete. Parsing stops at
// the first bad line: complete turns false, earlier entries stay and later ones are dropped even
// when well formed, as the "a.kv3:1:2" case shows.
TEST(FileList, Parses) {
    struct Case {
        const char* reply;
        bool isList;
        bool complete;
        std::vector<std::string> names;
    } cases[] = {
        {"FILELIST#3\na.kv3:10:100:60\nb.kv3:20:160:60\n", true, true, {"a.kv3", "b.kv3"}},
        {"FILELIST#\n", true, true, {}},
        {"FILELIST#", true, true, {}},
        {"", false, true, {}},
        {"FILELIST\na.kv3:1:2:3\n", false, true, {}},
        {"<html>404</html>", false, true, {}},
        // Runs of delimiters count as one; empty lines are skipped.
        {"FILELIST#\na.kv3::1:::2:3\n\n\nb.kv3:4:5:6", true, true, {"a.kv3", "b.kv3"}},
        // A carriage return fails the duration; the entries before it stay.
        {"FILELIST#\na.kv3:1:2:3\nb.kv3:1:2:3\r\nc.kv3:1:2:3\n", true, false, {"a.kv3"}},
        {"FILELIST#\na.kv3:1:2\nb.kv3:1:2:3\n", true, false, {}},
        {"FILELIST#\na.kv3:1:2:3:4\n", true, false, {}},
        {"FILELIST#\na.kv3:-1:2:3\n", true, false, {}},
        {"FILELIST#\na.kv3:1x:2:3\n", true, false, {}},
        {"FILELIST#\na.kv3:99999999999999999999999:2:3\n", true, false, {}},
        {"FILELIST#\na.kv3:1:253402300800:3\n", true, false, {}},
    };
    for (const auto& c : cases) {
        auto list = parseFileList(c.reply);
        EXPECT_EQ(list.isFileList, c.isList) << c.reply;
        EXPECT_EQ(list.complete, c.complete) << c.reply;
        EXPECT_EQ(names(list), c.names) << c.reply;
    }
    // The largest 64-bit value is accepted as a size, so that column is read over the whole
    // unsigned range.
    auto list = parseFileList("FILELIST#\nx.kv3:18446744073709551615:1797141600:60\n");
    ASSERT_EQ(list.entries.size(), 1u);
    EXPECT_EQ(list.entries[0].size, 18446744073709551615ull);
    EXPECT_EQ(list.entries[0].start, 1797141600);
    EXPECT_EQ(list.entries[0].duration, 60);
}

// One name longer than kMaxNameLength stops the parse right after "a", and the list is marked
// incomplete.
TEST(FileList, BoundsNamesAndEntries) {
    std::string longName(nvr::download::kMaxNameLength + 1, 'n');
    auto list = parseFileList("FILELIST#\na:1:2:3\n" + longName + ":1:2:3\n");
    EXPECT_EQ(names(list), std::vector<std::string>{"a"});
    EXPECT_FALSE(list.complete);
    std::string many = "FILELIST#\n";
    // The loop runs kMaxEntries + 1 times, one line over the bound; exactly kMaxEntries entries
    // are kept.
    for (std::size_t i = 0; i <= nvr::download::kMaxEntries; ++i) many += "f:1:2:3\n";
    list = parseFileList(many);
    EXPECT_EQ(list.entries.size(), nvr::download::kMaxEntries);
    EXPECT_FALSE(list.complete);
}

// Each case traces start, duration and size into the shown columns: 1110585600 + 3661 shows as
// 01:01:01 and, 60 seconds on, ends at 01:02:01.
TEST(FileList, Columns) {
    struct Case {
        std::uint64_t size;
        std::int64_t start, duration;
        const char *date, *from, *to, *kb;
    } cases[] = {
        {45999, 1110585600 + 3600 + 61, 60, "[2005-03-12]", "01:01:01", "01:02:01", "45"},
        {999, 1797206340, 120, "[2026-12-13]", "23:59:00", "00:01:00", "0"},
        {1000, 0, 0, "[1970-01-01]", "00:00:00", "00:00:00", "1"},
    };
    // A start of 23:59:00 lasting 120 seconds ends at 00:01:00, shown without the next day's date;
    // 999 bytes show as "0" and 1000 as "1", so sizes are whole thousands of bytes rounded down.
    for (const auto& c : cases) {
        FileListEntry e{"f", c.size, c.start, c.duration};
        EXPECT_EQ(nvr::download::dateColumn(e), c.date);
        EXPECT_EQ(nvr::download::startColumn(e), c.from);
        EXPECT_EQ(nvr::download::endColumn(e), c.to);
        EXPECT_EQ(nvr::download::sizeColumn(e), c.kb);
    }
}

}  // namespace
