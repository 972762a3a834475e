// The test launcher (cmake/test_launcher.cpp): the program's status passed through (a signal
// death as a failure), the run folder removed after a success and kept after a failure, without
// following links out of it, the variables the tests rely on, the program's arguments unchanged,
// and a base it cannot use.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// The launcher gets this process's environment, so SUITE_BIN_DIR and SUITE_TEST_SCRATCH reach it
// as they are set for this test.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// Gives each test an empty folder of its own below the launcher's scratch folder, or below /tmp
// when none is set, after removing what an earlier run left there.
fs::path scratch(const std::string& name) {
    const char* base = std::getenv("SUITE_TEST_SCRATCH");
    fs::path dir = fs::path(base && *base ? base : "/tmp") / ("launcher-" + name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// Runs the launcher with the base folder, NAME=VALUE settings and a program; its wait status.
int launch(const fs::path& base, const std::vector<std::string>& settings,
           const std::vector<std::string>& program) {
    // The launcher is looked for in SUITE_BIN_DIR, or in the working folder when that is unset.
    const char* bin = std::getenv("SUITE_BIN_DIR");
    std::vector<std::string> args{std::string(bin ? bin : ".") + "/suite_test_launcher",
                                  base.string()};
    args.insert(args.end(), settings.begin(), settings.end());
    args.push_back("--");
    args.insert(args.end(), program.begin(), program.end());
    // posix_spawn wants non-const pointers ending in a null one; they point into args, which stays
    // alive until the spawn returns.
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    // Returns -1 when the launcher itself cannot be started, and otherwise the raw wait status for
    // WIFEXITED and WEXITSTATUS.
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

std::vector<std::string> shell(const std::string& script) { return {"/bin/sh", "-c", script}; }

// Finds the folders the launcher made, whose names begin with "run."; base must exist, since this
// overload of directory_iterator throws otherwise.
std::vector<fs::path> runFolders(const fs::path& base) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(base))
        if (entry.path().filename().string().rfind("run.", 0) == 0) found.push_back(entry.path());
    return found;
}

std::string readAll(const fs::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Each row gives the status the launcher must return and whether its run folder is kept: 128 + the
// signal's number for a signal death (143 where SIGTERM is 15), and 127 for a program that cannot
// be started.
TEST(TestLauncher, PassesTheStatusOnAndKeepsTheFolderOnlyAfterAFailure) {
    struct Row {
        const char* name;
        std::vector<std::string> program;
        int status;
        bool kept;
    } rows[] = {
        {"success", shell("exit 0"), 0, false},
        {"failure", shell("exit 3"), 3, true},
        {"signal", shell("kill -TERM $$"), 128 + SIGTERM, true},
        {"not started", {"/nonexistent/program"}, 127, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new scratch folder per row, so the count of run folders belongs to this row alone.
        const fs::path base = scratch("status") / "base";  // made by the launcher
        const int status = launch(base, {}, row.program);
        // The launcher exits normally even when its program was killed by a signal.
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), row.status);
        EXPECT_EQ(runFolders(base).size(), row.kept ? 1u : 0u);
    }
}

// The program's arguments arrive as given: spaces, empty strings and a second "--" included.
TEST(TestLauncher, SetsTheScratchFolderAndTheGivenVariablesAndPassesTheArgumentsOn) {
    const fs::path dir = scratch("variables");
    const fs::path out = dir / "seen.txt";
    std::vector<std::string> program = shell(
        "printf '%s\\n' \"$SUITE_TEST_SCRATCH\" \"$NVR_REGISTRY_DIR\" \"$XDG_CONFIG_HOME\" "
        "\"$SUITE_ONE\" \"$SUITE_TWO\" \"${SUITE_EMPTY-unset}\" \"$#\" \"$@\" >" +
        out.string() + "; exit 1");
    // After the -c script, "argv0" becomes $0, so $# is 4: "a b", the empty string, a second "--"
    // and "NAME=VALUE", none of which the launcher may read as its own.
    program.insert(program.end(), {"argv0", "a b", "", "--", "NAME=VALUE"});
    // SUITE_TWO=a=b shows the value is cut only at the first '=', and SUITE_EMPTY= that an empty
    // value is still set, which ${SUITE_EMPTY-unset} tells apart from an unset one.
    const int status = launch(dir, {"SUITE_ONE=1", "SUITE_TWO=a=b", "SUITE_EMPTY="}, program);
    ASSERT_TRUE(WIFEXITED(status));
    // The script fails on purpose, so the run folder is kept and can be matched with the printed
    // paths.
    EXPECT_EQ(WEXITSTATUS(status), 1);
    const std::vector<fs::path> runs = runFolders(dir);
    ASSERT_EQ(runs.size(), 1u);
    const std::string run = runs.front().string();
    EXPECT_EQ(readAll(out), run + "\n" + run + "/registry\n" + run +
                                "/config\n1\na=b\n\n4\na b\n\n--\nNAME=VALUE\n");
}

TEST(TestLauncher, RemovalDoesNotFollowLinksOutOfTheFolder) {
    const fs::path dir = scratch("links");
    const fs::path outside = dir / "outside";
    fs::create_directories(outside);
    std::ofstream(outside / "keep.txt") << "kept";
    const fs::path base = dir / "base";
    // The program links a folder and a file from outside into its run folder and succeeds, so the
    // run folder is removed while the file the links point to keeps its text.
    const int status =
        launch(base, {},
               shell("ln -s " + outside.string() + " \"$SUITE_TEST_SCRATCH/dir\" && ln -s " +
                     (outside / "keep.txt").string() + " \"$SUITE_TEST_SCRATCH/file\""));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(runFolders(base).empty());
    EXPECT_EQ(readAll(outside / "keep.txt"), "kept");
}

TEST(TestLauncher, ABaseItCannotMakeIsAFailureAndRunsNothing) {
    const fs::path dir = scratch("base");
    std::ofstream(dir / "file") << "not a folder";
    const fs::path ran = dir / "ran";
    // The base lies below a regular file, so it cannot be made; the launcher must fail before the
    // program could create the ran file.
    const int status = launch(dir / "file" / "base", {}, shell("touch " + ran.string()));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_NE(WEXITSTATUS(status), 0);
    EXPECT_FALSE(fs::exists(ran));
}

}  // namespace
