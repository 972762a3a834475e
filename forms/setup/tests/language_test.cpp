// Languages: the list by code page, the entry chosen for a stored language, the registry value,
// the code page taken from the locale, the compiled tables (every key in eight languages), the
// translation component applying a table, and the build-time check refusing a missing text.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <QComboBox>
#include <QFontDatabase>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "forms/setup/language_choice.h"
#include "forms/setup/text_fit.h"
#include "forms/setup/translation_component.h"
#include "forms/setup/translation_table.h"
#include "platform/registry/registry.h"

namespace {

using namespace configdesk;

// Gives each test a directory of its own under SUITE_TEST_SCRATCH, or /tmp when that variable is
// unset, named "language-" plus the name; anything left there by an earlier run is removed first,
// so every run starts from an empty directory.
std::string scratch(const std::string& name) {
    const char* base = getenv("SUITE_TEST_SCRATCH");
    std::string dir = std::string(base ? base : "/tmp") + "/language-" + name;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

// Reads the whole file in binary mode, so bytes come back with no newline translation; runPack
// also reads its error file through this.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A new key object is built on each call, so every use sees the registry as it is after the
// previous step, including after deleteTree.
nvr::RegistryKey languageKey() {
    return nvr::RegistryKey(nvr::Hive::CurrentUser, kLanguageRegistryKey);
}

// English always comes first as language 1; each code page adds only the languages it can show,
// and code page 1251 has no other.
TEST(LanguageChoice, ListByCodePage) {
    // Flattens each entry to a key and language pair so that whole lists can be compared with one
    // vector equality.
    auto keys = [](int codePage) {
        std::vector<std::pair<std::string, int>> out;
        for (const LanguageEntry& e : LanguageEntries(codePage))
            out.emplace_back(std::string(e.key), e.language);
        return out;
    };
    using V = std::vector<std::pair<std::string, int>>;
    EXPECT_EQ(keys(950), (V{{"English", 1}, {"Traditional Chinese", 2}}));
    EXPECT_EQ(keys(936), (V{{"English", 1}, {"Simplify Chinese", 3}}));
    EXPECT_EQ(keys(932), (V{{"English", 1}, {"Japanese", 4}}));
    EXPECT_EQ(keys(1252),
              (V{{"English", 1}, {"French", 5}, {"German", 6}, {"Portuguese", 7}, {"Spanish", 8}}));
    EXPECT_EQ(keys(1251), (V{{"English", 1}}));
}

// The start-up's language steps for a stored registry value: the entry selected and the language
// the choice stores.
TEST(LanguageChoice, RegistryCasesPerCodePage) {
    // entry is the index into LanguageEntries for the code page, and language is what
    // LanguageForEntry returns for that index.
    struct Case {
        int codePage;
        const char* stored;  // null: no value
        int entry;
        int language;
    };
    for (const Case& c : {
             // Worked rows: under 1252 a stored "3" (Simplify Chinese, absent from that list)
             // selects entry 1, French, language 5; "12" selects the last entry, Spanish, 8; text
             // that is not a number ("German", "", "6x") falls back to entry 0, English.
             Case{1252, nullptr, 0, 1},
             Case{1252, "6", 2, 6},
             Case{1252, "3", 1, 5},
             Case{1252, "2", 1, 5},
             Case{1252, "8", 4, 8},
             Case{1252, "12", 4, 8},
             Case{950, "4", 1, 2},
             Case{950, "1", 0, 1},
             Case{936, "7", 1, 3},
             Case{932, "2", 1, 4},
             Case{1251, "6", 0, 1},
             Case{1251, "1", 0, 1},
             Case{1252, "German", 0, 1},
             Case{1252, "", 0, 1},
             Case{950, "6x", 0, 1},
         }) {
        // Clears the key before each case so a value stored by the previous case cannot leak into
        // this one, and the null case really reads no value.
        languageKey().deleteTree();
        if (c.stored) {
            ASSERT_TRUE(languageKey().setString(kLanguageValue, c.stored));
        }
        // Runs the same chain as start-up: the stored number, then the entry it selects for the
        // code page, then the language that entry stores.
        const int stored = ReadStoredLanguage();
        const int entry = EntryForStoredLanguage(stored, c.codePage);
        EXPECT_EQ(entry, c.entry) << c.codePage << " " << (c.stored ? c.stored : "(none)");
        EXPECT_EQ(LanguageForEntry(entry, c.codePage), c.language)
            << c.codePage << " " << (c.stored ? c.stored : "(none)");
    }
    // StoreLanguage writes the number as decimal text, which ReadStoredLanguage parses back to the
    // same number.
    ASSERT_TRUE(StoreLanguage(5));
    EXPECT_EQ(languageKey().getString(kLanguageValue), "5");
    EXPECT_EQ(ReadStoredLanguage(), 5);
}

// LC_ALL, LC_CTYPE and NVR_ANSI_CODE_PAGE are cleared so that only LANG decides the code page
// inside the loop.
TEST(LanguageChoice, CodePageFromTheLocale) {
    const char* saved = getenv("LANG");
    const std::string keep = saved ? saved : "";
    unsetenv("LC_ALL");
    unsetenv("LC_CTYPE");
    unsetenv("NVR_ANSI_CODE_PAGE");
    struct Case {
        const char* lang;
        int codePage;
    };
    for (const Case& c :
         {Case{"en_US.UTF-8", 1252}, Case{"fr_FR.UTF-8", 1252}, Case{"de_DE.UTF-8", 1252},
          Case{"pt_BR.UTF-8", 1252}, Case{"es_ES.UTF-8", 1252}, Case{"zh_TW.UTF-8", 950},
          Case{"zh_HK.UTF-8", 950}, Case{"zh_CN.UTF-8", 936}, Case{"zh_SG", 936},
          Case{"ja_JP.UTF-8", 932}, Case{"ru_RU.UTF-8", 1251}, Case{"pl_PL", 1250}, Case{"C", 1252},
          Case{"", 1252}, Case{"jav_ID", 1252}}) {
        // Locales with no known mapping ("C", the empty string, the three-letter "jav_ID") fall
        // back to 1252, and "zh_SG" without an encoding still maps to 936.
        setenv("LANG", c.lang, 1);
        EXPECT_EQ(SystemCodePage(), c.codePage) << c.lang;
    }
    // LC_ALL takes precedence over LANG: with LANG Japanese and LC_ALL German the result is 1252,
    // not 932; NVR_ANSI_CODE_PAGE then overrides both.
    setenv("LANG", "ja_JP.UTF-8", 1);
    setenv("LC_ALL", "de_DE.UTF-8", 1);
    EXPECT_EQ(SystemCodePage(), 1252);
    setenv("NVR_ANSI_CODE_PAGE", "936", 1);
    EXPECT_EQ(SystemCodePage(), 936);
    unsetenv("NVR_ANSI_CODE_PAGE");
    unsetenv("LC_ALL");
    // Puts back the LANG text that was saved at the start, after clearing both overrides.
    setenv("LANG", keep.c_str(), 1);
}

TEST(TranslationTables, EveryKeyOfTheFormInEightLanguages) {
    // Compiled tables are looked up by form name; a name with no table gives null rather than an
    // empty table.
    const TranslationTable* form = TranslationTable::compiled("configdesk");
    ASSERT_NE(form, nullptr);
    ASSERT_NE(TranslationTable::compiled("popupwindow"), nullptr);
    const TranslationTable* copy = TranslationTable::compiled("copycamera");
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(TranslationTable::compiled("nosuchform"), nullptr);
    // The form's own table has 53 keys; the pages' part tables add theirs to it.
    const auto own =
        TranslationTable::parse(readFile(std::string(TABLES_DIR) + "/configdesk.json"), nullptr);
    ASSERT_TRUE(own);
    EXPECT_EQ(own->keys().size(), 53u);
    // Every key of the form's own table keeps its Traditional Chinese text unchanged in the
    // compiled, merged table.
    for (const std::string& key : own->keys()) EXPECT_EQ(form->text(2, key), own->text(2, key));
    // No key of the merged table may have an empty text in any of the languages 1 through
    // kLanguageCount.
    for (const std::string& key : form->keys())
        for (int language = 1; language <= kLanguageCount; ++language)
            EXPECT_FALSE(form->text(language, key).empty()) << key << " " << language;
    // English texts that differ from their keys.
    EXPECT_EQ(form->text(1, "Simplify Chinese"), "Simplified Chinese");
    EXPECT_EQ(form->text(1, "Unknow Error!"), "Unknown Error!");
    EXPECT_EQ(form->text(1, "The connection with DVR is broken!"), "DVR connection is cut off!");
    EXPECT_EQ(form->text(1, "IDS_114"), "Remote PTZ Control");
    EXPECT_EQ(form->text(1, "Password Mismatch"), "Password Dismatched");
    EXPECT_EQ(form->text(6, "German"), "Deutsch");
    EXPECT_EQ(form->text(2, "Traditional Chinese"),
              "\xE7\xB9\x81\xE9\xAB\x94\xE4\xB8\xAD\xE6\x96\x87");
    // A missing key reads as an empty string, not as the key itself.
    EXPECT_EQ(form->text(3, "no such key"), "");
    EXPECT_EQ(form->text(99, "Error"), "Error");  // an unknown language reads as English
    // font(language) gives the form font, the control font and the charset of that language's
    // entry.
    EXPECT_EQ(form->font(1).form, "MS Sans Serif");
    EXPECT_EQ(form->font(3).charset, "GB2312_CHARSET");
    EXPECT_EQ(form->font(7).controls, "Tahoma");
    EXPECT_EQ(copy->keys(),
              (std::vector<std::string>{"Nothing to copy, Select Setting", "Warning"}));
}

// Each list holds one entry per language in the order of "languages", so position n-1 is language
// n; the later tests edit copies of this text to break one rule at a time.
constexpr const char* kSmallTable = R"({
 "form": "small",
 "languages": ["English", "Traditional Chinese", "Simplified Chinese", "Japanese", "French",
               "German", "Portuguese", "Spanish"],
 "fonts": [
  {"form": "MS Sans Serif", "controls": "Arial", "charset": "DEFAULT_CHARSET"},
  {"form": "Arial Unicode", "controls": "Arial Unicode", "charset": "CHINESEBIG5_CHARSET"},
  {"form": "SimSun", "controls": "SimSun", "charset": "GB2312_CHARSET"},
  {"form": "Microsoft Sans Serif", "controls": "Microsoft Sans Serif", "charset": "SHIFTJIS_CHARSET"},
  {"form": "Tahoma", "controls": "Tahoma", "charset": "MAC_CHARSET"},
  {"form": "Tahoma", "controls": "Tahoma", "charset": "MAC_CHARSET"},
  {"form": "Tahoma", "controls": "Tahoma", "charset": "MAC_CHARSET"},
  {"form": "Tahoma", "controls": "Tahoma", "charset": "MAC_CHARSET"}],
 "captions": {
  "BUTTON_Go": ["Go", "TW Go", "CN Go", "JA Go", "Aller", "Los", "Ir", "Ir ES"],
  "LABEL_Name": ["Name", "TW Name", "CN Name", "JA Name", "Nom", "Name DE", "Nome", "Nombre"],
  "TabSheet2": ["Page", "TW Page", "CN Page", "JA Page", "Page FR", "Seite", "Pagina", "Pagina ES"]},
 "hints": {"BUTTON_Go": ["go on", "h2", "h3", "h4", "h5", "weiter", "h7", "h8"]},
 "items": {"COMBOBOX_Mode": [["one", "two"], ["1", "2"], ["1", "2"], ["1", "2"], ["un", "deux"],
                             ["eins", "zwei"], ["um", "dois"], ["uno", "dos"]]},
 "buttons": {"OK": ["OK", "o2", "o3", "o4", "OK", "OK", "OK", "Aceptar"],
             "Cancel": ["Cancel", "c2", "c3", "c4", "Annuler", "Abbrechen", "Cancelar", "Cancelar"],
             "Yes": ["Yes", "y2", "y3", "y4", "Oui", "Ja", "Sim", "Si"],
             "No": ["No", "n2", "n3", "n4", "Non", "Nein", "Nao", "No"]},
 "strings": {"Hello": ["Hello", "h2", "h3", "h4", "Bonjour", "Hallo", "Ola", "Hola"]}
})";

