// The stand-in recorder's own parts: the recorder's query form, the lenient form-data reader,
// fault texts, and the download folder's path checks, served on 127.0.0.1.
#include "tools/recorder/standin_recorder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

TEST(QueryForm, FieldsJoinedByPlus) {
    standin::QueryForm form("dir=NEXT+cam=003+ymd=240131+hms=12-00-05+daylight=out+flag+x=a%20b");
    EXPECT_EQ(form.get("dir"), "NEXT");
    EXPECT_EQ(form.getInt("cam", -1), 3);
    EXPECT_EQ(form.get("hms"), "12-00-05");
    EXPECT_TRUE(form.has("flag"));
    EXPECT_EQ(form.get("flag"), "");
    EXPECT_EQ(form.get("x"), "a b");
    EXPECT_EQ(form.getInt("dir", -1), -1);
    EXPECT_EQ(form.get("missing", "none"), "none");
    EXPECT_EQ(form.fields().size(), 7u);
    EXPECT_EQ(standin::QueryForm::rawQueryOf("/rmapi/qrw/read?idx=a:b+frame=4"), "idx=a:b+frame=4");
    EXPECT_EQ(standin::QueryForm::rawQueryOf("/rmapi/qrw/read"), "");
}

TEST(FormData, ReadsTheClientsBodiesAndStandardOnes) {
    const std::string b = "-------------------------0029418A6784";
    struct Case {
        std::string type;
        std::string body;
        std::vector<std::pair<std::string, std::string>> fields;
    };
    const Case cases[] = {
        {"multipart/form-data;boundary=" + b,
         "--" + b + "\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nb\r\n--" + b + "--\n",
         {{"a", "b"}}},
        {"multipart/form-data; boundary=\"xyz\"",
         "--xyz\r\nContent-Disposition: form-data; name=\"one\"\r\n\r\n1\r\n--xyz\r\n"
         "Content-Disposition: form-data; name=\"two\"\r\n\r\nline\r\nline\r\n--xyz--\r\n",
         {{"one", "1"}, {"two", "line\r\nline"}}},
        {"multipart/form-data", "--x\r\n\r\n", {}},
        {"multipart/form-data;boundary=x", "--x\r\nContent-Disposition: form-data; name=\"cut", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(standin::parseFormData(c.type, c.body), c.fields) << c.type;
}

TEST(FaultText, Parses) {
    standin::Fault f;
    ASSERT_TRUE(standin::Fault::parse("stall:250@/rmapi/qrw#2", f));
    EXPECT_EQ(f.kind, standin::Fault::Kind::Stall);
    EXPECT_EQ(f.stallMs, 250);
    EXPECT_EQ(f.pathPrefix, "/rmapi/qrw");
    EXPECT_EQ(f.times, 2);
    ASSERT_TRUE(standin::Fault::parse("status:413", f));
    EXPECT_EQ(f.status, 413);
    EXPECT_EQ(f.times, -1);
    ASSERT_TRUE(standin::Fault::parse("result:-1", f));
    EXPECT_EQ(f.resultValue, "-1");
    for (const char* bad : {"stall", "stall:x", "status:42", "explode", "drop#x"})
        EXPECT_FALSE(standin::Fault::parse(bad, f)) << bad;
}

TEST(DownloadFolder, ServesFilesAndNothingOutsideIt) {
    const char* base = std::getenv("SUITE_TEST_SCRATCH");
    std::filesystem::path dir = std::filesystem::path(base ? base : "/tmp") / "standin-folder";
    std::filesystem::create_directories(dir / "www/sub");
    std::ofstream(dir / "www/sub/a.txt") << "inside";
    std::ofstream(dir / "secret.txt") << "outside";
    standin::StandinRecorder recorder;
    recorder.serveFolder("/files/", (dir / "www").string());
    standin::Fault once;
    once.kind = standin::Fault::Kind::Status;
    once.status = 503;
    once.pathPrefix = "/files/sub";
    once.times = 1;
    recorder.setFault(once);
    ASSERT_GT(recorder.start(), 0);
    httplib::Client client("127.0.0.1", recorder.port());
    auto first = client.Get("/files/sub/a.txt");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->status, 503);
    auto second = client.Get("/files/sub/a.txt");
    ASSERT_TRUE(second);
    EXPECT_EQ(second->status, 200);
    EXPECT_EQ(second->body, "inside");
    for (const char* path : {"/files/../secret.txt", "/files/%2e%2e/secret.txt",
                             "/files/sub/../../secret.txt", "/files/sub", "/files/none.txt"}) {
        auto r = client.Get(path);
        ASSERT_TRUE(r) << path;
        EXPECT_EQ(r->status, 404) << path;
    }
    EXPECT_EQ(recorder.requestLog().front(), "GET /files/sub/a.txt");
}

}  // namespace
