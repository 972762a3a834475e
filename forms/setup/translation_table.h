// The translation tables of the setup form and its dialogs: one table per form or dialog, written
// as JSON (tables/<form>.json) and compiled into the server. Each table has the eight languages in
// the order of their numbers (forms/setup/language.h), and gives per language: the font of the
// form and of its controls with their character set, the caption and hint of each control by
// component name, the item lists of lists and combo boxes, the captions of the message boxes'
// buttons ("OK", "Cancel", "Yes", "No", all four in every table) and a string table of messages
// keyed by their English text.
//
// Every key of a table has a text in every language: checkTranslationTable says which are
// missing, and the build refuses tables that lack one (translation_pack).
//
// Contract: tables are immutable after parsing; any thread may read them.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "forms/setup/language.h"

namespace configdesk {

struct LanguageFont {
    std::string form;      // the form's font name
    std::string controls;  // the controls' font name
    std::string charset;   // e.g. "DEFAULT_CHARSET"
};

class TranslationTable {
public:
    // Parses a table; on failure returns nullopt and says why in *error.
    static std::optional<TranslationTable> parse(std::string_view json, std::string* error);
    // The compiled-in table of a form or dialog ("configdesk", "popupwindow", "copycamera");
    // null when there is none.
    static const TranslationTable* compiled(std::string_view form);

    const std::string& form() const { return form_; }
    // Language numbers are 1..8; another number reads as 1 (English).
    std::string text(int language, std::string_view key) const;  // "" for a missing key
    std::string caption(int language, std::string_view control) const;
    std::string hint(int language, std::string_view control) const;
    // The caption of a message box's button "OK", "Cancel", "Yes" or "No".
    std::string button(int language, std::string_view which) const;
    std::vector<std::string> items(int language, std::string_view control) const;
    LanguageFont font(int language) const;

    std::vector<std::string> captionedControls() const;
    std::vector<std::string> hintedControls() const;
    std::vector<std::string> listControls() const;
    std::vector<std::string> keys() const;

private:
    using Texts = std::vector<std::string>;  // one per language
    std::string form_;
    std::vector<LanguageFont> fonts_;
    std::map<std::string, Texts, std::less<>> captions_, hints_, strings_, buttons_;
    std::map<std::string, std::vector<Texts>, std::less<>> items_;
};

// The message box buttons every table names.
inline constexpr const char* kMessageBoxButtons[] = {"OK", "Cancel", "Yes", "No"};

// Every missing or empty text of a table (one line each: "<form>: <section> \"<key>\" has no
// <language> text"), and shape faults; empty when the table is complete.
std::vector<std::string> checkTranslationTable(std::string_view json);

// Merges the tables of one form: a part table (a page's own texts: "form" and any of
// "captions", "hints", "items", "strings", nothing else) adds its keys to the whole table of the
// same form. Returns the whole tables, merged, in their order; a part without a whole table, a
// key given twice or a part with other sections adds a line to *faults. Unparsable texts are
// passed on unchanged for checkTranslationTable to report.
std::vector<std::string> mergeTranslationTables(const std::vector<std::string>& jsons,
                                                std::vector<std::string>* faults);

}  // namespace configdesk
