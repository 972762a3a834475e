// What the clipviewer tests share: the environment the test launcher sets, and waiting for
// events with a bound on a hang. The application object is test_main.cpp's.
#pragma once

#include <cstdlib>
#include <string>

#include "player/clipviewer/event_wait.h"

namespace nvr::clip::testing {

inline std::string env(const char* name, const char* fallback) {
    const char* v = std::getenv(name);
    return v && *v ? v : fallback;
}

template <typename Done>
bool waitFor(Done done, int ms = 30000) {
    return processEventsUntil(done, ms);
}

}  // namespace nvr::clip::testing
