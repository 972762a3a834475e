#include "recorder/flash/host.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/rootpath/root_path.h"
#include "recorder/flash/settings.h"

extern char** environ;

namespace flash {

namespace {

Host* g_installed = nullptr;

int exitStatus(int waitStatus) {
    if (WIFEXITED(waitStatus)) return WEXITSTATUS(waitStatus);
    if (WIFSIGNALED(waitStatus)) return 128 + WTERMSIG(waitStatus);
    return kNotStarted;
}

// Owns the spawn attributes of one start so that every exit path releases them.
class SpawnActions {
public:
    SpawnActions() { ok_ = posix_spawn_file_actions_init(&actions_) == 0; }
    ~SpawnActions() {
        if (ok_) posix_spawn_file_actions_destroy(&actions_);
    }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    bool ok() const { return ok_; }
    posix_spawn_file_actions_t* get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_{};
    bool ok_ = false;
};

// True when path equals prefix or continues it with "/", and climbs out of it with no "..".
bool inside(const std::string& path, const std::string& prefix) {
    if (path.compare(0, prefix.size(), prefix) != 0) return false;
    if (path.size() == prefix.size()) return true;
    if (path[prefix.size()] != '/') return false;
    return path.find("/../") == std::string::npos &&
           !(path.size() >= 3 && path.compare(path.size() - 3, 3, "/..") == 0);
}

// path with its symbolic links resolved: the deepest part of it that exists goes through
// realpath, the rest (not there yet, so no link) is appended as it is. False when a part that
// exists cannot be resolved: a dangling or looping link, or a folder that cannot be searched.
bool resolvePath(const std::string& path, std::string& out) {
    std::string head = path;
    std::string rest;
    for (;;) {
        struct stat st {};
        if (::lstat(head.c_str(), &st) == 0) {
            char* real = ::realpath(head.c_str(), nullptr);
            if (!real) return false;
            out = real;
            std::free(real);
            if (!rest.empty()) out += (out == "/" ? "" : "/") + rest;
            return true;
        }
        if (errno != ENOENT && errno != ENOTDIR) return false;
        const std::size_t slash = head.find_last_of('/');
        const std::string name = slash == std::string::npos ? head : head.substr(slash + 1);
        if (!name.empty()) rest = rest.empty() ? name : name + "/" + rest;
        if (slash == std::string::npos) {
            head = ".";
        } else if (slash == 0) {
            head = "/";
        } else {
            head.resize(slash);
        }
    }
}

// The caller's environment with PATH set to the tool's own search path.
class ChildEnvironment {
public:
    ChildEnvironment() {
        for (char** entry = environ; entry && *entry; ++entry) {
            if (std::strncmp(*entry, "PATH=", 5) != 0) strings_.emplace_back(*entry);
        }
        strings_.push_back("PATH=" + toolSettings().programSearchPath);
        for (std::string& entry : strings_) pointers_.push_back(entry.data());
        pointers_.push_back(nullptr);
    }
    char** get() { return pointers_.data(); }

private:
    std::vector<std::string> strings_;
    std::vector<char*> pointers_;
};

}  // namespace

bool insideRoot(const std::string& path) {
    const std::string prefix = nvr::rootPrefix();
    if (prefix.empty()) return true;
    if (!inside(path, prefix)) return false;
    // Links are resolved before the comparison: a link inside the root that points out of it
    // (a device standing for a disk, a mount point) leads outside.
    std::string realPrefix;
    std::string realPath;
    return resolvePath(prefix, realPrefix) && resolvePath(path, realPath) &&
           inside(realPath, realPrefix);
}

std::string findProgram(const std::string& name) {
    if (name.empty()) return {};
    if (name.find('/') != std::string::npos) return name;
    const std::string& search = toolSettings().programSearchPath;
    std::size_t start = 0;
    while (start <= search.size()) {
        std::size_t end = search.find(':', start);
        if (end == std::string::npos) end = search.size();
        const std::string folder = search.substr(start, end - start);
        start = end + 1;
        // Only absolute folders: a relative one would depend on the working folder.
        if (folder.empty() || folder.front() != '/') continue;
        const std::string candidate = folder + "/" + name;
        struct stat st {};
        if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            ::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return {};
}

int RealHost::mount(const std::string& source, const std::string& target, const std::string& fsType,
                    unsigned long flags) {
    if (!insideRoot(source) || !insideRoot(target)) return EPERM;
    if (::mount(source.c_str(), target.c_str(), fsType.c_str(), flags, "") != 0) return errno;
    return 0;
}

int RealHost::umount(const std::string& target) {
    if (!insideRoot(target)) return EPERM;
    if (::umount2(target.c_str(), 0) != 0) return errno;
    return 0;
}

int RealHost::statFs(const std::string& path, FsStats& out) {
    if (!insideRoot(path)) return EPERM;
    struct statfs st {};
    if (::statfs(path.c_str(), &st) != 0) return errno;
    out.blockSize = static_cast<std::uint64_t>(st.f_bsize);
    out.blocks = static_cast<std::uint64_t>(st.f_blocks);
    return 0;
}

void RealHost::sync() { ::sync(); }

int RealHost::openBlock(const std::string& path, int flags, mode_t mode, UniqueFd& out) {
    out.reset();
    if (!insideRoot(path)) return EPERM;
    const int fd = ::open(path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) return errno;
    out.reset(fd);
    return 0;
}

int RealHost::flushBuffers(int fd) {
    // A file standing in for a disk (a test image) has no buffer-flush request; its data is
    // forced to storage instead.
    struct stat st {};
    if (::fstat(fd, &st) != 0) return errno;
    if (S_ISREG(st.st_mode)) return ::fdatasync(fd) == 0 ? 0 : errno;
    if (::ioctl(fd, BLKFLSBUF, 0) != 0) return errno;
    return 0;
}

int RealHost::rereadPartitions(int fd) {
    if (::ioctl(fd, BLKRRPART, 0) != 0) return errno;
    return 0;
}

int RealHost::startProgram(const std::vector<std::string>& argv, const RunOptions& options,
                           Child& child) {
    child.pid = -1;
    if (argv.empty()) return EINVAL;
    SpawnActions actions;
    if (!actions.ok()) return ENOMEM;
    if (!options.workDir.empty() &&
        posix_spawn_file_actions_addchdir_np(actions.get(), options.workDir.c_str()) != 0) {
        return ENOMEM;
    }
    if (options.outputFd >= 0 &&
        posix_spawn_file_actions_adddup2(actions.get(), options.outputFd, STDOUT_FILENO) != 0) {
        return ENOMEM;
    }
    if (options.discardErrors && posix_spawn_file_actions_addopen(actions.get(), STDERR_FILENO,
                                                                  "/dev/null", O_WRONLY, 0) != 0) {
        return ENOMEM;
    }
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    // Never through the caller's PATH: the program comes from the tool's own search path.
    const std::string program = findProgram(argv[0]);
    if (program.empty()) return ENOENT;
    ChildEnvironment environment;
    pid_t pid = -1;
    const int rc =
        posix_spawn(&pid, program.c_str(), actions.get(), nullptr, args.data(), environment.get());
    if (rc != 0) return rc;
    child.pid = pid;
    return 0;
}

bool RealHost::pollProgram(Child& child, int& status) {
    if (child.pid < 0) {
        status = kNotStarted;
        return true;
    }
    int waitStatus = 0;
    const pid_t rc = ::waitpid(child.pid, &waitStatus, WNOHANG);
    if (rc == 0 || (rc < 0 && errno == EINTR)) return false;
    // A wait that fails for another reason (the child is gone) ends the poll as a failure
    // instead of spinning for ever.
    status = rc == child.pid ? exitStatus(waitStatus) : kNotStarted;
    child.pid = -1;
    return true;
}

int RealHost::runProgram(const std::vector<std::string>& argv, const RunOptions& options) {
    Child child;
    if (startProgram(argv, options, child) != 0) return kNotStarted;
    int waitStatus = 0;
    pid_t rc = -1;
    do {
        rc = ::waitpid(child.pid, &waitStatus, 0);
    } while (rc < 0 && errno == EINTR);
    return rc == child.pid ? exitStatus(waitStatus) : kNotStarted;
}

Host& currentHost() {
    static RealHost real;
    return g_installed ? *g_installed : real;
}

ScopedHost::ScopedHost(Host& host) : previous_(g_installed) { g_installed = &host; }

ScopedHost::~ScopedHost() { g_installed = previous_; }

std::string commandText(const std::vector<std::string>& argv) {
    std::string text;
    for (const std::string& arg : argv) {
        if (!text.empty()) text += ' ';
        const bool plain = !arg.empty() && arg.find_first_not_of(
                                               "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTU"
                                               "VWXYZ0123456789-_./=:,+@%") == std::string::npos;
        if (plain) {
            text += arg;
            continue;
        }
        text += '\'';
        for (char c : arg) {
            if (c == '\'')
                text += "'\\''";
            else
                text += c;
        }
        text += '\'';
    }
    return text;
}

}  // namespace flash
