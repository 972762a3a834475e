/*
 * Provides a subset of the Win32 registry functions on top of the hive store. An opened HKEY is a
 * heap RegKeyHandle holding a hive and a full path, recorded in a process-wide set under its own
 * mutex, while HKEY_CLASSES_ROOT and HKEY_CURRENT_USER stand for the hive roots and are never
 * allocated. Each function resolves its handle, joins the subkey path, then runs
 * registryTransaction with a lambda that sets a captured return code; when the lambda returns
 * false in a write transaction, nothing is saved. Since a handle holds only a path, a key deleted
 * by any call leaves its handles open, and later calls through them report ERROR_KEY_DELETED.
 */
#include "platform/registry/win_registry.h"

#include <cstring>
#include <mutex>
#include <set>
#include <string>

#include "platform/registry/registry_store.h"

// Holds a name, not a node, so the tree can change and be reloaded between calls without the
// handle pointing into freed memory.
struct RegKeyHandle {
    nvr::Hive hive;
    std::string path;
};

namespace {

// Function-local statics are built on first use, so the handle functions work even when called
// during static initialisation.
std::mutex& handleMutex() {
    static std::mutex m;
    return m;
}
std::set<RegKeyHandle*>& openHandles() {
    static std::set<RegKeyHandle*> handles;
    return handles;
}

// Resolves a handle (predefined or opened) to hive and path; false for an unknown handle.
bool resolve(HKEY key, nvr::Hive& hive, std::string& path) {
    if (key == HKEY_CLASSES_ROOT) {
        hive = nvr::Hive::ClassesRoot;
        path.clear();
        return true;
    }
    if (key == HKEY_CURRENT_USER) {
        hive = nvr::Hive::CurrentUser;
        path.clear();
        return true;
    }
    // An opened handle must be in the set before it is dereferenced, so a closed or foreign
    // pointer is refused. The copy is made under the same lock RegCloseKey holds while deleting.
    std::lock_guard g(handleMutex());
    if (!openHandles().count(key)) return false;
    hive = key->hive;
    path = key->path;
    return true;
}

// For example, base "Software" with sub "\\DVR\\" gives "Software\\DVR"; a null or empty sub gives
// base unchanged.
std::string join(const std::string& base, LPCSTR sub) {
    std::string rel = nvr::normalizeKeyPath(sub ? sub : "");
    if (base.empty()) return rel;
    if (rel.empty()) return base;
    return base + "\\" + rel;
}

HKEY newHandle(nvr::Hive hive, std::string path) {
    auto* h = new RegKeyHandle{hive, std::move(path)};
    std::lock_guard g(handleMutex());
    openHandles().insert(h);
    return h;
}

bool isPredefined(HKEY key) { return key == HKEY_CLASSES_ROOT || key == HKEY_CURRENT_USER; }

}  // namespace

// A read transaction first learns whether the key exists, for the disposition; a write is made
// only when it does not. A failed read counts as "missing", so an unwritable folder reaches the
// write and returns ERROR_CANTWRITE, as does a path that createKey refuses.
LONG RegCreateKeyEx(HKEY key, LPCSTR subKey, DWORD, LPSTR, DWORD, REGSAM, void*, PHKEY result,
                    DWORD* disposition) {
    nvr::Hive hive;
    std::string base;
    if (!result) return ERROR_INVALID_PARAMETER;
    if (!resolve(key, hive, base)) return ERROR_INVALID_HANDLE;
    std::string path = join(base, subKey);
    bool existed = false;
    bool ok = nvr::registryTransaction(hive, false, [&](nvr::RegKeyNode& root) {
        existed = nvr::findKey(root, path) != nullptr;
        return true;
    });
    if (!existed) {
        ok = nvr::registryTransaction(hive, true, [&](nvr::RegKeyNode& root) {
            return nvr::createKey(root, path) != nullptr;
        });
        if (!ok) return ERROR_CANTWRITE;
    }
    *result = newHandle(hive, path);
    if (disposition) *disposition = existed ? REG_OPENED_EXISTING_KEY : REG_CREATED_NEW_KEY;
    return ERROR_SUCCESS;
}

