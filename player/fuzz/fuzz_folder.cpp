/*
 * Creates one temporary folder per process, on the first writeInput call, and writes each input
 * into it under the given name, replacing any earlier content. The folder object is a
 * function-local static, so it is made once and its destructor removes the folder and everything
 * in it at normal process exit.
 */
#include "player/fuzz/fuzz_folder.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace fuzzing {

namespace {

class TempFolder {
public:
    TempFolder() {
        const char* tmp = std::getenv("TMPDIR");
        // mkdtemp fills in the six X's in place, so pattern itself becomes the new folder's path;
        // an unset or empty TMPDIR falls back to /tmp.
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/player-fuzz.XXXXXX";
        if (!::mkdtemp(pattern.data())) {
            std::perror("player fuzz: mkdtemp");
            std::abort();
        }
        path_ = pattern;
    }
    ~TempFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& path() const { return path_; }

private:
    std::string path_;
};

}  // namespace

std::string writeInput(const std::string& name, const uint8_t* data, size_t size) {
    static TempFolder folder;
    const std::string path = folder.path() + "/" + name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    // An empty input still leaves an empty file, since opening with trunc clears it.
    if (size > 0)
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    out.close();
    if (!out) {
        std::fprintf(stderr, "player fuzz: cannot write %s\n", path.c_str());
        std::abort();
    }
    return path;
}

}  // namespace fuzzing
