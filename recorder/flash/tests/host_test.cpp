// The real host's refusals outside the root prefix (checked before any system call, so these tests
// touch nothing) and its program starts from argument vectors.
#include "recorder/flash/host.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "recorder/flash/settings.h"
#include "recorder/flash/tests/fake_host.h"

namespace flash {
namespace {

namespace fs = std::filesystem;

// Gives each test its own scratch folder with a root subfolder and points NVR_ROOT at it, so the
// real host's root checks confine it there. TearDown clears the variable.
class RealHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = freshTestDir();
        ASSERT_FALSE(dir_.empty());
        fs::create_directories(dir_ / "root");
        root_ = (dir_ / "root").string();
        setenv("NVR_ROOT", root_.c_str(), 1);
    }
    void TearDown() override { unsetenv("NVR_ROOT"); }

    fs::path dir_;
    std::string root_;
};

// Whole folder names are compared, so root_ + "2" shares the string's start but is outside. Paths
// with ".." steps are refused even when they would land inside, as root_ + "/dev/.." shows.
TEST_F(RealHostTest, InsideRootComparesWholeFolderNames) {
    const struct {
        std::string path;
        bool inside;
    } cases[] = {
        {root_, true},       {root_ + "/dev/hda", true},     {root_ + "2/dev/hda", false},
        {"/dev/sda", false}, {root_ + "/../dev/sda", false}, {root_ + "/dev/..", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(insideRoot(c.path), c.inside) << c.path;
    // With the variable unset there is no limit, so a path far outside counts as inside.
    unsetenv("NVR_ROOT");
    EXPECT_TRUE(insideRoot("/dev/sda"));
}

// Links inside the root lead outside, inside, to a sibling, nowhere and to themselves; insideRoot
// must judge where a link leads, not how the path is spelled.
TEST_F(RealHostTest, InsideRootResolvesLinksFirst) {
    const fs::path root = dir_ / "root";
    fs::create_directories(root / "dev");
    fs::create_directories(dir_ / "outside");
    fs::create_directories(dir_ / "root2");
    writeAll(dir_ / "outside/disk", "outside");
    writeAll(root / "dev/real", "inside");
    fs::create_symlink(dir_ / "outside/disk", root / "dev/hda1");
    fs::create_symlink(dir_ / "outside", root / "mnt");
    fs::create_symlink("/no/such/disk", root / "dev/hdc1");
    fs::create_symlink(root / "dev/real", root / "dev/hdb1");
    fs::create_symlink("../dev", root / "dev/relative");
    fs::create_symlink(dir_ / "root2", root / "sibling");
    fs::create_symlink("loop", root / "loop");
    const struct {
        const char* what;
        std::string path;
        bool inside;
    } cases[] = {
        {"link to a file outside", root_ + "/dev/hda1", false},
        {"below a link to a folder outside, not there yet", root_ + "/mnt/usb/x", false},
        {"dangling link", root_ + "/dev/hdc1", false},
        {"link to a file inside", root_ + "/dev/hdb1", true},
        {"relative link inside", root_ + "/dev/relative/real", true},
        {"link to a sibling sharing the name's start", root_ + "/sibling/x", false},
        {"link to itself", root_ + "/loop", false},
        {"not there yet", root_ + "/var/logo_workspace/part1", true},
    };
    for (const auto& c : cases) EXPECT_EQ(insideRoot(c.path), c.inside) << c.what;

    // The root itself reached through a link: what lies inside it is still inside.
    fs::create_symlink(root, dir_ / "root-link");
    // A root that is itself named through a link is resolved as well, so paths spelled through
    // that link are compared against the real folder.
    setenv("NVR_ROOT", (dir_ / "root-link").c_str(), 1);
    EXPECT_TRUE(insideRoot((dir_ / "root-link/dev/hdb1").string()));
    EXPECT_FALSE(insideRoot((dir_ / "root-link/dev/hda1").string()));
}

// Each call naming a device or mount point outside the root answers EPERM. The O_CREAT open
// leaving no file shows that the refusal comes before the open.
TEST_F(RealHostTest, RefusesEveryDeviceAndMountPointOutsideTheRoot) {
    RealHost host;
    FsStats stats;
    UniqueFd fd;
    EXPECT_EQ(host.mount("/dev/sda1", root_ + "/mnt/x", "ext2", 4), EPERM);
    EXPECT_EQ(host.mount(root_ + "/dev/hda1", "/mnt", "ext2", 4), EPERM);
    EXPECT_EQ(host.umount("/mnt"), EPERM);
    EXPECT_EQ(host.statFs("/", stats), EPERM);
    EXPECT_EQ(host.openBlock("/dev/null", O_RDONLY, 0, fd), EPERM);
    EXPECT_FALSE(fd.valid());
    EXPECT_EQ(host.openBlock(root_ + "2/disk", O_RDWR | O_CREAT, 0600, fd), EPERM);
    EXPECT_FALSE(fs::exists(root_ + "2/disk"));

    // Links inside the root that lead out of it are refused too. (The mount point does not
    // exist, so nothing could be mounted even without the refusal.)
    fs::create_directories(dir_ / "root/dev");
    // Links inside the root that lead to system devices are followed before judging, so these are
    // refused too.
    fs::create_symlink("/dev/sda1", dir_ / "root/dev/hda1");
    fs::create_symlink("/dev", dir_ / "root/devices");
    EXPECT_EQ(host.mount(root_ + "/dev/hda1", root_ + "/mnt/none", "ext2", 4), EPERM);
    EXPECT_EQ(host.openBlock(root_ + "/devices/null", O_RDONLY, 0, fd), EPERM);
    EXPECT_FALSE(fd.valid());
}

// A link to a file inside the root still fails with ELOOP while the file itself opens, so the last
// path step is never followed.
TEST_F(RealHostTest, OpenBlockDoesNotFollowALink) {
    RealHost host;
    const fs::path target = dir_ / "root" / "target";
    std::ofstream(target) << "x";
    fs::create_symlink(target, dir_ / "root" / "link");
    UniqueFd fd;
    EXPECT_EQ(host.openBlock((dir_ / "root" / "link").string(), O_RDWR, 0, fd), ELOOP);
    EXPECT_EQ(host.openBlock(target.string(), O_RDWR, 0, fd), 0);
    EXPECT_TRUE(fd.valid());
}

// Each name holds quotes, a separator, a substitution, a space or a newline. The copy must carry
// exactly that name and no pwned file may appear, which shows the arguments reach cp with no shell
// reading them.
TEST_F(RealHostTest, HostileNamesReachTheProgramUnchanged) {
    RealHost host;
    const std::string names[] = {"a'b\"c",        "x; touch pwned", "with space",   "new\nline",
                                 "-leading-dash", "$(touch pwned)", "`touch pwned`"};
    for (const std::string& name : names) {
        std::ofstream(dir_ / "source") << name;
        RunOptions options;
        options.workDir = dir_.string();
        // The "--" keeps "-leading-dash" from being read by cp as an option.
        EXPECT_EQ(host.runProgram({"cp", "--", "source", name}, options), 0) << name;
        std::ifstream copied(dir_ / name);
        std::string text((std::istreambuf_iterator<char>(copied)), {});
        EXPECT_EQ(text, name);
    }
    EXPECT_FALSE(fs::exists(dir_ / "pwned"));
    EXPECT_FALSE(fs::exists("pwned"));
}

// A normal exit gives its code, and death by a signal gives 128 plus the signal number (TERM, 15,
// gives 143). A missing program, an empty vector or a missing work folder gives kNotStarted.
TEST_F(RealHostTest, ExitStatusesAndStartFailures) {
    RealHost host;
    EXPECT_EQ(host.runProgram({"true"}, {}), 0);
    EXPECT_EQ(host.runProgram({"false"}, {}), 1);
    EXPECT_EQ(host.runProgram({"sh", "-c", "kill -TERM $$"}, {}), 128 + 15);
    EXPECT_EQ(host.runProgram({"no-such-program-in-any-folder"}, {}), kNotStarted);
    EXPECT_EQ(host.runProgram({}, {}), kNotStarted);
    RunOptions missing;
    missing.workDir = (dir_ / "no-such-folder").string();
    EXPECT_EQ(host.runProgram({"true"}, missing), kNotStarted);
}

// Only the standard error is dropped; the program's file write in workDir still happens.
TEST_F(RealHostTest, DiscardErrorsSendsOnlyTheErrorOutputAway) {
    RealHost host;
    RunOptions quiet;
    quiet.discardErrors = true;
    quiet.workDir = dir_.string();
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(host.runProgram({"sh", "-c", "echo loud >&2; echo kept > out"}, quiet), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(fs::exists(dir_ / "out"));
}

// outputFd becomes the child's standard output, while standard error stays the test's own, as the
// two captures show.
TEST_F(RealHostTest, OutputFdTakesTheStandardOutputOnly) {
    RealHost host;
    UniqueFd log(::open((dir_ / "log").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    ASSERT_TRUE(log.valid());
    RunOptions options;
    options.outputFd = log.get();
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(host.runProgram({"sh", "-c", "echo to-log; echo to-errors >&2"}, options), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "to-errors\n");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(readAll(dir_ / "log"), "to-log\n");
}

// pollProgram returns false while the child runs and true once it ends, with its status. It then
// sets child.pid to -1, so a further poll returns true with kNotStarted.
TEST_F(RealHostTest, StartedProgramIsPolledToItsEnd) {
    RealHost host;
    Child child;
    ASSERT_EQ(host.startProgram({"sh", "-c", "sleep 0.2; exit 3"}, {}, child), 0);
    int status = -99;
    // Bounds a hang only: the child ends in a fraction of a second.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!host.pollProgram(child, status)) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(status, 3);
    EXPECT_EQ(child.pid, -1);
    EXPECT_TRUE(host.pollProgram(child, status));
    EXPECT_EQ(status, kNotStarted);
}

// Stand-ins that leave a mark: a program of the given name that records that it ran.
void standIn(const fs::path& folder, const std::string& name, const fs::path& mark) {
    fs::create_directories(folder);
    // The script appends its own path and arguments to mark, so any run leaves a line naming which
    // file ran.
    writeAll(folder / name, "#!/bin/sh\necho \"$0 $*\" >> '" + mark.string() + "'\n");
    fs::permissions(folder / name, fs::perms(0755));
}

// With the folder from standIn placed first on PATH, cp is still found elsewhere and a program
// found only on that PATH is not found at all. Programs are therefore looked up through
// ToolSettings().programSearchPath, and the child's PATH is that setting too.
TEST_F(RealHostTest, CallersPathCannotPutAnotherProgramInPlace) {
    const fs::path standIns = dir_ / "stand-ins";
    const fs::path mark = dir_ / "stand-in-ran";
    standIn(standIns, "cp", mark);
    standIn(standIns, "only-on-the-callers-path", mark);
    const std::string saved = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (standIns.string() + ":" + saved).c_str(), 1);
    RealHost host;
    RunOptions options;
    options.workDir = dir_.string();
    writeAll(dir_ / "source", "bytes");
    const int copied = host.runProgram({"cp", "--", "source", "copy"}, options);
    const int other = host.runProgram({"only-on-the-callers-path"}, options);
    // The programs find what they start themselves through the tool's search path too.
    const int shown = host.runProgram({"sh", "-c", "printf %s \"$PATH\" > path"}, options);
    // PATH is restored before any check runs, so it is back to its old value whatever the checks
    // find.
    setenv("PATH", saved.c_str(), 1);

    EXPECT_EQ(copied, 0);
    EXPECT_EQ(readAll(dir_ / "copy"), "bytes");
    EXPECT_EQ(other, kNotStarted);
    EXPECT_FALSE(fs::exists(mark)) << readAll(mark);
    EXPECT_EQ(shown, 0);
    EXPECT_EQ(readAll(dir_ / "path"), ToolSettings().programSearchPath);
    EXPECT_EQ(ToolSettings().programSearchPath, "/usr/sbin:/usr/bin:/sbin:/bin");
}

// A name found in the folder from standIn comes back as its full path even with a relative folder
// listed first. A name containing a slash is returned as given, and a name found nowhere gives an
// empty string.
TEST_F(RealHostTest, StandInsComeFromTheSettingsSearchPath) {
    const fs::path standIns = dir_ / "stand-ins";
    const fs::path mark = dir_ / "stand-in-ran";
    standIn(standIns, "losetup", mark);
    ToolSettings settings;
    settings.programSearchPath =
        "relative-folder:" + standIns.string() + ":" + settings.programSearchPath;
    ScopedSettings scoped(settings);
    EXPECT_EQ(findProgram("losetup"), (standIns / "losetup").string());
    EXPECT_EQ(findProgram("/opt/qm/bin/skin-cutter"), "/opt/qm/bin/skin-cutter");
    // rfind('/', 0) == 0 checks that the found path starts with a slash.
    EXPECT_EQ(findProgram("sh").rfind('/', 0), 0u);
    EXPECT_EQ(findProgram("no-such-program-in-any-folder"), "");
    // runProgram uses the same lookup, so the losetup script runs and records its full path and
    // arguments.
    EXPECT_EQ(RealHost().runProgram({"losetup", "-d", "/dev/loop3"}, {}), 0);
    EXPECT_EQ(readAll(mark), (standIns / "losetup").string() + " -d /dev/loop3\n");
}

// Words without shell-special characters stay bare, and the others are single-quoted: an embedded
// quote becomes '\'' and an empty word becomes ''.
TEST(CommandTextTest, QuotesWhatAShellWouldReadDifferently) {
    EXPECT_EQ(commandText({"losetup", "-o", "1024", "/dev/loop3", "/a/b.img"}),
              "losetup -o 1024 /dev/loop3 /a/b.img");
    EXPECT_EQ(commandText({"cp", "it's here", "a;b", ""}), "cp 'it'\\''s here' 'a;b' ''");
}

}  // namespace
}  // namespace flash
