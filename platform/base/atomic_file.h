// Replacing a file's whole content so that no reader ever sees a half-written file and a crash
// leaves either the old or the new content.
//
// Contract of replaceFileAtomically(path, text, options):
// - A `path` that is a symbolic link (or a chain of them) stands for the file it points to: that
//   file is replaced (created when missing) and the link is kept.
// - Takes an exclusive flock on the file at `path` (creating it with options.newFileMode, less the
//   umask, when missing), re-opening when a writer that went before renamed a new file over the
//   path meanwhile. Readers that hold a shared flock on the path therefore wait for the writer.
// - Writes `text` to a temporary file ".NAME.XXXXXX" in the same folder, flushes it (fsync),
//   renames it over `path`, flushes the folder, and only then releases the lock.
// - The new file gets the mode of the file it replaces, and its owner and group when the process
//   may give them (otherwise they are the writer's); a file created by this call: newFileMode.
// - On failure (false, errno set) the old file is untouched, the temporary file is removed, and a
//   file this call created is removed again. Safe to call from several threads and processes.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>

namespace nvr {

struct AtomicWriteOptions {
    mode_t newFileMode = 0600;
    // Called with the temporary file's path after it was written and flushed, just before the
    // rename (tests use it to look at the path meanwhile).
    std::function<void(const std::string& tmpPath)> beforeRename;
};

bool replaceFileAtomically(const std::string& path, std::string_view text,
                           const AtomicWriteOptions& options = {});

}  // namespace nvr
