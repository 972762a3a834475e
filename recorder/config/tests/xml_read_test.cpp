// xml_conf_read, the module error code and its texts.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>

#include "recorder/config/kwconf_xml.h"
#include "recorder/config/tests/test_util.h"

// environ is declared so the spawned helper inherits this process's environment.
extern char** environ;

namespace {

using kwtest::scratchDir;
using kwtest::writeFile;

TEST(XmlConfRead, ReadsAKestrelwingDocument) {
    std::string dir = scratchDir("xmlread-ok");
    std::string path = dir + "/a.xml";
    writeFile(path, "<?xml version=\"1.0\"?>\n<kestrelwing><cam no=\"1\"/></kestrelwing>\n");
    // errno is preset to 55, so the test shows that a successful read clears it to 0.
    conf_seterrno(55);
    xmlDocPtr doc = nullptr;
    ASSERT_EQ(xml_conf_read(path.c_str(), &doc), 0);
    EXPECT_EQ(conf_geterrno(), 0);
    ASSERT_NE(doc, nullptr);
    EXPECT_STREQ(reinterpret_cast<const char*>(xmlDocGetRootElement(doc)->name), "kestrelwing");
    xmlFreeDoc(doc);
}

// 100 comes only from a missing file. Every file that opens but does not hold a well-formed
// document whose root is exactly "kestrelwing" (case-sensitive) gives 102. The same code is left
// in conf_geterrno.
TEST(XmlConfRead, ResultsAndErrorCodes) {
    std::string dir = scratchDir("xmlread-bad");
    struct Row {
        const char* name;
        const char* text;  // nullptr: no file
        int result;
    } rows[] = {
        {"missing.xml", nullptr, 100},
        {"empty.xml", "", 102},
        {"truncated.xml", "<?xml version=\"1.0\"?><kestrelwing><cam no=\"1\"", 102},
        {"other-root.xml", "<kestrelWing/>", 102},
        {"not-xml.xml", "hello world", 102},
        {"binary.xml", "\x01\x02\xff\xfe", 102},
        {"comment-only.xml", "<!-- nothing -->", 102},
        {"root-ok.xml", "<kestrelwing/>", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string path = dir + "/" + row.name;
        if (row.text) writeFile(path, row.text);
        // doc is preset to a non-null dummy, so failing rows prove the out-pointer is reset to
        // null.
        xmlDocPtr doc = reinterpret_cast<xmlDocPtr>(0x1);
        int r = xml_conf_read(path.c_str(), &doc);
        EXPECT_EQ(r, row.result);
        EXPECT_EQ(conf_geterrno(), row.result);
        if (r == 0) {
            ASSERT_NE(doc, nullptr);
            xmlFreeDoc(doc);
        } else {
            EXPECT_EQ(doc, nullptr);
        }
    }
    xmlDocPtr doc = nullptr;
    // A null path is handled like a missing file.
    EXPECT_EQ(xml_conf_read(nullptr, &doc), 100);
    EXPECT_EQ(xml_conf_read(dir.c_str(), &doc), 102);  // a folder opens but does not parse
}

// Codes 100 to 114 each have a text. Anything outside that range, including 0 and negatives, gives
// "". conf_seterrno stores any value as given.
TEST(ConfErrno, Texts) {
    EXPECT_STREQ(conf_strerror(100), "file reading error");
    EXPECT_STREQ(conf_strerror(101), "file writing error");
    EXPECT_STREQ(conf_strerror(102), "xml head error");
    EXPECT_STREQ(conf_strerror(103), "xml reading error, reload last configuration");
    EXPECT_STREQ(conf_strerror(104), "xml parsed error");
    EXPECT_STREQ(conf_strerror(105), "reboot system failed");
    EXPECT_STREQ(conf_strerror(106), "user configuration error");
    EXPECT_STREQ(conf_strerror(107), "alarm configuration error");
    EXPECT_STREQ(conf_strerror(108), "dvr configuration error");
    EXPECT_STREQ(conf_strerror(109), "camera format dismatched");
    EXPECT_STREQ(conf_strerror(110), "dio format dismatched");
    EXPECT_STREQ(conf_strerror(111), "system format dismatched");
    EXPECT_STREQ(conf_strerror(112), "audio format dismatched");
    EXPECT_STREQ(conf_strerror(113), "split format dismatched");
    EXPECT_STREQ(conf_strerror(114), "screen format dismatched");
    EXPECT_STREQ(conf_strerror(99), "");
    EXPECT_STREQ(conf_strerror(115), "");
    EXPECT_STREQ(conf_strerror(-5), "");
    EXPECT_STREQ(conf_strerror(0), "");
    conf_seterrno(42);
    EXPECT_EQ(conf_geterrno(), 42);
}

// A reader waits while `flock -x` (util-linux) holds the file, and reads once it lets go.
TEST(XmlConfRead, WaitsForAnExclusiveFlockHolder) {
    // The test is skipped when flock is not installed at that path.
    if (access("/usr/bin/flock", X_OK) != 0) GTEST_SKIP() << "util-linux flock missing";
    std::string dir = scratchDir("xmlread-lock");
    std::string path = dir + "/kestrelwing.xml";
    writeFile(path, "<kestrelwing/>");

    // The helper and its sleep run in a process group of their own, so that both end together.
    pid_t pid = 0;
    // Process group 0 makes the child's pid its group id, so kill(-pid) later reaches both flock
    // and the sleep it runs.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    // flock takes the exclusive lock on the file, then runs sleep 30 while holding it.
    const char* argv[] = {"flock", "-x", path.c_str(), "sleep", "30", nullptr};
    ASSERT_EQ(
        posix_spawn(&pid, "/usr/bin/flock", nullptr, &attr, const_cast<char**>(argv), environ), 0);
    posix_spawnattr_destroy(&attr);

    // Wait until the helper holds the lock.
    int probe = open(path.c_str(), O_RDONLY);
    ASSERT_GE(probe, 0);
    bool held = false;
    // The probe polls up to 500 times at 10 ms, about five seconds. A failing non-blocking shared
    // lock means the helper holds the exclusive one. A lock that succeeds is dropped at once, so
    // the probe never delays the helper.
    for (int i = 0; i < 500 && !held; ++i) {
        if (flock(probe, LOCK_SH | LOCK_NB) != 0) {
            held = true;
        } else {
            flock(probe, LOCK_UN);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    close(probe);
    ASSERT_TRUE(held);

    // -1 means the reader has not returned yet. It is atomic because the reader thread writes it
    // while the main thread reads it.
    std::atomic<int> result{-1};
    std::thread reader([&] {
        xmlDocPtr doc = nullptr;
        result = xml_conf_read(path.c_str(), &doc);
        if (doc) xmlFreeDoc(doc);
    });
    // After 300 ms the reader must still be blocked on the lock.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(result.load(), -1) << "the reader did not wait for the exclusive lock";
    // Ending the group releases the lock, and waitpid reaps flock before the join, so the reader
    // can finish.
    kill(-pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    reader.join();
    EXPECT_EQ(result.load(), 0);
}

}  // namespace
