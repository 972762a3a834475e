// One ctest test per test suite (cmake/SuiteTestGroups.cmake): the suites read from a program's
// listing (typed and parameterised ones, disabled cases and suites left out, odd names and
// parameter texts), each suite's filter, time bound, cost and label, a CPU program's slots, the
// list made again only when the program or its settings are newer, and a listing that fails or a
// program not built shown as a failing test (a listing that fails even when it would pass when run
// again).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

fs::path scratch(const std::string& name) {
    const char* base = std::getenv("SUITE_TEST_SCRATCH");
    fs::path dir = fs::path(base && *base ? base : "/tmp") / ("groups-" + name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

std::string readAll(const fs::path& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), {}};
}

void writeFile(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }

// A stand-in test program: prints `listing` (and exits with `listStatus`) when asked for its
// tests, and otherwise appends its arguments to ran.txt beside it.
void writeProgram(const fs::path& path, const std::string& listing, int listStatus = 0) {
    writeFile(path, "#!/bin/sh\nif [ \"$1\" = --gtest_list_tests ]; then\ncat <<'LISTING'\n" +
                        listing + "LISTING\nexit " + std::to_string(listStatus) +
                        "\nfi\necho \"$@\" >> \"$(dirname \"$0\")/ran.txt\"\n");
    fs::permissions(path, fs::perms::owner_all);
}

// A ctest folder whose test file includes the grouping script for `program`, as the build's
// generated include file does.
void writeTestFolder(const fs::path& dir, const fs::path& program, const std::string& processors,
                     const std::string& mostCases = "") {
    const char* source = std::getenv("SUITE_SOURCE_DIR");
    ASSERT_NE(source, nullptr);
    writeFile(dir / "CTestTestfile.cmake",
              "set(SUITE_GROUP_PROGRAM [==[" + program.string() + "]==])\n" +
                  "set(SUITE_GROUP_LAUNCHER [==[]==])\n" + "set(SUITE_GROUP_LIST [==[" +
                  (dir / "prog_suites.cmake").string() + "]==])\n" +
                  "set(SUITE_GROUP_NAME prog)\nset(SUITE_GROUP_LABEL unit)\n" +
                  "set(SUITE_GROUP_TIMEOUT 30)\n" + "set(SUITE_GROUP_PROCESSORS [==[" + processors +
                  "]==])\nset(SUITE_GROUP_COST [==[" + (processors.empty() ? "" : "10000") +
                  "]==])\n" + "set(SUITE_GROUP_WORKDIR [==[" + dir.string() + "]==])\n" +
                  "set(SUITE_GROUP_CMAKE cmake)\n" + "set(SUITE_GROUP_MOST_CASES [==[" + mostCases +
                  "]==])\n" + "include([==[" + source + "/cmake/SuiteTestGroups.cmake]==])\n");
}

int ctest(const fs::path& dir, const std::string& args, const fs::path& output) {
    const std::string command =
        "ctest --test-dir '" + dir.string() + "' " + args + " > '" + output.string() + "' 2>&1";
    return std::system(command.c_str());
}

const char* kListing =
    "Plain.\n"
    "  One\n"
    "  Two\n"
    "  DISABLED_Three\n"
    "Prefix/Param.  # TypeParam = int\n"
    "  Case/0  # GetParam() = (1;2)\n"
    "  Case/1  # GetParam() = [3]\n"
    "  Case/2\n"
    "DISABLED_Off.\n"
    "  Four\n"
    "Prefix/DISABLED_Off.\n"
    "  Five\n"
    "OnlyDisabled.\n"
    "  DISABLED_Six\n";

