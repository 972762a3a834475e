/*
 * Checks, merges and reads the JSON translation tables. checkTranslationTable walks a document and
 * collects one line per fault. parse runs that check first and reads only a document with no
 * faults, so every row it stores has one text per language. This is why the lookups index rows by
 * language without a bounds check. mergeTranslationTables folds part tables into the whole table
 * of the same form before anything is checked.
 */
#include "forms/setup/translation_table.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <iterator>

namespace configdesk {

namespace {

// Turns a language number into a row index; for example, language 3 reads row 2.
int indexOf(int language) { return languageNumber(languageOf(language)) - 1; }

// Gives a null document on a parse error, and writes the message only when error is given. Valid
// JSON that is not an object is not null and sets no error, so callers must still test isObject.
QJsonDocument readJson(std::string_view json, std::string* error) {
    QJsonParseError parseError{};
    QJsonDocument doc = QJsonDocument::fromJson(
        QByteArray(json.data(), static_cast<qsizetype>(json.size())), &parseError);
    if (doc.isNull() && error) *error = "not JSON: " + parseError.errorString().toStdString();
    return doc;
}

// A missing or non-string value reads as "".
std::string str(const QJsonValue& value) { return value.toString().toStdString(); }

// Checks one "key": [8 texts] section, adding a line per fault.
void checkTexts(const QJsonObject& root, const char* section, const std::string& form,
                std::vector<std::string>& faults) {
    // A missing section reads as an empty object and adds no faults; only the keys it does have
    // are checked.
    const QJsonObject texts = root.value(section).toObject();
    for (auto it = texts.begin(); it != texts.end(); ++it) {
        const QJsonArray row = it.value().toArray();
        for (int i = 0; i < kLanguageCount; ++i) {
            // Each of the kLanguageCount slots must hold a non-empty string. For example, a row of
            // six texts adds two faults, for languages 7 and 8.
            if (i >= row.size() || !row[i].isString() || row[i].toString().isEmpty())
                faults.push_back(form + ": " + section + " \"" + it.key().toStdString() +
                                 "\" has no " + kLanguageNames[i] + " text");
        }
        if (row.size() > kLanguageCount)
            faults.push_back(form + ": " + section + " \"" + it.key().toStdString() +
                             "\" has more than eight texts");
    }
}

}  // namespace

std::vector<std::string> checkTranslationTable(std::string_view json) {
    std::vector<std::string> faults;
    std::string error;
    QJsonDocument doc = readJson(json, &error);
    // When the text is not an object, that single fault is returned, since nothing else can be
    // checked. Valid JSON that is not an object gets the generic line, because readJson set no
    // error for it.
    if (!doc.isObject()) return {error.empty() ? "not a JSON object" : error};
    const QJsonObject root = doc.object();
    const std::string form = str(root.value("form"));
    // Checking goes on with an empty form, so the later fault lines begin with ": ".
    if (form.empty()) faults.push_back("a table without \"form\"");
    const QJsonArray languages = root.value("languages").toArray();
    // The languages array must name every language in exactly the fixed order.
    for (int i = 0; i < kLanguageCount; ++i)
        if (i >= languages.size() || languages[i].toString() != kLanguageNames[i])
            faults.push_back(form + ": language " + std::to_string(i + 1) + " is not " +
                             kLanguageNames[i]);
    const QJsonArray fonts = root.value("fonts").toArray();
    // A missing font entry reads as an empty object and gives three faults, one for each field.
    for (int i = 0; i < kLanguageCount; ++i) {
        const QJsonObject font = i < fonts.size() ? fonts[i].toObject() : QJsonObject();
        for (const char* field : {"form", "controls", "charset"})
            if (font.value(field).toString().isEmpty())
                faults.push_back(form + ": fonts has no " + field + " for " + kLanguageNames[i]);
    }
    for (const char* section : {"captions", "hints", "strings", "buttons"})
        checkTexts(root, section, form, faults);
    const QJsonObject buttons = root.value("buttons").toObject();
    // checkTexts only checks the keys that are present, so the four button keys are required here.
    for (const char* button : kMessageBoxButtons)
        if (!buttons.contains(button))
            faults.push_back(form + ": buttons has no \"" + button + "\"");
    const QJsonObject items = root.value("items").toObject();
    for (auto it = items.begin(); it != items.end(); ++it) {
        const QJsonArray lists = it.value().toArray();
        // The first language's list sets the length that every language must match, each entry
        // non-empty. For example, lists of 5, 5 and 4 entries fault the third language. If the
        // first list is empty, the count is 0 and every language is faulted.
        const qsizetype count = lists.isEmpty() ? 0 : lists[0].toArray().size();
        for (int i = 0; i < kLanguageCount; ++i) {
            const QJsonArray list = i < lists.size() ? lists[i].toArray() : QJsonArray();
            bool whole = list.size() == count && count > 0;
            for (const QJsonValue& entry : list)
                if (entry.toString().isEmpty()) whole = false;
            if (!whole)
                faults.push_back(form + ": items \"" + it.key().toStdString() + "\" has no " +
                                 kLanguageNames[i] + " list of " + std::to_string(count) +
                                 " entries");
        }
    }
    return faults;
}

// A document with "languages" or "fonts" is a whole table, and any other object is a part. All
// inputs are sorted before merging, so a part may come before its whole in the input.
std::vector<std::string> mergeTranslationTables(const std::vector<std::string>& jsons,
                                                std::vector<std::string>* faults) {
    static const char* const kPartSections[] = {"captions", "hints", "items", "strings"};
    std::vector<QJsonObject> wholes;
    std::vector<std::string> unparsed;
    std::vector<QJsonObject> parts;
    for (const std::string& json : jsons) {
        const QJsonDocument doc = readJson(json, nullptr);
        // A text that does not parse is kept unchanged for the output.
        if (!doc.isObject()) {
            unparsed.push_back(json);
            continue;
        }
        const QJsonObject root = doc.object();
        if (root.contains("languages") || root.contains("fonts"))
            wholes.push_back(root);
        else
            parts.push_back(root);
    }
    for (const QJsonObject& part : parts) {
        const std::string form = str(part.value("form"));
        QJsonObject* whole = nullptr;
        // With no break in the loop, the last whole table of the same form receives the part.
        for (QJsonObject& candidate : wholes)
            if (str(candidate.value("form")) == form) whole = &candidate;
        if (!whole) {
            // faults is written to without a null test, so callers must pass one whenever any part
            // table is present.
            faults->push_back("a part table of \"" + form + "\" without its whole table");
            continue;
        }
        for (auto it = part.begin(); it != part.end(); ++it) {
            const std::string section = it.key().toStdString();
            if (section == "form") continue;
            // Only the four part sections pass this test; "buttons", "languages", "fonts" and any
            // other key are reported and skipped.
            if (std::find(std::begin(kPartSections), std::end(kPartSections), section) ==
                std::end(kPartSections)) {
                faults->push_back(form + ": a part table may not give \"" + section + "\"");
                continue;
            }
            // merged is a copy of the whole table's section, so it must be written back, as on the
            // insert below. On a duplicate key the fault is recorded, and the part's value then
            // replaces the whole table's value.
            QJsonObject merged = whole->value(it.key()).toObject();
            const QJsonObject added = it.value().toObject();
            for (auto entry = added.begin(); entry != added.end(); ++entry) {
                if (merged.contains(entry.key()))
                    faults->push_back(form + ": " + section + " \"" + entry.key().toStdString() +
                                      "\" is given twice");
                merged.insert(entry.key(), entry.value());
            }
            whole->insert(it.key(), merged);
        }
    }
    // The output lists the unparsed texts first and the merged wholes after them; part tables are
    // not output on their own.
    std::vector<std::string> out = unparsed;
    for (const QJsonObject& whole : wholes)
        out.push_back(QJsonDocument(whole).toJson(QJsonDocument::Indented).toStdString());
    return out;
}

// Only the first fault reaches *error. The JSON is parsed twice, once by the check and once here.
std::optional<TranslationTable> TranslationTable::parse(std::string_view json, std::string* error) {
    std::vector<std::string> faults = checkTranslationTable(json);
    if (!faults.empty()) {
        if (error) *error = faults.front();
        return std::nullopt;
    }
    // The check has passed, so this is known to be a valid object and error is not written.
    const QJsonObject root = readJson(json, error).object();
    TranslationTable table;
    table.form_ = str(root.value("form"));
    for (const QJsonValue& f : root.value("fonts").toArray()) {
        const QJsonObject font = f.toObject();
        table.fonts_.push_back(
            {str(font.value("form")), str(font.value("controls")), str(font.value("charset"))});
    }
    // Rows are stored as they are; the check already made sure that each row has one text per
    // language.
    auto readTexts = [&](const char* section, auto& into) {
        const QJsonObject texts = root.value(section).toObject();
        for (auto it = texts.begin(); it != texts.end(); ++it) {
            Texts row;
            for (const QJsonValue& v : it.value().toArray()) row.push_back(str(v));
            into.emplace(it.key().toStdString(), std::move(row));
        }
    };
    readTexts("captions", table.captions_);
    readTexts("hints", table.hints_);
    readTexts("strings", table.strings_);
    readTexts("buttons", table.buttons_);
    const QJsonObject items = root.value("items").toObject();
    // Each key holds one item list per language, in language order.
    for (auto it = items.begin(); it != items.end(); ++it) {
        std::vector<Texts> lists;
        for (const QJsonValue& list : it.value().toArray()) {
            Texts entries;
            for (const QJsonValue& v : list.toArray()) entries.push_back(str(v));
            lists.push_back(std::move(entries));
        }
        table.items_.emplace(it.key().toStdString(), std::move(lists));
    }
    return table;
}

namespace {

// A missing key gives ""; otherwise the text at the language's row index. The transparent
// comparator lets find take a string_view without building a string.
template <class Map>
std::string lookup(const Map& map, int language, std::string_view key) {
    auto it = map.find(key);
    return it == map.end() ? std::string() : it->second[indexOf(language)];
}

// Names come out in the map's sorted key order, so apply visits controls in name order.
template <class Map>
std::vector<std::string> namesOf(const Map& map) {
    std::vector<std::string> names;
    for (const auto& entry : map) names.push_back(entry.first);
    return names;
}

}  // namespace

std::string TranslationTable::text(int language, std::string_view key) const {
    return lookup(strings_, language, key);
}
std::string TranslationTable::caption(int language, std::string_view control) const {
    return lookup(captions_, language, control);
}
std::string TranslationTable::hint(int language, std::string_view control) const {
    return lookup(hints_, language, control);
}
std::string TranslationTable::button(int language, std::string_view which) const {
    return lookup(buttons_, language, which);
}
std::vector<std::string> TranslationTable::items(int language, std::string_view control) const {
    auto it = items_.find(control);
    return it == items_.end() ? std::vector<std::string>() : it->second[indexOf(language)];
}
// Indexes directly, which relies on the check requiring a font for every language.
LanguageFont TranslationTable::font(int language) const { return fonts_[indexOf(language)]; }
std::vector<std::string> TranslationTable::captionedControls() const { return namesOf(captions_); }
std::vector<std::string> TranslationTable::hintedControls() const { return namesOf(hints_); }
std::vector<std::string> TranslationTable::listControls() const { return namesOf(items_); }
std::vector<std::string> TranslationTable::keys() const { return namesOf(strings_); }

}  // namespace configdesk
