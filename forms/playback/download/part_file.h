// The file a download is received into before it takes its place: a short name of its own in the
// target's folder (".part-XXXXXXXX", made here with O_EXCL, so it is always a regular file this
// run created, whatever the length of the target's name), then, once the download is whole,
// flushed to the disk, renamed over the target and the folder flushed, so that a power loss after
// the rename finds the whole file. Otherwise it is removed, and a target that was there is kept.
//
// Threads: one owner at a time; nothing is shared.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

#include "platform/base/unique_fd.h"

namespace nvr::download {

// The system calls a commit makes, replaceable in tests (to see their order, or to fail one).
struct CommitCalls {
    std::function<int(int fd)> sync;                              // fsync
    std::function<int(const char* from, const char* to)> rename;  // rename
    static CommitCalls system();
};

class PartFile {
public:
    // A new, empty part file beside target (mode 0666 less the umask, as the target would get);
    // nothing when none could be made.
    static std::optional<PartFile> create(const std::filesystem::path& target);

    PartFile(PartFile&& other) noexcept;
    PartFile& operator=(PartFile&& other) noexcept;
    PartFile(const PartFile&) = delete;
    PartFile& operator=(const PartFile&) = delete;
    // Removes the part file unless it was committed.
    ~PartFile();

    const std::filesystem::path& path() const { return path_; }
    // The size of the part file when it is still the regular file made here; nothing otherwise.
    std::optional<std::uint64_t> size() const;
    // Flushes the part file, renames it over target and flushes the folder. False (the part file
    // removed, the target untouched) when the path no longer names the file made here or the
    // flush or the rename failed. A failed flush of the folder, after the rename, is not one.
    bool commit(const std::filesystem::path& target,
                const CommitCalls& calls = CommitCalls::system());
    // Removes the part file when the path still names the file made here.
    void remove();

private:
    PartFile(std::filesystem::path path, UniqueFd fd, dev_t device, ino_t inode)
        : path_(std::move(path)), fd_(std::move(fd)), device_(device), inode_(inode) {}
    bool isOurs() const;

    std::filesystem::path path_;
    // Held open until the commit or removal: the file cannot go and its inode be taken by another
    // file meanwhile, so the path is checked against it with certainty.
    UniqueFd fd_;
    dev_t device_ = 0;
    ino_t inode_ = 0;
};

}  // namespace nvr::download
