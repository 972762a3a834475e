/*
 * Gives fuzz targets a private scratch folder and writes each input into it as a named file. The
 * folder is created on the first call to scratchFolder and kept in a function-local static, so
 * every later call returns the same path. It is removed at normal process exit. writeInput and the
 * fuzz targets depend on require, which ends the process with abort; abort skips static
 * destructors, so a failed check leaves the folder behind.
 */
#include "recorder/config/fuzz/scratch_file.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace kwfuzz {

namespace {

// Owns the folder for the life of the process.
struct Folder {
    Folder() {
        const char* tmp = std::getenv("TMPDIR");
        // An unset or empty TMPDIR falls back to /tmp.
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/kwfuzz-XXXXXX";
        // mkdtemp replaces the trailing XXXXXX inside pattern's own buffer, so pattern holds the
        // created folder's name when it is stored on the next line.
        require(mkdtemp(pattern.data()) != nullptr, "cannot create a scratch folder");
        path = pattern;
    }
    ~Folder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::string path;
};

}  // namespace

const std::string& scratchFolder() {
    // Built on the first call only; its destructor runs among the static destructors at normal
    // exit.
    static Folder folder;
    return folder.path;
}

std::string writeInput(const char* name, const uint8_t* data, std::size_t size) {
    std::string path = scratchFolder() + "/" + name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    out.close();
    require(static_cast<bool>(out), "cannot write the input file");
    return path;
}

void require(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "fuzz: %s\n", what);
    std::abort();
}

}  // namespace kwfuzz
