// StagedFile: an output file written under a temporary name in the target's folder and renamed
// over the target only once it is whole, so that a failed write (a full disk, a size limit, a
// crash) leaves no partial file behind and an older file at the target untouched.
//
// Contract: one thread per object. create() refuses a target that exists and is not a regular
// file (a device, a folder, a link) and makes ".NAME.<random>" beside it with the mode a plain
// create would give (0666 less the umask). Write the content through tempPath(); commit() flushes
// it to disk and renames it over the target. The destructor removes the temporary file unless
// commit() succeeded, so every exit path of a writer cleans up.
#pragma once

#include <string>

namespace nvr::samplevideo {

class StagedFile {
public:
    StagedFile() = default;
    ~StagedFile();
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    // False with a reason when the target may not be replaced or no temporary file can be made.
    bool create(const std::string& target, std::string* error);
    const std::string& tempPath() const { return temp_; }
    // Flushes the temporary file and renames it over the target; false with a reason (the
    // temporary file is then removed by the destructor).
    bool commit(std::string* error);

private:
    std::string target_;
    std::string temp_;
    bool committed_ = false;
};

}  // namespace nvr::samplevideo