TEST(TestGroups, OneTestPerSuiteWithItsFilterBoundAndCost) {
    const fs::path dir = scratch("suites");
    writeProgram(dir / "prog", kListing);
    writeTestFolder(dir, dir / "prog", "");
    ASSERT_EQ(ctest(dir, "-N", dir / "listed.txt"), 0) << readAll(dir / "listed.txt");
    const std::string list = readAll(dir / "prog_suites.cmake");
    EXPECT_NE(list.find("add_test([==[Plain]==] [==[" + (dir / "prog").string() +
                        "]==] [==[--gtest_filter=Plain.*]==])"),
              std::string::npos)
        << list;
    EXPECT_NE(list.find("add_test([==[Prefix/Param]==] "), std::string::npos) << list;
    EXPECT_NE(list.find("[==[--gtest_filter=Prefix/Param.*]==]"), std::string::npos) << list;
    // Two enabled cases of 30 s each, and three.
    EXPECT_NE(list.find("[==[Plain]==] PROPERTIES LABELS unit TIMEOUT 60 "), std::string::npos)
        << list;
    EXPECT_NE(list.find("COST 2)"), std::string::npos) << list;
    EXPECT_NE(list.find("[==[Prefix/Param]==] PROPERTIES LABELS unit TIMEOUT 90 "),
              std::string::npos)
        << list;
    EXPECT_NE(list.find("COST 3)"), std::string::npos) << list;
    EXPECT_EQ(list.find("Off"), std::string::npos) << list;
    EXPECT_EQ(list.find("OnlyDisabled"), std::string::npos) << list;
    EXPECT_EQ(list.find("PROCESSORS"), std::string::npos) << list;
    const std::string listed = readAll(dir / "listed.txt");
    EXPECT_NE(listed.find("Total Tests: 2"), std::string::npos) << listed;

    // Running them runs the program once per suite, with its filter.
    ASSERT_EQ(ctest(dir, "", dir / "run.txt"), 0) << readAll(dir / "run.txt");
    const std::string ran = readAll(dir / "ran.txt");
    EXPECT_NE(ran.find("--gtest_filter=Plain.*\n"), std::string::npos) << ran;
    EXPECT_NE(ran.find("--gtest_filter=Prefix/Param.*\n"), std::string::npos) << ran;
}

// Listings that once lost suites or counted the wrong cases: the suites each must give, with their
// numbers of enabled cases.
TEST(TestGroups, OddNamesAndParameterTexts) {
    struct Case {
        const char* what;
        const char* listing;
        std::vector<std::pair<std::string, int>> suites;
    };
    const std::vector<Case> cases = {
        {"an unbalanced bracket in a parameter's text",
         "Odd/Str.\n  P/0  # GetParam() = \"[\"\nAfter/Str.\n  P/0  # GetParam() = \"ok\"\n",
         {{"Odd/Str", 1}, {"After/Str", 1}}},
        {"a backslash ending a parameter's text",
         "Path.\n  P/0  # GetParam() = C:\\dir\\\nNext.\n  One\n  Two\n",
         {{"Path", 1}, {"Next", 2}}},
        {"suites named like false",
         "Ignore.\n  Me\nOff.\n  Me\nNo.\n  Me\n",
         {{"Ignore", 1}, {"Off", 1}, {"No", 1}}},
        {"a disabled parameter name",
         "R/Gen.\n  Case/DISABLED_one\n  Case/two\nAll/Gen.\n"
         "  Case/DISABLED_one\n",
         {{"R/Gen", 1}}},
    };
    for (const Case& c : cases) {
        const fs::path dir = scratch("odd");
        writeProgram(dir / "prog", c.listing);
        writeTestFolder(dir, dir / "prog", "");
        ASSERT_EQ(ctest(dir, "-N", dir / "listed.txt"), 0) << c.what;
        const std::string list = readAll(dir / "prog_suites.cmake");
        size_t registered = 0;
        for (size_t at = list.find("add_test("); at != std::string::npos;
             at = list.find("add_test(", at + 1))
            ++registered;
        EXPECT_EQ(registered, c.suites.size()) << c.what << "\n" << list;
        for (const auto& [suite, count] : c.suites) {
            EXPECT_NE(list.find("add_test([==[" + suite + "]==] "), std::string::npos)
                << c.what << ": " << suite << "\n"
                << list;
            EXPECT_NE(list.find("[==[" + suite + "]==] PROPERTIES LABELS unit TIMEOUT " +
                                std::to_string(30 * count) + " "),
                      std::string::npos)
                << c.what << ": " << suite << "\n"
                << list;
        }
    }
}

