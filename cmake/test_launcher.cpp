// Starts one test program (or its test listing) with a scratch folder of its own, so that test
// cases running in parallel never share files:
//
//   suite_test_launcher <base> [NAME=VALUE ...] -- <program> [args ...]
//
// makes <base> and a fresh folder <base>/run.XXXXXX, sets SUITE_TEST_SCRATCH to it,
// NVR_REGISTRY_DIR to its registry/ and XDG_CONFIG_HOME to its config/ (Qt's file dialogs remember
// their last folder and history there, which would otherwise carry one test's folders into the
// next and into the user's home), adds the NAME=VALUE settings, and runs the program with the
// standard streams it was given. Exits with the program's status, 128 + the signal's number when a
// signal ended it (as a shell reports it), 127 when it could not be started. The folder is removed
// when the status is 0 and kept otherwise; the removal does not follow symbolic links out of it.
//
// One process start and one spawn per test: a test pass starts well over a thousand test
// processes, and the shell and the programs it would start for the same job cost some 30 ms of
// CPU each time on a virtual machine.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr int kUsageStatus = 2;
constexpr int kLauncherFailure = 1;
constexpr int kNotStarted = 127;
constexpr int kSignalBase = 128;

// Makes the base folder and a fresh run folder below it; empty on failure, with the reason printed.
std::string makeRunFolder(const char* base) {
    std::error_code ec;
    fs::create_directories(base, ec);
    if (ec) {
        std::fprintf(stderr, "test launcher: cannot make %s: %s\n", base, ec.message().c_str());
        return {};
    }
    std::string dir = std::string(base) + "/run.XXXXXX";
    if (mkdtemp(dir.data()) == nullptr) {
        std::fprintf(stderr, "test launcher: cannot make a folder in %s: %s\n", base,
                     std::strerror(errno));
        return {};
    }
    return dir;
}

// Sets NAME=VALUE in this process's environment, which the program inherits.
bool setVariable(std::string_view setting) {
    const auto eq = setting.find('=');
    if (eq == 0 || eq == std::string_view::npos) return false;
    const std::string name(setting.substr(0, eq));
    const std::string value(setting.substr(eq + 1));
    return setenv(name.c_str(), value.c_str(), 1) == 0;
}

// Runs the program and waits for it; its exit status, or 128 + signal, or 127 when not started.
int run(char** argv) {
    pid_t pid = 0;
    const int err = posix_spawnp(&pid, argv[0], nullptr, nullptr, argv, environ);
    if (err != 0) {
        std::fprintf(stderr, "test launcher: cannot start %s: %s\n", argv[0], std::strerror(err));
        return kNotStarted;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            std::fprintf(stderr, "test launcher: waiting for %s: %s\n", argv[0],
                         std::strerror(errno));
            return kLauncherFailure;
        }
    }
    if (WIFSIGNALED(status)) return kSignalBase + WTERMSIG(status);
    return WEXITSTATUS(status);
}

}  // namespace

int main(int argc, char** argv) {
    int separator = 2;
    while (separator < argc && std::string_view(argv[separator]) != "--") ++separator;
    if (argc < 2 || separator + 1 >= argc) {
        std::fprintf(stderr, "usage: %s <base> [NAME=VALUE ...] -- <program> [args ...]\n",
                     argv[0]);
        return kUsageStatus;
    }
    for (int i = 2; i < separator; ++i) {
        if (!setVariable(argv[i])) {
            std::fprintf(stderr, "test launcher: not a NAME=VALUE setting: %s\n", argv[i]);
            return kUsageStatus;
        }
    }
    const std::string dir = makeRunFolder(argv[1]);
    if (dir.empty()) return kLauncherFailure;
    if (setenv("SUITE_TEST_SCRATCH", dir.c_str(), 1) != 0 ||
        setenv("NVR_REGISTRY_DIR", (dir + "/registry").c_str(), 1) != 0 ||
        setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1) != 0) {
        std::fprintf(stderr, "test launcher: cannot set the environment: %s\n",
                     std::strerror(errno));
        return kLauncherFailure;
    }
    const int status = run(argv + separator + 1);
    if (status == 0) {
        std::error_code ec;
        fs::remove_all(dir, ec);
        if (ec)
            std::fprintf(stderr, "test launcher: cannot remove %s: %s\n", dir.c_str(),
                         ec.message().c_str());
    }
    return status;
}
