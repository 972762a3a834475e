// Fixed absolute paths of the recorder and the maintenance tools ("/env/...", "/mnt/usb",
// devices) resolve under one root prefix taken from NVR_ROOT, empty by default, so tests and
// the stand-in recorder run against fixture trees.
//
// Contract: callable from any thread; the prefix is read from the environment on every call, so
// a test may set it before use. Paths that are not absolute are returned unchanged.
#pragma once

#include <stddef.h>

#ifdef __cplusplus
#include <string>
#include <string_view>

namespace nvr {
// The root prefix ("" when NVR_ROOT is unset or empty), without a trailing slash.
std::string rootPrefix();
// rootPrefix() + path for an absolute path; path itself otherwise.
std::string rootPath(std::string_view path);
}  // namespace nvr

extern "C" {
#endif

// C form for the recorder-side libraries: writes the resolved path into buf (size n) and returns
// buf, or returns NULL (buf untouched) when it would not fit.
char* nvr_root_path(const char* path, char* buf, size_t n);

#ifdef __cplusplus
}
#endif
