// Every caption fits its control in every language: the setup form is opened offscreen against
// the stand-in recorder (old and new record page layout) whose 16 cameras have long names of
// wide letters and which has 16 inputs and outputs in use, so every row of every page shows and
// the texts that come from the recorder are measured too. In each of the eight languages every
// page (the record page with each camera, the inputs and outputs page with each matrix) and
// every dialog (Copy Camera Setting, Add User, Alarm Notice Setup, the progress popup) is
// shown; each shown control's text is measured with the control's own font and must not be
// wider than the room the control gives it, and no captioned control may reach past the edge
// of the widget that holds it. Measured: buttons, labels, check boxes, radio buttons, group box
// titles, every item of a combo box as the closed box shows it, tab texts and list headers.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTextBoundaryFinder>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <algorithm>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "forms/setup/configdesk_form.h"
#include "forms/setup/pages/alarm_notice_page.h"
#include "forms/setup/pages/record_page.h"
#include "forms/setup/pages/tests/page_session.h"
#include "forms/setup/pages/users_page.h"
#include "forms/setup/popup_window.h"

namespace {

using namespace configdesk;

// The room a control's text needs beyond its own width, by the control's kind.
constexpr int kGroupTitleRoom = 16;  // the title's indent and the frame's gap around it
constexpr int kComboTextRoom = 4;    // the shown item's inset inside the edit field

QString plain(QString text) { return text.remove('&'); }

int textWidth(const QWidget* w, const QString& text) {
    return w->fontMetrics().size(Qt::TextShowMnemonic, text).width();
}

std::string describe(const QWidget* w, const QString& text, int need, int has) {
    return w->objectName().toStdString() + " (" + w->metaObject()->className() + ") \"" +
           text.toStdString() + "\" needs " + std::to_string(need) + " px, has " +
           std::to_string(has) + " at " + std::to_string(w->x()) + "," + std::to_string(w->y()) +
           " in " + w->parentWidget()->objectName().toStdString() + " " +
           std::to_string(w->parentWidget()->width());
}

// The faults of one shown control, appended to out.
void measure(const QWidget* w, std::vector<std::string>& out) {
    const QStyle* style = w->style();
    auto check = [&](const QString& text, int need, int has) {
        if (!text.isEmpty() && need > has) out.push_back(describe(w, text, need, has));
    };
    QString caption;
    if (auto* label = qobject_cast<const QLabel*>(w)) {
        caption = label->text();
        const int room = label->contentsRect().width() - 2 * label->margin();
        if (label->wordWrap()) {
            // Each piece between two places where a line may break must fit on its line.
            QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, caption);
            int from = 0;
            while (breaks.toNextBoundary() > 0) {
                const QString piece = caption.mid(from, breaks.position() - from).trimmed();
                check(piece, textWidth(w, piece), room);
                from = breaks.position();
            }
            if (!caption.isEmpty() && label->heightForWidth(label->width()) > label->height())
                out.push_back(
                    describe(w, caption, label->heightForWidth(label->width()), label->height()) +
                    " (height)");
        } else {
            check(caption, w->fontMetrics().size(0, caption).width(), room);
        }
    } else if (qobject_cast<const QCheckBox*>(w) || qobject_cast<const QRadioButton*>(w)) {
        caption = plain(static_cast<const QAbstractButton*>(w)->text());
        const int indicator = style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, w) +
                              style->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, w);
        check(caption, indicator + textWidth(w, caption), w->width());
    } else if (auto* button = qobject_cast<const QAbstractButton*>(w)) {
        // The text is drawn inside the button's contents, within its frame.
        caption = plain(button->text());
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        const int room =
            qobject_cast<const QPushButton*>(w)
                ? style->subElementRect(QStyle::SE_PushButtonContents, &option, w).width()
                : w->width() - 2 * style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, w);
        const int icon = button->icon().isNull() ? 0 : button->iconSize().width() + 4;
        check(caption, textWidth(w, caption) + icon, room);
    } else if (auto* group = qobject_cast<const QGroupBox*>(w)) {
        caption = plain(group->title());
        check(caption, textWidth(w, caption) + kGroupTitleRoom, w->width());
    } else if (auto* combo = qobject_cast<const QComboBox*>(w)) {
        QStyleOptionComboBox option;
        option.initFrom(combo);
        option.editable = combo->isEditable();
        option.frame = combo->hasFrame();
        const int room =
            style->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo)
                .width();
        for (int i = 0; i < combo->count(); ++i) {
            const QString item = combo->itemText(i);
            check(item, w->fontMetrics().horizontalAdvance(item) + kComboTextRoom, room);
        }
        caption = combo->count() ? combo->itemText(0) : QString();
    } else if (auto* tabs = qobject_cast<const QTabBar*>(w)) {
        const int space = style->pixelMetric(QStyle::PM_TabBarTabHSpace, nullptr, w);
        for (int i = 0; i < tabs->count(); ++i) {
            if (!tabs->isTabVisible(i)) continue;
            const QString text = plain(tabs->tabText(i));
            const QRect rect = tabs->tabRect(i);
            check(text, textWidth(w, text) + space, rect.width());
            if (rect.right() >= tabs->width())
                out.push_back(describe(w, text, rect.right() + 1, tabs->width()) +
                              " (tab past the bar's edge)");
        }
    } else if (auto* header = qobject_cast<const QHeaderView*>(w)) {
        const int margin = style->pixelMetric(QStyle::PM_HeaderMargin, nullptr, w);
        for (int i = 0; i < header->count(); ++i) {
            // A column of a few pixels is hidden by design; its title is not meant to show.
            if (header->isSectionHidden(i) || header->sectionSize(i) < 4) continue;
            const QString text = header->model()->headerData(i, header->orientation()).toString();
            check(text, textWidth(w, text) + 2 * margin, header->sectionSize(i));
        }
    }
    // A captioned control that reaches past its holder's edge is cut by the holder.
    const QWidget* holder = w->parentWidget();
    if (!caption.isEmpty() && holder && !w->isWindow() &&
        qobject_cast<const QHeaderView*>(w) == nullptr && w->geometry().right() >= holder->width())
        out.push_back(describe(w, caption, w->geometry().right() + 1, holder->width()) +
                      " (past the edge of " + holder->objectName().toStdString() + ")");
}

