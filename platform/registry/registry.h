// The registry stand-in: the HKEY_CLASSES_ROOT and HKEY_CURRENT_USER hives, one text file each,
// "HKCR.reg" and "HKCU.reg", in the folder $NVR_REGISTRY_DIR (default
// $XDG_DATA_HOME/nvrsuite/registry/, i.e. ~/.local/share/nvrsuite/registry/).
//
// Model: a hive is a tree of keys; key and value names compare case-insensitively (ASCII) and keep
// the case they were created with, like Windows. A key holds a default value (name "") and named
// values, each a string (REG_SZ, UTF-8 inside) or a 32-bit number (REG_DWORD), and subkeys.
//
// Contract:
// - Callable from any thread and any number of processes. Every call is one transaction under a
//   process mutex and an flock() on "<hive>.lock": it re-reads the hive file if another process
//   changed it, and a change is written to a temporary file that is renamed over the hive, so a
//   reader never sees half a file and two writers never lose each other's changes.
// - The folder is read from the environment at every call, so a test may point NVR_REGISTRY_DIR
//   at a scratch folder before (or between) uses. It is created on first write.
// - Nothing is cached across calls beyond the parsed file, which is reloaded whenever its identity
//   (inode, size, modification time) changes.
// - Failures (a folder that cannot be created or written) make the call return false/nullopt and
//   change nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nvr {

enum class Hive { ClassesRoot, CurrentUser };

// The folder holding the hive files, from NVR_REGISTRY_DIR / XDG_DATA_HOME / HOME.
std::string registryDirectory();
// Full path of a hive's file.
std::string hiveFilePath(Hive hive);

// A key named by its hive and its backslash-separated path ("" is the hive's root). The object is
// only a name: every operation looks the key up afresh, so it never dangles.
class RegistryKey {
public:
    RegistryKey(Hive hive, std::string_view path);

    Hive hive() const { return hive_; }
    const std::string& path() const { return path_; }
    RegistryKey subkey(std::string_view relative) const;

    bool exists() const;
    // Creates the key and any missing parents; true when it exists afterwards.
    bool create() const;
    // Removes this key with all its subkeys and values; true when it no longer exists.
    bool deleteTree() const;

    bool setString(std::string_view name, std::string_view value) const;  // creates the key
    bool setDword(std::string_view name, uint32_t value) const;           // creates the key
    bool deleteValue(std::string_view name) const;

    // nullopt when the key or value is missing or has the other type.
    std::optional<std::string> getString(std::string_view name = {}) const;
    std::optional<uint32_t> getDword(std::string_view name) const;
    bool hasValue(std::string_view name) const;

    std::vector<std::string> subkeyNames() const;  // in case-insensitive order
    std::vector<std::string> valueNames() const;   // "" for the default value, if set

private:
    Hive hive_;
    std::string path_;
};

// A canonical listing of a hive (or of the subtree under `under`), one line per key and per value,
// sorted case-insensitively: `KEY <path>` then `  <name>=<type>:<data>` with name "@" for the
// default value, type "sz" or "dword". Tests compare listings before and after an operation.
std::string dumpHive(Hive hive, std::string_view under = {});

}  // namespace nvr
