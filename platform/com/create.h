// Creating objects by CLSID or ProgID, the only way hosts (forms, tests, the page host) create
// controls: the registry's HKCR\CLSID\{clsid}\InprocServer32 names the server library, which is
// loaded (dlopen) once and kept loaded for the life of the process; its DllGetClassObject gives
// the class factory, whose CreateInstance makes the object.
//
// ProgIDs resolve through HKCR\<ProgID>\CLSID, following CurVer when a version-independent ProgID
// has no CLSID of its own.
//
// Errors: REGDB_E_CLASSNOTREG (no CLSID key or no InprocServer32), CO_E_CLASSSTRING (unknown
// ProgID or malformed CLSID text), CO_E_DLLNOTFOUND (the library does not load; the dlerror text
// is kept for lastLoadError()), CO_E_ERRORINDLL (no DllGetClassObject), and whatever the server
// answers (CLASS_E_CLASSNOTAVAILABLE, E_NOINTERFACE, ...).
//
// Contract: any thread; loading is serialised by one process-wide lock. CoInitialize(Ex) and
// CoUninitialize exist for code that calls them and do nothing; DllCanUnloadNow is never asked.
#pragma once

#include <string>
#include <string_view>

#include "platform/com/unknown.h"

inline constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
inline constexpr DWORD CLSCTX_INPROC_HANDLER = 0x2;
inline constexpr DWORD CLSCTX_LOCAL_SERVER = 0x4;
inline constexpr DWORD CLSCTX_ALL = 0x17;
inline constexpr DWORD COINIT_APARTMENTTHREADED = 0x2;
inline constexpr DWORD COINIT_MULTITHREADED = 0x0;

HRESULT CoInitialize(void* reserved);
HRESULT CoInitializeEx(void* reserved, DWORD coInit);
void CoUninitialize();

HRESULT CoGetClassObject(REFCLSID clsid, DWORD clsContext, void* serverInfo, REFIID riid,
                         void** ppv);
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD clsContext, REFIID riid,
                         void** ppv);
HRESULT CLSIDFromProgID(LPCOLESTR progId, LPCLSID clsid);
// *progId from HKCR\CLSID\{clsid}\ProgID, allocated with CoTaskMemAlloc.
HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* progId);

namespace nvr {

// A "{...}" CLSID or a (version-independent) ProgID.
HRESULT clsidFromText(std::string_view progIdOrClsid, CLSID* clsid);
HRESULT createInstance(std::string_view progIdOrClsid, REFIID riid, void** ppv);
template <class I>
HRESULT createInstance(std::string_view progIdOrClsid, ComPtr<I>& out) {
    return createInstance(progIdOrClsid, I::iid, out.outVoid());
}
// Path of the library registered for clsid ("" when not registered).
std::string inprocServerPath(REFCLSID clsid);
// The dlerror() text of the last failed load on this thread.
std::string lastLoadError();

}  // namespace nvr