// A suite of more cases than a test may run is cut into parts of nearly equal size, each naming
// its cases (and no disabled one), with its own bound and cost; together they run every case once.
TEST(TestGroups, ALongSuiteRunsInParts) {
    const fs::path dir = scratch("parts");
    writeProgram(dir / "prog",
                 "Long/Param.\n  A/0  # GetParam() = 1\n  A/1\n  DISABLED_B/0\n  B/1\n  C/0\n"
                 "  C/1\n  D/0\n  E/0\nShort.\n  One\n  Two\n  Three\n");
    writeTestFolder(dir, dir / "prog", "", "3");
    ASSERT_EQ(ctest(dir, "-N", dir / "listed.txt"), 0) << readAll(dir / "listed.txt");
    const std::string list = readAll(dir / "prog_suites.cmake");
    EXPECT_NE(list.find("[==[--gtest_filter=Long/Param.A/0:Long/Param.A/1]==])"), std::string::npos)
        << list;
    EXPECT_NE(list.find("[==[--gtest_filter=Long/Param.B/1:Long/Param.C/0]==])"), std::string::npos)
        << list;
    EXPECT_NE(list.find("[==[--gtest_filter=Long/Param.C/1:Long/Param.D/0:Long/Param.E/0]==])"),
              std::string::npos)
        << list;
    EXPECT_NE(list.find("[==[Long/Param (1 of 3)]==] PROPERTIES LABELS unit TIMEOUT 60 "),
              std::string::npos)
        << list;
    EXPECT_NE(list.find("[==[Long/Param (3 of 3)]==] PROPERTIES LABELS unit TIMEOUT 90 "),
              std::string::npos)
        << list;
    EXPECT_NE(list.find("[==[--gtest_filter=Short.*]==]"), std::string::npos) << list;
    EXPECT_NE(list.find("[==[Short]==] PROPERTIES LABELS unit TIMEOUT 90 "), std::string::npos)
        << list;
    const std::string listed = readAll(dir / "listed.txt");
    EXPECT_NE(listed.find("Total Tests: 4"), std::string::npos) << listed;
    ASSERT_EQ(ctest(dir, "", dir / "run.txt"), 0) << readAll(dir / "run.txt");
    const std::string ran = readAll(dir / "ran.txt");
    EXPECT_NE(ran.find("--gtest_filter=Long/Param.A/0:Long/Param.A/1\n"), std::string::npos) << ran;
    EXPECT_EQ(ran.find("DISABLED"), std::string::npos) << ran;
}

// A suite whose name a gtest filter cannot hold (a typed suite named by its type: spaces, "::",
// signs that a filter reads as its own) runs with every other such suite in one test that runs
// what no other test names; the names after it are still read as they are.
TEST(TestGroups, SuitesAFilterCannotNameRunInATestOfTheirOwn) {
    const fs::path dir = scratch("others");
    writeProgram(dir / "prog",
                 "Named/a.  # TypeParam = a\n  C1\n"
                 "Named/unsigned int.  # TypeParam = unsigned int\n  C1\n  C2\n"
                 "Named/std::string.  # TypeParam = std::string\n  C1\n"
                 "Named/int*.\n  C1\nNamed/x;y.\n  C1\n  DISABLED_C2\nPlain.\n  One\n");
    writeTestFolder(dir, dir / "prog", "", "1");
    ASSERT_EQ(ctest(dir, "-N", dir / "listed.txt"), 0) << readAll(dir / "listed.txt");
    const std::string list = readAll(dir / "prog_suites.cmake");
    EXPECT_NE(list.find("[==[--gtest_filter=Named/a.*]==])"), std::string::npos) << list;
    EXPECT_NE(list.find("[==[--gtest_filter=Plain.*]==])"), std::string::npos) << list;
    EXPECT_NE(list.find("add_test([==[prog (other suites)]==] "), std::string::npos) << list;
    EXPECT_NE(list.find("[==[--gtest_filter=*-Named/a.*:Plain.*]==])"), std::string::npos) << list;
    EXPECT_NE(list.find("[==[prog (other suites)]==] PROPERTIES LABELS unit TIMEOUT 150 "),
              std::string::npos)
        << list;
    const std::string listed = readAll(dir / "listed.txt");
    EXPECT_NE(listed.find("Total Tests: 3"), std::string::npos) << listed;
}

TEST(TestGroups, CpuProgramsTakeTheirSlotsAndComeFirst) {
    const fs::path dir = scratch("cpu");
    writeProgram(dir / "prog", "Heavy.\n  One\n");
    writeTestFolder(dir, dir / "prog", "3");
    ASSERT_EQ(ctest(dir, "-N", dir / "listed.txt"), 0) << readAll(dir / "listed.txt");
    const std::string list = readAll(dir / "prog_suites.cmake");
    EXPECT_NE(list.find("PROCESSORS 3 COST 10000)"), std::string::npos) << list;
}

