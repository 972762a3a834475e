/*
 * Implements COM-style object creation on top of dlopen. A CLSID maps through the registry's
 * InprocServer32 value to a library path. loadServer opens that library once under a process-wide
 * mutex and caches its DllGetClassObject in a path-keyed map, and CoGetClassObject calls that
 * entry. CoCreateInstance asks it for an IClassFactory and calls CreateInstance; createInstance
 * first turns a ProgID or braced CLSID into a CLSID through clsidFromText. A failed load leaves
 * its text in a per-thread string that lastLoadError returns.
 */
#include "platform/com/create.h"

#include <dlfcn.h>

#include <cstring>
#include <map>
#include <mutex>

#include "platform/com/bstr.h"
#include "platform/com/control.h"
#include "platform/registry/registry.h"

namespace {

using GetClassObjectFn = HRESULT (*)(REFCLSID, REFIID, void**);

// Per-thread, so one thread's failed load cannot overwrite the message another thread is about to
// read. Only the last failure is kept, and a later success does not clear it.
thread_local std::string t_lastLoadError;

// Built on first call, so the mutex exists whenever loadServer runs, whatever the order of static
// initialisation.
std::mutex& loadMutex() {
    static std::mutex m;
    return m;
}

// Loaded servers by path; never unloaded (their objects and type tables live in them).
std::map<std::string, GetClassObjectFn>& loadedServers() {
    static std::map<std::string, GetClassObjectFn> servers;
    return servers;
}

// The lock is held across the lookup, dlopen and insert, so two threads asking for one path load
// it once and share one entry. A failed path is not cached, so every later call tries dlopen
// again.
HRESULT loadServer(const std::string& path, GetClassObjectFn& fn) {
    std::lock_guard g(loadMutex());
    auto it = loadedServers().find(path);
    if (it != loadedServers().end()) {
        fn = it->second;
        return S_OK;
    }
    // RTLD_NOW resolves all symbols here, so an unresolved symbol fails with dlerror text now
    // rather than later inside a call; RTLD_LOCAL keeps one server's symbols from satisfying
    // another's.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* err = dlerror();
        t_lastLoadError = err ? err : "dlopen failed";
        return CO_E_DLLNOTFOUND;
    }
    auto entry = reinterpret_cast<GetClassObjectFn>(dlsym(handle, "DllGetClassObject"));
    if (!entry) {
        t_lastLoadError = path + ": no DllGetClassObject";
        return CO_E_ERRORINDLL;
    }
    loadedServers()[path] = entry;
    fn = entry;
    return S_OK;
}

}  // namespace

HRESULT CoInitialize(void*) { return S_OK; }
HRESULT CoInitializeEx(void*, DWORD) { return S_OK; }
void CoUninitialize() {}

HRESULT CoGetClassObject(REFCLSID clsid, DWORD clsContext, void*, REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // Only in-process contexts are served: a request for CLSCTX_LOCAL_SERVER (0x4) alone fails
    // this mask test.
    if (!(clsContext & (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER))) return REGDB_E_CLASSNOTREG;
    std::string path = nvr::inprocServerPath(clsid);
    if (path.empty()) return REGDB_E_CLASSNOTREG;
    GetClassObjectFn fn = nullptr;
    HRESULT hr = loadServer(path, fn);
    if (FAILED(hr)) return hr;
    return fn(clsid, riid, ppv);
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD clsContext, REFIID riid,
                         void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // Aggregation is refused before any registry lookup. The factory reference is held by the
    // ComPtr only for the CreateInstance call.
    if (outer) return CLASS_E_NOAGGREGATION;
    nvr::ComPtr<IClassFactory> factory;
    HRESULT hr =
        CoGetClassObject(clsid, clsContext, nullptr, IClassFactory::iid, factory.outVoid());
    if (FAILED(hr)) return hr;
    return factory->CreateInstance(nullptr, riid, ppv);
}

HRESULT CLSIDFromProgID(LPCOLESTR progId, LPCLSID clsid) {
    if (!progId || !clsid) return E_INVALIDARG;
    std::string text = nvr::bstrToUtf8(progId);
    // A braced CLSID is rejected even though clsidFromText would parse it, so this entry point
    // accepts ProgIDs only; empty text fails too.
    if (text.empty() || text[0] == '{') return CO_E_CLASSSTRING;
    return nvr::clsidFromText(text, clsid);
}

HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* progId) {
    if (!progId) return E_INVALIDARG;
    *progId = nullptr;
    auto value = nvr::RegistryKey(nvr::Hive::ClassesRoot, "CLSID\\" + nvr::guidToString(clsid))
                     .subkey("ProgID")
                     .getString();
    if (!value) return REGDB_E_CLASSNOTREG;
    std::u16string w = nvr::utf8ToUtf16(*value);
    // The size counts the terminator: a ProgID of 3 UTF-16 units takes 4 OLECHARs. The caller
    // frees it with CoTaskMemFree.
    auto* out = static_cast<LPOLESTR>(CoTaskMemAlloc((w.size() + 1) * sizeof(OLECHAR)));
    if (!out) return E_OUTOFMEMORY;
    std::memcpy(out, w.c_str(), (w.size() + 1) * sizeof(OLECHAR));
    *progId = out;
    return S_OK;
}

namespace nvr {

HRESULT clsidFromText(std::string_view text, CLSID* clsid) {
    if (!clsid) return E_INVALIDARG;
    if (!text.empty() && text.front() == '{') {
        auto g = parseGuid(text);
        if (!g) return CO_E_CLASSSTRING;
        *clsid = *g;
        return S_OK;
    }
    std::string progId(text);
    // At most two keys are read: the ProgID itself, then the one its CurVer names. For "A" without
    // CLSID but with CurVer "A.1", hop 1 reads A.1's CLSID; if A.1 also only has a CurVer, the
    // loop ends and CO_E_CLASSSTRING is returned.
    for (int hop = 0; hop < 2 && !progId.empty(); ++hop) {
        RegistryKey key(Hive::ClassesRoot, progId);
        if (auto value = key.subkey("CLSID").getString()) {
            auto g = parseGuid(*value);
            // A CLSID value that is present but does not parse fails at once, without trying
            // CurVer.
            if (!g) return CO_E_CLASSSTRING;
            *clsid = *g;
            return S_OK;
        }
        auto curVer = key.subkey("CurVer").getString();
        if (!curVer) break;
        progId = *curVer;
    }
    return CO_E_CLASSSTRING;
}

HRESULT createInstance(std::string_view progIdOrClsid, REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    CLSID clsid;
    HRESULT hr = clsidFromText(progIdOrClsid, &clsid);
    if (FAILED(hr)) return hr;
    return CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, riid, ppv);
}

std::string inprocServerPath(REFCLSID clsid) {
    auto value = RegistryKey(Hive::ClassesRoot, "CLSID\\" + guidToString(clsid))
                     .subkey("InprocServer32")
                     .getString();
    // An absent key or value comes back as "", which CoGetClassObject treats as not registered.
    return value.value_or("");
}

std::string lastLoadError() { return t_lastLoadError; }

}  // namespace nvr
