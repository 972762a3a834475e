// FakeHost: the tests' stand-in for the system. It records every call, mounts "devices" that are
// folders of files (a mount copies the device's files into the mount point, an unmount empties
// it again), answers file-system statistics from the mounted device's size, opens ordinary files
// in the scratch folder in place of block devices, and runs no program: each argument vector is
// recorded and answered by a test's function. Nothing real is ever mounted or written.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "recorder/flash/host.h"

namespace flash {

class FakeHost final : public Host {
public:
    struct Device {
        std::string fsType;      // the type a mount must ask for (else EINVAL)
        std::string contentDir;  // files that appear at the mount point
        std::uint64_t sizeK = 32000;
        int mountError = 0;  // errno a mount answers (ENODEV: no such file system in the kernel)
        bool writeBack = false;  // an unmount copies the mount point's files back to contentDir
    };

    void addDevice(const std::string& path, Device device) { devices_[path] = std::move(device); }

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

    // One line per call, such as "mount /r/dev/hda1 /r/mnt/dom_config ext2 4" or "sync".
    std::vector<std::string> calls;
    // Every program's argument vector and options, in order.
    std::vector<std::vector<std::string>> programs;
    std::vector<RunOptions> programOptions;
    // Answers a program's exit status (0 when unset).
    std::function<int(const std::vector<std::string>&)> programStatus;
    // Programs that really run (still recorded): argv[0] -> the program started in its place
    // ("" keeps argv[0]). Their status comes from the run, not from programStatus.
    std::map<std::string, std::string> realPrograms;
    // target -> source of what is mounted now.
    std::map<std::string, std::string> mounted;

    // As the kernel does, an unmount answers EBUSY while this process holds a file or folder
    // below the mount point open (a picker's worker reading the folder, say) or works in it.
    bool busyWhileOpen = true;
    // mount point -> how many more unmounts of it answer EBUSY whatever is open.
    std::map<std::string, int> busyUnmounts;

    int statFsError = 0;
    int flushError = 0;
    int rereadError = 0;

    // Calls whose line starts with prefix.
    std::vector<std::string> callsStartingWith(const std::string& prefix) const;

private:
    std::map<std::string, Device> devices_;
    pid_t nextPid_ = 1000;
    std::map<pid_t, int> running_;
};

// Starts a test fixture afresh for the next case of a table: torn down, a new fake host (its
// member host_), set up again.
template <typename Fixture>
void restartFixture(Fixture& fixture) {
    fixture.TearDown();
    fixture.host_ = FakeHost();
    fixture.SetUp();
}

// A whole file's bytes ("" when it does not open), and a file written with exactly bytes.
std::string readAll(const std::filesystem::path& path);
void writeAll(const std::filesystem::path& path, const std::string& bytes);

// A fresh, empty folder below $SUITE_TEST_SCRATCH named after the running test (empty path when
// the variable is missing).
std::filesystem::path freshTestDir();

}  // namespace flash
