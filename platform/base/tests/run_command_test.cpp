#include "platform/base/tests/run_command.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

using nvr::testing::CommandRun;
using nvr::testing::runCommand;

std::string said(const CommandRun& run) {
    std::ostringstream out;
    out << run;
    return out.str();
}

// Every byte a command prints is read, far past one read's buffer, with its exit status.
TEST(RunCommand, ReadsAllTheOutputAndTheStatus) {
    const CommandRun run = runCommand("head -c 300000 /dev/zero | tr '\\0' x; exit 3");
    EXPECT_EQ(run.output, std::string(300000, 'x'));
    EXPECT_EQ(run.status, 3);
    EXPECT_FALSE(run.succeeded());
    EXPECT_EQ(said(run), "exit status 3");
    EXPECT_TRUE(runCommand("true").succeeded());
}

// A command that cannot be found, or that a signal ends, is a failed run the caller sees.
TEST(RunCommand, AMissingProgramOrASignalIsAFailure) {
    const CommandRun missing = runCommand("no-such-program-of-the-suite 2>/dev/null");
    EXPECT_EQ(missing.status, 127);
    EXPECT_TRUE(missing.output.empty());
    const CommandRun killed = runCommand("echo started; kill -9 $$");
    EXPECT_EQ(killed.output, "started\n");
    EXPECT_EQ(killed.status, 128 + 9);
    EXPECT_EQ(said(killed), "exit status 137 (signal 9)");
}

// outputOf: a command that fails is the test's failure, with how it ended.
TEST(RunCommand, AFailedCommandFailsTheTestThatAskedForItsOutput) {
    ::testing::TestPartResultArray failures;
    {
        ::testing::ScopedFakeTestPartResultReporter reporter(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
        EXPECT_EQ(nvr::testing::outputOf("echo half; exit 2"), "half");
    }
    ASSERT_EQ(failures.size(), 1);
    EXPECT_NE(std::string(failures.GetTestPartResult(0).message()).find("exit status 2"),
              std::string::npos);
    // commandOutput leaves the status to a caller who asks for it.
    int status = 0;
    EXPECT_EQ(nvr::testing::commandOutput("echo half; exit 2", &status), "half\n");
    EXPECT_EQ(status, 2);
}

TEST(RunCommand, QuotesAWordForTheShell) {
    const std::string word = "it's a \"word\" with $HOME and `x`";
    const CommandRun run = runCommand("printf %s " + nvr::testing::shellQuote(word));
    EXPECT_EQ(run.output, word);
    EXPECT_EQ(nvr::testing::trimEnd("text \n\n"), "text");
    EXPECT_EQ(nvr::testing::outputOf("echo 'two words '"), "two words");
    EXPECT_EQ(nvr::testing::trimEnd(""), "");
}

}  // namespace
