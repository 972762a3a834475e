/*
 * Resolves absolute paths under a prefix read from NVR_ROOT at each call, and offers a C form that
 * copies the result into a caller's buffer.
 */
#include "platform/rootpath/root_path.h"

#include <cstdlib>
#include <cstring>

namespace nvr {

std::string rootPrefix() {
    const char* env = std::getenv("NVR_ROOT");
    std::string prefix = env ? env : "";
    while (!prefix.empty() && prefix.back() == '/') prefix.pop_back();
    // With the trailing slashes trimmed, the prefix "/tmp/fixture/" joins "/env/x" as
    // "/tmp/fixture/env/x", with no double slash.
    return prefix;
}

std::string rootPath(std::string_view path) {
    if (path.empty() || path.front() != '/') return std::string(path);
    return rootPrefix() + std::string(path);
}

}  // namespace nvr

extern "C" char* nvr_root_path(const char* path, char* buf, size_t n) {
    if (!path || !buf || n == 0) return nullptr;
    std::string resolved = nvr::rootPath(path);
    // The extra byte is for the NUL, so a result of exactly n-1 characters still fits.
    if (resolved.size() + 1 > n) return nullptr;
    std::memcpy(buf, resolved.c_str(), resolved.size() + 1);
    return buf;
}
