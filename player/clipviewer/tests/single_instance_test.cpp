// One instance per user: a second start of the program closes the running one and takes over.
// Both are real processes of the program, offscreen, with their own runtime folder.
#include "player/clipviewer/single_instance.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLocalSocket>
#include <QProcess>
#include <QThread>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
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

// Sets an environment variable for a test (unset when value is null) and puts it back after.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_)
            ::setenv(name_.c_str(), old_->c_str(), 1);
        else
            ::unsetenv(name_.c_str());
    }

private:
    std::string name_;
    std::optional<std::string> old_;
};

TEST_F(SingleInstanceTest, WithoutARuntimeFolderTheSocketLiesInAPrivateFolderOfTheUsers) {
    const fs::path tmp = runtime / "tmp";
    const std::string base = (tmp / ("clipviewer-" + std::to_string(::getuid()))).string();
    struct Case {
        const char* what;
        std::function<void()> squat;  // what holds the first name before the start
        std::string folder;
    } cases[] = {
        {"nothing", [] {}, base},
        {"a folder others may write to",
         [&] {
             fs::create_directory(base);
             fs::permissions(base, fs::perms::all);
         },
         base + "-1"},
        {"a link to a private folder",
         [&] {
             fs::create_directory(runtime / "elsewhere");
             fs::permissions(runtime / "elsewhere", fs::perms::owner_all);
             fs::create_directory_symlink(runtime / "elsewhere", base);
         },
         base + "-1"},
        {"a file", [&] { std::ofstream(base) << "x"; }, base + "-1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(tmp);
        fs::remove_all(runtime / "elsewhere");
        fs::create_directories(tmp);
        c.squat();
        ScopedEnv noRuntime("XDG_RUNTIME_DIR", nullptr);
        ScopedEnv temporary("TMPDIR", tmp.c_str());
        const std::string name = nvr::clip::SingleInstance::defaultName().toStdString();
        EXPECT_EQ(name, c.folder + "/clipviewer.socket");
        struct stat st {};
        ASSERT_EQ(::lstat(c.folder.c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_uid, ::getuid());
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        nvr::clip::SingleInstance instance(QString::fromStdString(name));
        EXPECT_TRUE(instance.acquire(std::chrono::seconds(5)));
    }
    // A runtime folder that others may enter is not used either.
    fs::remove_all(tmp);
    fs::create_directories(tmp);
    fs::permissions(runtime, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec);
    ScopedEnv openRuntime("XDG_RUNTIME_DIR", runtime.c_str());
    ScopedEnv temporary("TMPDIR", tmp.c_str());
    EXPECT_EQ(nvr::clip::SingleInstance::defaultName().toStdString(), base + "/clipviewer.socket");
    fs::permissions(runtime, fs::perms::owner_all);
    EXPECT_EQ(nvr::clip::SingleInstance::defaultName().toStdString(), socket);
}

TEST_F(SingleInstanceTest, AListenerOfAnotherUserIsNeitherAskedNorWaitedFor) {
    // A listener in this process stands in for one of another user: the instance below trusts
    // only a user id that is not ours.
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket.c_str());
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 4), 0);

    nvr::clip::SingleInstance next(QString::fromStdString(socket), ::getuid() + 1);
    // A start that trusted it would ask it to close and wait for it (it never answers), then
    // find the name still taken.
    EXPECT_TRUE(next.acquire(std::chrono::seconds(20)));
    // Nothing was sent to it: whatever connected got no close request.
    ASSERT_EQ(::fcntl(listener, F_SETFL, O_NONBLOCK), 0);
    std::string received;
    for (;;) {
        const int peer = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (peer < 0) break;
        char buffer[64];
        const ssize_t n = ::recv(peer, buffer, sizeof buffer, 0);
        if (n > 0) received.append(buffer, std::size_t(n));
        ::close(peer);
    }
    ::close(listener);
    EXPECT_EQ(received.find("close"), std::string::npos) << received;
    // And the name is this instance's now: a start of the user's own finds it.
    QLocalSocket probe;
    probe.connectToServer(QString::fromStdString(socket));
    EXPECT_TRUE(probe.waitForConnected(5000));
}

}  // namespace
