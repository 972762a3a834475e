/*
 * Implements the test host: each Host call first appends a line to calls, then answers from fields
 * the test sets rather than from the system. mount and umount copy files between a device's
 * contentDir and the mount point. They also set aside any files the folder already held and
 * restore them on unmount. Both keep the mounted map, which statFs and later unmounts read, and a
 * device must be added with addDevice before a mount of it succeeds. Program runs are answered by
 * programStatus unless argv[0] is in realPrograms, and started programs keep their status in
 * running_ until pollProgram hands it back.
 */
#include "recorder/flash/tests/fake_host.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace flash {

namespace fs = std::filesystem;

namespace {

// Where a mount keeps the files of a folder it covers.
std::string hiddenPath(const std::string& target) { return target + ".covered-by-mount"; }

// Matches dir itself or anything below it by whole folder names: with dir "/a/b", "/a/b/c" matches
// but "/a/bc" does not, because the compare needs the slash after dir.
bool atOrBelow(const std::string& path, const std::string& dir) {
    return path == dir || path.compare(0, dir.size() + 1, dir + "/") == 0;
}

// True when this process has a file or folder at or below dir open, or works inside it.
bool inUse(const std::string& dir) {
    std::error_code ec;
    if (atOrBelow(fs::read_symlink("/proc/self/cwd", ec).string(), dir)) return true;
    // Each /proc/self/fd entry is a link naming what that descriptor has open; entries whose link
    // cannot be read are skipped.
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc/self/fd", ec)) {
        std::error_code linkEc;
        const std::string target = fs::read_symlink(entry.path(), linkEc).string();
        if (!linkEc && atOrBelow(target, dir)) return true;
    }
    return false;
}

}  // namespace

