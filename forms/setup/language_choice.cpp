#include "forms/setup/language_choice.h"

#include <charconv>
#include <cstdlib>
#include <string>

#include "platform/registry/registry.h"

namespace configdesk {

std::vector<LanguageEntry> LanguageEntries(int codePage) {
    switch (codePage) {
        case 950:
            return {{"English", 1}, {"Traditional Chinese", 2}};
        case 936:
            return {{"English", 1}, {"Simplify Chinese", 3}};
        case 932:
            return {{"English", 1}, {"Japanese", 4}};
        case 1252:
            return {
                {"English", 1}, {"French", 5}, {"German", 6}, {"Portuguese", 7}, {"Spanish", 8}};
        default:
            return {{"English", 1}};
    }
}

int EntryForStoredLanguage(int stored, int codePage) {
    int entry = 0;
    if (stored != 1) {
        if (codePage == 1252)
            entry = stored < 5 ? 1 : stored - 4;
        else
            entry = 1;
    }
    const int last = static_cast<int>(LanguageEntries(codePage).size()) - 1;
    return entry > last ? last : entry;
}

int LanguageForEntry(int entry, int codePage) {
    const std::vector<LanguageEntry> entries = LanguageEntries(codePage);
    if (entry <= 0 || entry >= static_cast<int>(entries.size())) return 1;
    return entries[entry].language;
}

int ReadStoredLanguage() {
    nvr::RegistryKey key(nvr::Hive::CurrentUser, kLanguageRegistryKey);
    key.create();
    std::optional<std::string> text = key.getString(kLanguageValue);
    if (!text) return 1;
    int value = 0;
    auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
    if (error != std::errc() || end != text->data() + text->size() || text->empty()) return 1;
    return value;
}

bool StoreLanguage(int language) {
    return nvr::RegistryKey(nvr::Hive::CurrentUser, kLanguageRegistryKey)
        .setString(kLanguageValue, std::to_string(language));
}

namespace {

struct LocaleCodePage {
    std::string_view prefix;  // language, or language_TERRITORY
    int codePage;
};

constexpr LocaleCodePage kLocaleCodePages[] = {
    {"zh_TW", 950}, {"zh_HK", 950}, {"zh_MO", 950}, {"zh", 936},  {"ja", 932},  {"ko", 949},
    {"th", 874},    {"cs", 1250},   {"hu", 1250},   {"pl", 1250}, {"ro", 1250}, {"sk", 1250},
    {"sl", 1250},   {"hr", 1250},   {"bs", 1250},   {"ru", 1251}, {"uk", 1251}, {"be", 1251},
    {"bg", 1251},   {"sr", 1251},   {"mk", 1251},   {"el", 1253}, {"tr", 1254}, {"az", 1254},
    {"he", 1255},   {"ar", 1256},   {"fa", 1256},   {"ur", 1256}, {"et", 1257}, {"lv", 1257},
    {"lt", 1257},   {"vi", 1258},
};

}  // namespace

int SystemCodePage() {
    if (const char* forced = std::getenv("NVR_ANSI_CODE_PAGE"); forced && *forced)
        return std::atoi(forced);
    std::string locale;
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(name);
        if (value && *value) {
            locale = value;
            break;
        }
    }
    for (const LocaleCodePage& entry : kLocaleCodePages) {
        if (locale.rfind(entry.prefix, 0) != 0) continue;
        const char next = locale.size() > entry.prefix.size() ? locale[entry.prefix.size()] : '\0';
        if (next == '\0' || next == '_' || next == '.' || next == '@') return entry.codePage;
    }
    return 1252;  // "C", POSIX and the Western European languages
}

}  // namespace configdesk
