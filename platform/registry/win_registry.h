// Win32-shaped registry calls over platform/registry (see registry.h for the storage contract),
// for code that the system writes against the registry API by name. Narrow strings are UTF-8 (the
// "ANSI code page" of this platform). Supported value types: REG_SZ (also REG_EXPAND_SZ, stored as
// given) and REG_DWORD. Security attributes, classes and access masks are accepted and ignored.
//
// Contract: any thread. An HKEY is a handle to a key *name*; a key deleted under an open handle
// makes later calls on it answer ERROR_KEY_DELETED. Predefined handles need no closing.
#pragma once

#include "platform/base/win_types.h"

struct RegKeyHandle;
typedef RegKeyHandle* HKEY;
typedef HKEY* PHKEY;
typedef DWORD REGSAM;

#define HKEY_CLASSES_ROOT (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000000u)))
#define HKEY_CURRENT_USER (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000001u)))

// The generic error codes (ERROR_SUCCESS, ERROR_FILE_NOT_FOUND, ERROR_MORE_DATA, ...) come with
// win_types.h; these two are the registry's own.
inline constexpr LONG ERROR_CANTWRITE = 1013;
inline constexpr LONG ERROR_KEY_DELETED = 1018;

inline constexpr DWORD REG_NONE = 0;
inline constexpr DWORD REG_SZ = 1;
inline constexpr DWORD REG_EXPAND_SZ = 2;
inline constexpr DWORD REG_BINARY = 3;
inline constexpr DWORD REG_DWORD = 4;

inline constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
inline constexpr DWORD REG_CREATED_NEW_KEY = 1;
inline constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

inline constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
inline constexpr REGSAM KEY_SET_VALUE = 0x0002;
inline constexpr REGSAM KEY_READ = 0x20019;
inline constexpr REGSAM KEY_WRITE = 0x20006;
inline constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

LONG RegCreateKeyEx(HKEY key, LPCSTR subKey, DWORD reserved, LPSTR keyClass, DWORD options,
                    REGSAM sam, void* security, PHKEY result, DWORD* disposition);
LONG RegOpenKeyEx(HKEY key, LPCSTR subKey, DWORD options, REGSAM sam, PHKEY result);
LONG RegCloseKey(HKEY key);
// `data` of a REG_SZ value is UTF-8 text; a terminating NUL within cbData is dropped.
LONG RegSetValueEx(HKEY key, LPCSTR valueName, DWORD reserved, DWORD type, const BYTE* data,
                   DWORD cbData);
// As Win32: with data null, *cbData gets the size; a REG_SZ size counts the terminating NUL; a
// buffer too small gives ERROR_MORE_DATA and the needed size.
LONG RegQueryValueEx(HKEY key, LPCSTR valueName, DWORD* reserved, DWORD* type, BYTE* data,
                     DWORD* cbData);
LONG RegDeleteValue(HKEY key, LPCSTR valueName);
// As Win32: fails with ERROR_ACCESS_DENIED when the key has subkeys.
LONG RegDeleteKey(HKEY key, LPCSTR subKey);
// Deletes the subkey (or, with subKey null, the key's contents) and everything below it.
LONG RegDeleteTree(HKEY key, LPCSTR subKey);
// Name of the index-th subkey in case-insensitive order; ERROR_NO_MORE_ITEMS past the end.
LONG RegEnumKeyEx(HKEY key, DWORD index, LPSTR name, DWORD* cchName, DWORD* reserved,
                  LPSTR keyClass, DWORD* cchClass, void* lastWriteTime);