// Checks run in order and the first failure wins: a target already mounted gives EBUSY even for an
// unknown device, then an unknown source gives ENOENT, then the device's mountError, a type
// mismatch EINVAL, and a target that is not a folder ENOENT. The flags appear only in the logged
// line.
int FakeHost::mount(const std::string& source, const std::string& target, const std::string& fsType,
                    unsigned long flags) {
    calls.push_back("mount " + source + " " + target + " " + fsType + " " + std::to_string(flags));
    if (mounted.count(target) != 0) return EBUSY;
    auto it = devices_.find(source);
    if (it == devices_.end()) return ENOENT;
    const Device& device = it->second;
    if (device.mountError != 0) return device.mountError;
    if (device.fsType != fsType) return EINVAL;
    std::error_code ec;
    if (!fs::is_directory(target, ec)) return ENOENT;
    // A real mount hides what the folder held until the unmount: it is kept aside meanwhile.
    if (!fs::is_empty(target, ec)) {
        // The old folder moves to the hidden path and an empty one takes its place, so the
        // device's files appear alone; umount renames it back.
        fs::rename(target, hiddenPath(target), ec);
        fs::create_directory(target, ec);
        if (ec) return EIO;
    }
    // A device with an empty contentDir mounts as an empty folder.
    if (!device.contentDir.empty()) {
        fs::copy(device.contentDir, target,
                 fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
        if (ec) return EIO;
    }
    mounted[target] = source;
    return 0;
}

// Refusals come in order: a target that is not mounted gives EINVAL, then a pending busyUnmounts
// count, used up one EBUSY at a time (a count of 2 fails the first two unmounts and lets the third
// proceed), then open files when busyWhileOpen is set.
int FakeHost::umount(const std::string& target) {
    calls.push_back("umount " + target);
    auto it = mounted.find(target);
    if (it == mounted.end()) return EINVAL;
    if (auto busy = busyUnmounts.find(target); busy != busyUnmounts.end() && busy->second > 0) {
        --busy->second;
        return EBUSY;
    }
    if (busyWhileOpen && inUse(target)) return EBUSY;
    std::error_code ec;
    // The source was found in devices_ at mount time, and devices_ is only ever added to, so this
    // lookup finds that device.
    const Device& device = devices_[it->second];
    // With writeBack, contentDir is replaced wholesale by the mount point's current files, so a
    // test can read after the unmount what was written while mounted.
    if (device.writeBack && !device.contentDir.empty()) {
        fs::remove_all(device.contentDir, ec);
        fs::create_directories(device.contentDir, ec);
        fs::copy(target, device.contentDir,
                 fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
    }
    // Empties the mount point but keeps the folder, as a real unmount leaves the bare directory.
    for (const fs::directory_entry& entry : fs::directory_iterator(target, ec)) {
        fs::remove_all(entry.path(), ec);
    }
    if (fs::exists(hiddenPath(target), ec)) {
        fs::remove(target, ec);
        fs::rename(hiddenPath(target), target, ec);
    }
    mounted.erase(it);
    return 0;
}

// statFsError overrides everything, and only an exact mount-point string is answered. Blocks are
// 1024 bytes, so sizeK becomes the block count directly: the default 32000 gives 32000 blocks.
int FakeHost::statFs(const std::string& path, FsStats& out) {
    calls.push_back("statfs " + path);
    if (statFsError != 0) return statFsError;
    auto it = mounted.find(path);
    if (it == mounted.end()) return ENOENT;
    out.blockSize = 1024;
    out.blocks = devices_[it->second].sizeK;
    return 0;
}

void FakeHost::sync() { calls.push_back("sync"); }

int FakeHost::openBlock(const std::string& path, int flags, mode_t mode, UniqueFd& out) {
    calls.push_back("open " + path);
    // O_NOFOLLOW makes a link at the last path step fail with ELOOP; errno is read right after the
    // failed open.
    out.reset(::open(path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode));
    return out.valid() ? 0 : errno;
}

int FakeHost::flushBuffers(int) {
    calls.push_back("flush");
    return flushError;
}

int FakeHost::rereadPartitions(int) {
    calls.push_back("reread");
    return rereadError;
}

// The run is recorded in calls, programs and programOptions before anything else. For a
// realPrograms entry, argv[0] is swapped for the mapped name unless that is empty, and a RealHost
// really runs it. argv[0] is read, so argv must not be empty.
int FakeHost::runProgram(const std::vector<std::string>& argv, const RunOptions& options) {
    calls.push_back("run " + commandText(argv));
    programs.push_back(argv);
    programOptions.push_back(options);
    if (auto real = realPrograms.find(argv[0]); real != realPrograms.end()) {
        std::vector<std::string> args = argv;
        if (!real->second.empty()) args[0] = real->second;
        return RealHost().runProgram(args, options);
    }
    return programStatus ? programStatus(argv) : 0;
}

// Starts no process: it hands out rising fake pids from 1000 and takes the status from
// programStatus at start time.
int FakeHost::startProgram(const std::vector<std::string>& argv, const RunOptions& options,
                           Child& child) {
    calls.push_back("start " + commandText(argv));
    programs.push_back(argv);
    programOptions.push_back(options);
    child.pid = nextPid_++;
    running_[child.pid] = programStatus ? programStatus(argv) : 0;
    return 0;
}

// Reports the program as ended on the first poll. A stored status is given once and then erased;
// an unknown or spent pid gives kNotStarted, and child.pid becomes -1 either way.
bool FakeHost::pollProgram(Child& child, int& status) {
    auto it = running_.find(child.pid);
    status = it == running_.end() ? kNotStarted : it->second;
    if (it != running_.end()) running_.erase(it);
    child.pid = -1;
    return true;
}

std::vector<std::string> FakeHost::callsStartingWith(const std::string& prefix) const {
    std::vector<std::string> found;
    for (const std::string& call : calls) {
        if (call.compare(0, prefix.size(), prefix) == 0) found.push_back(call);
    }
    return found;
}

// A file that does not open yields an empty string.
std::string readAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

void writeAll(const std::filesystem::path& path, const std::string& bytes) {
    // The temporary stream is flushed and closed at the end of this statement, so the bytes are in
    // the file when the function returns.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Must run inside a test, since it reads the current test's name. A folder left by an earlier run
// of the same test is removed first.
std::filesystem::path freshTestDir() {
    const char* scratch = std::getenv("SUITE_TEST_SCRATCH");
    if (!scratch) return {};
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    fs::path dir = fs::path(scratch) / (std::string(info->test_suite_name()) + "." + info->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

}  // namespace flash
