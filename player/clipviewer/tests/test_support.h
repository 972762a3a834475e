// What the clipviewer tests share: one application object per test process, the environment
// the test launcher sets, and waiting for events with a bound on a hang.
#pragma once

#include <cstdlib>
#include <string>

#include "player/clipviewer/event_wait.h"

namespace nvr::clip::testing {

// The process's application object (QApplication or QCoreApplication), made on first use.
template <typename App>
App& testApp() {
    static int argc = 1;
    static char name[] = "clipviewer_test";
    static char* argv[] = {name, nullptr};
    static App application(argc, argv);
    return application;
}

inline std::string env(const char* name, const char* fallback) {
    const char* v = std::getenv(name);
    return v && *v ? v : fallback;
}

template <typename Done>
bool waitFor(Done done, int ms = 30000) {
    return processEventsUntil(done, ms);
}

}  // namespace nvr::clip::testing
