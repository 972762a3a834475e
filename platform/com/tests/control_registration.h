// Test support: the class keys that DllRegisterServer writes in HKCR for one control (the list in
// server.h), read back through the Win32-shaped registry calls, so that every control's test
// checks its registration against one table.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/hresult.h"
#include "platform/com/guid.h"
#include "platform/com/unknown.h"

namespace nvr::testing {

// A server library loaded by path, whose entry points are called as the page host's --register
// calls them. It stays loaded (servers are never unloaded); handle is null when loading failed
// (dlerror() says why).
struct ServerLibrary {
    explicit ServerLibrary(const char* path);
    // The entry point's result (DllRegisterServer, DllUnregisterServer), E_FAIL when missing.
    HRESULT call(const char* entry) const;

    void* handle;
};

// One expected value: key under HKCR, value name (nullptr for the default value), text.
struct ClassKeyValue {
    std::string key;
    const char* name;
    std::string value;
};

// The values registered for a control class. progId is the versioned ProgID
// ("blitpane.dxsurface.1"); the version-independent one is it without its last ".<version>".
// className gives the description "<className> Object"; modulePath is the server library as
// built (its real path is what gets registered); appIdValue is the CLSID key's named value AppID.
std::vector<ClassKeyValue> controlRegistrationKeys(std::string_view progId, REFCLSID clsid,
                                                   std::string_view className, REFGUID libid,
                                                   const std::string& modulePath,
                                                   std::string_view appIdValue = "");

// EXPECTs every value of controlRegistrationKeys and the CLSID key's Control subkey.
void expectControlRegistration(std::string_view progId, REFCLSID clsid, std::string_view className,
                               REFGUID libid, const std::string& modulePath,
                               std::string_view appIdValue = "");

// EXPECTs that none of the keys of controlRegistrationKeys is left.
void expectNoControlRegistration(std::string_view progId, REFCLSID clsid,
                                 std::string_view className, REFGUID libid,
                                 const std::string& modulePath);

// EXPECTs that the control answers QueryInterface for every interface of a control's table (the
// component model's own, the dual interface dualIid and the OLE interfaces of ole_interfaces.h)
// and refuses an unknown IID with E_NOINTERFACE.
void expectControlInterfaceTable(IUnknown* control, REFIID dualIid);

// A string value under HKCR (name nullptr: the default value); nullopt when key or value is
// missing.
std::optional<std::string> classesRootValue(const std::string& key, const char* name);
bool classesRootKeyExists(const std::string& key);

}  // namespace nvr::testing
