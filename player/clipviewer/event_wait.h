// Runs the window thread's events until a condition holds, for the headless job and the tests.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

namespace nvr::clip {

// Processes events until done() holds (true) or `ms` have passed (false): a bound on a hang. It
// sleeps between events; a 10 ms tick wakes it to look at done() again.
template <typename Done>
bool processEventsUntil(Done done, int ms) {
    QElapsedTimer elapsed;
    elapsed.start();
    QTimer tick;
    tick.start(10);
    while (!done()) {
        if (elapsed.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

}  // namespace nvr::clip