// Widgets are named after the table's keys, since the component matches each widget to its texts
// by object name.
TEST(TranslationComponent, AppliesALanguageToTheWholeForm) {
    auto table = TranslationTable::parse(kSmallTable, nullptr);
    ASSERT_TRUE(table);
    QWidget form;
    form.setObjectName("Small");
    auto* go = new QPushButton(&form);
    go->setObjectName("BUTTON_Go");
    auto* name = new QLabel(&form);
    name->setObjectName("LABEL_Name");
    auto* pages = new QTabWidget(&form);
    auto* page1 = new QWidget;
    page1->setObjectName("TabSheet1");
    auto* page2 = new QWidget;
    page2->setObjectName("TabSheet2");
    pages->addTab(page1, "first");
    pages->addTab(page2, "second");
    auto* mode = new QComboBox(&form);
    mode->setObjectName("COMBOBOX_Mode");
    mode->addItems({"one", "two"});
    // The selected index is set before translating so the test can show that replacing the item
    // texts keeps the selection.
    mode->setCurrentIndex(1);

    // The component is given the form and the parsed table; the table is reached through the
    // pointer that parse returned.
    TranslationComponent component(&form, &*table);
    // Language 6 is German: the caption gives the button text and the hint gives its tooltip.
    component.SetActiveLanguage(6);
    EXPECT_EQ(component.ActiveLanguage(), 6);
    EXPECT_EQ(go->text(), "Los");
    EXPECT_EQ(go->toolTip(), "weiter");
    EXPECT_EQ(name->text(), "Name DE");
    EXPECT_EQ(pages->tabText(0), "first");  // not in the table: left alone
    EXPECT_EQ(pages->tabText(1), "Seite");
    ASSERT_EQ(mode->count(), 2);
    EXPECT_EQ(mode->itemText(0), "eins");
    EXPECT_EQ(mode->currentIndex(), 1);
    EXPECT_EQ(component.GetText("Hello"), "Hallo");
    EXPECT_EQ(component.GetText("Missing"), "");
    // Tahoma need not be installed: the font is one that is.
    const QString family = go->font().family();
    EXPECT_TRUE(QFontDatabase::families().contains(family, Qt::CaseInsensitive) ||
                family == QFontDatabase::systemFont(QFontDatabase::GeneralFont).family())
        << family.toStdString();

    // With 0 out of range, both the captions and the combo box items return to their English
    // texts.
    component.SetActiveLanguage(0);  // out of range: English
    EXPECT_EQ(go->text(), "Go");
    EXPECT_EQ(mode->itemText(1), "two");
}

