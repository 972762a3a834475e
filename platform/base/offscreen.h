// The default of the demo programs, benchmarks and test mains that make Qt windows: Qt's
// offscreen platform, so that they run without a display, unless QT_QPA_PLATFORM already names
// a platform (an empty value names none, as Qt reads it). Called before the application object.
//
// Contract: header-only; sets the process environment, so it belongs at the top of main, before
// any thread is started.
#pragma once

#include <stdlib.h>

namespace nvr {

inline void defaultToOffscreen() {
    const char* platform = getenv("QT_QPA_PLATFORM");
    if (platform == nullptr || *platform == '\0') setenv("QT_QPA_PLATFORM", "offscreen", 1);
}

// The same, only when there is no display to show on (neither DISPLAY nor WAYLAND_DISPLAY).
inline void defaultToOffscreenWithoutDisplay() {
    if (getenv("DISPLAY") == nullptr && getenv("WAYLAND_DISPLAY") == nullptr) defaultToOffscreen();
}

}  // namespace nvr
