// The file a file-mode transfer writes into. It is opened as the control's "wb" has it (created,
// or truncated when it exists), and it remembers whether this opening created it: only a regular
// file that the transfer itself created, and that the path still names, is ever removed. A path
// given to the control that names a device, a fifo, a symbolic link or a file of the host's own
// is written through but never unlinked.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

#include "platform/base/unique_fd.h"

class OutputFile {
public:
    // Closes any file still open (keeping it), then opens path. False when it cannot be opened;
    // a fifo with no reader counts as such rather than blocking the caller.
    bool open(const std::string& path);
    bool isOpen() const { return fd_.valid(); }
    // Writes all of data; false when fewer bytes could be written.
    bool write(const void* data, size_t size);
    // Closes the file and keeps it.
    void close();
    // Closes the file and removes it if this opening created it as a regular file and the path
    // still names that same file.
    void closeAndRemoveIfCreated();

private:
    UniqueFd fd_;
    std::string path_;
    bool created_ = false;
    dev_t device_ = 0;
    ino_t inode_ = 0;
};
