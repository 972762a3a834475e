/*
 * Implements link-refusing file access. openFolderNoLinks yields a folder descriptor, and the
 * other functions work relative to it with openat-style calls, so no path is resolved again
 * through links. PendingFile keeps the caller's folder descriptor without owning it and needs
 * create, then any writes, then commit. Destroying it without a commit removes its temporary file.
 */
#include "recorder/flash/safe_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <random>

namespace flash {

namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

}  // namespace

int openFolderNoLinks(const std::string& base, const std::string& relative, bool create,
                      UniqueFd& out) {
    // out is cleared first so that a failure never leaves an earlier folder in it.
    out.reset();
    UniqueFd current(::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!current.valid()) return errno;
    std::size_t start = 0;
    while (start < relative.size()) {
        std::size_t end = relative.find('/', start);
        if (end == std::string::npos) end = relative.size();
        // Empty and "." parts are skipped, so "a//b/./c" opens a, b and c in turn. ".." is refused
        // so the walk cannot climb above base.
        const std::string part = relative.substr(start, end - start);
        start = end + 1;
        if (part.empty() || part == ".") continue;
        if (part == "..") return EINVAL;
        // An existing entry is accepted here; the openat below still refuses it if it is a link or
        // not a folder.
        if (create && ::mkdirat(current.get(), part.c_str(), 0755) != 0 && errno != EEXIST) {
            return errno;
        }
        const int next = ::openat(current.get(), part.c_str(), kFolderFlags);
        // With O_DIRECTORY a link can fail as ENOTDIR. That is reported as ELOOP, as is a
        // component that is a plain file.
        if (next < 0) return errno == ENOTDIR ? ELOOP : errno;
        current.reset(next);
    }
    out = std::move(current);
    return 0;
}

int readRegularFile(int dirFd, const std::string& name, std::size_t maxBytes, std::string& out) {
    out.clear();
    // O_NONBLOCK keeps the open of a FIFO from waiting for a writer; fstat then refuses it as not
    // regular.
    UniqueFd fd(::openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (!fd.valid()) return errno;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return errno;
    if (!S_ISREG(st.st_mode)) return EINVAL;
    // Example: maxBytes 4096 and a 5000-byte file give EFBIG before anything is read.
    if (static_cast<std::uint64_t>(st.st_size) > maxBytes) return EFBIG;
    const std::size_t size = static_cast<std::size_t>(st.st_size);
    out.resize(size);
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = ::read(fd.get(), out.data() + got, size - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    // Shorter than announced is a failure, never a complete file.
    if (got != size) return EIO;
    char more = 0;
    if (::read(fd.get(), &more, 1) != 0) return EIO;  // it grew meanwhile
    return 0;
}

PendingFile::~PendingFile() { discard(); }

int PendingFile::create(int dirFd, const std::string& name, mode_t mode) {
    discard();
    std::random_device random;
    // Each try uses a random suffix below 1000000000, so name "config" gives a name like
    // ".config.123456789". O_EXCL makes a taken name fail with EEXIST, which leads to another try,
    // up to 100 tries.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string tmp = "." + name + "." + std::to_string(random() % 1000000000u);
        const int fd = ::openat(dirFd, tmp.c_str(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0) return errno;
        fd_.reset(fd);
        // dirFd is kept but not owned; it must stay open until commit or destruction.
        dirFd_ = dirFd;
        name_ = name;
        tmpName_ = tmp;
        return 0;
    }
    return EEXIST;
}

int PendingFile::write(std::string_view bytes) {
    if (!fd_.valid()) return EBADF;
    std::size_t put = 0;
    while (put < bytes.size()) {
        const ssize_t n = ::write(fd_.get(), bytes.data() + put, bytes.size() - put);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        // A write that takes zero bytes counts as a failure, so the loop cannot spin.
        if (n == 0) return EIO;
        put += static_cast<std::size_t>(n);
    }
    return 0;
}

off_t PendingFile::size() const {
    struct stat st {};
    if (!fd_.valid() || ::fstat(fd_.get(), &st) != 0) return -1;
    return st.st_size;
}

int PendingFile::commit() {
    if (!fd_.valid()) return EBADF;
    // The data are flushed before the rename, so the name reaches the new contents only once they
    // are written out.
    if (::fsync(fd_.get()) != 0) return errno;
    // release() hands the descriptor to close so fd_ does not close it again. When close fails,
    // the temporary file is removed.
    if (::close(fd_.release()) != 0) {
        const int err = errno;
        discard();
        return err;
    }
    if (::renameat(dirFd_, tmpName_.c_str(), dirFd_, name_.c_str()) != 0) {
        const int err = errno;
        discard();
        return err;
    }
    ::fsync(dirFd_);
    // Cleared so that a later discard, such as the destructor's, does not unlink anything.
    tmpName_.clear();
    return 0;
}

void PendingFile::discard() {
    fd_.reset();
    if (!tmpName_.empty()) ::unlinkat(dirFd_, tmpName_.c_str(), 0);
    tmpName_.clear();
}

std::vector<std::string> folderEntries(const std::string& folder) {
    std::vector<std::string> entries;
    std::error_code ec;
    // When the folder does not open, ec is set and the loop sees no entries, so the result is
    // empty.
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        if (!name.empty() && name[0] != '.') entries.push_back(folder + "/" + name);
    }
    // The names are sorted by plain byte-wise string order.
    std::sort(entries.begin(), entries.end());
    return entries;
}

int createEmptyIfAbsent(int dirFd, const std::string& name, mode_t mode) {
    // O_EXCL with O_NOFOLLOW fails with EEXIST for any existing name, even a dangling link. The
    // descriptor closes on return.
    UniqueFd fd(
        ::openat(dirFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    return fd.valid() ? 0 : errno;
}

int replaceFile(int dirFd, const std::string& name, std::string_view bytes, mode_t mode) {
    PendingFile file;
    int err = file.create(dirFd, name, mode);
    // Each step runs only after the previous one succeeds. On any failure the PendingFile
    // destructor removes the temporary file.
    if (err == 0) err = file.write(bytes);
    if (err == 0) err = file.commit();
    return err;
}

}  // namespace flash
