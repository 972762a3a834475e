/*
 * Creates the file a download is written into beside its target, then either renames it over the
 * target or deletes it. create picks a random name, opens it exclusively without following links
 * and records the device and inode from the open descriptor. isOurs compares them with whatever
 * the path names now, and size, commit and remove act on the path only when that check passes.
 * Moves hand the path over and clear it in the source, so a given file is removed by one object at
 * most; the destructor removes anything not committed.
 */
#include "forms/playback/download/part_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <string>

namespace nvr::download {

namespace {

// Bounds the retries on name collisions (EEXIST) only; any other open error ends create at once.
constexpr int kNameAttempts = 100;

std::string randomTail() {
    static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    // Each thread seeds its own generator once, on its first call.
    thread_local std::mt19937 generator{std::random_device{}()};
    // sizeof kChars counts the terminating NUL, so the last usable index is sizeof - 2, here 35 of
    // 36 characters.
    std::uniform_int_distribution<int> pick(0, int(sizeof kChars) - 2);
    std::string tail(8, 'a');
    for (char& c : tail) c = kChars[pick(generator)];
    return tail;
}

}  // namespace

CommitCalls CommitCalls::system() {
    return {[](int fd) { return ::fsync(fd); },
            [](const char* from, const char* to) { return ::rename(from, to); }};
}

std::optional<PartFile> PartFile::create(const std::filesystem::path& target) {
    const std::filesystem::path folder = target.parent_path();
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        std::filesystem::path candidate = folder / (".part-" + randomTail());
        UniqueFd fd(
            ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (!fd.valid()) {
            if (errno == EEXIST) continue;
            return std::nullopt;
        }
        struct stat st {};
        // The identity comes from the descriptor, not the path; when it cannot be read, the file
        // just made is unlinked, since no PartFile will own it.
        if (::fstat(fd.get(), &st) != 0) {
            ::unlink(candidate.c_str());
            return std::nullopt;
        }
        return PartFile(std::move(candidate), std::move(fd), st.st_dev, st.st_ino);
    }
    return std::nullopt;
}

PartFile::PartFile(PartFile&& other) noexcept
    : path_(std::move(other.path_)),
      fd_(std::move(other.fd_)),
      device_(other.device_),
      inode_(other.inode_) {
    // With an empty path, isOurs is false for the moved-from object, so its destructor cannot
    // delete the file it handed over.
    other.path_.clear();
}

PartFile& PartFile::operator=(PartFile&& other) noexcept {
    if (this != &other) {
        // The file this object still holds is removed before it takes over the other's.
        remove();
        path_ = std::move(other.path_);
        fd_ = std::move(other.fd_);
        device_ = other.device_;
        inode_ = other.inode_;
        other.path_.clear();
    }
    return *this;
}

PartFile::~PartFile() { remove(); }

bool PartFile::isOurs() const {
    struct stat st {};
    // lstat, not stat: a symbolic link put at the path fails S_ISREG, and a different file there
    // fails the device and inode comparison.
    return fd_.valid() && !path_.empty() && ::lstat(path_.c_str(), &st) == 0 &&
           S_ISREG(st.st_mode) && st.st_dev == device_ && st.st_ino == inode_;
}

std::optional<std::uint64_t> PartFile::size() const {
    struct stat st {};
    if (!isOurs() || ::fstat(fd_.get(), &st) != 0) return std::nullopt;
    return static_cast<std::uint64_t>(st.st_size);
}

bool PartFile::commit(const std::filesystem::path& target, const CommitCalls& calls) {
    // The bytes reach the disk before the name does: a power loss never finds a short file under
    // the target's name.
    if (!isOurs() || calls.sync(fd_.get()) != 0 ||
        calls.rename(path_.c_str(), target.c_str()) != 0) {
        // Reached on a failed check, flush or rename; the part file, still under its own name, is
        // deleted and the target left as it was.
        remove();
        return false;
    }
    // After the rename path_ would name the target; clearing it keeps the destructor from
    // unlinking the committed file.
    fd_.reset();
    path_.clear();
    // A bare file name has an empty parent, so the current folder is the one flushed.
    const std::filesystem::path folder = target.parent_path().empty() ? "." : target.parent_path();
    UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.valid()) calls.sync(dir.get());  // the rename itself reaches the disk
    return true;
}

void PartFile::remove() {
    // The descriptor and path are dropped even when the path no longer names our file, so a second
    // call does nothing.
    if (isOurs()) ::unlink(path_.c_str());
    fd_.reset();
    path_.clear();
}

}  // namespace nvr::download
