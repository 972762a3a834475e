/*
 * Formats each trace line into a fixed buffer, passes it to the installed sink and echoes it to
 * standard error when CLIPVIEWER_TRACE is non-empty. traceSetSink swaps the sink under the same
 * mutex.
 */
#include "player/media/trace.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {
std::mutex& sinkMutex() {
    static std::mutex m;
    return m;
}
TraceSink& sinkSlot() {
    static TraceSink sink;
    return sink;
}
}  // namespace

void trace_printf(const char* format, ...) {
    char line[kTraceLineMax];
    va_list args;
    va_start(args, format);
    // Longer output is cut to kTraceLineMax - 1 characters plus the terminator.
    vsnprintf(line, sizeof line, format, args);
    va_end(args);
    // The sink runs while this mutex is held, so a sink must not trace or set a sink itself.
    std::lock_guard lock(sinkMutex());
    if (sinkSlot()) sinkSlot()(line);
    const char* env = std::getenv("CLIPVIEWER_TRACE");
    if (env && *env) {
        // Every trace line ends its line on the terminal, also one cut at kTraceLineMax.
        std::fputs(line, stderr);
        const size_t length = std::strlen(line);
        if (length == 0 || line[length - 1] != '\n') std::fputc('\n', stderr);
    }
}

TraceSink traceSetSink(TraceSink sink) {
    std::lock_guard lock(sinkMutex());
    TraceSink previous = std::move(sinkSlot());
    sinkSlot() = std::move(sink);
    return previous;
}
