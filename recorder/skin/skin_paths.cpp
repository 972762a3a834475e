/*
 * Checks paths before a source image is read or a cut-out is written. resolvePath gets the
 * canonical path through realpath, and isInside compares two resolved paths by folder prefix.
 * existingFileInside uses these for a path that already exists, while newFileInside checks the
 * parent folder of a file that is about to be created.
 */
#include "recorder/skin/skin_paths.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

namespace skin {

std::optional<std::string> resolvePath(const std::string& path) {
    // An empty folder name is the current folder, as it is when a file name is appended to it.
    const char* name = path.empty() ? "." : path.c_str();
    std::unique_ptr<char, decltype(&std::free)> resolved(realpath(name, nullptr), std::free);
    if (!resolved) return std::nullopt;
    return std::string(resolved.get());
}

bool isInside(const std::string& resolved_root, const std::string& resolved) {
    if (resolved == resolved_root) return true;
    std::string prefix = resolved_root;
    if (prefix.empty() || prefix.back() != '/') prefix += '/';
    // The trailing "/" keeps a root "/out" from accepting "/output/x", since the prefix compared
    // is "/out/".
    return resolved.compare(0, prefix.size(), prefix) == 0;
}

bool existingFileInside(const std::string& root, const std::string& path) {
    auto resolved_root = resolvePath(root);
    auto resolved = resolvePath(path);
    return resolved_root && resolved && isInside(*resolved_root, *resolved);
}

bool newFileInside(const std::string& root, const std::string& path) {
    auto slash = path.find_last_of('/');
    // The parent keeps its trailing "/", and a bare name such as "x.png" is checked against the
    // current folder.
    std::string parent = slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    // Names that would refer to a folder instead of a new file are refused outright.
    if (base.empty() || base == "." || base == "..") return false;
    auto resolved_root = resolvePath(root);
    auto resolved_parent = resolvePath(parent);
    if (!resolved_root || !resolved_parent || !isInside(*resolved_root, *resolved_parent))
        return false;
    struct stat st {};
    // When the target is already a link, the link's target must resolve inside the root as well; a
    // dangling link fails, because realpath cannot resolve it.
    if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) return existingFileInside(root, path);
    return true;
}

}  // namespace skin
