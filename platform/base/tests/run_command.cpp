/*
 * Runs a shell command through popen and reads its standard output into a CommandRun until end of
 * file. It then turns the wait status from pclose into an exit status or a failure text.
 * commandOutput and outputOf are built on runCommand and report a bad run as a non-fatal gtest
 * failure, and operator<< formats a run for those messages.
 */
#include "platform/base/tests/run_command.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace nvr::testing {

CommandRun runCommand(const std::string& command) {
    CommandRun run;
    std::fflush(nullptr);  // what the test wrote so far comes before what the command writes
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    if (!pipe) {
        run.failure = std::string("cannot start the shell: ") + std::strerror(errno);
        return run;
    }
    std::array<char, 65536> buffer;
    bool readWhole = true;
    int readError = 0;
    for (;;) {
        const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe.get());
        run.output.append(buffer.data(), n);
        // A full buffer may have more output behind it. A short read is either end of file or an
        // error, and feof tells the two apart.
        if (n == buffer.size()) continue;
        if (std::feof(pipe.get())) break;
        // A signal that interrupts the read is no end of the output: read on.
        if (errno == EINTR) {
            std::clearerr(pipe.get());
            continue;
        }
        readWhole = false;
        readError = errno;
        break;
    }
    // release hands the stream to this pclose, so the unique_ptr's deleter does not close it a
    // second time. pclose also waits for the shell and returns its wait status.
    const int status = ::pclose(pipe.release());
    if (!readWhole) {
        run.failure = std::string("reading its output: ") + std::strerror(readError);
        return run;
    }
    if (status == -1) {
        run.failure = std::string("waiting for it: ") + std::strerror(errno);
    } else if (WIFEXITED(status)) {
        run.status = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        // For example, SIGKILL (9) gives 137, the same number a shell reports.
        run.status = 128 + WTERMSIG(status);
    } else {
        run.failure = "it neither exited nor was ended by a signal";
    }
    return run;
}

std::string commandOutput(const std::string& command, int* status) {
    const CommandRun ran = runCommand(command);
    // A caller that takes the status gets no failure added. Without it, only a run that did not
    // finish (status -1) fails the test, and a non-zero exit does not.
    if (status) {
        *status = ran.status;
    } else if (ran.status < 0) {
        ADD_FAILURE() << command << ": " << ran;
    }
    return ran.output;
}

std::string outputOf(const std::string& command) {
    const CommandRun ran = runCommand(command);
    if (!ran.succeeded()) ADD_FAILURE() << command << ": " << ran;
    return trimEnd(ran.output);
}

std::string trimEnd(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

std::string shellQuote(const std::string& word) {
    std::string quoted = "'";
    for (char c : word) {
        if (c == '\'') {
            // A quote closes the quoted run, adds an escaped quote, and opens a new run, so it's
            // becomes 'it'\''s'.
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

std::ostream& operator<<(std::ostream& out, const CommandRun& run) {
    if (run.status < 0) return out << "not run whole: " << run.failure;
    // A normal exit status above 128 is also shown as a signal, because the status alone cannot
    // tell the two apart.
    if (run.status > 128)
        return out << "exit status " << run.status << " (signal " << run.status - 128 << ")";
    return out << "exit status " << run.status;
}

}  // namespace nvr::testing
