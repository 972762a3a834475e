/*
 * Writes and removes the HKCR keys that let an in-process server be found, and hands out class
 * factories from the same ServerInfo table. registerServer runs each ClassEntry through
 * registerClass, then the optional AppID keys, then registerTypeLib. unregisterServer deletes the
 * same trees. getClassObject matches a CLSID to its entry and wraps that entry's createInstance in
 * a ClassFactory. modulePathOf supplies the library path that registration writes. Apart from
 * ServerInfo and the registry, the functions share nothing beyond one constant.
 */
#include "platform/com/server.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>

#include <cstdio>

#include "platform/com/unknown.h"
#include "platform/registry/registry.h"

namespace nvr {

namespace {

// Written as ProxyStubClsid32 for every interface and dispatch type in the type library.
constexpr const char* kPSOAInterface = "{00020424-0000-0000-C000-000000000046}";

class ClassFactory : public ComObject<ClassFactory, IClassFactory> {
public:
    explicit ClassFactory(HRESULT (*create)(REFIID, void**)) : create_(create) {}
    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
        // *ppv is cleared first so a failed call leaves it null. Aggregation is refused before
        // create_ runs.
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        return create_(riid, ppv);
    }
    // Accepted with no effect, consistent with DllCanUnloadNow always answering S_FALSE.
    HRESULT LockServer(BOOL) override { return S_OK; }

private:
    HRESULT (*create_)(REFIID, void**);
};

// Uses hex digits: major 1 with minor 10 gives "1.a", and 1 with 0 gives "1.0".
std::string versionText(const TypeLibInfo& lib) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%x.%x", lib.major, lib.minor);
    return buf;
}

// "/usr/lib/x/libfoo.so" gives "/usr/lib/x", a bare name with no slash gives ".", and "/libfoo.so"
// gives an empty string.
std::string folderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

RegistryKey hkcr(const std::string& path) { return RegistryKey(Hive::ClassesRoot, path); }

// Using ok &= keeps going after a failed write, so every key is attempted and a single failure
// still makes the result false. Keys written before that failure are left in place. An empty
// progId or versionIndependentProgId skips its keys.
bool registerClass(const ServerInfo& info, const ClassEntry& c, const std::string& module) {
    std::string clsid = guidToString(c.coclass->guid);
    bool ok = true;
    if (!c.progId.empty()) {
        ok &= hkcr(c.progId).setString("", c.description);
        ok &= hkcr(c.progId).subkey("CLSID").setString("", clsid);
    }
    if (!c.versionIndependentProgId.empty()) {
        RegistryKey vi = hkcr(c.versionIndependentProgId);
        ok &= vi.setString("", c.description);
        ok &= vi.subkey("CLSID").setString("", clsid);
        // CurVer is written only when both ProgIDs are present.
        if (!c.progId.empty()) ok &= vi.subkey("CurVer").setString("", c.progId);
    }
    RegistryKey key = hkcr("CLSID\\" + clsid);
    ok &= key.setString("", c.description);
    // The AppID named value is written even when appIdValue is empty.
    ok &= key.setString("AppID", c.appIdValue);
    if (!c.progId.empty()) ok &= key.subkey("ProgID").setString("", c.progId);
    if (!c.versionIndependentProgId.empty())
        ok &= key.subkey("VersionIndependentProgID").setString("", c.versionIndependentProgId);
    ok &= key.subkey("InprocServer32").setString("", module);
    ok &= key.subkey("InprocServer32").setString("ThreadingModel", "apartment");
    // Only for entries with control set; the toolbox bitmap points at resource 1 of the module.
    if (c.control) {
        ok &= key.subkey("Control").create();
        ok &= key.subkey("ToolboxBitmap32").setString("", module + ", 1");
        ok &= key.subkey("MiscStatus").setString("", "0");
        ok &= key.subkey("MiscStatus\\1").setString("", "131473");
    }
    if (info.typeLib) ok &= key.subkey("TypeLib").setString("", guidToString(info.typeLib->libid));
    ok &= key.subkey("Version").setString("", c.version);
    for (const GUID& cat : c.implementedCategories)
        ok &= key.subkey("Implemented Categories\\" + guidToString(cat)).create();
    return ok;
}