// For an unknown family each language still yields a family that is not empty and differs from the
// requested name; an installed family comes back unchanged.
TEST(TranslationComponent, InstalledFontFamilies) {
    for (int language = 1; language <= kLanguageCount; ++language) {
        const std::string family = InstalledFontFamily("No Such Font Family 7", language);
        EXPECT_FALSE(family.empty()) << language;
        EXPECT_NE(family, "No Such Font Family 7");
    }
    const QStringList installed = QFontDatabase::families();
    if (!installed.isEmpty()) {
        EXPECT_EQ(InstalledFontFamily(installed.front().toStdString(), 1),
                  installed.front().toStdString());
    }
}

// Runs the pack tool through the shell with every path in single quotes and stderr sent to out
// plus ".err"; std::system returns a wait status, so the exit code is read with WEXITSTATUS, and
// -1 stands for a process that did not exit normally.
int runPack(const std::string& out, const std::vector<std::string>& tables, std::string& errors) {
    std::string command = std::string("'") + TRANSLATION_PACK_PATH + "' '" + out + "'";
    for (const std::string& t : tables) command += " '" + t + "'";
    const std::string errorFile = out + ".err";
    command += " 2>'" + errorFile + "'";
    const int status = std::system(command.c_str());
    errors = readFile(errorFile);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(TranslationCheck, TheBuildRefusesAMissingText) {
    const std::string dir = scratch("pack");
    const std::string tables = TABLES_DIR;
    std::string errors;
    EXPECT_EQ(runPack(dir + "/all.inc",
                      {tables + "/configdesk.json", tables + "/popupwindow.json",
                       tables + "/copycamera.json"},
                      errors),
              0)
        << errors;
    // The output holds each form's JSON as a C++ raw string keyed by the form name and delimited
    // by nvrjson.
    EXPECT_NE(readFile(dir + "/all.inc").find("{\"configdesk\", R\"nvrjson("), std::string::npos);

    // The German text of one key taken out.
    std::string json = readFile(tables + "/copycamera.json");
    // Finds the German text by its opening quote and first words; its ending is not needed because
    // the search for the closing quote starts after the opening one.
    const std::string german = "\"Nichts zu kopieren, bitte Einstellung w";
    const size_t at = json.find(german);
    ASSERT_NE(at, std::string::npos);
    const size_t end = json.find('"', at + 1);
    // Replaces everything from the opening quote through the closing quote with two quotes,
    // leaving that key's German text empty while the list keeps its eight entries.
    json.replace(at, end - at + 1, "\"\"");
    const std::string broken = dir + "/broken.json";
    std::ofstream(broken) << json;
    // The pack tool exits with 1, names the key and the language in its error output, and leaves
    // no output file behind.
    EXPECT_EQ(runPack(dir + "/broken.inc", {broken}, errors), 1);
    EXPECT_NE(errors.find("\"Nothing to copy, Select Setting\" has no German text"),
              std::string::npos)
        << errors;
    EXPECT_FALSE(std::filesystem::exists(dir + "/broken.inc"));

    // A list of items short of an entry in one language, and a language missing altogether.
    std::string small = kSmallTable;
    // The 14 characters of ["um", "dois"] become ["um"], one entry short of the 2 that the other
    // languages' lists have.
    small.replace(small.find("[\"um\", \"dois\"]"), 14, "[\"um\"]");
    EXPECT_EQ(checkTranslationTable(small),
              (std::vector<std::string>{
                  "small: items \"COMBOBOX_Mode\" has no Portuguese list of 2 entries"}));
    std::string seven = kSmallTable;
    // Removing the 8 characters of , "Hola" leaves seven texts; the missing last one is reported
    // by its language name, Spanish.
    seven.replace(seven.find(", \"Hola\""), 8, "");
    EXPECT_EQ(checkTranslationTable(seven),
              (std::vector<std::string>{"small: strings \"Hello\" has no Spanish text"}));
    // Every table names the captions of the message boxes' four buttons in every language.
    std::string noYes = kSmallTable;
    // Renaming the key leaves the buttons section without "Yes", which every table must have.
    noYes.replace(noYes.find("\"Yes\":"), 6, "\"Ja!\":");
    EXPECT_EQ(checkTranslationTable(noYes),
              (std::vector<std::string>{"small: buttons has no \"Yes\""}));
    std::string germanNo = kSmallTable;
    // Replaces the 6 characters of "Nein" with an empty text, which the check reports as a missing
    // German text for the No button.
    germanNo.replace(germanNo.find("\"Nein\""), 6, "\"\"");
    EXPECT_EQ(checkTranslationTable(germanNo),
              (std::vector<std::string>{"small: buttons \"No\" has no German text"}));
    // button(language, name) reads the buttons section: language 8 is Spanish, language 6 German.
    auto table = TranslationTable::parse(kSmallTable, nullptr);
    ASSERT_TRUE(table);
    EXPECT_EQ(table->button(8, "OK"), "Aceptar");
    EXPECT_EQ(table->button(6, "No"), "Nein");
}

// A page's part table adds its keys to the form's table; what the merge refuses, as a table.
TEST(TranslationCheck, PartTablesMergeIntoTheirForm) {
    // A part table names its form and adds keys of its own; it gives no languages or fonts of its
    // own.
    const std::string part =
        R"({"form": "small", "strings": {"Bye": ["Bye", "b2", "b3", "b4", "Salut", "Tschuss",)"
        R"( "Tchau", "Adios"]}, "captions": {"BUTTON_Stop": ["Stop", "s2", "s3", "s4", "s5",)"
        R"( "s6", "s7", "s8"]}})";
    std::vector<std::string> faults;
    // One merged JSON text comes back for each whole form, with any refusals appended to faults.
    const std::vector<std::string> merged = mergeTranslationTables({kSmallTable, part}, &faults);
    EXPECT_TRUE(faults.empty());
    ASSERT_EQ(merged.size(), 1u);
    auto table = TranslationTable::parse(merged[0], nullptr);
    ASSERT_TRUE(table);
    EXPECT_EQ(table->text(6, "Bye"), "Tschuss");
    EXPECT_EQ(table->text(5, "Hello"), "Bonjour");
    EXPECT_EQ(table->caption(1, "BUTTON_Stop"), "Stop");

    struct Case {
        std::string part;
        // A fault the merge itself refuses is reported in faults; a part with a short list merges
        // without complaint, and only the check of the merged table finds it.
        std::string fault;  // "" when the merged table's check must find the fault
    };
    const Case cases[] = {
        {R"({"form": "small", "strings": {"Hello": ["a","b","c","d","e","f","g","h"]}})",
         "small: strings \"Hello\" is given twice"},
        {R"({"form": "other", "strings": {"X": ["a","b","c","d","e","f","g","h"]}})",
         "a part table of \"other\" without its whole table"},
        {R"({"form": "small", "buttons": {}})", "small: a part table may not give \"buttons\""},
        {R"({"form": "small", "strings": {"Y": ["a","b","c","d","e","f","g"]}})", ""},
    };
    for (const Case& c : cases) {
        std::vector<std::string> caseFaults;
        const std::vector<std::string> out =
            mergeTranslationTables({kSmallTable, c.part}, &caseFaults);
        if (!c.fault.empty()) {
            EXPECT_EQ(caseFaults, std::vector<std::string>{c.fault}) << c.part;
        } else {
            EXPECT_TRUE(caseFaults.empty()) << c.part;
            ASSERT_EQ(out.size(), 1u);
            EXPECT_EQ(checkTranslationTable(out[0]),
                      std::vector<std::string>{"small: strings \"Y\" has no Spanish text"});
        }
    }
}

}  // namespace

