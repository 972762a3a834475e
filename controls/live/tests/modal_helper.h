// Test support: answers the next modal dialog once it shows (of a given class when one is named,
// e.g. "QFileDialog"), on the GUI thread, from inside the dialog's own loop. A dialog that is never
// answered is rejected after a hang guard, so a test fails instead of waiting for ever.
#pragma once

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QTimer>
#include <functional>

namespace livewall::testing {

inline void whenModalShows(std::function<void(QDialog*)> act, const char* className = nullptr,
                           int limitMs = 20000) {
    auto* timer = new QTimer(qApp);
    auto* clock = new QElapsedTimer;
    clock->start();
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, clock, act, className, limitMs] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (dialog && dialog->isVisible() && (!className || dialog->inherits(className))) {
            timer->stop();
            timer->deleteLater();
            delete clock;
            act(dialog);
            return;
        }
        if (clock->elapsed() > limitMs) {
            timer->stop();
            timer->deleteLater();
            delete clock;
            ADD_FAILURE() << "no dialog showed in time";
            if (auto* any = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
                any->reject();
        }
    });
    timer->start();
}

template <class Widget>
Widget* child(QWidget* parent, const char* name) {
    return parent->findChild<Widget*>(name);
}

}  // namespace livewall::testing