// The faults of every control shown in window (its whole tree as it is shown now).
std::vector<std::string> clippedTexts(QWidget* window) {
    std::vector<std::string> out;
    for (const QWidget* w : window->findChildren<QWidget*>())
        if (w->isVisibleTo(window)) measure(w, out);
    return out;
}

constexpr const char* kLanguageNames[kLanguageCount] = {"English",
                                                        "TraditionalChinese",
                                                        "SimplifiedChinese",
                                                        "Japanese",
                                                        "French",
                                                        "German",
                                                        "Portuguese",
                                                        "Spanish"};

struct LayoutCase {
    int language;
    const char* api;
};

std::string caseName(const ::testing::TestParamInfo<LayoutCase>& info) {
    std::string api = info.param.api;
    api.erase(std::remove(api.begin(), api.end(), '.'), api.end());
    return std::string(kLanguageNames[info.param.language - 1]) + "_Api" + api;
}

void PrintTo(const LayoutCase& c, std::ostream* os) {
    *os << kLanguageNames[c.language - 1] << " at API " << c.api;
}

class TextsFit : public ::testing::TestWithParam<LayoutCase> {};

// The recorder's camera names: wide letters, ordinary names a site gives, exactly 10 characters
// (shown whole on the users page), longer ones (cut to 10 and "..." there, to 15 and "..." in
// the record page's preview) and the 30 characters a name may have.
const std::vector<std::string> kCameraNames = {"WWWWWWWWWW",
                                               "Warehouse 12",
                                               "Dock & Ramp",
                                               "MMMMMMMMMMMM",
                                               "WWWWWWWWWWWWWWWWWWWWWWWWWWWWWW",
                                               "Parking East",
                                               "Loading Bay West",
                                               "WWWWWWWWWWWW",
                                               "Stairwell North",
                                               "Warehouse 1",
                                               "Side Entrance",
                                               "MWMWMWMWMWMWMWM",
                                               "Front Door",
                                               "Server Room 3",
                                               "Roof Access",
                                               "WWWWWWWWWWWWWWWWWWWW"};

// Runs action (which opens a modal dialog) and measures the dialog once it is shown; the
// dialog is then closed with its cancel result.
std::vector<std::string> measureModal(const std::function<void()>& action, bool* shown) {
    std::vector<std::string> faults;
    *shown = false;
    QTimer::singleShot(0, [&] {
        QWidget* dialog = QApplication::activeModalWidget();
        if (!dialog) return;
        *shown = true;
        faults = clippedTexts(dialog);
        if (auto* modal = qobject_cast<QDialog*>(dialog)) modal->reject();
    });
    action();
    return faults;
}

