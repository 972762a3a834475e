// Path checks of the skin cutter: names taken from layout files must stay inside the folder they
// are relative to. Paths are resolved through the file system (symbolic links and ".." followed),
// so a sub-folder reached by "../common/" from a sibling stays legal while "../../etc" does not.
#ifndef SKIN_PATHS_H
#define SKIN_PATHS_H

#include <optional>
#include <string>

namespace skin {

// The canonical absolute form of an existing path ("" is "."), or nothing (errno tells why).
std::optional<std::string> resolvePath(const std::string& path);

// True when `resolved` is `resolved_root` or lies below it (both canonical).
bool isInside(const std::string& resolved_root, const std::string& resolved);

// True when the existing file `path` resolves inside the folder `root`.
bool existingFileInside(const std::string& root, const std::string& path);

// True when a file may be written at `path` without leaving the folder `root`: its parent
// folder exists and resolves inside `root`, its last name is a real name, and when the file
// already exists it resolves inside `root` too (a link out of the folder is refused).
bool newFileInside(const std::string& root, const std::string& path);

}  // namespace skin

#endif  // SKIN_PATHS_H
