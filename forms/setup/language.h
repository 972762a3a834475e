// The setup form's languages and their numbers, defined once. The number is what is stored for
// the user, what WM_SET_LANGUAGE carries and, less one, the place of a language's text in every
// translation table; a number outside 1 to 8 reads as English.
#pragma once

namespace configdesk {

enum class Language : int {
    English = 1,
    TraditionalChinese = 2,
    SimplifiedChinese = 3,
    Japanese = 4,
    French = 5,
    German = 6,
    Portuguese = 7,
    Spanish = 8,
};

inline constexpr int kLanguageCount = 8;

constexpr int languageNumber(Language language) { return static_cast<int>(language); }

// The language of a number; a number outside 1 to 8 gives English.
constexpr Language languageOf(int number) {
    return number >= 1 && number <= kLanguageCount ? static_cast<Language>(number)
                                                   : Language::English;
}

// The names the translation tables list their languages by, in number order.
inline constexpr const char* kLanguageNames[kLanguageCount] = {"English",
                                                               "Traditional Chinese",
                                                               "Simplified Chinese",
                                                               "Japanese",
                                                               "French",
                                                               "German",
                                                               "Portuguese",
                                                               "Spanish"};

}  // namespace configdesk
