// One ctest test per test suite (cmake/SuiteTestGroups.cmake): the suites read from a program's
// listing (typed and parameterised ones, disabled cases and suites left out, a semicolon in a
// parameter's text), each suite's filter, time bound, cost and label, a CPU program's slots, the
// list made again only when the program is newer, and a listing that fails shown as a failing test.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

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
void writeTestFolder(const fs::path& dir, const fs::path& program, const std::string& processors) {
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
                  "include([==[" + source + "/cmake/SuiteTestGroups.cmake]==])\n");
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

TEST(TestGroups, AFailedListingIsAFailingTest) {
    const fs::path dir = scratch("failed");
    writeProgram(dir / "prog", "Half.\n", 3);
    writeTestFolder(dir, dir / "prog", "");
    EXPECT_NE(ctest(dir, "", dir / "run.txt"), 0);
    const std::string run = readAll(dir / "run.txt");
    EXPECT_NE(run.find("prog_listing"), std::string::npos) << run;
    EXPECT_NE(run.find("Failed"), std::string::npos) << run;
    // Nothing is kept of it: the next pass lists the program again.
    EXPECT_FALSE(fs::exists(dir / "prog_suites.cmake"));
    writeProgram(dir / "prog", "Whole.\n  One\n");
    ASSERT_EQ(ctest(dir, "", dir / "run.txt"), 0) << readAll(dir / "run.txt");
    EXPECT_NE(readAll(dir / "ran.txt").find("--gtest_filter=Whole.*"), std::string::npos);
}

TEST(TestGroups, AProgramNotBuiltAddsNoTests) {
    const fs::path dir = scratch("missing");
    writeTestFolder(dir, dir / "prog", "");
    ASSERT_EQ(ctest(dir, "-N", dir / "listed.txt"), 0);
    const std::string listed = readAll(dir / "listed.txt");
    EXPECT_NE(listed.find("Total Tests: 0"), std::string::npos) << listed;
}

}  // namespace