TEST_P(TextsFit, OnEveryPageAndDialog) {
    const LayoutCase param = GetParam();
    standin::ConfigServiceOptions seed;
    seed.seedInputsOutputs = 16;
    seed.cameraNames = kCameraNames;
    // The old layout offers input and output counts by model: this one has up to 16 of each.
    const bool oldLayout = std::string(param.api) == "1.29";
    testing_support::PageSession session(
        std::string("layout-") + kLanguageNames[param.language - 1] + "-" + param.api, param.api,
        oldLayout ? "rx-5250" : "", {}, seed);
    ASSERT_NE(session.form(), nullptr) << session.error;
    auto* desk = dynamic_cast<TConfigDesk*>(session.form());
    ASSERT_NE(desk, nullptr);
    desk->ShowLanguageList(static_cast<WPARAM>(param.language));
    ASSERT_EQ(desk->siLang1.ActiveLanguage(), param.language);

    for (int index = 0; index < desk->PAGECONTROL_Main->count(); ++index) {
        if (!desk->PAGECONTROL_Main->isTabVisible(index)) continue;
        desk->PAGECONTROL_Main->setCurrentIndex(index);
        ASSERT_EQ(desk->PAGECONTROL_Main->currentIndex(), index);
        for (const std::string& fault : clippedTexts(desk))
            ADD_FAILURE() << "page " << index << ": " << fault;
        // The record page's second sub-page, and each camera's name in its preview.
        if (index == 0) {
            for (auto* sub : desk->TabSheet[0]->findChildren<QTabWidget*>())
                for (int s = 0; s < sub->count(); ++s) {
                    sub->setCurrentIndex(s);
                    for (const std::string& fault : clippedTexts(desk))
                        ADD_FAILURE() << "page 0, sub-page " << s << ": " << fault;
                }
            ASSERT_EQ(desk->COMBOBOX_Camno->count(), 16);
            for (int camera = 1; camera < desk->COMBOBOX_Camno->count(); ++camera) {
                desk->COMBOBOX_Camno->setCurrentIndex(camera);
                desk->COMBOBOX_Camno->activated(camera);
                for (const std::string& fault : clippedTexts(desk->TabSheet[0]))
                    ADD_FAILURE() << "page 0, camera " << camera + 1 << ": " << fault;
            }
            desk->COMBOBOX_Camno->setCurrentIndex(0);
            desk->COMBOBOX_Camno->activated(0);
        }
        // The users page with the recorder's names on all 16 rows.
        if (index == 1) {
            const auto* last = desk->TabSheet[1]->findChild<QLabel*>("LABEL_0_16");
            ASSERT_NE(last, nullptr);
            EXPECT_TRUE(last->isVisibleTo(desk));
            EXPECT_EQ(last->text(), "WWWWWWWWWW...");
        }
        // The inputs and outputs page with 16 rows, and each of its matrices.
        if (index == 2) {
            ASSERT_TRUE(desk->findChild<QWidget*>("PANEL_DIDOState16")->isVisibleTo(desk));
            for (int type = 1; type < desk->COMBOBOX_DIDOType->count(); ++type) {
                desk->COMBOBOX_DIDOType->setCurrentIndex(type);
                for (const std::string& fault : clippedTexts(desk->TabSheet[2]))
                    ADD_FAILURE() << "page 2, matrix " << type << ": " << fault;
            }
            desk->COMBOBOX_DIDOType->setCurrentIndex(0);
        }
    }

    // The dialogs, each opened by its button on its page.
    auto* record = dynamic_cast<RecordPage*>(desk->page(0));
    auto* users = dynamic_cast<UsersPage*>(desk->page(1));
    auto* alarms = dynamic_cast<AlarmNoticePage*>(desk->page(3));
    ASSERT_TRUE(record && users && alarms);
    const struct {
        int page;
        QPushButton* button;
        const char* dialog;
    } dialogs[] = {{0, record->BUTTON_CopyCam, "Copy Camera Setting"},
                   {1, users->BUTTON_AddNewUser, "Add User"},
                   {3, alarms->BUTTON_AddNewAlarm, "Alarm Notice Setup"}};
    for (const auto& d : dialogs) {
        desk->PAGECONTROL_Main->setCurrentIndex(d.page);
        bool shown = false;
        for (const std::string& fault : measureModal([&] { d.button->click(); }, &shown))
            ADD_FAILURE() << d.dialog << ": " << fault;
        EXPECT_TRUE(shown) << d.dialog;
    }
    // The user dialog of a recorder whose firmware has the remote output control: the remote DO
    // box shows and the third rights column keeps its own caption.
    desk->DvrVersionText = "4030R1000";
    desk->PAGECONTROL_Main->setCurrentIndex(1);
    bool shown = false;
    for (const std::string& fault :
         measureModal([&] { users->BUTTON_AddNewUser->click(); }, &shown))
        ADD_FAILURE() << "Add User (firmware 4030): " << fault;
    EXPECT_TRUE(shown) << "Add User (firmware 4030)";

    ASSERT_NE(desk->PopupWindow, nullptr);
    desk->PopupWindow->siLang1.SetActiveLanguage(param.language);
    desk->PopupWindow->show();
    for (const std::string& fault : clippedTexts(desk->PopupWindow))
        ADD_FAILURE() << "popup: " << fault;
    desk->PopupWindow->hide();
}

std::vector<LayoutCase> allCases() {
    std::vector<LayoutCase> cases;
    for (const char* api : {"1.29", "1.32"})
        for (int language = 1; language <= kLanguageCount; ++language)
            cases.push_back({language, api});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Languages, TextsFit, ::testing::ValuesIn(allCases()), caseName);

}  // namespace
