/*
 * Keeps registry-style hives as text files, one file and one lock file per hive, in a directory
 * chosen from environment variables. Every RegistryKey call goes through registryTransaction. It
 * takes a process-wide mutex, then a flock on the hive's lock file, shared for reads and exclusive
 * for writes. It reparses the hive only when the file's identity has changed and runs the caller's
 * callback on the tree. For writes it saves a modified copy atomically before updating the cache.
 * A RegistryKey holds only a hive and a normalized path, so each call reads or writes fresh state.
 */
#include "platform/registry/registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>

#include "platform/base/atomic_file.h"
#include "platform/base/unique_fd.h"
#include "platform/registry/registry_store.h"

namespace nvr {

namespace {

// Creates each prefix of dir in turn. Example: "/a/b" tries "/a" and then "/a/b", accepting
// folders that already exist. The final stat confirms a directory is there, since EEXIST can also
// come from a plain file.
bool makeDirs(const std::string& dir) {
    if (dir.empty()) return false;
    std::string partial;
    size_t pos = 0;
    while (pos != std::string::npos) {
        pos = dir.find('/', pos + 1);
        partial = dir.substr(0, pos);
        if (partial.empty()) continue;
        if (mkdir(partial.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
    struct stat st {};
    return stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Any hive other than ClassesRoot maps to HKCU.
const char* hiveName(Hive hive) { return hive == Hive::ClassesRoot ? "HKCR" : "HKCU"; }

// flock() on the hive's lock file for the length of one transaction.
class FileLock {
public:
    // The lock file is opened with O_CREAT when asked, and flock is retried after EINTR. Any other
    // failure drops the descriptor, so held() reports false.
    FileLock(const std::string& path, bool exclusive, bool create)
        : fd_(::open(path.c_str(), O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0), 0644)) {
        if (!fd_.valid()) return;
        while (::flock(fd_.get(), exclusive ? LOCK_EX : LOCK_SH) != 0) {
            if (errno != EINTR) {
                fd_.reset();
                return;
            }
        }
    }
    bool held() const { return fd_.valid(); }

private:
    UniqueFd fd_;  // closing it releases the lock
};

// Stands for the file's state on disk. A file that cannot be stat'ed gets size -1, and two such
// identities compare equal.
struct FileIdentity {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = -1;
    long long mtimeNs = 0;
    bool operator==(const FileIdentity&) const = default;
};

FileIdentity identityOf(const std::string& path) {
    struct stat st {};
    FileIdentity id;
    if (stat(path.c_str(), &st) != 0) return id;
    id.dev = st.st_dev;
    id.ino = st.st_ino;
    id.size = st.st_size;
    // Example: 2 s and 5 ns give 2000000005, so rewrites within the same second still change the
    // identity.
    id.mtimeNs = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    return id;
}

struct CachedHive {
    FileIdentity identity;
    bool loaded = false;
    RegKeyNode root;
};

// Guards hiveCache and its entries; every transaction in the process holds it from start to
// finish.
std::mutex& registryMutex() {
    static std::mutex m;
    return m;
}

// Keyed by the full hive file path, so a change of NVR_REGISTRY_DIR gives separate entries and
// never reuses another directory's tree.
std::map<std::string, CachedHive>& hiveCache() {
    static std::map<std::string, CachedHive> cache;
    return cache;
}

// Returns false only when the file cannot be opened. A missing hive file therefore leaves the
// cached tree empty.
bool readFile(const std::string& path, std::string& out) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    char buf[65536];
    size_t n;
    out.clear();
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    std::fclose(f);
    return true;
}

// The hive file is replaced whole under its own flock (readers of other processes see the old
// or the new file, never a part); it holds no secrets, so a new one is readable by all.
bool writeFileAtomically(const std::string& path, const std::string& text) {
    nvr::AtomicWriteOptions options;
    options.newFileMode = 0644;
    return nvr::replaceFileAtomically(path, text, options);
}

}  // namespace

// Precedence: NVR_REGISTRY_DIR, then $XDG_DATA_HOME/nvrsuite/registry, then
// $HOME/.local/share/nvrsuite/registry, and /tmp when HOME is unset. Empty variables count as
// unset. Trailing slashes are removed, except that "/" alone is kept.
std::string registryDirectory() {
    const char* dir = std::getenv("NVR_REGISTRY_DIR");
    std::string result;
    if (dir && *dir) {
        result = dir;
    } else {
        const char* xdg = std::getenv("XDG_DATA_HOME");
        if (xdg && *xdg) {
            result = std::string(xdg) + "/nvrsuite/registry";
        } else {
            const char* home = std::getenv("HOME");
            result = std::string(home && *home ? home : "/tmp") + "/.local/share/nvrsuite/registry";
        }
    }
    while (result.size() > 1 && result.back() == '/') result.pop_back();
    return result;
}

std::string hiveFilePath(Hive hive) { return registryDirectory() + "/" + hiveName(hive) + ".reg"; }

// Returns the callback's result for reads, and for writes true only if the callback succeeded and
// the file was replaced. Read callbacks receive the cached tree itself, so they must not change
// it.
bool registryTransaction(Hive hive, bool write, const std::function<bool(RegKeyNode&)>& body) {
    std::lock_guard guard(registryMutex());
    std::string dir = registryDirectory();
    std::string file = dir + "/" + hiveName(hive) + ".reg";
    std::string lockFile = dir + "/" + hiveName(hive) + ".lock";
    // Reads never create the directory; only a write does.
    bool dirOk = write ? makeDirs(dir) : access(dir.c_str(), F_OK) == 0;

    // operator[] creates the cache entry on first use, even for a hive that has no directory yet.
    CachedHive& cached = hiveCache()[file];
    if (!dirOk) {
        // Nothing stored yet: reads see an empty hive, writes fail.
        if (write) return false;
        // Any changes the callback makes to this temporary tree are discarded.
        RegKeyNode empty;
        return body(empty);
    }
    FileLock lock(lockFile, write, true);
    // A read goes on without the lock; a write needs it.
    if (!lock.held() && write) return false;

    FileIdentity now = identityOf(file);
    if (!cached.loaded || !(now == cached.identity)) {
        std::string text;
        // The tree is cleared before parsing, so a deleted file yields an empty hive instead of
        // stale keys.
        cached.root = RegKeyNode{};
        if (readFile(file, text)) parseHive(text, cached.root);
        cached.identity = now;
        cached.loaded = true;
    }
    if (!write) return body(cached.root);

    RegKeyNode working = cached.root;  // a failed write leaves the cache as the file is
    if (!body(working)) return false;
    if (!writeFileAtomically(file, formatHive(working))) return false;
    cached.root = std::move(working);
    // Recording the identity of the file just written keeps the next transaction from reparsing
    // this process's own write.
    cached.identity = identityOf(file);
    return true;
}

// ---- RegistryKey ----

RegistryKey::RegistryKey(Hive hive, std::string_view path)
    : hive_(hive), path_(normalizeKeyPath(path)) {}

// Joins with a backslash. An empty relative path returns the same key, and an empty base returns
// just the relative path.
RegistryKey RegistryKey::subkey(std::string_view relative) const {
    std::string p = path_;
    std::string rel = normalizeKeyPath(relative);
    if (!rel.empty()) p = p.empty() ? rel : p + "\\" + rel;
    return RegistryKey(hive_, p);
}

bool RegistryKey::exists() const {
    return registryTransaction(hive_, false,
                               [&](RegKeyNode& root) { return findKey(root, path_) != nullptr; });
}

// The read transaction first means an existing key needs no directory creation, no exclusive lock
// and no rewrite of the file.
bool RegistryKey::create() const {
    bool existed = false;
    registryTransaction(hive_, false, [&](RegKeyNode& root) {
        existed = findKey(root, path_) != nullptr;
        return true;
    });
    if (existed) return true;
    return registryTransaction(hive_, true,
                               [&](RegKeyNode& root) { return createKey(root, path_) != nullptr; });
}

bool RegistryKey::deleteTree() const {
    // The callback always succeeds, so the file is rewritten even when the key is absent. An empty
    // path clears the whole hive.
    return registryTransaction(hive_, true, [&](RegKeyNode& root) {
        if (path_.empty()) {
            root = RegKeyNode{};
            return true;
        }
        deleteKey(root, path_);
        return true;
    });
}

bool RegistryKey::setString(std::string_view name, std::string_view value) const {
    return registryTransaction(hive_, true, [&](RegKeyNode& root) {
        // Missing keys along the path are created. An existing value of either type is
        // overwritten, and the field of the other type is cleared.
        RegKeyNode* key = createKey(root, path_);
        if (!key) return false;
        RegValue& v = key->values[std::string(name)];
        v.type = RegValue::Type::String;
        v.text = std::string(value);
        v.number = 0;
        return true;
    });
}

bool RegistryKey::setDword(std::string_view name, uint32_t value) const {
    return registryTransaction(hive_, true, [&](RegKeyNode& root) {
        RegKeyNode* key = createKey(root, path_);
        if (!key) return false;
        RegValue& v = key->values[std::string(name)];
        v.type = RegValue::Type::Dword;
        v.text.clear();
        v.number = value;
        return true;
    });
}

bool RegistryKey::deleteValue(std::string_view name) const {
    return registryTransaction(hive_, true, [&](RegKeyNode& root) {
        // Returns false when the key or the value is missing; the transaction then writes nothing.
        RegKeyNode* key = findKey(root, path_);
        if (!key) return false;
        return key->values.erase(std::string(name)) > 0;
    });
}

std::optional<std::string> RegistryKey::getString(std::string_view name) const {
    std::optional<std::string> result;
    registryTransaction(hive_, false, [&](RegKeyNode& root) {
        RegKeyNode* key = findKey(root, path_);
        if (!key) return false;
        auto it = key->values.find(std::string(name));
        // A value that is missing or of the other type gives nullopt. The transaction's return is
        // ignored, since result alone carries the answer.
        if (it == key->values.end() || it->second.type != RegValue::Type::String) return false;
        result = it->second.text;
        return true;
    });
    return result;
}

std::optional<uint32_t> RegistryKey::getDword(std::string_view name) const {
    std::optional<uint32_t> result;
    registryTransaction(hive_, false, [&](RegKeyNode& root) {
        RegKeyNode* key = findKey(root, path_);
        if (!key) return false;
        auto it = key->values.find(std::string(name));
        if (it == key->values.end() || it->second.type != RegValue::Type::Dword) return false;
        result = it->second.number;
        return true;
    });
    return result;
}

bool RegistryKey::hasValue(std::string_view name) const {
    return registryTransaction(hive_, false, [&](RegKeyNode& root) {
        RegKeyNode* key = findKey(root, path_);
        return key && key->values.count(std::string(name)) > 0;
    });
}

// Returns an empty list when the key is missing. Names come in the order of the key's subkeys
// container.
std::vector<std::string> RegistryKey::subkeyNames() const {
    std::vector<std::string> names;
    registryTransaction(hive_, false, [&](RegKeyNode& root) {
        RegKeyNode* key = findKey(root, path_);
        if (!key) return false;
        for (auto& child : key->subkeys) names.push_back(child.name);
        return true;
    });
    return names;
}

std::vector<std::string> RegistryKey::valueNames() const {
    std::vector<std::string> names;
    registryTransaction(hive_, false, [&](RegKeyNode& root) {
        RegKeyNode* key = findKey(root, path_);
        if (!key) return false;
        for (auto& [k, v] : key->values) names.push_back(k);
        return true;
    });
    return names;
}

// Returns an empty string when the starting key does not exist. Otherwise dumpTree formats the key
// at start and what it contains.
std::string dumpHive(Hive hive, std::string_view under) {
    std::string out;
    std::string start = normalizeKeyPath(under);
    registryTransaction(hive, false, [&](RegKeyNode& root) {
        RegKeyNode* key = findKey(root, start);
        if (!key) return false;
        out = dumpTree(*key, start);
        return true;
    });
    return out;
}

}  // namespace nvr