// A fit widens a list column to a long title and a label to a long text; a fit after the texts
// became short again gives back the design widths, and a width the page set meanwhile becomes
// the new design.
TEST(TextFit, ShorterTextsGiveTheDesignBack) {
    QWidget form;
    form.resize(400, 200);
    auto* label = new QLabel("Port", &form);
    label->setGeometry(10, 10, 40, 18);
    auto* list = new QTreeWidget(&form);
    list->setGeometry(10, 40, 300, 120);
    list->setHeaderLabels({"Name", "Type"});
    list->setColumnWidth(0, 60);
    list->setColumnWidth(1, 60);
    const QString longTitle = "A column title far wider than sixty pixels";

    // The first fit, made while every text is short, records the design widths: column 0 stays at
    // 60.
    configdesk::FitTexts(&form);
    EXPECT_EQ(list->columnWidth(0), 60);
    label->setText("A label text far wider than forty pixels");
    list->setHeaderLabels({longTitle, "Type"});
    // The long label text widens the label, and the long title widens column 0 to at least its
    // width, while column 1, whose title still fits, keeps its 60.
    configdesk::FitTexts(&form);
    EXPECT_GT(label->width(), 40);
    EXPECT_GE(list->columnWidth(0), list->fontMetrics().horizontalAdvance(longTitle));
    EXPECT_EQ(list->columnWidth(1), 60);

    label->setText("Port");
    list->setHeaderLabels({"Name", "Type"});
    // With the short texts back, the fit restores the label's geometry and the column widths
    // recorded as the design.
    configdesk::FitTexts(&form);
    EXPECT_EQ(label->geometry(), QRect(10, 10, 40, 18));
    EXPECT_EQ(list->columnWidth(0), 60);

    // A width that the page sets between two fits is taken as the new design width, so the next
    // fit keeps 90.
    list->setColumnWidth(1, 90);  // the page's own choice
    configdesk::FitTexts(&form);
    EXPECT_EQ(list->columnWidth(1), 90);
}
