// The translation component of one form or dialog: makes a language of the form's table active,
// which sets at once every captioned control's text (buttons, labels, check boxes, group boxes,
// the tabs of a page control, the form's own caption), hint, item list (the selected index is
// kept) and font; and answers the string table in the active language.
//
// Fonts: the table names the fonts of the original platform; a font that is not installed is
// replaced by an installed family that writes the language (a Chinese or Japanese family for
// those languages), else by the system's general font.
//
// Contract: GUI thread; the root widget outlives the component (the form owns both).
#pragma once

#include <string>
#include <string_view>

#include "forms/setup/translation_table.h"
#include "platform/window/window_types.h"

class QWidget;

namespace configdesk {

class TranslationComponent {
public:
    // A null table gives empty texts and changes nothing.
    TranslationComponent(QWidget* root, const TranslationTable* table);

    int ActiveLanguage() const { return language_; }
    void SetActiveLanguage(int language);
    // The string table's text of key in the active language; "" when the table lacks it.
    std::string GetText(std::string_view key) const;
    // A message box (MessageBox of the window layer) whose buttons read in the active language.
    int ShowMessage(const std::string& text, const std::string& caption, UINT type) const;

private:
    void apply();

    QWidget* root_;
    const TranslationTable* table_;
    int language_ = languageNumber(Language::English);
};

// An installed font family for a wanted one and a language (see above).
std::string InstalledFontFamily(const std::string& wanted, int language);

}  // namespace configdesk
