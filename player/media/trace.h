// Trace lines of the player's readers: diagnostics for whoever investigates a file, silent by
// default. They go to standard error when CLIPVIEWER_TRACE is set to a non-empty value, and to a
// sink that tests install to see them. A line is at most 2048 characters after formatting.
//
// Contract: callable from any thread; the sink is called on the tracing thread, one call per line.
#pragma once

#include <functional>
#include <string>

constexpr int kTraceLineMax = 2048;

void trace_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Installs a sink (an empty function removes it) and returns the previous one.
using TraceSink = std::function<void(const std::string& line)>;
TraceSink traceSetSink(TraceSink sink);
