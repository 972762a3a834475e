// The configuration file cipher and the file handling under it: known answers from independent
// implementations, whole-file round trips, and the files that must be refused (empty, missing,
// links, not regular, not a configuration).
#include "recorder/flash/evp.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "platform/base/tests/run_command.h"
#include "recorder/flash/safe_file.h"
#include "recorder/flash/settings.h"
#include "recorder/flash/tests/fake_host.h"

namespace flash {
namespace {

namespace fs = std::filesystem;

// Writes two lowercase hex digits per byte. Using unsigned char keeps 0xff as "ff" rather than a
// sign-extended value.
std::string hex(const std::string& bytes) {
    std::string out;
    char two[3];
    for (unsigned char c : bytes) {
        std::snprintf(two, sizeof two, "%02x", c);
        out += two;
    }
    return out;
}

// RC4 computed by a separate implementation in Python, for the key and data given in hex.
std::string pythonRc4(const std::string& keyHex, const std::string& dataHex) {
    // The script takes the key and data as hex arguments and prints the result as lowercase hex
    // plus a newline. trimEnd removes the newline so the result compares directly with hex(). Hex
    // arguments hold only digits and letters a to f, so the command needs no quoting.
    const std::string script =
        "import sys\n"
        "k=bytes.fromhex(sys.argv[1]); d=bytes.fromhex(sys.argv[2])\n"
        "S=list(range(256)); j=0\n"
        "for i in range(256):\n"
        "  j=(j+S[i]+k[i%len(k)])%256; S[i],S[j]=S[j],S[i]\n"
        "i=j=0; o=bytearray()\n"
        "for c in d:\n"
        "  i=(i+1)%256; j=(j+S[i])%256; S[i],S[j]=S[j],S[i]; o.append(c^S[(S[i]+S[j])%256])\n"
        "print(o.hex())\n";
    const fs::path file = freshTestDir() / "rc4.py";
    std::ofstream(file) << script;
    const std::string command = "python3 " + file.string() + " " + keyHex + " " + dataHex;
    const nvr::testing::CommandRun ran = nvr::testing::runCommand(command);
    // On failure the test is marked failed, but whatever output came back is still returned.
    EXPECT_TRUE(ran.succeeded()) << command << ": " << ran;
    return nvr::testing::trimEnd(ran.output);
}

std::size_t countEntries(const fs::path& dir) {
    std::size_t count = 0;
    // directory_iterator skips "." and "..", so the count covers real entries only, hidden ones
    // included.
    for (auto it = fs::directory_iterator(dir); it != fs::directory_iterator(); ++it) ++count;
    return count;
}

// do_crypt on two paths, its diagnostics kept off the test's output.
int runCrypt(const fs::path& src, const fs::path& des, int encrypt) {
    // Copies are made because do_crypt takes non-const char pointers.
    std::string a = src.string();
    std::string b = des.string();
    ::testing::internal::CaptureStdout();
    const int rc = do_crypt(a.data(), b.data(), encrypt);
    ::testing::internal::GetCapturedStdout();
    return rc;
}

// Encrypting zero bytes yields the key stream itself, so the output can be compared with a
// published key stream.
TEST(CipherTest, FortyBitKeyMatchesThePublishedVector) {
    // RC4 test vector for the key 01 02 03 04 05, key stream bytes 0 to 31.
    Rc4Stream cipher("\x01\x02\x03\x04\x05", "", true);
    ASSERT_TRUE(cipher.ok()) << cipher.error();
    std::string out;
    ASSERT_TRUE(cipher.run(std::string(32, '\0'), out));
    EXPECT_EQ(hex(out), "b2396305f03dc027ccc3524a0a1118a86982944f18fc82d589c403a47a0d0919");
}

TEST(CipherTest, SixtyFourByteKeyMatchesAnIndependentImplementation) {
    // The configured key must be exactly kCipherKeyBytes long.
    const std::string key = toolSettings().cipherKey;
    ASSERT_EQ(key.size(), kCipherKeyBytes);
    // Crosses several 1024-byte blocks and ends inside one.
    std::string data;
    // 3000 bytes is two full 1024-byte blocks plus 952, so the block boundaries and a partial last
    // block are all exercised.
    for (int i = 0; i < 3000; ++i) data += static_cast<char>((i * 7 + 3) & 0xff);
    std::string out;
    std::string error;
    ASSERT_TRUE(cryptBytes(data, true, out, error)) << error;
    const std::string expected = pythonRc4(hex(key), hex(data));
    ASSERT_FALSE(expected.empty()) << "python3 did not answer";
    EXPECT_EQ(hex(out), expected);
    std::string back;
    ASSERT_TRUE(cryptBytes(out, false, back, error)) << error;
    EXPECT_EQ(back, data);
}

// Under ScopedSettings the other key is in force and must match the Python answer for that key.
// Outside it the default key gives a different output.
TEST(CipherTest, TheKeyIsTheSetting) {
    ToolSettings other;
    other.cipherKey = std::string(kCipherKeyBytes, 'k');
    std::string a;
    std::string b;
    std::string error;
    ASSERT_TRUE(cryptBytes("<kestrelwing/>", true, a, error));
    {
        ScopedSettings scoped(other);
        ASSERT_TRUE(cryptBytes("<kestrelwing/>", true, b, error));
        EXPECT_EQ(hex(b), pythonRc4(hex(other.cipherKey), hex("<kestrelwing/>")));
    }
    EXPECT_NE(a, b);
}

// The encrypted copy has the source's length, since the cipher adds no bytes. Exactly plain,
// secret and back remain, so no temporary file survives.
TEST(DoCryptTest, RoundTripKeepsEveryByteAndTheLength) {
    const fs::path dir = freshTestDir();
    ASSERT_FALSE(dir.empty());
    std::string source = "<?xml version=\"1.0\"?>\n<kestrelwing>";
    for (int i = 0; i < 5000; ++i) source += static_cast<char>(i % 251);
    source += "</kestrelwing>\n";
    writeAll(dir / "plain", source);
    EXPECT_EQ(runCrypt(dir / "plain", dir / "secret", 1), 0);
    const std::string secret = readAll(dir / "secret");
    EXPECT_EQ(secret.size(), source.size());
    EXPECT_NE(secret, source);
    EXPECT_EQ(runCrypt(dir / "secret", dir / "back", 0), 0);
    EXPECT_EQ(readAll(dir / "back"), source);
    // Nothing but the outputs is left in the folder (no temporary files).
    EXPECT_EQ(countEntries(dir), 3u);
}

// Each refused source (empty, missing, link, fifo, folder) returns 1. It neither changes an
// existing destination nor creates a new one.
TEST(DoCryptTest, RefusedSourcesLeaveTheDestinationAsItWas) {
    const fs::path dir = freshTestDir();
    ASSERT_FALSE(dir.empty());
    writeAll(dir / "empty", "");
    writeAll(dir / "real", "<kestrelwing/>");
    fs::create_symlink(dir / "real", dir / "link");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    fs::create_directory(dir / "folder");
    const char* sources[] = {"empty", "missing", "link", "fifo", "folder"};
    for (const char* source : sources) {
        SCOPED_TRACE(source);
        writeAll(dir / "out", "old contents");
        EXPECT_EQ(runCrypt(dir / source, dir / "out", 1), 1);
        EXPECT_EQ(readAll(dir / "out"), "old contents");
        EXPECT_EQ(runCrypt(dir / source, dir / "new", 1), 1);
        EXPECT_FALSE(fs::exists(dir / "new"));
    }
}

// The link at "out" is replaced by a regular file holding the ciphertext, and the file it pointed
// to keeps its contents.
TEST(DoCryptTest, ALinkAtTheDestinationIsReplacedNotWrittenThrough) {
    const fs::path dir = freshTestDir();
    ASSERT_FALSE(dir.empty());
    writeAll(dir / "plain", "<kestrelwing/>");
    writeAll(dir / "precious", "keep me");
    fs::create_symlink(dir / "precious", dir / "out");
    EXPECT_EQ(runCrypt(dir / "plain", dir / "out", 1), 0);
    EXPECT_EQ(readAll(dir / "precious"), "keep me");
    EXPECT_FALSE(fs::is_symlink(dir / "out"));
    EXPECT_EQ(readAll(dir / "out").size(), std::string("<kestrelwing/>").size());
}

// An XML declaration and a UTF-8 byte order mark are both allowed before the root. An unclosed
// root, empty input or a binary prefix is refused.
TEST(ConfigurationCheckTest, OnlyAKestrelwingDocumentCounts) {
    const struct {
        std::string bytes;
        bool ok;
    } cases[] = {
        {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<kestrelwing><a/></kestrelwing>", true},
        {"<kestrelwing/>", true},
        {"\xef\xbb\xbf<kestrelwing/>", true},
        {"<other/>", false},
        {"<kestrelwing>", false},
        {"", false},
        {std::string("\x8a\x13\x00\xff<kestrelwing/>", 18), false},
    };
    // The last case is built with length 18 so its embedded zero byte is kept.
    for (const auto& c : cases) EXPECT_EQ(looksLikeConfiguration(c.bytes), c.ok) << c.bytes;
}

// Returns an errno value: ELOOP for a link component (even when creating), EINVAL for "..", and
// ENOENT for a missing folder when not creating. With create set, a/c/d is made. "elsewhere"
// staying empty shows nothing was created through the link.
TEST(SafeFileTest, FoldersAreOpenedWithoutFollowingLinks) {
    const fs::path dir = freshTestDir();
    ASSERT_FALSE(dir.empty());
    fs::create_directories(dir / "base/a/b");
    fs::create_directories(dir / "elsewhere");
    fs::create_directory_symlink(dir / "elsewhere", dir / "base/a/link");
    const struct {
        const char* relative;
        bool create;
        int err;
    } cases[] = {
        {"a/b", false, 0},         {"", false, 0},
        {"a/link", false, ELOOP},  {"a/link/x", true, ELOOP},
        {"a/../a", false, EINVAL}, {"a/c/d", false, ENOENT},
        {"a/c/d", true, 0},
    };
    for (const auto& c : cases) {
        UniqueFd fd;
        EXPECT_EQ(openFolderNoLinks((dir / "base").string(), c.relative, c.create, fd), c.err)
            << c.relative;
        EXPECT_EQ(fd.valid(), c.err == 0) << c.relative;
    }
    EXPECT_TRUE(fs::is_directory(dir / "base/a/c/d"));
    EXPECT_TRUE(fs::is_empty(dir / "elsewhere"));
}

TEST(SafeFileTest, ReadsAreBoundedAndPendingFilesVanishUncommitted) {
    const fs::path dir = freshTestDir();
    ASSERT_FALSE(dir.empty());
    writeAll(dir / "big", std::string(100, 'x'));
    UniqueFd folder;
    ASSERT_EQ(openFolderNoLinks(dir.string(), "", false, folder), 0);
    std::string out;
    // The limit is inclusive: a 100-byte file fails with EFBIG at 99 and reads fully at 100.
    EXPECT_EQ(readRegularFile(folder.get(), "big", 99, out), EFBIG);
    EXPECT_EQ(readRegularFile(folder.get(), "big", 100, out), 0);
    EXPECT_EQ(out.size(), 100u);
    {
        PendingFile file;
        ASSERT_EQ(file.create(folder.get(), "name", 0644), 0);
        ASSERT_EQ(file.write("half"), 0);
    }
    // A PendingFile destroyed without being committed leaves no file, so "big" is the only entry.
    EXPECT_FALSE(fs::exists(dir / "name"));
    EXPECT_EQ(countEntries(dir), 1u);
}

// Entries come back as full paths in sorted order, names starting with "." are left out, and
// spaces are kept. A missing folder yields an empty list.
TEST(FolderEntriesTest, NamesWhatTheShellStarNames) {
    const fs::path dir = freshTestDir();
    ASSERT_FALSE(dir.empty());
    for (const char* name : {"b", "a", ".hidden", "c d"}) writeAll(dir / name, "x");
    EXPECT_EQ(folderEntries(dir.string()),
              (std::vector<std::string>{(dir / "a").string(), (dir / "b").string(),
                                        (dir / "c d").string()}));
    EXPECT_TRUE(folderEntries((dir / "missing").string()).empty());
}

}  // namespace
}  // namespace flash
