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

#include "platform/rootpath/root_path.h"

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

}  // namespace

bool insideRoot(const std::string& path) {
    const std::string prefix = nvr::rootPrefix();
    if (prefix.empty()) return true;
    if (path.compare(0, prefix.size(), prefix) != 0) return false;
    if (path.size() == prefix.size()) return true;
    if (path[prefix.size()] != '/') return false;
    // "..": a path that climbs out of the prefix is outside, whatever it starts with.
    return path.find("/../") == std::string::npos &&
           !(path.size() >= 3 && path.compare(path.size() - 3, 3, "/..") == 0);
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
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, args[0], actions.get(), nullptr, args.data(), environ);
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
