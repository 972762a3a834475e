// For tests: the standin-recorder program ($SUITE_BIN_DIR/standin-recorder) run as a process of
// the test's own on 127.0.0.1, as the demo runs it, with TMPDIR a folder of the test's and without
// NVR_ROOT (so it makes its own data folder there), extra arguments and environment; a program
// given as a path is started the same way. Stopped (SIGKILL) when the object goes, if still
// running.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace standin::testing {

inline std::string binDir() {
    const char* dir = std::getenv("SUITE_BIN_DIR");
    return dir && *dir ? dir : ".";
}

// One child process with the environment of the test, less TMPDIR and NVR_ROOT, plus `extraEnv`
// ("NAME=VALUE"); its standard output goes to `output` when that is not empty.
class ChildProcess {
public:
    ChildProcess(const std::vector<std::string>& args, const std::filesystem::path& tmp,
                 const std::vector<std::string>& extraEnv = {},
                 const std::filesystem::path& output = {}) {
        std::vector<std::string> envText;
        for (char** e = environ; *e; ++e) {
            std::string entry = *e;
            if (entry.rfind("TMPDIR=", 0) != 0 && entry.rfind("NVR_ROOT=", 0) != 0)
                envText.push_back(entry);
        }
        envText.push_back("TMPDIR=" + tmp.string());
        envText.insert(envText.end(), extraEnv.begin(), extraEnv.end());
        std::vector<std::string> argText = args;
        std::vector<char*> argv, envp;
        for (auto& a : argText) argv.push_back(a.data());
        argv.push_back(nullptr);
        for (auto& e : envText) envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (!output.empty())
            posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(),
                                             O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (posix_spawn(&pid_, argText[0].c_str(), &actions, nullptr, argv.data(), envp.data()) !=
            0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~ChildProcess() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);  // the process this test started, still running after a failure
            ::waitpid(pid_, nullptr, 0);
        }
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return pid_ > 0; }
    // Sends the signal (none: 0) and waits for the end; the exit status (-1 when it did not end
    // normally).
    int wait(int signal = 0) {
        if (pid_ <= 0) return -1;
        if (signal) ::kill(pid_, signal);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t pid_ = -1;
};

// The stand-in recorder program in `folder` (its TMPDIR is folder/tmp), its port read from the
// port file it writes once it listens.
class StandinProcess {
public:
    explicit StandinProcess(const std::filesystem::path& folder,
                            const std::vector<std::string>& args = {},
                            const std::vector<std::string>& extraEnv = {})
        : tmp_(prepare(folder)), process_(command(folder, args), tmp_, extraEnv) {
        // Bounds a hang only: the program writes its port as soon as it listens.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (process_.started() && port_ == 0 && std::chrono::steady_clock::now() < deadline) {
            std::ifstream(folder / "port") >> port_;
            if (port_ == 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    int port() const { return port_; }
    std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }
    const std::filesystem::path& tmp() const { return tmp_; }
    int stop(int signal = SIGTERM) { return process_.wait(signal); }

private:
    static std::filesystem::path prepare(const std::filesystem::path& folder) {
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder / "tmp");
        return folder / "tmp";
    }
    static std::vector<std::string> command(const std::filesystem::path& folder,
                                            const std::vector<std::string>& args) {
        std::vector<std::string> out = {binDir() + "/standin-recorder", "--port-file",
                                        (folder / "port").string()};
        out.insert(out.end(), args.begin(), args.end());
        return out;
    }

    std::filesystem::path tmp_;
    ChildProcess process_;
    int port_ = 0;
};

}  // namespace standin::testing
