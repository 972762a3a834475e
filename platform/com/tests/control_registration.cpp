/*
 * Builds the table of HKCR key/value triples that one control's registration must produce, from
 * its ProgID, CLSID, class name, type library and module path. It checks that table against the
 * registry through classesRootValue and classesRootKeyExists. expectControlRegistration reads back
 * each triple's value and also requires the CLSID's Control subkey, which holds no value and so is
 * not in the table. expectNoControlRegistration only requires every listed key to be gone.
 * ServerLibrary loads a server and calls its exported entry points, and
 * expectControlInterfaceTable queries a live control for its whole interface list.
 */
#include "platform/com/tests/control_registration.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>

#include "platform/com/com.h"
#include "platform/registry/win_registry.h"

namespace nvr::testing {

namespace {

// "lib.class.1" -> "lib.class": the ProgID without its trailing ".<digits>".
std::string versionIndependent(std::string_view progId) {
    // Only a last component made wholly of digits counts as a version, so several inputs come back
    // unchanged: "lib.class" (its last part has letters), "lib." (its last part is empty) and
    // "abc" (it has no dot).
    const auto dot = progId.rfind('.');
    if (dot == std::string_view::npos || dot + 1 == progId.size()) return std::string(progId);
    for (char c : progId.substr(dot + 1)) {
        if (c < '0' || c > '9') return std::string(progId);
    }
    return std::string(progId.substr(0, dot));
}

// The module is registered under its resolved path, so expected values are resolved the same way;
// when realpath fails, for example for a missing file, the given text is kept.
std::string realModulePath(const std::string& modulePath) {
    char real[PATH_MAX];
    return realpath(modulePath.c_str(), real) ? real : modulePath;
}

}  // namespace

// RTLD_NOW resolves every symbol at load time, so a library with unresolved symbols fails here and
// leaves handle null rather than failing later inside call.
ServerLibrary::ServerLibrary(const char* path) : handle(dlopen(path, RTLD_NOW | RTLD_LOCAL)) {}

HRESULT ServerLibrary::call(const char* entry) const {
    // A library that failed to load and an entry point it does not export both end in E_FAIL, so
    // the result alone doesn't tell the two apart.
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
    // Sixteen triples in registration order. The CLSID key and its InprocServer32 subkey each
    // appear twice, once for the default value and once for a named value; TypeLib and Interface
    // entries are not part of this table.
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
    // Only the keys are checked, so appIdValue is not needed here, and the repeated CLSID and
    // InprocServer32 entries just repeat the same check.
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
    // The key is closed before r is examined, so neither the success path nor the failure path
    // leaves it open.
    RegCloseKey(h);
    if (r != ERROR_SUCCESS) return std::nullopt;
    // Stored strings normally include their terminating NUL, which size counts: "1.0" comes back
    // as 4 bytes and is trimmed to 3, while a value without a trailing NUL is kept whole.
    return std::string(buf, size > 0 && buf[size - 1] == 0 ? size - 1 : size);
}

bool classesRootKeyExists(const std::string& key) {
    HKEY h = nullptr;
    if (RegOpenKeyEx(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS)
        return false;
    RegCloseKey(h);
    return true;
}

void expectControlInterfaceTable(IUnknown* control, REFIID dualIid) {
    // On a null control, ASSERT_TRUE returns from this function at once, so no query below runs on
    // it.
    ASSERT_TRUE(control);
    const IID table[] = {
        IProvideClassInfo2::iid,
        IProvideClassInfo::iid,
        dualIid,
        IID_IDispatch,
        guid("{7FD52380-4E07-101B-AE2D-08002B2EC713}"),  // IPersistStreamInit
        guid("{0000010C-0000-0000-C000-000000000046}"),  // IPersist
        guid("{B196B288-BAB4-101A-B69C-00AA00341D07}"),  // IOleControl
        IOleObject::iid,
        guid("{00000117-0000-0000-C000-000000000046}"),  // IOleInPlaceActiveObject
        guid("{00000114-0000-0000-C000-000000000046}"),  // IOleWindow
        guid("{3AF24292-0C96-11CE-A0CF-00AA00600AB8}"),  // IViewObjectEx
        guid("{00000127-0000-0000-C000-000000000046}"),  // IViewObject2
        guid("{0000010D-0000-0000-C000-000000000046}"),  // IViewObject
        guid("{1C2056CC-5EF4-101B-8BC8-00AA003E3B29}"),  // IOleInPlaceObjectWindowless
        IOleInPlaceObject::iid,
        guid("{0000010A-0000-0000-C000-000000000046}"),  // IPersistStorage
        guid("{B196B28B-BAB4-101A-B69C-00AA00341D07}"),  // ISpecifyPropertyPages
        guid("{CF51ED10-62FE-11CF-BF86-00A0C9034836}"),  // IQuickActivate
        guid("{0000010E-0000-0000-C000-000000000046}"),  // IDataObject
        IID_IObjectSafety,
        IID_IConnectionPointContainer,
    };
    for (const IID& iid : table) {
        void* p = nullptr;
        EXPECT_EQ(control->QueryInterface(iid, &p), S_OK) << guidToString(iid);
        // Each interface obtained is released straight away, so the control's reference count ends
        // where it started.
        if (p) static_cast<IUnknown*>(p)->Release();
    }
    void* none = nullptr;
    // An IID outside the table must be refused, and the out pointer must be left null.
    EXPECT_EQ(control->QueryInterface(guid("{00000000-1111-2222-3333-444444444444}"), &none),
              E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);
}

}  // namespace nvr::testing
