/*
 * Maps the system's ANSI code page to the languages the setup form's list offers, converts a
 * stored language number to a list entry and back, keeps that number in the current user's
 * registry key, and reads the code page from the environment's locale. LanguageEntries is the one
 * place that defines each list. EntryForStoredLanguage and LanguageForEntry both rebuild it to
 * bound their results, so changing a list changes both mappings with it.
 */
#include "forms/setup/language_choice.h"

#include <charconv>
#include <cstdlib>
#include <string>

#include "platform/registry/registry.h"

namespace configdesk {

namespace {

constexpr int kEnglish = languageNumber(Language::English);
constexpr int kFrench = languageNumber(Language::French);

}  // namespace

std::vector<LanguageEntry> LanguageEntries(int codePage) {
    using enum Language;
    const LanguageEntry english{"English", kEnglish};
    switch (codePage) {
        case 950:
            return {english, {"Traditional Chinese", languageNumber(TraditionalChinese)}};
        case 936:
            return {english, {"Simplify Chinese", languageNumber(SimplifiedChinese)}};
        case 932:
            return {english, {"Japanese", languageNumber(Japanese)}};
        case 1252:
            return {english,
                    {"French", languageNumber(French)},
                    {"German", languageNumber(German)},
                    {"Portuguese", languageNumber(Portuguese)},
                    {"Spanish", languageNumber(Spanish)}};
        default:
            return {english};
    }
}

// Entry 0 is always English. On 1252, stored 7 (Portuguese) gives 7 - 5 + 1 = 3, the fourth entry,
// and stored 2 or 0 gives 1 (French). On any other code page, every language but English gives
// entry 1.
int EntryForStoredLanguage(int stored, int codePage) {
    int entry = 0;
    if (stored != kEnglish) {
        // The 1252 list is English, then French to Spanish in number order; a language before
        // French selects French.
        if (codePage == 1252)
            entry = stored < kFrench ? 1 : stored - kFrench + 1;
        else
            entry = 1;
    }
    // Results past the list's end are clamped. Stored 20 on 1252 gives 16, held to 4 (Spanish).
    // Where the list holds English alone, last is 0, so every language falls back to entry 0.
    const int last = static_cast<int>(LanguageEntries(codePage).size()) - 1;
    return entry > last ? last : entry;
}

int LanguageForEntry(int entry, int codePage) {
    const std::vector<LanguageEntry> entries = LanguageEntries(codePage);
    // Entry 0 and any index outside the list give English, so a stale selection never indexes past
    // the vector.
    if (entry <= 0 || entry >= static_cast<int>(entries.size())) return kEnglish;
    return entries[entry].language;
}

int ReadStoredLanguage() {
    nvr::RegistryKey key(nvr::Hive::CurrentUser, kLanguageRegistryKey);
    key.create();
    std::optional<std::string> text = key.getString(kLanguageValue);
    if (!text) return kEnglish;
    int value = 0;
    auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
    // The whole text must parse: "3x", "" and a number beyond the range of int all read as
    // English. A parsed value outside 1 to 8 is returned unchanged, and languageOf later reads it
    // as English.
    if (error != std::errc() || end != text->data() + text->size() || text->empty())
        return kEnglish;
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
    // A set, non-empty override wins over the locale. atoi gives 0 for non-numeric text, which
    // matches no list, so only English is offered.
    if (const char* forced = std::getenv("NVR_ANSI_CODE_PAGE"); forced && *forced)
        return std::atoi(forced);
    std::string locale;
    // The first non-empty variable of the three is taken as the locale, and the rest are ignored.
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(name);
        if (value && *value) {
            locale = value;
            break;
        }
    }
    for (const LocaleCodePage& entry : kLocaleCodePages) {
        // A prefix matches only whole: the next character must be the end, '_', '.' or '@'. So
        // "zh_TW.UTF-8" hits zh_TW (950) before the table reaches zh, "zh" alone gives 936, and
        // "zhx" matches nothing. Territory entries come before their bare language so that they
        // are tried first.
        if (locale.rfind(entry.prefix, 0) != 0) continue;
        const char next = locale.size() > entry.prefix.size() ? locale[entry.prefix.size()] : '\0';
        if (next == '\0' || next == '_' || next == '.' || next == '@') return entry.codePage;
    }
    // An empty or unmatched locale also lands here.
    return 1252;  // "C", POSIX and the Western European languages
}

}  // namespace configdesk
