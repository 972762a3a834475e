#include "platform/com/tests/control_registration.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>

#include "platform/registry/win_registry.h"

namespace nvr::testing {

namespace {

// "lib.class.1" -> "lib.class": the ProgID without its trailing ".<digits>".
std::string versionIndependent(std::string_view progId) {
    const auto dot = progId.rfind('.');
    if (dot == std::string_view::npos || dot + 1 == progId.size()) return std::string(progId);
    for (char c : progId.substr(dot + 1)) {
        if (c < '0' || c > '9') return std::string(progId);
    }
    return std::string(progId.substr(0, dot));
}

std::string realModulePath(const std::string& modulePath) {
    char real[PATH_MAX];
    return realpath(modulePath.c_str(), real) ? real : modulePath;
}

}  // namespace

ServerLibrary::ServerLibrary(const char* path) : handle(dlopen(path, RTLD_NOW | RTLD_LOCAL)) {}

HRESULT ServerLibrary::call(const char* entry) const {
    auto f = handle ? reinterpret_cast<HRESULT (*)()>(dlsym(handle, entry)) : nullptr;
    return f ? f() : E_FAIL;
}

std::vector<ClassKeyValue> controlRegistrationKeys(std::string_view progId, REFCLSID clsid,
                                                   std::string_view className, REFGUID libid,
                                                   const std::string& modulePath,
                                                   std::string_view appIdValue) {
    const std::string versioned(progId);
    const std::string independent = versionIndependent(progId);
    const std::string description = std::string(className) + " Object";
    const std::string clsidText = guidToString(clsid);
    const std::string clsidKey = "CLSID\\" + clsidText;
    const std::string module = realModulePath(modulePath);
    return {
        {versioned, nullptr, description},
        {versioned + "\\CLSID", nullptr, clsidText},
        {independent, nullptr, description},
        {independent + "\\CLSID", nullptr, clsidText},
        {independent + "\\CurVer", nullptr, versioned},
        {clsidKey, nullptr, description},
        {clsidKey, "AppID", std::string(appIdValue)},
        {clsidKey + "\\ProgID", nullptr, versioned},
        {clsidKey + "\\VersionIndependentProgID", nullptr, independent},
        {clsidKey + "\\InprocServer32", nullptr, module},
        {clsidKey + "\\InprocServer32", "ThreadingModel", "apartment"},
        {clsidKey + "\\ToolboxBitmap32", nullptr, module + ", 1"},
        {clsidKey + "\\MiscStatus", nullptr, "0"},
        {clsidKey + "\\MiscStatus\\1", nullptr, "131473"},
        {clsidKey + "\\TypeLib", nullptr, guidToString(libid)},
        {clsidKey + "\\Version", nullptr, "1.0"},
    };
}

void expectControlRegistration(std::string_view progId, REFCLSID clsid, std::string_view className,
                               REFGUID libid, const std::string& modulePath,
                               std::string_view appIdValue) {
    SCOPED_TRACE("registration of " + std::string(progId));
    for (const auto& [key, name, value] :
         controlRegistrationKeys(progId, clsid, className, libid, modulePath, appIdValue))
        EXPECT_EQ(classesRootValue(key, name), value) << key << " " << (name ? name : "@");
    EXPECT_TRUE(classesRootKeyExists("CLSID\\" + guidToString(clsid) + "\\Control"));
}

void expectNoControlRegistration(std::string_view progId, REFCLSID clsid,
                                 std::string_view className, REFGUID libid,
                                 const std::string& modulePath) {
    SCOPED_TRACE("unregistration of " + std::string(progId));
    for (const auto& entry : controlRegistrationKeys(progId, clsid, className, libid, modulePath))
        EXPECT_FALSE(classesRootKeyExists(entry.key)) << entry.key;
}

std::optional<std::string> classesRootValue(const std::string& key, const char* name) {
    HKEY h = nullptr;
    if (RegOpenKeyEx(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS)
        return std::nullopt;
    char buf[4096];
    DWORD size = sizeof buf;
    DWORD type = 0;
    const LONG r = RegQueryValueEx(h, name, nullptr, &type, reinterpret_cast<BYTE*>(buf), &size);
    RegCloseKey(h);
    if (r != ERROR_SUCCESS) return std::nullopt;
    return std::string(buf, size > 0 && buf[size - 1] == 0 ? size - 1 : size);
}

bool classesRootKeyExists(const std::string& key) {
    HKEY h = nullptr;
    if (RegOpenKeyEx(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS)
        return false;
    RegCloseKey(h);
    return true;
}

}  // namespace nvr::testing
