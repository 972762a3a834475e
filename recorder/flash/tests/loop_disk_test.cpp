// The disk module flow on a real kernel: a file-backed disk image (partition table written by
// sfdisk, an ext2 configuration partition made by mkfs.ext2) is attached to a loop device, found
// by mount_dvr_dom through the real host (past a link to the same device that leads out of the
// root and is refused), written and unmounted, then found again from a fresh attachment to show
// the write reached the image file.
//
// It needs root, a private mount namespace, loop devices and ext2, so it skips with the reason
// when the machine does not allow it. The test re-executes itself under
// `unshare -m --propagation private`, so nothing it mounts is visible outside; it touches no
// device but the loop devices it attached to its own image, detaches them and unmounts what it
// mounted even when an assertion fails, and checks at the end that nothing of its own is still
// mounted or attached.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "recorder/flash/dom_tool.h"

extern char** environ;

namespace flash {
namespace {

namespace fs = std::filesystem;

// Set (to the test's folder) in the re-executed copy that runs inside the private namespace.
constexpr char kInnerEnv[] = "FLASH_LOOP_DISK_DIR";
constexpr char kSkipFile[] = "skipped";
constexpr std::uint64_t kPartStart = 1024 * 1024;       // bytes (sector 2048)
constexpr std::uint64_t kPartSize = 8 * 1024 * 1024;    // bytes: far below the 63999 KB limit
constexpr std::uint64_t kImageSize = 12 * 1024 * 1024;  // bytes
constexpr char kIdentity[] = "<kestrelwing model=\"loop\"/>\n";
constexpr char kSaved[] = "saved through the loop device\n";

struct Output {
    int status = -1;  // exit code, 128 + signal, or -1 when the program did not start
    std::string text;
};

// Runs a program from an argument vector (standard input from stdinFile when given) and returns
// its exit status and standard output.
Output run(const std::vector<std::string>& argv, const std::string& stdinFile = {}) {
    Output result;
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return result;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    if (!stdinFile.empty()) {
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, stdinFile.c_str(), O_RDONLY, 0);
    }
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    const int err = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    if (err == 0) {
        char buf[4096];
        ssize_t n;
        while ((n = ::read(pipeFds[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR)) {
            if (n > 0) result.text.append(buf, static_cast<std::size_t>(n));
        }
    }
    ::close(pipeFds[0]);
    if (err != 0) return result;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

// The loop devices attached to image ("losetup -j" lists them, one a line, "/dev/loopN: ...").
std::vector<std::string> loopsOf(const fs::path& image) {
    std::vector<std::string> devices;
    std::istringstream lines(run({"losetup", "-j", image.string()}).text);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t colon = line.find(':');
        if (colon != std::string::npos) devices.push_back(line.substr(0, colon));
    }
    return devices;
}

// One line of /proc/self/mountinfo: the mount point and the file system type.
struct MountEntry {
    std::string point;
    std::string fsType;
};

// The mounts at or below dir in this process's mount namespace, in mount order.
std::vector<MountEntry> mountsUnder(const fs::path& dir) {
    std::vector<MountEntry> found;
    const std::string prefix = dir.string();
    std::ifstream in("/proc/self/mountinfo");
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string id, parent, devNo, root, point, field;
        fields >> id >> parent >> devNo >> root >> point;
        while (fields >> field && field != "-") {
        }
        MountEntry entry{point, {}};
        fields >> entry.fsType;
        if (point == prefix || point.compare(0, prefix.size() + 1, prefix + "/") == 0) {
            found.push_back(entry);
        }
    }
    return found;
}

// Detaches the loop device it holds when it goes (or on release()).
class LoopGuard {
public:
    LoopGuard() = default;
    explicit LoopGuard(std::string device) : device_(std::move(device)) {}
    ~LoopGuard() { release(); }
    LoopGuard(const LoopGuard&) = delete;
    LoopGuard& operator=(const LoopGuard&) = delete;
    const std::string& device() const { return device_; }
    void release() {
        if (!device_.empty()) run({"losetup", "-d", device_});
        device_.clear();
    }

private:
    std::string device_;
};

// Attaches the image's configuration partition to a free loop device; empty when it cannot.
std::string attachPartition(const fs::path& image) {
    const Output out = run({"losetup", "--find", "--show", "--offset", std::to_string(kPartStart),
                            "--sizelimit", std::to_string(kPartSize), "--", image.string()});
    if (out.status != 0) return {};
    const std::string device = trimmed(out.text);
    return device.rfind("/dev/loop", 0) == 0 ? device : std::string();
}

// Unmounts everything still mounted below its folder when it goes, the deepest first, so a
// failed assertion never leaves a mount behind.
class MountSweep {
public:
    explicit MountSweep(fs::path dir) : dir_(std::move(dir)) {}
    ~MountSweep() {
        umount_dvr_dom();
        std::vector<MountEntry> left = mountsUnder(dir_);
        for (auto it = left.rbegin(); it != left.rend(); ++it) {
            ::umount2(it->point.c_str(), MNT_DETACH);
        }
    }
    MountSweep(const MountSweep&) = delete;
    MountSweep& operator=(const MountSweep&) = delete;

private:
    fs::path dir_;
};

class ScopedRoot {
public:
    explicit ScopedRoot(const std::string& root) { setenv("NVR_ROOT", root.c_str(), 1); }
    ~ScopedRoot() { unsetenv("NVR_ROOT"); }
    ScopedRoot(const ScopedRoot&) = delete;
    ScopedRoot& operator=(const ScopedRoot&) = delete;
};

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Makes the probe's second disk ("/dev/hdb1" under the root) the attached loop device for its
// lifetime: the loop device's node is bound onto a file there (a link would lead out of the root,
// which the tool refuses). The first ("/dev/hda1") does not exist, so the probe has to walk past
// it.
class DiskNode {
public:
    DiskNode(const fs::path& root, const std::string& loop) : path_(root / "dev" / "hdb1") {
        std::ofstream{path_};
        if (::mount(loop.c_str(), path_.c_str(), nullptr, MS_BIND, nullptr) == 0) {
            bound_ = true;
        } else {
            error_ = std::strerror(errno);
        }
    }
    ~DiskNode() {
        if (bound_) ::umount2(path_.c_str(), 0);
    }
    DiskNode(const DiskNode&) = delete;
    DiskNode& operator=(const DiskNode&) = delete;
    bool bound() const { return bound_; }
    const std::string& error() const { return error_; }

private:
    fs::path path_;
    bool bound_ = false;
    std::string error_;
};

// The mounts below dir that the tool made: all of them but the disk nodes bound into the root's
// "dev".
std::vector<MountEntry> toolMounts(const fs::path& dir) {
    std::vector<MountEntry> found;
    const std::string devices = (dir / "root" / "dev").string() + "/";
    for (const MountEntry& entry : mountsUnder(dir)) {
        if (entry.point.compare(0, devices.size(), devices) != 0) found.push_back(entry);
    }
    return found;
}

// Inside the private namespace: the machine's last checks, then the flow.
void runInside(const fs::path& dir) {
    const fs::path image = dir / "disk.img";
    const fs::path root = dir / "root";
    auto skip = [&](const std::string& reason) { std::ofstream(dir / kSkipFile) << reason; };
    fs::create_directories(root / "dev");
    ScopedRoot scopedRoot(root.string());
    MountSweep sweep(dir);

    LoopGuard loop(attachPartition(image));
    if (loop.device().empty()) {
        skip("no loop device can be attached here");
        GTEST_SKIP() << "no loop device can be attached here";
    }
    {
        const fs::path check = dir / "check";
        fs::create_directories(check);
        if (::mount(loop.device().c_str(), check.c_str(), "ext2", MS_RDONLY, "") != 0) {
            const std::string reason =
                std::string("an ext2 file system cannot be mounted here: ") + std::strerror(errno);
            skip(reason);
            GTEST_SKIP() << reason;
        }
        ASSERT_EQ(::umount2(check.c_str(), 0), 0) << std::strerror(errno);
    }

    {
        DiskNode node(root, loop.device());
        ASSERT_TRUE(node.bound()) << node.error();
        // The first disk is a link to the same loop device, out of the root: refused before it
        // reaches the mount, so the probe takes the second.
        fs::create_symlink(loop.device(), root / "dev" / "hda1");
        dom_info dom{};
        ASSERT_TRUE(mount_dvr_dom(&dom));
        EXPECT_EQ(std::string(dom.device), (root / "dev" / "hdb").string());
        EXPECT_EQ(std::string(dom.mnt_config), (root / "mnt" / "dom_config").string());
        // There is no third partition device. A kernel with cramfs says so (the older layout); one
        // without it refuses the file system type first, and the layout must then stay unknown.
        if (dom.ver == DVR_VER_UNKNOWN) {
            EXPECT_EQ(dom.custom_errno, ENODEV) << std::strerror(dom.custom_errno);
        } else {
            EXPECT_EQ(dom.ver, DVR_VER_400_BEFORE);
            EXPECT_EQ(dom.custom_errno, 0);
        }
        {
            const std::vector<MountEntry> mounted = toolMounts(dir);
            ASSERT_EQ(mounted.size(), 1u);
            EXPECT_EQ(mounted[0].point, dom.mnt_config);
            EXPECT_EQ(mounted[0].fsType, "ext2");
        }
        EXPECT_EQ(readFile(fs::path(dom.mnt_config) / "env" / "kestrelwing.xml"), kIdentity);
        {
            std::ofstream out(fs::path(dom.mnt_config) / "env" / "saved.txt", std::ios::binary);
            out << kSaved;
            out.close();
            ASSERT_TRUE(out) << "writing to the mounted configuration partition failed";
        }
        umount_dvr_dom();
        EXPECT_TRUE(toolMounts(dir).empty());
        fs::remove(root / "dev" / "hda1");
    }
    EXPECT_TRUE(mountsUnder(dir).empty());

    // Detached and attached afresh: what is read now comes from the image file itself.
    loop.release();
    ASSERT_TRUE(loopsOf(image).empty());
    LoopGuard again(attachPartition(image));
    ASSERT_FALSE(again.device().empty());
    {
        DiskNode node(root, again.device());
        ASSERT_TRUE(node.bound()) << node.error();
        dom_info second{};
        ASSERT_TRUE(mount_dvr_dom(&second));
        EXPECT_EQ(readFile(fs::path(second.mnt_config) / "env" / "saved.txt"), kSaved);
        umount_dvr_dom();
    }
    again.release();

    EXPECT_TRUE(mountsUnder(dir).empty());
    EXPECT_TRUE(loopsOf(image).empty());
}

// Makes the image without privileges: a sparse file, a DOS partition table with one Linux
// partition, and an ext2 file system in it holding the identifying file.
void makeImage(const fs::path& dir, const fs::path& image) {
    { std::ofstream(image, std::ios::binary); }
    fs::resize_file(image, kImageSize);
    const fs::path script = dir / "table.sfdisk";
    std::ofstream(script) << "label: dos\nstart=" << kPartStart / 512
                          << ", size=" << kPartSize / 512 << ", type=83\n";
    ASSERT_EQ(run({"sfdisk", "--quiet", "--no-reread", "--no-tell-kernel", "--", image.string()},
                  script.string())
                  .status,
              0);
    const fs::path content = dir / "content";
    fs::create_directories(content / "env");
    std::ofstream(content / "env" / "kestrelwing.xml", std::ios::binary) << kIdentity;
    ASSERT_EQ(run({"mkfs.ext2", "-q", "-F", "-d", content.string(), "-E",
                   "offset=" + std::to_string(kPartStart), "--", image.string(),
                   std::to_string(kPartSize / 1024)})
                  .status,
              0);
}

// True when the program starts and answers its version option.
bool hasProgram(const std::string& name, const std::string& versionOption) {
    return run({name, versionOption}).status == 0;
}

TEST(LoopDisk, ConfigurationPartitionIsFoundMountedWrittenAndUnmounted) {
    if (const char* inner = std::getenv(kInnerEnv)) {
        runInside(inner);
        return;
    }
    if (::geteuid() != 0) GTEST_SKIP() << "needs root (mounts and loop devices)";
    const std::pair<const char*, const char*> programs[] = {
        {"unshare", "--version"},
        {"losetup", "--version"},
        {"sfdisk", "--version"},
        {"mkfs.ext2", "-V"},
    };
    for (const auto& [program, versionOption] : programs) {
        if (!hasProgram(program, versionOption)) GTEST_SKIP() << program << " is not installed";
    }
    if (run({"unshare", "-m", "--propagation", "private", "--", "true"}).status != 0) {
        GTEST_SKIP() << "a private mount namespace cannot be made here";
    }
    const char* scratch = std::getenv("SUITE_TEST_SCRATCH");
    ASSERT_NE(scratch, nullptr) << "run through ctest (SUITE_TEST_SCRATCH)";
    const fs::path dir = fs::path(scratch) / "loop-disk";
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path image = dir / "disk.img";
    ASSERT_NO_FATAL_FAILURE(makeImage(dir, image));

    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter =
        std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();
    setenv(kInnerEnv, dir.c_str(), 1);
    const Output inner = run({"unshare", "-m", "--propagation", "private", "--",
                              fs::read_symlink("/proc/self/exe").string(), filter});
    unsetenv(kInnerEnv);
    std::cout << inner.text;

    // Loop devices outlive the namespace: any still attached to this image is a leftover of the
    // run inside (ours by construction), detached here and reported.
    const std::vector<std::string> left = loopsOf(image);
    for (const std::string& device : left) run({"losetup", "-d", device});
    EXPECT_TRUE(left.empty()) << "loop devices left attached to the image";
    EXPECT_TRUE(loopsOf(image).empty());
    // The run inside had its own mount namespace: nothing of it shows here.
    EXPECT_TRUE(mountsUnder(dir).empty());

    if (fs::exists(dir / kSkipFile)) GTEST_SKIP() << readFile(dir / kSkipFile);
    EXPECT_EQ(inner.status, 0) << "the run in the private namespace failed (output above)";
}

}  // namespace
}  // namespace flash