TEST(TestGroups, TheListIsMadeAgainOnlyForANewerProgram) {
    const fs::path dir = scratch("again");
    writeProgram(dir / "prog", "First.\n  One\n");
    writeTestFolder(dir, dir / "prog", "");
    ASSERT_EQ(ctest(dir, "-N", dir / "listed.txt"), 0);
    const auto written = fs::last_write_time(dir / "prog_suites.cmake");
    // The same program: the list stands as it was, even when the program would now say more.
    writeProgram(dir / "prog", "First.\n  One\nSecond.\n  Two\n");
    fs::last_write_time(dir / "prog", written - std::chrono::seconds(10));
    ASSERT_EQ(ctest(dir, "-N", dir / "listed.txt"), 0);
    EXPECT_EQ(readAll(dir / "prog_suites.cmake").find("Second"), std::string::npos);
    // A newer program is listed again.
    fs::last_write_time(dir / "prog", written + std::chrono::seconds(10));
    ASSERT_EQ(ctest(dir, "-N", dir / "listed.txt"), 0);
    EXPECT_NE(readAll(dir / "prog_suites.cmake").find("add_test([==[Second]==]"),
              std::string::npos);
}

TEST(TestGroups, TheListIsMadeAgainForNewSettings) {
    const fs::path dir = scratch("settings");
    writeProgram(dir / "prog", "First.\n  One\n");
    writeTestFolder(dir, dir / "prog", "");
    ASSERT_EQ(ctest(dir, "-N", dir / "listed.txt"), 0);
    const auto written = fs::last_write_time(dir / "prog_suites.cmake");
    fs::last_write_time(dir / "prog", written - std::chrono::seconds(10));
    // The settings (the including file) change without the program: a CPU program now.
    writeTestFolder(dir, dir / "prog", "3");
    fs::last_write_time(dir / "CTestTestfile.cmake", written + std::chrono::seconds(10));
    ASSERT_EQ(ctest(dir, "-N", dir / "listed.txt"), 0);
    EXPECT_NE(readAll(dir / "prog_suites.cmake").find("PROCESSORS 3"), std::string::npos);
}

TEST(TestGroups, AFailedListingIsAFailingTest) {
    const fs::path dir = scratch("failed");
    // The listing fails the first time only, as one that ran out of time on a busy machine: the
    // pass still fails, and says so.
    writeFile(dir / "prog",
              "#!/bin/sh\nif [ \"$1\" = --gtest_list_tests ]; then\n"
              "  [ -e \"$(dirname \"$0\")/listed\" ] && { echo Half.; echo '  One'; exit 0; }\n"
              "  touch \"$(dirname \"$0\")/listed\"; echo 'cannot list' >&2; exit 3\nfi\n");
    fs::permissions(dir / "prog", fs::perms::owner_all);
    writeTestFolder(dir, dir / "prog", "");
    EXPECT_NE(ctest(dir, "--output-on-failure", dir / "run.txt"), 0);
    const std::string run = readAll(dir / "run.txt");
    EXPECT_NE(run.find("prog_listing"), std::string::npos) << run;
    EXPECT_NE(run.find("Failed"), std::string::npos) << run;
    EXPECT_NE(run.find("cannot list"), std::string::npos) << run;
    // Nothing is kept of it: the next pass lists the program again.
    EXPECT_FALSE(fs::exists(dir / "prog_suites.cmake"));
    writeProgram(dir / "prog", "Whole.\n  One\n");
    ASSERT_EQ(ctest(dir, "", dir / "run.txt"), 0) << readAll(dir / "run.txt");
    EXPECT_NE(readAll(dir / "ran.txt").find("--gtest_filter=Whole.*"), std::string::npos);
}

// A program the build did not make is one test that fails, never a program whose tests are
// silently gone from the pass.
TEST(TestGroups, AProgramNotBuiltIsAFailingTest) {
    const fs::path dir = scratch("missing");
    writeTestFolder(dir, dir / "prog", "");
    ASSERT_EQ(ctest(dir, "-N", dir / "listed.txt"), 0);
    const std::string listed = readAll(dir / "listed.txt");
    EXPECT_NE(listed.find("prog_NOT_BUILT"), std::string::npos) << listed;
    EXPECT_NE(listed.find("Total Tests: 1"), std::string::npos) << listed;
    EXPECT_NE(ctest(dir, "", dir / "run.txt"), 0);
    const std::string run = readAll(dir / "run.txt");
    EXPECT_NE(run.find("prog_NOT_BUILT"), std::string::npos) << run;
    EXPECT_NE(run.find("1 tests failed out of 1"), std::string::npos) << run;
}

}  // namespace
