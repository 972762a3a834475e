// What a test of the alarm notice page needs on top of PageSession: the page object, its
// notices' rows, the dialog driven from Add or Modify, and the recorder's alarm file.
#pragma once

#include <QApplication>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>
#include <functional>
#include <string>
#include <vector>

#include "forms/setup/configdesk_form.h"
#include "forms/setup/pages/alarm_notice_dialog.h"
#include "forms/setup/pages/alarm_notice_page.h"
#include "forms/setup/pages/tests/page_session.h"

namespace configdesk::testing_support {

inline constexpr int kAlarmPageIndex = 3;

// The form behind a session's widget (the control's widget or one of its children).
inline TConfigDesk* deskOf(QWidget* form) {
    if (!form) return nullptr;
    if (auto* desk = dynamic_cast<TConfigDesk*>(form)) return desk;
    for (QWidget* widget : form->findChildren<QWidget*>())
        if (auto* desk = dynamic_cast<TConfigDesk*>(widget)) return desk;
    return nullptr;
}

inline AlarmNoticePage* alarmPageOf(TConfigDesk* desk) {
    return desk ? dynamic_cast<AlarmNoticePage*>(desk->page(kAlarmPageIndex)) : nullptr;
}

// Clicks button and, once the alarm notice dialog is up, runs fill on it; the dialog is
// cancelled afterwards unless fill closed it. True when a dialog came.
inline bool withAlarmDialog(QPushButton* button, const std::function<void(TFORM_Alarm&)>& fill) {
    bool shown = false;
    // The timer ends with this call, so a click that opened no dialog leaves nothing pending.
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        auto* dialog = dynamic_cast<TFORM_Alarm*>(QApplication::activeModalWidget());
        if (!dialog) return;
        shown = true;
        fill(*dialog);
        if (dialog->isVisible()) dialog->reject();
    });
    timer.start(0);
    button->click();
    return shown;
}

// The list's rows as text: "number|cameras|inputs|Y/N|Y/N".
inline std::vector<std::string> alarmRows(const AlarmNoticePage& page) {
    std::vector<std::string> rows;
    for (int i = 0; i < page.LISTVIEW_Alarm->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = page.LISTVIEW_Alarm->topLevelItem(i);
        QStringList cells;
        for (int column = 1; column < 6; ++column) cells << item->text(column);
        rows.push_back(cells.join('|').toStdString());
    }
    return rows;
}

inline void selectAlarmRow(AlarmNoticePage& page, int row) {
    page.LISTVIEW_Alarm->setCurrentItem(page.LISTVIEW_Alarm->topLevelItem(row));
}

// The recorder's alarm file under a session's root.
inline std::string alarmFile(DemoRecorder& recorder) {
    return recorder.root() + "/env/kwalarm.xml";
}

}  // namespace configdesk::testing_support
