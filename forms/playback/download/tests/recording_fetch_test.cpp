// The headless recording fetch program against the stand-in recorder program: every file of the
// two hours arrives whole, a file list cut mid-body is no list (exit 1, nothing fetched from it),
// and a download that fails is reported without costing the files after it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/recorder/tests/standin_process.h"

namespace {

namespace fs = std::filesystem;
using standin::testing::ChildProcess;
using standin::testing::StandinProcess;

std::vector<std::string> filesBelow(const fs::path& folder) {
    std::vector<std::string> out;
    if (!fs::exists(folder)) return out;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (e.is_regular_file()) out.push_back(e.path().filename());
    return out;
}

TEST(RecordingFetch, ExitsZeroOnlyWhenEveryListAndFileArrivedWhole) {
    struct Case {
        const char* name;
        std::vector<std::string> recorderArgs, recorderEnv;
        int exitCode;
        std::size_t files;
        const char* said;  // a line of the output that says what went wrong
    } cases[] = {
        {"whole", {}, {}, 0, 10, "10 listed, 0 refused or failed, all downloaded"},
        // Half the list arrives, then the connection closes: no entry of it is fetched.
        {"list-cut", {"--fault", "drop@/rmapi/qrw/listfile"}, {}, 1, 0, "no file list"},
        // The first download is cut short: it is not kept, the nine after it are.
        {"file-cut", {}, {"STANDIN_FILES_FAULT=cut#1"}, 1, 9, "some files failed"},
    };
    const char* scratch = std::getenv("SUITE_TEST_SCRATCH");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = fs::path(scratch ? scratch : "/tmp") / "fetch" / c.name;
        StandinProcess recorder(folder / "recorder", c.recorderArgs, c.recorderEnv);
        ASSERT_GT(recorder.port(), 0) << "the stand-in recorder did not start";
        const fs::path out = folder / "out", log = folder / "fetch.txt";
        ChildProcess fetch({standin::testing::binDir() + "/recording-fetch", recorder.baseUrl(),
                            "3", "261213", "14-05-00", out.string(), "Lobby"},
                           recorder.tmp(), {}, log);
        ASSERT_TRUE(fetch.started());
        EXPECT_EQ(fetch.wait(), c.exitCode);
        std::ifstream in(log);
        const std::string said(std::istreambuf_iterator<char>(in), {});
        EXPECT_NE(said.find(c.said), std::string::npos) << said;
        const auto files = filesBelow(out);
        EXPECT_EQ(files.size(), c.files) << said;
        for (const auto& f : files) EXPECT_NE(f.rfind(".part-", 0), 0u) << "left behind: " << f;
        EXPECT_EQ(recorder.stop(), 0);
    }
}

}  // namespace
