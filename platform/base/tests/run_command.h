// Runs a shell command for a test and reads all it prints: the one helper of the tests that check
// a result with an outside program (ffmpeg, ffprobe, xmllint, identify, pdfimages, python3, a
// program of the suite).
#pragma once

#include <ostream>
#include <string>

namespace nvr::testing {

// How a command ran: everything it wrote on its standard output, and how it ended.
struct CommandRun {
    std::string output;
    // The command's exit status; 128 + the signal's number when a signal ended it; -1 when it
    // could not be started or its output could not be read to its end (`failure` says why).
    int status = -1;
    std::string failure;

    bool succeeded() const { return status == 0; }
};

// Runs `command` with /bin/sh -c, its standard error left as it is, and reads its standard output
// to the end. A read that ends short is a failed run (status -1), never a complete output.
CommandRun runCommand(const std::string& command);

// The output of a command and, in *status, how it ended (CommandRun::status: -1 when it did not
// run or its output could not be read whole). Without `status`, such a run is a test failure.
std::string commandOutput(const std::string& command, int* status = nullptr);

// The output of a command that must succeed (any other run is a test failure, which says how it
// ended), its line ends and spaces at the end taken off.
std::string outputOf(const std::string& command);

// `text` without the line ends and spaces at its end.
std::string trimEnd(std::string text);

// One word quoted for the shell.
std::string shellQuote(const std::string& word);

// "exit status 3", "signal 9", or why it did not run: for a test's failure message.
std::ostream& operator<<(std::ostream& out, const CommandRun& run);

}  // namespace nvr::testing
