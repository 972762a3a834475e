// Serves the GUI thread's queued events for callers that have no event loop of their own
// (tests and command-line tools driving controls). Call only on the GUI thread.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <functional>

namespace nvr {

// Serves events for `ms` milliseconds, at least one pass.
inline void pumpEvents(int ms) {
    QElapsedTimer clock;
    clock.start();
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    } while (clock.elapsed() < ms);
}

// Serves events until done() holds or limitMs pass; returns whether done() held.
inline bool pumpEventsUntil(const std::function<bool()>& done, int limitMs) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > limitMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

}  // namespace nvr