// Never creates; a key that cannot be found, or a hive that cannot be read, gives
// ERROR_FILE_NOT_FOUND.
LONG RegOpenKeyEx(HKEY key, LPCSTR subKey, DWORD, REGSAM, PHKEY result) {
    nvr::Hive hive;
    std::string base;
    if (!result) return ERROR_INVALID_PARAMETER;
    if (!resolve(key, hive, base)) return ERROR_INVALID_HANDLE;
    std::string path = join(base, subKey);
    bool found = nvr::registryTransaction(
        hive, false, [&](nvr::RegKeyNode& root) { return nvr::findKey(root, path) != nullptr; });
    if (!found) return ERROR_FILE_NOT_FOUND;
    *result = newHandle(hive, path);
    return ERROR_SUCCESS;
}

LONG RegCloseKey(HKEY key) {
    if (isPredefined(key)) return ERROR_SUCCESS;
    std::lock_guard g(handleMutex());
    // erase returns how many entries it removed, so a second close of the same handle gets
    // ERROR_INVALID_HANDLE instead of a double delete.
    if (!openHandles().erase(key)) return ERROR_INVALID_HANDLE;
    delete key;
    return ERROR_SUCCESS;
}

LONG RegSetValueEx(HKEY key, LPCSTR valueName, DWORD, DWORD type, const BYTE* data, DWORD cbData) {
    nvr::Hive hive;
    std::string path;
    if (!resolve(key, hive, path)) return ERROR_INVALID_HANDLE;
    nvr::RegValue value;
    if (type == REG_SZ || type == REG_EXPAND_SZ) {
        // The string is taken from cbData bytes and cut at the first NUL, so "2\0" with cbData 2
        // stores "2". REG_EXPAND_SZ is stored as a plain string and reads back as REG_SZ.
        std::string text(data ? reinterpret_cast<const char*>(data) : "", data ? cbData : 0);
        size_t nul = text.find('\0');
        if (nul != std::string::npos) text.resize(nul);
        value.type = nvr::RegValue::Type::String;
        value.text = std::move(text);
    } else if (type == REG_DWORD) {
        if (!data || cbData < 4) return ERROR_INVALID_PARAMETER;
        value.type = nvr::RegValue::Type::Dword;
        // Takes the first four bytes in host byte order.
        std::memcpy(&value.number, data, 4);
    } else {
        return ERROR_INVALID_PARAMETER;
    }
    bool missing = false;
    bool ok = nvr::registryTransaction(hive, true, [&](nvr::RegKeyNode& root) {
        nvr::RegKeyNode* node = nvr::findKey(root, path);
        if (!node) {
            missing = true;
            return false;
        }
        // A null name means the default value; the new value replaces any old one of either type.
        // The key itself is never created here.
        node->values[valueName ? valueName : ""] = value;
        return true;
    });
    // missing tells a key gone since the handle was opened apart from a hive that could not be
    // saved, since both make the transaction return false.
    if (missing) return path.empty() ? ERROR_INVALID_PARAMETER : ERROR_KEY_DELETED;
    return ok ? ERROR_SUCCESS : ERROR_CANTWRITE;
}

LONG RegQueryValueEx(HKEY key, LPCSTR valueName, DWORD*, DWORD* type, BYTE* data, DWORD* cbData) {
    nvr::Hive hive;
    std::string path;
    if (!resolve(key, hive, path)) return ERROR_INVALID_HANDLE;
    if (data && !cbData) return ERROR_INVALID_PARAMETER;
    // Stays ERROR_FILE_NOT_FOUND when the value is absent or the hive cannot be read.
    LONG rc = ERROR_FILE_NOT_FOUND;
    nvr::registryTransaction(hive, false, [&](nvr::RegKeyNode& root) {
        nvr::RegKeyNode* node = nvr::findKey(root, path);
        if (!node) {
            rc = path.empty() ? ERROR_FILE_NOT_FOUND : ERROR_KEY_DELETED;
            return false;
        }
        auto it = node->values.find(valueName ? valueName : "");
        if (it == node->values.end()) return false;
        const nvr::RegValue& v = it->second;
        DWORD needed;
        if (v.type == nvr::RegValue::Type::String) {
            if (type) *type = REG_SZ;
            // The count includes the NUL, e.g. "2" needs 2 bytes; a DWORD always needs 4.
            needed = static_cast<DWORD>(v.text.size() + 1);
        } else {
            if (type) *type = REG_DWORD;
            needed = 4;
        }
        rc = ERROR_SUCCESS;
        if (data) {
            // A short buffer gets nothing copied, yet cbData is still set to the size needed, so
            // the caller can retry.
            if (*cbData < needed) {
                rc = ERROR_MORE_DATA;
            } else if (v.type == nvr::RegValue::Type::String) {
                std::memcpy(data, v.text.c_str(), needed);
            } else {
                std::memcpy(data, &v.number, 4);
            }
        }
        if (cbData) *cbData = needed;
        return true;
    });
    return rc;
}

