// In-process servers: a shared library that describes its classes in one ServerInfo and exports
// the four entry points with NVR_COM_SERVER(serverInfoFunction):
//
//     extern "C" HRESULT DllGetClassObject(REFCLSID, REFIID, void**);
//     extern "C" HRESULT DllCanUnloadNow();      // S_FALSE: servers stay loaded
//     extern "C" HRESULT DllRegisterServer();    // writes the keys below
//     extern "C" HRESULT DllUnregisterServer();  // removes them
//
// Registration (the one helper every server reuses), per class, in HKCR:
//   <ProgID>                          = "<Class> Object"   (ClassEntry::description)
//   <ProgID>\CLSID                    = "{CLSID}"
//   <VersionIndependentProgID>        = "<Class> Object"
//   <VersionIndependentProgID>\CLSID  = "{CLSID}"
//   <VersionIndependentProgID>\CurVer = "<ProgID>"
//   CLSID\{CLSID}                     = "<Class> Object", named value AppID =
//   ClassEntry::appIdValue CLSID\{CLSID}\ProgID, \VersionIndependentProgID
//   CLSID\{CLSID}\InprocServer32      = <module path>, ThreadingModel = "apartment"
//   CLSID\{CLSID}\Control             (key only)
//   CLSID\{CLSID}\ToolboxBitmap32     = "<module path>, 1"
//   CLSID\{CLSID}\MiscStatus          = "0", with subkey 1 = "131473"
//   CLSID\{CLSID}\TypeLib             = "{LIBID}"
//   CLSID\{CLSID}\Version             = "1.0"
//   CLSID\{CLSID}\Implemented Categories\{CATID}  (only for the categories a class lists)
// and, when ServerInfo::appId is set (livewall, zone_editor):
//   AppID\{APPID} = <name>;  AppID\<module key name, e.g. "zone_editor.DLL">, value AppID =
//   "{APPID}"
// and the type library (RegisterTypeLib's keys):
//   TypeLib\{LIBID}\<major.minor> = <help string>, with \0\linux = <module path>, \FLAGS = "0",
//   \HELPDIR = <module folder>; Interface\{IID} = <name> for each interface of the library, with
//   \ProxyStubClsid32 = "{00020424-0000-0000-C000-000000000046}" and \TypeLib = "{LIBID}" (value
//   Version = "<major.minor>"); <major.minor> is written in hex digits ("1.0", "1.3", "1.a").
// Unregistration deletes exactly those keys (whole trees of the class's own keys; AppID\{APPID},
// the module's AppID key; TypeLib\{LIBID}\<version> and TypeLib\{LIBID} when nothing else is left
// under it; Interface\{IID}) and never the shared parents (CLSID, AppID, TypeLib, Interface).
//
// Contract: registration runs wherever DllRegisterServer is called (pagehost --register, tests);
// DllGetClassObject may be called from any thread.
#pragma once

#include <dlfcn.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/com/dispatch.h"

namespace nvr {

struct ClassEntry {
    const TypeInfo* coclass;               // CLSID and name
    std::string progId;                    // "blitpane.dxsurface.1"
    std::string versionIndependentProgId;  // "blitpane.dxsurface"
    std::string description;               // "Cdxsurface Object"
    std::string appIdValue;                // the CLSID key's named value AppID ("" or "{LIBID}")
    // Creates a new object queried for riid (nvr::ComObject<T>::createInstance fits).
    HRESULT (*createInstance)(REFIID riid, void** ppv);
    std::vector<GUID> implementedCategories = {};
    std::string version = "1.0";  // the CLSID key's Version
    bool control = true;          // Control, ToolboxBitmap32, MiscStatus
};

struct AppIdEntry {
    GUID appId;             // HKCR\AppID\{appId}
    std::string name;       // its default value, e.g. "zone_editor"
    std::string moduleKey;  // HKCR\AppID\<moduleKey>, e.g. "zone_editor.DLL", value AppID
};

struct ServerInfo {
    const TypeLibInfo* typeLib;  // registered with the classes; may be null
    std::vector<ClassEntry> classes;
    std::optional<AppIdEntry> appId = std::nullopt;
};

inline constexpr GUID CATID_SafeForScripting = guid("{7DD95801-9882-11CF-9FA9-00AA006C42C4}");
inline constexpr GUID CATID_SafeForInitializing = guid("{7DD95802-9882-11CF-9FA9-00AA006C42C4}");

HRESULT registerServer(const ServerInfo& info, const std::string& modulePath);
HRESULT unregisterServer(const ServerInfo& info);
// The class factory for clsid, queried for riid; CLASS_E_CLASSNOTAVAILABLE for another CLSID.
HRESULT getClassObject(const ServerInfo& info, REFCLSID clsid, REFIID riid, void** ppv);
// Path of the shared library that holds address (dladdr).
std::string modulePathOf(const void* address);

}  // namespace nvr

#define NVR_COM_EXPORT extern "C" __attribute__((visibility("default")))

// Defines the four entry points of a server from a function `const nvr::ServerInfo& f()`.
#define NVR_COM_SERVER(serverInfoFunction)                                              \
    NVR_COM_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv) { \
        return ::nvr::getClassObject(serverInfoFunction(), clsid, riid, ppv);           \
    }                                                                                   \
    NVR_COM_EXPORT HRESULT DllCanUnloadNow() { return S_FALSE; }                        \
    NVR_COM_EXPORT HRESULT DllRegisterServer() {                                        \
        return ::nvr::registerServer(                                                   \
            serverInfoFunction(),                                                       \
            ::nvr::modulePathOf(reinterpret_cast<const void*>(&DllRegisterServer)));    \
    }                                                                                   \
    NVR_COM_EXPORT HRESULT DllUnregisterServer() {                                      \
        return ::nvr::unregisterServer(serverInfoFunction());                           \
    }
