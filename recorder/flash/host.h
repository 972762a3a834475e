// Host: the one seam through which the maintenance tool touches the system. Every mount,
// unmount, file-system statistic, sync, block-device open, flush and partition re-read, and every
// external program goes through it, so tests run the tool's flows against a fake that records the
// calls and never touches a real disk.
//
// Contract: GUI thread only (the tool has one thread). Paths passed in are already resolved under
// the root prefix ($NVR_ROOT, platform/rootpath); the real host refuses any path outside that
// prefix when it is set, so a test that forgets the fake still cannot reach a real device.
// Results are 0 or an errno value; programs are started from an argument vector, never through a
// shell, so no file or folder name can become a command, and are found in the tool's fixed search
// path (settings.h), never through the caller's PATH.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/unique_fd.h"

namespace flash {

struct FsStats {
    std::uint64_t blockSize = 0;
    std::uint64_t blocks = 0;
};

struct RunOptions {
    std::string workDir;         // empty: the tool's own working folder
    bool discardErrors = false;  // the child's error output goes to /dev/null
    int outputFd = -1;           // the child's standard output goes to this open file (-1: ours)
};

// A started child: its process id, or -1.
struct Child {
    pid_t pid = -1;
};

// The exit status of a program that ran: its exit code, 128 + the signal that ended it, or
// kNotStarted when it could not be started (the argument vector names no program it can run).
inline constexpr int kNotStarted = -1;

class Host {
public:
    virtual ~Host() = default;

    virtual int mount(const std::string& source, const std::string& target,
                      const std::string& fsType, unsigned long flags) = 0;
    virtual int umount(const std::string& target) = 0;
    virtual int statFs(const std::string& path, FsStats& out) = 0;
    virtual void sync() = 0;

    // Opens a device (or the file standing in for one) without following a final symbolic link.
    virtual int openBlock(const std::string& path, int flags, mode_t mode, UniqueFd& out) = 0;
    virtual int flushBuffers(int fd) = 0;      // BLKFLSBUF
    virtual int rereadPartitions(int fd) = 0;  // BLKRRPART

    // Runs a program to its end and returns its exit status (see kNotStarted).
    virtual int runProgram(const std::vector<std::string>& argv, const RunOptions& options) = 0;
    // Starts a program without waiting; errno value or 0.
    virtual int startProgram(const std::vector<std::string>& argv, const RunOptions& options,
                             Child& child) = 0;
    // Non-blocking poll: true with the exit status once the child has ended (and is reaped).
    virtual bool pollProgram(Child& child, int& status) = 0;
};

// The host of the running system.
class RealHost final : public Host {
public:
    int mount(const std::string& source, const std::string& target, const std::string& fsType,
              unsigned long flags) override;
    int umount(const std::string& target) override;
    int statFs(const std::string& path, FsStats& out) override;
    void sync() override;
    int openBlock(const std::string& path, int flags, mode_t mode, UniqueFd& out) override;
    int flushBuffers(int fd) override;
    int rereadPartitions(int fd) override;
    int runProgram(const std::vector<std::string>& argv, const RunOptions& options) override;
    int startProgram(const std::vector<std::string>& argv, const RunOptions& options,
                     Child& child) override;
    bool pollProgram(Child& child, int& status) override;
};

// True when path lies inside the root prefix (always true without a prefix). A path is inside
// only when it equals the prefix or continues it with "/" ("/tmp/root2" is not inside
// "/tmp/root"), climbs out with no "..", and still lies inside once the symbolic links of both
// are resolved (the deepest part that exists through realpath, the rest as written): a link in
// the root that points out of it is outside, and so is one that cannot be resolved.
bool insideRoot(const std::string& path);

// The program file that the real host starts for argv[0]: argv[0] itself when it holds a "/"
// (a full path from the tool's settings), else the first executable file of that name in the
// folders of ToolSettings::programSearchPath; "" when there is none. The caller's PATH is never
// read, and started programs get the tool's search path as their PATH.
std::string findProgram(const std::string& name);

// The host the tool's functions use: the real one unless a ScopedHost is alive.
Host& currentHost();

// Installs a host (a test's fake) for its lifetime; the previous one comes back afterwards.
class ScopedHost {
public:
    explicit ScopedHost(Host& host);
    ~ScopedHost();
    ScopedHost(const ScopedHost&) = delete;
    ScopedHost& operator=(const ScopedHost&) = delete;

private:
    Host* previous_;
};

// The command line shown and logged for an argument vector (arguments with blanks, quotes or
// other shell characters quoted); it is never executed.
std::string commandText(const std::vector<std::string>& argv);

}  // namespace flash
