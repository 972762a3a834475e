#include "platform/base/atomic_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/base/unique_fd.h"

namespace nvr {

namespace {

std::string folderOf(const std::string& path) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string baseNameOf(const std::string& path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool writeAll(int fd, std::string_view text) {
    const char* data = text.data();
    std::size_t size = text.size();
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Opens and exclusively locks the file at `path`. After the lock is granted the path must still
// name the locked file: a writer that went before may have renamed a new file over it.
UniqueFd lockTarget(const std::string& path, mode_t mode, bool& created) {
    for (;;) {
        created = false;
        UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode));
        if (fd.valid()) {
            created = true;
        } else if (errno == EEXIST) {
            fd.reset(::open(path.c_str(), O_RDWR | O_CLOEXEC));
            if (!fd.valid() && errno == ENOENT) continue;  // removed between the two opens
        }
        if (!fd.valid()) return fd;
        while (::flock(fd.get(), LOCK_EX) != 0) {
            if (errno != EINTR) return UniqueFd();
        }
        struct stat locked {
        }, current{};
        if (::fstat(fd.get(), &locked) == 0 && ::stat(path.c_str(), &current) == 0 &&
            locked.st_dev == current.st_dev && locked.st_ino == current.st_ino) {
            return fd;
        }
        // Replaced meanwhile: lock the file that is there now.
    }
}

// Writes the text to a temporary file beside the target, flushes it and renames it over the
// target; flushes the folder. The caller holds the target's exclusive lock.
bool replaceLocked(const std::string& target, int lockedFd, std::string_view text,
                   const AtomicWriteOptions& options) {
    std::string folder = folderOf(target);
    std::string tmp = folder + "/." + baseNameOf(target) + ".XXXXXX";
    UniqueFd out(::mkostemp(tmp.data(), O_CLOEXEC));  // mode 0600 until set below
    if (!out.valid()) return false;
    // The new file takes the mode and owner of the one it replaces (created just now: the new
    // file's mode). Only a privileged writer can give a file away; otherwise it stays ours.
    struct stat old {};
    bool ok = ::fstat(lockedFd, &old) == 0 && ::fchmod(out.get(), old.st_mode & 07777) == 0;
    if (ok && (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) &&
        ::fchown(out.get(), old.st_uid, old.st_gid) == 0) {
        ok = ::fchmod(out.get(), old.st_mode & 07777) == 0;  // chown clears set-id bits
    }
    ok = ok && writeAll(out.get(), text) && ::fsync(out.get()) == 0;
    if (ok && options.beforeRename) options.beforeRename(tmp);
    ok = ok && ::rename(tmp.c_str(), target.c_str()) == 0;
    if (!ok) {
        int saved = errno;
        ::unlink(tmp.c_str());
        errno = saved;
        return false;
    }
    UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.valid()) ::fsync(dir.get());
    return true;
}

// The file a path names after following symbolic links (the path itself when it is none), so
// that replacing it writes the link's target and keeps the link. Empty after 40 links (a loop).
std::string resolveLinks(std::string path) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
        std::string target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
        ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
        if (n <= 0 || static_cast<std::size_t>(n) >= target.size()) return {};
        target.resize(static_cast<std::size_t>(n));
        path = target.front() == '/' ? target : folderOf(path) + "/" + target;
    }
    errno = ELOOP;
    return {};
}

}  // namespace

bool replaceFileAtomically(const std::string& path, std::string_view text,
                           const AtomicWriteOptions& options) {
    if (path.empty()) {
        errno = ENOENT;
        return false;
    }
    std::string target = resolveLinks(path);
    if (target.empty()) return false;
    bool created = false;
    UniqueFd lock = lockTarget(target, options.newFileMode, created);
    if (!lock.valid()) return false;
    bool ok = replaceLocked(target, lock.get(), text, options);
    if (!ok && created) {
        int saved = errno;
        ::unlink(target.c_str());  // do not leave an empty file where there was none
        errno = saved;
    }
    ::flock(lock.get(), LOCK_UN);
    return ok;
}

}  // namespace nvr
