// Files the tool reads and writes on the disk module, its copy in the workspace and the USB disk,
// handled so that a symbolic link placed there can never redirect a read or a write to another
// file of the machine the tool runs on (it runs as root), and so that a file is replaced whole or
// not at all.
//
// Contract: results are 0 or an errno value. Folders are opened component by component below a
// trusted base (a mount point or the workspace) without following links; files are opened
// without following a final link; a replaced file is written to a temporary file in the same
// folder, flushed, and renamed over the name (a link standing there is replaced, never followed).
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/unique_fd.h"

namespace flash {

// Opens base/relative as a folder ("" opens base itself). No component of relative may be a
// symbolic link (ELOOP); with create, missing components are made with mode 0755.
int openFolderNoLinks(const std::string& base, const std::string& relative, bool create,
                      UniqueFd& out);

// Reads the regular file name in folder dirFd whole. A link (ELOOP), anything but a regular file
// (EINVAL), a file larger than maxBytes (EFBIG) and a read that ends before the size the file had
// when opened (EIO) are errors.
int readRegularFile(int dirFd, const std::string& name, std::size_t maxBytes, std::string& out);

// A new file that takes a name only when it is complete: created as ".NAME.XXXXXX" in the
// folder, renamed over NAME by commit() after its data is flushed, removed if never committed.
class PendingFile {
public:
    PendingFile() = default;
    ~PendingFile();
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    int create(int dirFd, const std::string& name, mode_t mode);
    int fd() const { return fd_.get(); }
    // Writes all of bytes (EIO when the file takes fewer).
    int write(std::string_view bytes);
    // The size written so far, as the file system sees it.
    off_t size() const;
    int commit();

private:
    void discard();

    UniqueFd fd_;
    int dirFd_ = -1;
    std::string name_;
    std::string tmpName_;
};

// The entries of folder that the shell's "folder/*" names, as full paths in name order (names
// starting with "." left out); empty when the folder does not open.
std::vector<std::string> folderEntries(const std::string& folder);

// Creates dirFd/name as a new empty file, only when nothing of that name is there (not even a
// link): EEXIST leaves what is there untouched.
int createEmptyIfAbsent(int dirFd, const std::string& name, mode_t mode);

// Replaces dirFd/name with bytes through a PendingFile.
int replaceFile(int dirFd, const std::string& name, std::string_view bytes, mode_t mode);

}  // namespace flash
