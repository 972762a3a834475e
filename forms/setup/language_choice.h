// The setup form's language: its number (forms/setup/language.h), where it is stored for the user,
// the languages the list offers for the system's ANSI code page, and the entry chosen at start-up.
//
// Contract: pure functions, and registry calls that may be made from any thread.
#pragma once

#include <string_view>
#include <vector>

#include "forms/setup/language.h"
#include "platform/base/win_types.h"

namespace configdesk {

// Posted to the form with the language number as wParam.
inline constexpr UINT WM_SET_LANGUAGE = 1024;

inline constexpr const char* kLanguageRegistryKey = "Software\\DVR\\DVR\\WatchHouse200";
inline constexpr const char* kLanguageValue = "Language";

struct LanguageEntry {
    std::string_view key;  // string-table key of the entry's text
    int language;
};

// The list's entries for a code page: 950, 936 and 932 add their language to English, 1252 the
// four European ones; every other code page offers English alone.
std::vector<LanguageEntry> LanguageEntries(int codePage);
// The entry selected at start-up for the stored language, within the list.
int EntryForStoredLanguage(int stored, int codePage);
// The language number of a list entry.
int LanguageForEntry(int entry, int codePage);

// The stored language: the registry value's text as a whole number; 1 when the key or value is
// missing or the text is not a whole number.
int ReadStoredLanguage();
// Writes the value (creating the key); false when the registry could not be written.
bool StoreLanguage(int language);

// The system's ANSI code page, from the locale of the environment (LC_ALL, LC_CTYPE, LANG, in
// that order); NVR_ANSI_CODE_PAGE overrides it for tests. The "C" locale counts as 1252.
int SystemCodePage();

}  // namespace configdesk
