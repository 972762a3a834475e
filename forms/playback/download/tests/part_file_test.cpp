// The part file a download is received into: a short name of its own whatever the target's name,
// flushed before it is renamed over the target and the folder flushed after, and removed (the
// target kept) when any step fails.
#include "forms/playback/download/part_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using nvr::download::CommitCalls;
using nvr::download::PartFile;

// Each test gets its own folder under SUITE_TEST_SCRATCH, or under /tmp when that is unset,
// emptied and recreated so an earlier run leaves nothing in it.
fs::path scratch(const std::string& name) {
    const char* dir = std::getenv("SUITE_TEST_SCRATCH");
    fs::path path = fs::path(dir ? dir : "/tmp") / "part_file_test" / name;
    fs::remove_all(path);
    fs::create_directories(path);
    return path;
}

std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened reads as an empty string.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename());
    // Sorted so that the comparisons below do not depend on directory order.
    std::sort(out.begin(), out.end());
    return out;
}

// The calls a commit makes, in order, as "sync file", "sync folder" and "rename"; `failing` names
// the one that fails.
struct RecordedCalls {
    std::vector<std::string> calls;
    std::string failing;

    // The hooks wrap the real system calls, so a commit still works unless one step is made to
    // fail; that step then fails the way a system call does, returning -1 with errno set.
    CommitCalls make() {
        CommitCalls system = CommitCalls::system();
        // Both hooks capture this, so the RecordedCalls must outlive the CommitCalls it returns.
        return {[this, system](int fd) {
                    struct stat st {};
                    ::fstat(fd, &st);
                    // One sync hook serves both file and folder; fstat on the descriptor tells
                    // which of them is being flushed.
                    std::string call = S_ISDIR(st.st_mode) ? "sync folder" : "sync file";
                    calls.push_back(call);
                    if (call == failing) {
                        errno = EIO;
                        return -1;
                    }
                    return system.sync(fd);
                },
                [this, system](const char* from, const char* to) {
                    calls.push_back("rename");
                    if (failing == "rename") {
                        errno = EXDEV;
                        return -1;
                    }
                    return system.rename(from, to);
                }};
    }
};

TEST(PartFile, AnyAcceptedNameFitsAndTheFileIsFlushedBeforeItIsRenamed) {
    const fs::path folder = scratch("names");
    // 255 bytes is the longest name a folder takes, so a part file named after the target could
    // not fit; the part file's own name stays at most 16 bytes at every length.
    for (std::size_t length : {1, 200, 250, 255}) {
        SCOPED_TRACE(length);
        const fs::path target = folder / std::string(length, 'n');
        auto part = PartFile::create(target);
        ASSERT_TRUE(part) << "no part file for a name of " << length << " bytes";
        // The part file is in the target's folder, so the rename stays on one file system.
        EXPECT_EQ(part->path().parent_path(), folder);
        EXPECT_LE(part->path().filename().string().size(), 16u);
        std::ofstream(part->path(), std::ios::binary) << "whole";
        // size reports the 5 bytes of "whole".
        EXPECT_EQ(part->size(), std::optional<std::uint64_t>(5));
        RecordedCalls recorded;
        ASSERT_TRUE(part->commit(target, recorded.make()));
        // The file is flushed before the rename and the folder after it.
        EXPECT_EQ(recorded.calls, (std::vector<std::string>{"sync file", "rename", "sync folder"}));
        EXPECT_EQ(readAll(target), "whole");
        fs::remove(target);
    }
    // Each target was removed and no part file was left, so the folder ends empty.
    EXPECT_EQ(namesIn(folder), std::vector<std::string>{});
}

// A failing file flush or a failing rename leaves the target's old content; a failing folder flush
// still reports the commit as done.
TEST(PartFile, AFailedStepKeepsTheTargetAndLeavesNoPartFile) {
    struct Case {
        std::string failing;
        bool committed;
        std::vector<std::string> calls;
    } cases[] = {
        {"sync file", false, {"sync file"}},
        {"rename", false, {"sync file", "rename"}},
        // Once renamed the file is whole in its place; only the folder's flush is lost.
        {"sync folder", true, {"sync file", "rename", "sync folder"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failing);
        const fs::path folder = scratch("fail");
        const fs::path target = folder / "cam02-261213-140000.kv3";
        // An existing target whose content shows whether it was replaced.
        std::ofstream(target) << "old";
        auto part = PartFile::create(target);
        ASSERT_TRUE(part);
        std::ofstream(part->path(), std::ios::binary) << "new";
        RecordedCalls recorded;
        recorded.failing = c.failing;
        EXPECT_EQ(part->commit(target, recorded.make()), c.committed);
        EXPECT_EQ(recorded.calls, c.calls);
        EXPECT_EQ(readAll(target), c.committed ? "new" : "old");
        // Only the target remains in every case, so the part file is removed even after a failed
        // rename.
        EXPECT_EQ(namesIn(folder), std::vector<std::string>{"cam02-261213-140000.kv3"});
    }
}

TEST(PartFile, OnlyTheFileMadeHereIsRemovedOrCommitted) {
    const fs::path folder = scratch("swap");
    const fs::path target = folder / "a.kv3";
    {
        auto part = PartFile::create(target);
        ASSERT_TRUE(part);
        const fs::path path = part->path();
        // Something else took the part file's name meanwhile: it is neither renamed nor removed.
        fs::remove(path);
        std::ofstream(path) << "not ours";
        // size gives no answer for a file at the part path that is not the one create made.
        EXPECT_EQ(part->size(), std::nullopt);
        // A commit with the default calls refuses as well and creates no target.
        EXPECT_FALSE(part->commit(target));
        EXPECT_FALSE(fs::exists(target));
        EXPECT_EQ(readAll(path), "not ours");
        fs::remove(path);
    }
    {
        auto part = PartFile::create(target);
        ASSERT_TRUE(part);
        const fs::path path = part->path();
        EXPECT_TRUE(fs::exists(path));
    }  // dropped without a commit: removed
    EXPECT_EQ(namesIn(folder), std::vector<std::string>{});
    // No part file can be made when the target's folder does not exist.
    EXPECT_FALSE(PartFile::create(folder / "missing-folder" / "a.kv3"));
}

}  // namespace
