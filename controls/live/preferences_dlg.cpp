/*
 * Builds the preferences dialog anew on each DoModal call, fills it from the three settings, and
 * writes them back only from the OK handler. Radio buttons are looked up by id through their
 * button groups, so a setting's value is its button id minus the group's first id. The level is
 * the list index times two. The dialog lives in dialog_ only for the length of exec, and onOk uses
 * it there to close the dialog.
 */
#include "controls/live/preferences_dlg.h"

#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <string>

#include "controls/live/dialog_units.h"
#include "platform/window/message_box.h"

namespace livewall {

namespace {

constexpr int kQualityFirst = 207;
constexpr int kSpeedFirst = 210;
constexpr int kLevelList = 222;
constexpr int kLevelItems = 6;

struct Radio {
    int id;
    const char* text;
    int x, y, w, h;
};

// A group box and its radio buttons, as one button group named by the buttons' ids.
QButtonGroup* addRadioGroup(QDialog& d, const char* title, QRect box, const Radio* radios,
                            int count) {
    auto* frame = new QGroupBox(title, &d);
    frame->setGeometry(box);
    // The radios are children of the dialog, not of the box, so the box is lowered to stay beneath
    // them.
    frame->lower();
    auto* group = new QButtonGroup(&d);
    for (int i = 0; i < count; ++i) {
        const Radio& r = radios[i];
        auto* b = new QRadioButton(r.text, &d);
        b->setObjectName(QString::number(r.id));
        b->setGeometry(dialogRect(r.x, r.y, r.w, r.h));
        // button() finds each radio by this id, and the ids are counted from kQualityFirst and
        // kSpeedFirst, so the order the radios are created in does not matter.
        group->addButton(b, r.id);
    }
    return group;
}

}  // namespace

CPreferencesDlg::CPreferencesDlg(int* quality, int* speed, int* level)
    : quality_(quality), speed_(speed), level_(level) {}

CPreferencesDlg::~CPreferencesDlg() = default;

int CPreferencesDlg::DoModal() {
    dialog_ = std::make_unique<QDialog>(QApplication::activeWindow(),
                                        Qt::Dialog | Qt::WindowStaysOnTopHint);
    QDialog& d = *dialog_;
    d.setWindowTitle("Preferences");
    d.setFixedSize(dialogUnits(236, 156));
    const QFont font = dialogFont();
    d.setFont(font);

    // Template order: OK, Cancel, the quality group, the speed group, the level list.
    auto* ok = new QPushButton("OK", &d);
    ok->setObjectName("1");
    ok->setDefault(true);
    ok->setGeometry(dialogRect(131, 123, 37, 16));
    auto* cancel = new QPushButton("Cancel", &d);
    cancel->setObjectName("2");
    cancel->setGeometry(dialogRect(175, 123, 37, 16));

    const Radio qualities[] = {{207, "Low", 133, 25, 29, 10},
                               {208, "Medium", 133, 40, 40, 10},
                               {209, "High", 133, 55, 30, 10}};
    QButtonGroup* qualityGroup =
        addRadioGroup(d, "Video quality request", dialogRect(119, 7, 110, 68), qualities, 3);
    // These are listed out of id order, but 215 "10/100M" still maps to speed 5 because lookups go
    // by id.
    const Radio speeds[] = {{210, "56K Modem", 23, 23, 53, 10}, {211, "128K", 23, 39, 32, 10},
                            {215, "10/100M", 23, 104, 44, 10},  {212, "256K", 23, 56, 32, 10},
                            {213, "512K", 23, 72, 32, 10},      {214, "768K", 23, 88, 32, 10}};
    QButtonGroup* speedGroup =
        addRadioGroup(d, "Network speed", dialogRect(7, 7, 109, 141), speeds, 6);

    auto* label = new QLabel("MPEG-4 Postprocessing Level", &d);
    label->setGeometry(dialogRect(124, 78, 94, 8));
    auto* list = new QComboBox(&d);
    list->setObjectName(QString::number(kLevelList));
    list->setGeometry(dialogRect(150, 94, 42, 14));
    for (int i = 0; i < kLevelItems; ++i) list->addItem(QString::number(20 * i));

    // Initialisation: the settings as they stand.
    if (*quality_ >= 0 && *quality_ <= 2)
        if (auto* b = qualityGroup->button(kQualityFirst + *quality_)) b->setChecked(true);
    // A speed outside 0 to 5 leaves no button checked, and pressing OK then stores 0 through
    // firstChecked.
    if (*speed_ >= 0 && *speed_ <= 5)
        if (auto* b = speedGroup->button(kSpeedFirst + *speed_)) b->setChecked(true);
    // Level 8 selects item 4, shown as "80". Level 12 gives item 6, past the six items, so no item
    // is selected.
    const int item = *level_ / 2;
    list->setCurrentIndex(item >= 0 && item < kLevelItems ? item : -1);

    // The dialog is the connection's context object, so the connection goes away with the dialog
    // when dialog_ is reset.
    QObject::connect(ok, &QPushButton::clicked, &d, [this, qualityGroup, speedGroup, list] {
        auto firstChecked = [](QButtonGroup* group, int first, int count) {
            for (int i = 0; i < count; ++i)
                if (group->button(first + i) && group->button(first + i)->isChecked()) return i;
            // When no button in the group is checked, the value is 0.
            return 0;
        };
        *quality_ = firstChecked(qualityGroup, kQualityFirst, 3);
        *speed_ = firstChecked(speedGroup, kSpeedFirst, 6);
        // An empty selection keeps the level as it was (the list has no item for a level above
        // 10, and its "no selection" must not become a level).
        if (list->currentIndex() >= 0) *level_ = list->currentIndex() * 2;
        onOk();
    });
    QObject::connect(cancel, &QPushButton::clicked, &d, [&d] { d.done(IDCANCEL); });

    const int result = d.exec();
    dialog_.reset();
    // Closing the window or pressing Esc makes exec return 0, which also counts as IDCANCEL.
    return result == IDOK ? IDOK : IDCANCEL;
}

void CPreferencesDlg::onOk() {
    // Disables the dialog and repaints it at once before done ends exec with IDOK. The widgets
    // stay alive until DoModal resets dialog_.
    dialog_->setEnabled(false);
    dialog_->repaint();
    dialog_->done(IDOK);
}

}  // namespace livewall
