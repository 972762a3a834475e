/*
 * Tests the registry through both the RegistryKey class and the Win32-shaped functions, checking
 * results and the text left in the hive files. Each test except the environment and
 * unwritable-folder ones first calls scratchRegistry, which points NVR_REGISTRY_DIR at a freshly
 * emptied per-test folder, so hives from one test never reach another. The cases cover how the
 * folder is found, case-insensitive names, both value types, tree deletion, Win32 error codes and
 * buffer sizes, several forked processes writing at once, and a folder that cannot be written.
 */
#include "platform/registry/registry.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/registry/win_registry.h"

namespace {

// The folder is named after the running test and lives under SUITE_TEST_SCRATCH or else the system
// temporary folder. It is removed before use so no hive file exists yet; setting the variable is
// enough because the folder is read again at every call. The path is returned so a test can read
// the hive file directly.
std::string scratchRegistry() {
    const char* scratch = getenv("SUITE_TEST_SCRATCH");
    std::string base =
        scratch ? scratch : std::filesystem::temp_directory_path().string() + "/nvr-registry-test";
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string dir = base + "/registry-" + info->name();
    std::filesystem::remove_all(dir);
    setenv("NVR_REGISTRY_DIR", dir.c_str(), 1);
    return dir;
}

// A missing file gives an empty string.
std::string readAll(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

using nvr::Hive;
using nvr::RegistryKey;

// Checks the order of precedence: NVR_REGISTRY_DIR with its trailing slash dropped, then
// XDG_DATA_HOME plus "nvrsuite/registry", then HOME plus ".local/share/nvrsuite/registry". HOME
// stays changed afterwards; later tests are unaffected because they set NVR_REGISTRY_DIR again.
TEST(Registry, FolderComesFromTheEnvironment) {
    setenv("NVR_REGISTRY_DIR", "/tmp/x/", 1);
    EXPECT_EQ(nvr::registryDirectory(), "/tmp/x");
    EXPECT_EQ(nvr::hiveFilePath(Hive::ClassesRoot), "/tmp/x/HKCR.reg");
    EXPECT_EQ(nvr::hiveFilePath(Hive::CurrentUser), "/tmp/x/HKCU.reg");
    unsetenv("NVR_REGISTRY_DIR");
    setenv("XDG_DATA_HOME", "/data", 1);
    EXPECT_EQ(nvr::registryDirectory(), "/data/nvrsuite/registry");
    unsetenv("XDG_DATA_HOME");
    setenv("HOME", "/home/u", 1);
    EXPECT_EQ(nvr::registryDirectory(), "/home/u/.local/share/nvrsuite/registry");
}

TEST(Registry, StringAndNumberValuesSubkeysAndCase) {
    std::string dir = scratchRegistry();
    RegistryKey key(Hive::CurrentUser, "Software\\DVR\\DVR\\WatchHouse200");
    EXPECT_FALSE(key.exists());
    EXPECT_EQ(key.getString("Language"), std::nullopt);
    // setString creates the missing key and all its parents in the same call.
    ASSERT_TRUE(key.setString("Language", "3"));
    ASSERT_TRUE(key.setDword("Count", 0xFFFFFFFEu));
    // A quote, a backslash and a line break must survive the trip through the file's escaping and
    // back.
    ASSERT_TRUE(key.setString("", "default \"quoted\" \\ text\nsecond line"));
    EXPECT_TRUE(key.exists());
    EXPECT_EQ(key.getString("language"), "3");  // names compare case-insensitively
    EXPECT_EQ(
        RegistryKey(Hive::CurrentUser, "software\\dvr\\DVR\\watchhouse200").getString("LANGUAGE"),
        "3");
    EXPECT_EQ(key.getDword("Count"), 0xFFFFFFFEu);
    EXPECT_EQ(key.getString("Count"), std::nullopt);  // the other type
    EXPECT_EQ(key.getString(), "default \"quoted\" \\ text\nsecond line");
    // The default value is listed as "" and sorts first; the others follow in case-insensitive
    // order.
    EXPECT_EQ(key.valueNames(), (std::vector<std::string>{"", "Count", "Language"}));
    // Returned in the case the key was created with, not the case used in any lookup.
    EXPECT_EQ(RegistryKey(Hive::CurrentUser, "Software\\DVR").subkeyNames(),
              (std::vector<std::string>{"DVR"}));
    // The other hive is separate.
    EXPECT_FALSE(RegistryKey(Hive::ClassesRoot, "Software").exists());
    // A new value replaces the old one, whatever its type.
    ASSERT_TRUE(key.setString("Count", "x"));
    EXPECT_EQ(key.getString("Count"), "x");
    ASSERT_TRUE(key.deleteValue("count"));
    EXPECT_FALSE(key.hasValue("Count"));
    // Already deleted, so a second delete reports false.
    EXPECT_FALSE(key.deleteValue("Count"));

    // Stored in the hive file as text, and read back by a fresh look-up.
    std::string text = readAll(dir + "/HKCU.reg");
    // The section header keeps the case given at creation; the doubled backslashes are only C++
    // escapes.
    EXPECT_NE(text.find("[Software\\DVR\\DVR\\WatchHouse200]"), std::string::npos);
    EXPECT_NE(text.find("\"Language\"=\"3\""), std::string::npos);
}

TEST(Registry, DeleteTreeAndEmptyKeys) {
    scratchRegistry();
    RegistryKey root(Hive::ClassesRoot, "CLSID\\{X}");
    ASSERT_TRUE(root.subkey("Control").create());
    // The "MiscStatus" parent is created on the way to "1".
    ASSERT_TRUE(root.subkey("MiscStatus\\1").setString("", "131473"));
    ASSERT_TRUE(RegistryKey(Hive::ClassesRoot, "CLSID\\{Y}").setString("", "other"));
    EXPECT_TRUE(root.subkey("Control").exists());  // an empty key persists
    EXPECT_EQ(root.subkeyNames(), (std::vector<std::string>{"Control", "MiscStatus"}));
    ASSERT_TRUE(root.deleteTree());
    EXPECT_FALSE(root.exists());
    EXPECT_FALSE(root.subkey("MiscStatus\\1").exists());
    EXPECT_EQ(RegistryKey(Hive::ClassesRoot, "CLSID\\{Y}").getString(), "other");
    // "CLSID" is still present though "{X}" is gone, because deleteTree removes only the named key
    // and what lies below it, never emptied parents. The listing starts with the root line "KEY "
    // with its empty path.
    EXPECT_EQ(nvr::dumpHive(Hive::ClassesRoot), "KEY \nKEY CLSID\nKEY CLSID\\{Y}\n  @=sz:other\n");
    // A key name with a line break is refused.
    EXPECT_FALSE(RegistryKey(Hive::ClassesRoot, "CLSID\\bad\nname").create());
    EXPECT_FALSE(RegistryKey(Hive::ClassesRoot, "CLSID\\bad\nname").setString("", "x"));
}

TEST(Registry, Win32ShapedCalls) {
    scratchRegistry();
    HKEY key = nullptr;
    DWORD disposition = 0;
    // The reserved, class and security arguments are ignored by this implementation.
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\DVR\\DVR\\WatchHouse200", 0, nullptr,
                             REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
    const char lang[] = "2";
    ASSERT_EQ(
        RegSetValueEx(key, "Language", 0, REG_SZ, reinterpret_cast<const BYTE*>(lang), sizeof lang),
        ERROR_SUCCESS);
    DWORD number = 1234;
    ASSERT_EQ(RegSetValueEx(key, "N", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), 4),
              ERROR_SUCCESS);

    DWORD type = 0, size = 0;
    // With no buffer, only the type and the needed size are reported.
    ASSERT_EQ(RegQueryValueEx(key, "Language", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(size, 2u);  // counts the terminating NUL
    char small[1];
    size = sizeof small;
    // A one-byte buffer is too small for "2" plus its NUL, so nothing is copied, yet size still
    // reports the 2 needed.
    EXPECT_EQ(
        RegQueryValueEx(key, "Language", nullptr, &type, reinterpret_cast<BYTE*>(small), &size),
        ERROR_MORE_DATA);
    EXPECT_EQ(size, 2u);
    char buf[16];
    size = sizeof buf;
    ASSERT_EQ(RegQueryValueEx(key, "language", nullptr, &type, reinterpret_cast<BYTE*>(buf), &size),
              ERROR_SUCCESS);
    EXPECT_STREQ(buf, "2");
    DWORD n = 0;
    size = 4;
    ASSERT_EQ(RegQueryValueEx(key, "N", nullptr, &type, reinterpret_cast<BYTE*>(&n), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(type, REG_DWORD);
    EXPECT_EQ(n, 1234u);
    EXPECT_EQ(RegQueryValueEx(key, "Missing", nullptr, &type, nullptr, &size),
              ERROR_FILE_NOT_FOUND);

    HKEY again = nullptr;
    // A differently cased path opens the same key, so the disposition says it already existed.
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "software\\dvr\\dvr\\WATCHHOUSE200", 0, nullptr, 0,
                             KEY_READ, nullptr, &again, &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
    EXPECT_EQ(RegCloseKey(again), ERROR_SUCCESS);
    // Opening never creates, so a missing key stays missing.
    EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Nothing", 0, KEY_READ, &again),
              ERROR_FILE_NOT_FOUND);

    HKEY parent = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\DVR", 0, KEY_READ, &parent),
              ERROR_SUCCESS);
    char name[32];
    DWORD cch = sizeof name;
    EXPECT_EQ(RegEnumKeyEx(parent, 0, name, &cch, nullptr, nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_STREQ(name, "DVR");
    cch = sizeof name;
    // Index 1 is past the only subkey.
    EXPECT_EQ(RegEnumKeyEx(parent, 1, name, &cch, nullptr, nullptr, nullptr, nullptr),
              ERROR_NO_MORE_ITEMS);
    EXPECT_EQ(RegDeleteKey(parent, "DVR"), ERROR_ACCESS_DENIED);  // it has subkeys
    EXPECT_EQ(RegDeleteValue(key, "N"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValue(key, "N"), ERROR_FILE_NOT_FOUND);
    // Unlike RegDeleteKey, this removes "DVR" together with everything under it.
    EXPECT_EQ(RegDeleteTree(parent, "DVR"), ERROR_SUCCESS);
    // The open handle names a key that is gone.
    size = sizeof buf;
    // The handle still holds its path; that path no longer resolves, so both reading and writing
    // report a deleted key rather than recreating it.
    EXPECT_EQ(RegQueryValueEx(key, "Language", nullptr, &type, reinterpret_cast<BYTE*>(buf), &size),
              ERROR_KEY_DELETED);
    EXPECT_EQ(RegSetValueEx(key, "Language", 0, REG_SZ, reinterpret_cast<const BYTE*>(lang), 2),
              ERROR_KEY_DELETED);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(parent), ERROR_SUCCESS);
    // The first close took the handle out of the open set, so the second close finds an unknown
    // handle.
    EXPECT_EQ(RegCloseKey(parent), ERROR_INVALID_HANDLE);  // an unknown handle fails, no crash
    // Predefined handles are never allocated, so closing one always succeeds.
    EXPECT_EQ(RegCloseKey(HKEY_CLASSES_ROOT), ERROR_SUCCESS);
}

// Six processes each write 40 DWORDs under their own subkey, 240 in all, each with a distinct
// value p*1000+i, e.g. process 5, write 39 gives 5039. If a writer saved a hive loaded before
// another's change, some value would be missing at the end.
TEST(Registry, ConcurrentProcessesLoseNoChangeAndNeverSeeHalfAFile) {
    std::string dir = scratchRegistry();
    constexpr int kProcesses = 6;
    constexpr int kWrites = 40;
    ASSERT_TRUE(RegistryKey(Hive::ClassesRoot, "Shared").create());
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            bool ok = true;
            for (int i = 0; i < kWrites; ++i) {
                RegistryKey k(Hive::ClassesRoot, "Shared\\P" + std::to_string(p));
                ok &= k.setDword("v" + std::to_string(i), static_cast<uint32_t>(p * 1000 + i));
                // Every read sees a whole hive: the shared key is always there.
                ok &= RegistryKey(Hive::ClassesRoot, "Shared").exists();
            }
            // _exit ends the child without running atexit handlers or flushing the stdio buffers
            // it inherited from the test runner.
            _exit(ok ? 0 : 1);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    for (int p = 0; p < kProcesses; ++p) {
        RegistryKey k(Hive::ClassesRoot, "Shared\\P" + std::to_string(p));
        for (int i = 0; i < kWrites; ++i)
            EXPECT_EQ(k.getDword("v" + std::to_string(i)), static_cast<uint32_t>(p * 1000 + i));
    }
    // No temporary file is left behind.
    for (auto& e : std::filesystem::directory_iterator(dir))
        EXPECT_EQ(e.path().string().find(".tmp."), std::string::npos) << e.path();
}

TEST(Registry, AnUnwritableFolderFailsAndChangesNothing) {
    // No folder can be created under /proc, so every write fails.
    setenv("NVR_REGISTRY_DIR", "/proc/nvr-no-such-folder", 1);
    RegistryKey key(Hive::CurrentUser, "A");
    EXPECT_FALSE(key.setString("x", "1"));
    // The failed write must not have left the key behind.
    EXPECT_FALSE(key.exists());
    EXPECT_EQ(key.getString("x"), std::nullopt);
    HKEY h = nullptr;
    // The Win32 form reports a failed creation as ERROR_CANTWRITE; disposition may be null.
    EXPECT_EQ(
        RegCreateKeyEx(HKEY_CURRENT_USER, "A", 0, nullptr, 0, KEY_WRITE, nullptr, &h, nullptr),
        ERROR_CANTWRITE);
}