LONG RegDeleteValue(HKEY key, LPCSTR valueName) {
    nvr::Hive hive;
    std::string path;
    if (!resolve(key, hive, path)) return ERROR_INVALID_HANDLE;
    LONG rc = ERROR_FILE_NOT_FOUND;
    // Returning false when there is no such key or value keeps the transaction from saving an
    // unchanged hive.
    nvr::registryTransaction(hive, true, [&](nvr::RegKeyNode& root) {
        nvr::RegKeyNode* node = nvr::findKey(root, path);
        if (!node) return false;
        if (!node->values.erase(valueName ? valueName : "")) return false;
        rc = ERROR_SUCCESS;
        return true;
    });
    return rc;
}

LONG RegDeleteKey(HKEY key, LPCSTR subKey) {
    nvr::Hive hive;
    std::string base;
    if (!resolve(key, hive, base)) return ERROR_INVALID_HANDLE;
    std::string path = join(base, subKey);
    // A hive root cannot be deleted.
    if (path.empty()) return ERROR_ACCESS_DENIED;
    LONG rc = ERROR_FILE_NOT_FOUND;
    nvr::registryTransaction(hive, true, [&](nvr::RegKeyNode& root) {
        nvr::RegKeyNode* node = nvr::findKey(root, path);
        if (!node) return false;
        // Values alone do not block deletion; only subkeys do.
        if (!node->subkeys.empty()) {
            rc = ERROR_ACCESS_DENIED;
            return false;
        }
        nvr::deleteKey(root, path);
        rc = ERROR_SUCCESS;
        return true;
    });
    return rc;
}

LONG RegDeleteTree(HKEY key, LPCSTR subKey) {
    nvr::Hive hive;
    std::string base;
    if (!resolve(key, hive, base)) return ERROR_INVALID_HANDLE;
    std::string path = join(base, subKey);
    LONG rc = ERROR_FILE_NOT_FOUND;
    nvr::registryTransaction(hive, true, [&](nvr::RegKeyNode& root) {
        nvr::RegKeyNode* node = nvr::findKey(root, path);
        if (!node) return false;
        // With no subkey named, the handle's own key is emptied but kept, which on a predefined
        // handle empties the whole hive; otherwise the named key itself goes.
        if (subKey == nullptr || path == base) {
            node->values.clear();
            node->subkeys.clear();
        } else {
            nvr::deleteKey(root, path);
        }
        rc = ERROR_SUCCESS;
        return true;
    });
    return rc;
}

LONG RegEnumKeyEx(HKEY key, DWORD index, LPSTR name, DWORD* cchName, DWORD*, LPSTR, DWORD*, void*) {
    nvr::Hive hive;
    std::string path;
    if (!resolve(key, hive, path)) return ERROR_INVALID_HANDLE;
    if (!name || !cchName) return ERROR_INVALID_PARAMETER;
    LONG rc = ERROR_NO_MORE_ITEMS;
    nvr::registryTransaction(hive, false, [&](nvr::RegKeyNode& root) {
        nvr::RegKeyNode* node = nvr::findKey(root, path);
        if (!node) {
            rc = ERROR_KEY_DELETED;
            return false;
        }
        // The index counts into the sorted subkeys, so the order is case-insensitive and shifts if
        // keys are added between calls.
        if (index >= node->subkeys.size()) return false;
        const std::string& n = node->subkeys[index].name;
        // On input cchName counts the NUL; on success it is set without it, e.g. "DVR" needs 4 and
        // returns 3. A short buffer leaves cchName unchanged.
        if (*cchName < n.size() + 1) {
            rc = ERROR_MORE_DATA;
            return false;
        }
        std::memcpy(name, n.c_str(), n.size() + 1);
        *cchName = static_cast<DWORD>(n.size());
        rc = ERROR_SUCCESS;
        return true;
    });
    return rc;
}