// Keys the library by LIBID and hex version, storing the module path under the 0 subkey's linux
// value and the module's folder as HELPDIR.
bool registerTypeLib(const TypeLibInfo& lib, const std::string& module) {
    std::string libid = guidToString(lib.libid);
    std::string version = versionText(lib);
    RegistryKey key = hkcr("TypeLib\\" + libid + "\\" + version);
    bool ok = key.setString("", lib.help);
    ok &= key.subkey("0\\linux").setString("", module);
    ok &= key.subkey("FLAGS").setString("", "0");
    ok &= key.subkey("HELPDIR").setString("", folderOf(module));
    for (const TypeInfo* t : lib.types) {
        // Only interface and dispatch types get Interface keys; every other type kind in the
        // library is skipped.
        if (t->kind != TKIND_INTERFACE && t->kind != TKIND_DISPATCH) continue;
        RegistryKey itf = hkcr("Interface\\" + guidToString(t->guid));
        ok &= itf.setString("", t->name);
        ok &= itf.subkey("ProxyStubClsid32").setString("", kPSOAInterface);
        ok &= itf.subkey("TypeLib").setString("", libid);
        ok &= itf.subkey("TypeLib").setString("Version", version);
    }
    return ok;
}

}  // namespace

// An empty module path is refused before anything is written. The first class that fails stops
// registration with SELFREG_E_CLASS, leaving earlier classes registered. Only a type library
// failure gives SELFREG_E_TYPELIB.
HRESULT registerServer(const ServerInfo& info, const std::string& modulePath) {
    if (modulePath.empty()) return SELFREG_E_CLASS;
    for (const ClassEntry& c : info.classes)
        if (!registerClass(info, c, modulePath)) return SELFREG_E_CLASS;
    if (info.appId) {
        std::string appId = guidToString(info.appId->appId);
        if (!hkcr("AppID\\" + appId).setString("", info.appId->name)) return SELFREG_E_CLASS;
        if (!hkcr("AppID\\" + info.appId->moduleKey).setString("AppID", appId))
            return SELFREG_E_CLASS;
    }
    if (info.typeLib && !registerTypeLib(*info.typeLib, modulePath)) return SELFREG_E_TYPELIB;
    return S_OK;
}

// Every deletion is attempted even after one fails. Any failure, including one in the type library
// keys, is reported as SELFREG_E_CLASS.
HRESULT unregisterServer(const ServerInfo& info) {
    bool ok = true;
    for (const ClassEntry& c : info.classes) {
        if (!c.progId.empty()) ok &= hkcr(c.progId).deleteTree();
        if (!c.versionIndependentProgId.empty())
            ok &= hkcr(c.versionIndependentProgId).deleteTree();
        ok &= hkcr("CLSID\\" + guidToString(c.coclass->guid)).deleteTree();
    }
    if (info.appId) {
        ok &= hkcr("AppID\\" + guidToString(info.appId->appId)).deleteTree();
        ok &= hkcr("AppID\\" + info.appId->moduleKey).deleteTree();
    }
    if (info.typeLib) {
        const TypeLibInfo& lib = *info.typeLib;
        RegistryKey libKey = hkcr("TypeLib\\" + guidToString(lib.libid));
        ok &= libKey.subkey(versionText(lib)).deleteTree();
        // The LIBID key is removed only once it is empty. With versions 1.0 and 1.3 registered,
        // removing 1.3 leaves the key standing because 1.0 remains under it.
        if (libKey.exists() && libKey.subkeyNames().empty() && libKey.valueNames().empty())
            ok &= libKey.deleteTree();
        for (const TypeInfo* t : lib.types) {
            if (t->kind != TKIND_INTERFACE && t->kind != TKIND_DISPATCH) continue;
            ok &= hkcr("Interface\\" + guidToString(t->guid)).deleteTree();
        }
    }
    return ok ? S_OK : SELFREG_E_CLASS;
}

// The first entry whose CLSID matches wins. Each call builds a new factory, and QueryInterface
// decides whether riid is answered.
HRESULT getClassObject(const ServerInfo& info, REFCLSID clsid, REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    for (const ClassEntry& c : info.classes) {
        if (c.coclass->guid != clsid) continue;
        ComPtr<ClassFactory> factory;
        HRESULT hr = ClassFactory::create(factory, c.createInstance);
        if (FAILED(hr)) return hr;
        return factory->QueryInterface(riid, ppv);
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

// Returns an empty string when dladdr cannot map the address, which makes registerServer refuse.
// realpath turns relative or linked names into an absolute path, falling back to the name dladdr
// reported.
std::string modulePathOf(const void* address) {
    Dl_info dl{};
    if (!dladdr(address, &dl) || !dl.dli_fname) return {};
    char resolved[PATH_MAX];
    if (realpath(dl.dli_fname, resolved)) return resolved;
    return dl.dli_fname;
}

}  // namespace nvr
