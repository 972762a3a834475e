// One instance per user: a second start of the program closes the running one and takes over.
// Both are real processes of the program, offscreen, with their own runtime folder.
#include "player/clipviewer/single_instance.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "player/clipviewer/tests/test_support.h"

namespace {

namespace fs = std::filesystem;

using nvr::clip::testing::env;
using nvr::clip::testing::waitFor;

class SingleInstanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A socket's path is short (108 bytes): a private folder of its own in /tmp, not the
        // scratch folder deep in the build tree.
        char folder[] = "/tmp/clipviewer-test-XXXXXX";
        ASSERT_NE(::mkdtemp(folder), nullptr);
        runtime = folder;
        socket = (runtime / "clipviewer.socket").string();
    }
    void TearDown() override { fs::remove_all(runtime); }

    std::unique_ptr<QProcess> start() {
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime.string()));
        e.insert("QT_QPA_PLATFORM", "offscreen");
        e.insert("SDL_AUDIODRIVER", "dummy");
        p->setProcessEnvironment(e);
        p->setProcessChannelMode(QProcess::ForwardedChannels);
        p->start(QString::fromStdString(env("SUITE_BIN_DIR", ".") + std::string("/clipviewer")),
                 QStringList());
        return p;
    }

    static void stop(QProcess& p) {
        if (p.state() == QProcess::NotRunning) return;
        p.kill();  // a process this test started
        p.waitForFinished(30000);
    }

    fs::path runtime;
    std::string socket;
};

TEST_F(SingleInstanceTest, ASecondStartClosesTheFirst) {
    auto first = start();
    ASSERT_TRUE(first->waitForStarted(30000));
    ASSERT_TRUE(waitFor([&] { return fs::exists(socket); })) << "no socket " << socket;
    struct stat st {};
    ASSERT_EQ(::stat(socket.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u) << "the socket is reachable by other users";

    auto second = start();
    ASSERT_TRUE(second->waitForStarted(30000));
    ASSERT_TRUE(first->waitForFinished(30000)) << "the first instance did not close";
    EXPECT_EQ(first->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first->exitCode(), 0);
    // The second instance runs on and listens in the first one's place.
    ASSERT_TRUE(waitFor([&] { return fs::exists(socket); }));
    QThread::msleep(300);
    EXPECT_EQ(second->state(), QProcess::Running);

    // And it is closed by the next start in turn.
    auto third = start();
    ASSERT_TRUE(third->waitForStarted(30000));
    EXPECT_TRUE(second->waitForFinished(30000));
    stop(*third);
    stop(*second);
}

TEST_F(SingleInstanceTest, AStaleSocketIsTakenOver) {
    // A socket file left by an instance that ended abruptly does not block the next start.
    {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_GE(fd, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket.c_str());
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ::close(fd);  // the file stays, nobody listens
    }
    ASSERT_TRUE(fs::exists(socket));
    nvr::clip::SingleInstance next(QString::fromStdString(socket));
    EXPECT_TRUE(next.acquire(std::chrono::seconds(5)));
}

}  // namespace
