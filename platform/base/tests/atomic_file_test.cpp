// The shared whole-file replacement: modes of new and replaced files, the temporary file beside
// the target, and failures that leave nothing behind.
#include "platform/base/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// Each call deletes the folder and creates it again, so every row and every run starts with no
// files. SUITE_TEST_SCRATCH picks the parent folder, and /tmp is used when it is unset or empty.
std::string scratch(const std::string& name) {
    const char* base = std::getenv("SUITE_TEST_SCRATCH");
    fs::path dir = fs::path(base && *base ? base : "/tmp") / ("atomic-" + name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir.string();
}

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Keeps only the permission and set-id bits, dropping the file-type bits. If stat fails, st stays
// zeroed and the result is 0.
mode_t modeOf(const std::string& path) {
    struct stat st {};
    stat(path.c_str(), &st);
    return st.st_mode & 07777;
}

TEST(ReplaceFileAtomically, NewAndReplacedFilesGetTheRightMode) {
    // A fixed umask keeps the expected modes independent of the environment. With 022, a
    // newFileMode of 0666 gives 0644, while a replaced file keeps its own mode whatever
    // newFileMode says.
    mode_t saved = umask(022);
    struct Row {
        const char* name;
        mode_t existing;  // 0: no file yet
        mode_t newFileMode;
        mode_t expected;
    } rows[] = {
        {"new, default", 0, 0600, 0600},           {"new, readable by all", 0, 0644, 0644},
        {"new, umask applies", 0, 0666, 0644},     {"replaced keeps 0640", 0640, 0600, 0640},
        {"replaced keeps 0604", 0604, 0644, 0604},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string dir = scratch("mode");
        std::string path = dir + "/f.txt";
        if (row.existing) {
            std::ofstream(path) << "old";
            // Set after writing, because ofstream creates the file under the umask.
            chmod(path.c_str(), row.existing);
        }
        nvr::AtomicWriteOptions options;
        options.newFileMode = row.newFileMode;
        ASSERT_TRUE(nvr::replaceFileAtomically(path, "new text", options));
        EXPECT_EQ(readAll(path), "new text");
        EXPECT_EQ(modeOf(path), row.expected);
    }
    umask(saved);
}

TEST(ReplaceFileAtomically, TheTemporaryFileLiesBesideTheTargetAndGoes) {
    std::string dir = scratch("temp");
    std::string path = dir + "/f.txt";
    std::ofstream(path) << "old";
    std::string seen, seenText, targetMeanwhile;
    nvr::AtomicWriteOptions options;
    // The hook runs after the temporary file is flushed but before the rename, so at that moment
    // the target must still hold "old".
    options.beforeRename = [&](const std::string& tmp) {
        seen = tmp;
        seenText = readAll(tmp);
        targetMeanwhile = readAll(path);
    };
    ASSERT_TRUE(nvr::replaceFileAtomically(path, "whole", options));
    EXPECT_EQ(fs::path(seen).parent_path(), fs::path(dir));
    EXPECT_EQ(seenText, "whole");
    EXPECT_EQ(targetMeanwhile, "old");
    // After the rename the temporary name is gone, and the folder holds only f.txt.
    EXPECT_FALSE(fs::exists(seen));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

TEST(ReplaceFileAtomically, FailuresLeaveNothingBehind) {
    std::string dir = scratch("fail");
    // The parent folder does not exist, so the first open fails with ENOENT and nothing is
    // created.
    EXPECT_FALSE(nvr::replaceFileAtomically(dir + "/missing/f.txt", "x"));
    // The O_EXCL open reports EEXIST, and opening the folder read-write then fails with EISDIR.
    EXPECT_FALSE(nvr::replaceFileAtomically(dir, "x"));  // a folder is not a file
    EXPECT_FALSE(nvr::replaceFileAtomically("", "x"));
    // The two links point at each other, so resolveLinks gives up after 40 hops with ELOOP.
    fs::create_symlink("loop-b", dir + "/loop-a");
    fs::create_symlink("loop-a", dir + "/loop-b");
    EXPECT_FALSE(nvr::replaceFileAtomically(dir + "/loop-a", "x"));
    // Only the two links remain: none of the failed calls left a target or a temporary file
    // behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);
}

}  // namespace
