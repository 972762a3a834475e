// HRESULT and the values the system's code and our component model return. The numeric values
// are Windows' own, so that codes that cross an interface (and that tests compare) read the same.
#pragma once

#include "platform/base/win_types.h"

typedef int32_t HRESULT;
typedef LONG SCODE;

// Only the sign decides, so S_FALSE (1) counts as success just as S_OK does.
constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }
// Keeps the low 16 bits of a Win32 code, then sets the failure bit and facility 7. For example,
// ERROR_ACCESS_DENIED (5) gives 0x80070005, which is E_ACCESSDENIED, and ERROR_INVALID_PARAMETER
// (87, 0x57) gives 0x80070057, which is E_INVALIDARG. Zero maps to S_OK.
constexpr HRESULT HRESULT_FROM_WIN32(DWORD code) {
    return code == 0 ? 0 : static_cast<HRESULT>((code & 0x0000FFFFu) | 0x80070000u);
}

// The u suffix makes the hex literal unsigned, and the cast to the signed 32-bit HRESULT then
// turns the high bit into the sign. That is why every E_ value below is negative and FAILED holds
// for it.
#define NVR_HR(x) static_cast<HRESULT>(x##u)
inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = NVR_HR(0x80004001);
inline constexpr HRESULT E_NOINTERFACE = NVR_HR(0x80004002);
inline constexpr HRESULT E_POINTER = NVR_HR(0x80004003);
inline constexpr HRESULT E_ABORT = NVR_HR(0x80004004);
inline constexpr HRESULT E_FAIL = NVR_HR(0x80004005);
inline constexpr HRESULT E_UNEXPECTED = NVR_HR(0x8000FFFF);
inline constexpr HRESULT E_ACCESSDENIED = NVR_HR(0x80070005);
inline constexpr HRESULT E_HANDLE = NVR_HR(0x80070006);
inline constexpr HRESULT E_OUTOFMEMORY = NVR_HR(0x8007000E);
inline constexpr HRESULT E_INVALIDARG = NVR_HR(0x80070057);

inline constexpr HRESULT CLASS_E_NOAGGREGATION = NVR_HR(0x80040110);
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = NVR_HR(0x80040111);
inline constexpr HRESULT REGDB_E_READREGDB = NVR_HR(0x80040150);
inline constexpr HRESULT REGDB_E_WRITEREGDB = NVR_HR(0x80040151);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = NVR_HR(0x80040154);
inline constexpr HRESULT CO_E_CLASSSTRING = NVR_HR(0x800401F3);
inline constexpr HRESULT CO_E_DLLNOTFOUND = NVR_HR(0x800401F8);
inline constexpr HRESULT CO_E_ERRORINDLL = NVR_HR(0x800401F9);
// SELFREG_E_TYPELIB and SELFREG_E_CLASS share their values with CONNECT_E_NOCONNECTION and
// CONNECT_E_ADVISELIMIT, so comparing against one of them also matches the other.
inline constexpr HRESULT SELFREG_E_TYPELIB = NVR_HR(0x80040200);
inline constexpr HRESULT SELFREG_E_CLASS = NVR_HR(0x80040201);
inline constexpr HRESULT OLE_E_NOCONNECTION = NVR_HR(0x80040004);
inline constexpr HRESULT OLE_E_NOTRUNNING = NVR_HR(0x80040005);
inline constexpr HRESULT OLEOBJ_E_NOVERBS = NVR_HR(0x80040180);
inline constexpr HRESULT OLEOBJ_E_INVALIDVERB = NVR_HR(0x80040181);

inline constexpr HRESULT CONNECT_E_NOCONNECTION = NVR_HR(0x80040200);
inline constexpr HRESULT CONNECT_E_ADVISELIMIT = NVR_HR(0x80040201);
inline constexpr HRESULT CONNECT_E_CANNOTCONNECT = NVR_HR(0x80040202);
inline constexpr HRESULT CONNECT_E_OVERRIDDEN = NVR_HR(0x80040203);

inline constexpr HRESULT DISP_E_UNKNOWNINTERFACE = NVR_HR(0x80020001);
inline constexpr HRESULT DISP_E_MEMBERNOTFOUND = NVR_HR(0x80020003);
inline constexpr HRESULT DISP_E_PARAMNOTFOUND = NVR_HR(0x80020004);
inline constexpr HRESULT DISP_E_TYPEMISMATCH = NVR_HR(0x80020005);
inline constexpr HRESULT DISP_E_UNKNOWNNAME = NVR_HR(0x80020006);
inline constexpr HRESULT DISP_E_NONAMEDARGS = NVR_HR(0x80020007);
inline constexpr HRESULT DISP_E_BADVARTYPE = NVR_HR(0x80020008);
inline constexpr HRESULT DISP_E_EXCEPTION = NVR_HR(0x80020009);
inline constexpr HRESULT DISP_E_OVERFLOW = NVR_HR(0x8002000A);
inline constexpr HRESULT DISP_E_BADINDEX = NVR_HR(0x8002000B);
inline constexpr HRESULT DISP_E_BADPARAMCOUNT = NVR_HR(0x8002000E);
inline constexpr HRESULT DISP_E_PARAMNOTOPTIONAL = NVR_HR(0x8002000F);
inline constexpr HRESULT TYPE_E_ELEMENTNOTFOUND = NVR_HR(0x8002802B);
#undef NVR_HR
