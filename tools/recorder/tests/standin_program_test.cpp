// The standin-recorder program as the demo and the tools' tests run it: started with a temporary
// directory of its own, used (a recording file made and served, the configuration read), then
// stopped by a signal. A clean stop leaves nothing behind in the temporary directory.
#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tools/recorder/tests/standin_process.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> entriesOf(const fs::path& folder) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename());
    return out;
}

TEST(StandinProgram, AStopBySignalLeavesNothingInTheTemporaryDirectory) {
    const char* scratch = std::getenv("SUITE_TEST_SCRATCH");
    const std::pair<int, const char*> signals[] = {{SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}};
    for (const auto& [signal, name] : signals) {
        SCOPED_TRACE(name);
        standin::testing::StandinProcess program(fs::path(scratch ? scratch : "/tmp") / name);
        ASSERT_GT(program.port(), 0) << "the program did not start";
        EXPECT_FALSE(entriesOf(program.tmp()).empty()) << "it keeps its material there meanwhile";
        httplib::Client client("127.0.0.1", program.port());
        client.set_url_encode(false);  // the '+'-joined form goes as it is
        auto list = client.Get("/rmapi/qrw/listfile?cam=002+ymd=261213+from=13-00-00+to=15-00-00");
        ASSERT_TRUE(list);
        ASSERT_EQ(list->status, 200);
        const std::string entry = list->body.substr(list->body.find('\n') + 1);
        const std::string fileName = entry.substr(0, entry.find(':'));
        auto file = client.Get("/lib/php/fun_getfile.php?camno=2&year=26&mon=12&day=13&filename=" +
                               fileName);
        ASSERT_TRUE(file);
        EXPECT_EQ(file->status, 200) << fileName;
        auto config = client.Get("/rmapi/config/get-config.php?config=all");
        ASSERT_TRUE(config);
        EXPECT_EQ(config->status, 200);

        client.stop();  // no idle keep-alive connection for the server to wait out
        EXPECT_EQ(program.stop(signal), 0);
        EXPECT_EQ(entriesOf(program.tmp()), std::vector<std::string>{});
    }
}

}  // namespace
