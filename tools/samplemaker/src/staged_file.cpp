/*
 * Stages an output file under a random hidden name in the target's folder, then renames it over
 * the target once its content is flushed. create() checks the target with lstat, finds a free name
 * by exclusive open and records it in temp_. The caller writes through that name, then commit()
 * fsyncs it, checks the target again, renames, sets committed_ and fsyncs the folder. The
 * destructor unlinks temp_ whenever create() made a file and no commit() succeeded.
 */
#include "tools/samplemaker/src/staged_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

#include "platform/base/unique_fd.h"

namespace nvr::samplevideo {

namespace {

// Always returns false, so callers can write `return setError(...)`; a null error pointer just
// drops the reason.
bool setError(std::string* error, const std::string& why) {
    if (error) *error = why;
    return false;
}

// Takes errno first, before anything that allocates could change it.
std::string reason(const char* what, const std::string& path) {
    const int err = errno;
    return std::string(what) + " " + path + ": " + std::strerror(err);
}

// Gives the folder for a sibling path: "out/rec.kv3" gives "out", "/rec.kv3" gives "/", and a bare
// "rec.kv3" gives ".".
std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string baseNameOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Missing, or a regular file (not followed through a link): the only targets we replace.
bool replaceable(const std::string& target, std::string* error) {
    struct stat st {};
    // lstat judges a symbolic link itself rather than what it points to, so a link is refused;
    // only ENOENT counts as missing, and any other lstat failure is an error.
    if (::lstat(target.c_str(), &st) != 0) {
        if (errno == ENOENT) return true;
        return setError(error, reason("cannot look at", target));
    }
    if (!S_ISREG(st.st_mode)) return setError(error, target + " is not a regular file");
    return true;
}

}  // namespace

StagedFile::~StagedFile() {
    // After a successful rename temp_ no longer names a file, so only an uncommitted staged file
    // is removed.
    if (!temp_.empty() && !committed_) ::unlink(temp_.c_str());
}

bool StagedFile::create(const std::string& target, std::string* error) {
    if (!temp_.empty()) return setError(error, "the staged file was already created");
    // A trailing slash leaves no base name to build the hidden name from.
    if (target.empty() || target.back() == '/') return setError(error, "no file name given");
    if (!replaceable(target, error)) return false;
    target_ = target;
    // For "out/rec.kv3" the stem is "out/.rec.kv3.", and each attempt appends 16 hex digits.
    const std::string stem = folderOf(target) + "/." + baseNameOf(target) + ".";
    std::random_device seed;
    std::mt19937_64 random(seed());
    // O_EXCL with a random suffix rather than mkstemp, so that the kernel applies the umask to
    // 0666 as for any file the tool creates, without changing the process-wide umask.
    for (int attempt = 0; attempt < 100; ++attempt) {
        // 16 hex digits plus the terminating NUL.
        char suffix[17];
        std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(random()));
        const std::string candidate = stem + suffix;
        // The descriptor closes at the end of each attempt; only the name is kept, and the caller
        // writes through tempPath().
        UniqueFd fd(::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        if (fd.valid()) {
            temp_ = candidate;
            return true;
        }
        // EEXIST only means the random name was taken, so another is tried; any other error stops
        // at once.
        if (errno != EEXIST) return setError(error, reason("cannot create a file beside", target));
    }
    return setError(error, "cannot find a free temporary name beside " + target);
}

bool StagedFile::commit(std::string* error) {
    if (temp_.empty() || committed_) return setError(error, "nothing staged to commit");
    {
        // The descriptor from create() is already closed, so the file is reopened; fsync runs
        // before rename so the name never points at content still unwritten.
        UniqueFd fd(::open(temp_.c_str(), O_RDONLY | O_CLOEXEC));
        if (!fd.valid() || ::fsync(fd.get()) != 0)
            return setError(error, reason("cannot flush the new", target_));
    }
    // Checked again because the target may have become a folder, device or link since create().
    if (!replaceable(target_, error)) return false;
    if (::rename(temp_.c_str(), target_.c_str()) != 0)
        return setError(error, reason("cannot put the new file in place at", target_));
    // Set before the folder sync so the destructor leaves the renamed file alone whatever follows.
    committed_ = true;
    // Syncing the folder makes the rename durable; its failure is ignored because the new file is
    // already in place.
    UniqueFd folder(::open(folderOf(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.valid()) ::fsync(folder.get());
    return true;
}

}  // namespace nvr::samplevideo
