// The headless job end to end, as the README's main job runs it: the sample maker writes a signed
// recording and a key pair, `clipviewer --job` opens it in the main window, plays it, captures a
// frame, checks the signature and converts it, and says where each file is.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <filesystem>
#include <fstream>
#include <string>

#include "player/clipviewer/tests/test_support.h"

namespace {

namespace fs = std::filesystem;
using nvr::clip::testing::env;

struct Result {
    int code = -1;
    std::string out;
};

Result runProgram(const std::string& program, const QStringList& args,
                  const std::string& pub = {}) {
    QProcess p;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert("SDL_AUDIODRIVER", "dummy");
    e.insert("QT_QPA_PLATFORM", "offscreen");
    if (!pub.empty()) e.insert("CLIPVIEWER_DSA_PUBKEY", QString::fromStdString(pub));
    p.setProcessEnvironment(e);
    p.start(QString::fromStdString(env("SUITE_BIN_DIR", ".") + std::string("/") + program), args);
    Result r;
    if (!p.waitForFinished(120000)) {  // a hang, not a pace
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput().toStdString();
    return r;
}

std::string head(const std::string& path, size_t n) {
    std::ifstream in(path, std::ios::binary);
    std::string s(n, '\0');
    in.read(s.data(), std::streamsize(n));
    s.resize(size_t(in.gcount()));
    return s;
}

TEST(ClipviewerJob, PlaysCapturesChecksAndConverts) {
    const fs::path dir = fs::path(env("SUITE_TEST_SCRATCH", "/tmp")) / "clipviewer-job";
    fs::remove_all(dir);
    fs::create_directories(dir / "out");
    const QString d = QString::fromStdString(dir.string());
    ASSERT_EQ(runProgram("samplemaker", {"--make-key", d + "/key.pem", d + "/pub.pem"}).code, 0);
    ASSERT_EQ(runProgram("samplemaker", {"--frames", "75", "--fps", "25", "--audio", "pcm16",
                                         "--sign", d + "/key.pem", "--out", d + "/cam1.kv3"})
                  .code,
              0);
    const std::string out = (dir / "out").string();
    const Result r =
        runProgram("clipviewer", {"--job", QString::fromStdString(out), d + "/cam1.kv3"},
                   (dir / "pub.pem").string());
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_NE(r.out.find("capture: " + out + "/cam1.jpg\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("message:  DS type: SHA1+DSA\n Headers: OK\nIntervals: OK\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("message: Convert to \"cam1.avi\" successfully!\n"), std::string::npos);
    EXPECT_NE(r.out.find("avi: " + out + "/cam1.avi\n"), std::string::npos) << r.out;
    EXPECT_EQ(head(out + "/cam1.jpg", 2), "\xFF\xD8");
    const std::string avi = head(out + "/cam1.avi", 12);
    ASSERT_EQ(avi.size(), 12u);
    EXPECT_EQ(avi.substr(0, 4), "RIFF");
    EXPECT_EQ(avi.substr(8, 4), "AVI ");

    // A second run finds its files there and replaces nothing.
    const auto before = fs::last_write_time(out + "/cam1.avi");
    const Result again =
        runProgram("clipviewer", {"--job", QString::fromStdString(out), d + "/cam1.kv3"},
                   (dir / "pub.pem").string());
    EXPECT_EQ(again.code, 1);
    EXPECT_EQ(fs::last_write_time(out + "/cam1.avi"), before);
}

}  // namespace
