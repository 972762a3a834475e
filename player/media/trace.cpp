#include "player/media/trace.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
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
    vsnprintf(line, sizeof line, format, args);
    va_end(args);
    std::lock_guard lock(sinkMutex());
    if (sinkSlot()) sinkSlot()(line);
    const char* env = std::getenv("CLIPVIEWER_TRACE");
    if (env && *env) std::fputs(line, stderr);
}

TraceSink traceSetSink(TraceSink sink) {
    std::lock_guard lock(sinkMutex());
    TraceSink previous = std::move(sinkSlot());
    sinkSlot() = std::move(sink);
    return previous;
}
