#include "controls/transfer/output_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool OutputFile::open(const std::string& path) {
    close();
    path_ = path;
    // First as a new file: success means this transfer created it.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    created_ = fd >= 0;
    if (fd < 0 && errno == EEXIST) {
        // Something is there already: written through, truncated, never ours to remove. Not
        // blocking: a fifo nobody reads fails here instead of hanging the window thread.
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0666);
        if (fd >= 0) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    }
    if (fd < 0) return false;
    fd_.reset(fd);
    struct stat info {};
    if (::fstat(fd, &info) == 0) {
        device_ = info.st_dev;
        inode_ = info.st_ino;
        created_ = created_ && S_ISREG(info.st_mode);
    } else {
        created_ = false;
    }
    return true;
}

bool OutputFile::write(const void* data, size_t size) {
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0 && fd_.valid()) {
        const ssize_t n = ::write(fd_.get(), bytes, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes += n;
        size -= size_t(n);
    }
    return size == 0;
}

void OutputFile::close() {
    fd_.reset();
    created_ = false;
}

void OutputFile::closeAndRemoveIfCreated() {
    if (!fd_.valid()) return;
    const bool created = created_;
    close();
    if (!created) return;
    struct stat info {};
    if (::lstat(path_.c_str(), &info) != 0) return;
    if (!S_ISREG(info.st_mode) || info.st_dev != device_ || info.st_ino != inode_) return;
    ::unlink(path_.c_str());
}
