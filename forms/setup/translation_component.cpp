/*
 * Applies a form's translation table to its widget tree. Setting a language resets the form's font
 * family and then, for each control the table names, its font, caption, tooltip and combo box
 * items. It then refits every text to its control. A FitOnShow filter fits the texts again on
 * every show, and message boxes get buttons labelled from the same table. Controls are looked up
 * by object name on every apply, so the names in the table must match objectName.
 */
#include "forms/setup/translation_component.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QEvent>
#include <QFontDatabase>
#include <QGroupBox>
#include <QLabel>
#include <QTabWidget>
#include <QWidget>

#include "forms/setup/text_fit.h"
#include "platform/window/message_box.h"

namespace configdesk {

namespace {

// Fits the texts again each time the window is shown: a dialog's owner sets some captions after
// the language (a title, a firmware's header) and before the show.
class FitOnShow : public QObject {
public:
    // With root as its QObject parent, the filter is deleted together with the widget it watches.
    explicit FitOnShow(QWidget* root) : QObject(root), root_(root) {
        root->installEventFilter(this);
    }
    // The filter returns false, so it never consumes an event, and it only acts on the Show event
    // of the root itself.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == root_ && event->type() == QEvent::Show) FitTexts(root_);
        return false;
    }

private:
    QWidget* root_;
};

}  // namespace

TranslationComponent::TranslationComponent(QWidget* root, const TranslationTable* table)
    : root_(root), table_(table) {
    // Without a root or a table, no filter is installed, so the texts are never fitted on show.
    if (root_ && table_) new FitOnShow(root_);  // owned by the root
}

void TranslationComponent::SetActiveLanguage(int language) {
    // Stores the number after it passes through languageOf and languageNumber, so the table
    // lookups get that normalized number. apply then sets every text again at once.
    language_ = languageNumber(languageOf(language));
    apply();
}

std::string TranslationComponent::GetText(std::string_view key) const {
    // With no table this is always empty. With a table, a key the table lacks also gives "".
    return table_ ? table_->text(language_, key) : std::string();
}

int TranslationComponent::ShowMessage(const std::string& text, const std::string& caption,
                                      UINT type) const {
    // Without a table, the buttons keep their default-constructed labels.
    nvr::MessageBoxButtons buttons;
    if (table_) {
        buttons.ok = table_->button(language_, "OK");
        buttons.cancel = table_->button(language_, "Cancel");
        buttons.yes = table_->button(language_, "Yes");
        buttons.no = table_->button(language_, "No");
    }
    return ::MessageBox(0, text.c_str(), caption.c_str(), type, buttons);
}

// A case-insensitive match returns wanted with its own spelling. Otherwise the writing system
// defaults to Latin and is overridden for the three Chinese and Japanese languages. For example,
// Japanese whose general font has no Japanese support gets the first installed Japanese family. It
// gets the general font only when no family writes the language.
std::string InstalledFontFamily(const std::string& wanted, int language) {
    const QStringList installed = QFontDatabase::families();
    if (installed.contains(QString::fromStdString(wanted), Qt::CaseInsensitive)) return wanted;
    QFontDatabase::WritingSystem system = QFontDatabase::Latin;
    if (languageOf(language) == Language::TraditionalChinese)
        system = QFontDatabase::TraditionalChinese;
    if (languageOf(language) == Language::SimplifiedChinese)
        system = QFontDatabase::SimplifiedChinese;
    if (languageOf(language) == Language::Japanese) system = QFontDatabase::Japanese;
    // The system's general font when it writes the language, else the first family that does.
    const QString general = QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    if (QFontDatabase::writingSystems(general).contains(system)) return general.toStdString();
    const QStringList writing = QFontDatabase::families(system);
    if (!writing.isEmpty()) return writing.front().toStdString();
    return general.toStdString();
}

namespace {

// findChild searches only descendants, so the root is compared first; this lets the table caption
// the form itself by the form's own name. With duplicate names, the first match findChild finds is
// used.
QWidget* findControl(QWidget* root, const std::string& name) {
    const QString objectName = QString::fromStdString(name);
    if (root->objectName() == objectName) return root;
    return root->findChild<QWidget*>(objectName);
}

// The page control holding a page (a page's parent is the tab widget's stack).
QTabWidget* pageControlOf(QWidget* page) {
    // Returns null for a widget with no parent, or whose grandparent is not a tab widget.
    QWidget* stack = page->parentWidget();
    return stack ? qobject_cast<QTabWidget*>(stack->parentWidget()) : nullptr;
}

}  // namespace

// The order matters. Fonts are set before texts, and FitTexts runs last, because the widths it
// measures depend on both the final fonts and the final texts.
void TranslationComponent::apply() {
    if (!table_ || !root_) return;
    const LanguageFont font = table_->font(language_);
    QFont formFont = root_->font();
    formFont.setFamily(QString::fromStdString(InstalledFontFamily(font.form, language_)));
    // The root gets the form family. Children inherit it unless their own font is set below.
    root_->setFont(formFont);
    const QString controlsFamily =
        QString::fromStdString(InstalledFontFamily(font.controls, language_));

    for (const std::string& name : table_->captionedControls()) {
        QWidget* control = findControl(root_, name);
        if (!control) continue;
        const QString text = QString::fromStdString(table_->caption(language_, name));
        // The root keeps the form family; only the other captioned controls get the controls
        // family.
        if (control != root_) {
            QFont controlFont = control->font();
            controlFont.setFamily(controlsFamily);
            control->setFont(controlFont);
        }
        // The tab test comes first because a page is usually a plain QWidget, and its caption is
        // the text of its tab.
        if (QTabWidget* pages = pageControlOf(control)) {
            pages->setTabText(pages->indexOf(control), text);
        } else if (auto* button = qobject_cast<QAbstractButton*>(control)) {
            button->setText(text);
        } else if (auto* label = qobject_cast<QLabel*>(control)) {
            label->setText(text);
        } else if (auto* group = qobject_cast<QGroupBox*>(control)) {
            group->setTitle(text);
        } else if (control->isWindow() || control == root_) {
            control->setWindowTitle(text);
        }
    }
    for (const std::string& name : table_->hintedControls())
        if (QWidget* control = findControl(root_, name))
            control->setToolTip(QString::fromStdString(table_->hint(language_, name)));
    for (const std::string& name : table_->listControls()) {
        auto* list = qobject_cast<QComboBox*>(findControl(root_, name));
        if (!list) continue;
        // The old index is kept and signals are blocked, so the clear and refill fire no
        // index-change handlers. The index is restored only if the new list still has it. For
        // example, with index 3 and a new list of three items, the box ends with no selection
        // (-1).
        const int selected = list->currentIndex();
        const QSignalBlocker quiet(list);
        list->clear();
        for (const std::string& item : table_->items(language_, name))
            list->addItem(QString::fromStdString(item));
        list->setCurrentIndex(selected < list->count() ? selected : -1);
    }
    // Fitting runs after every caption, item and font is in place.
    FitTexts(root_);
}

}  // namespace configdesk
