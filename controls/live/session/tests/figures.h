// The figures a live test measures, as text and on stdout: one line each beside the test's
// verdict (ctest shows them with -V or --output-on-failure), formatted as printf does.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>

namespace nvr::live::testing {

inline std::string figureTextOf(const char* format, std::va_list args) {
    std::va_list measure;
    va_copy(measure, args);
    const int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (length <= 0) return {};
    std::string text(static_cast<std::size_t>(length), '\0');
    std::vsnprintf(text.data(), text.size() + 1, format, args);
    return text;
}

// `format` with its values, as text.
[[gnu::format(printf, 1, 2)]] inline std::string figureText(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    std::string text = figureTextOf(format, args);
    va_end(args);
    return text;
}

// `format` with its values, as a line on stdout.
[[gnu::format(printf, 1, 2)]] inline void reportFigures(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    const std::string line = figureTextOf(format, args);
    va_end(args);
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
}

}  // namespace nvr::live::testing
