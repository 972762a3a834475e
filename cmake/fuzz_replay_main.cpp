// Replays a fuzz target's seed corpus without libFuzzer: every file named on the command line, and
// every regular file inside a folder named there, is read whole and handed to the target's entry
// point once. Used where the fuzz targets are built by the ordinary compiler, so that each test
// run goes through the corpus (and the sanitizer build checks it). Exits 1 when nothing was found
// to replay or a file cannot be read; a fault in the target ends the process as it would anyway.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> inputsOf(const fs::path& arg) {
    std::vector<fs::path> files;
    std::error_code ec;
    if (fs::is_directory(arg, ec)) {
        for (const auto& entry : fs::recursive_directory_iterator(arg, ec))
            if (entry.is_regular_file()) files.push_back(entry.path());
        std::sort(files.begin(), files.end());
    } else {
        files.push_back(arg);
    }
    return files;
}

bool replay(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "fuzz replay: cannot read %s\n", file.c_str());
        return false;
    }
    std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) {
        std::fprintf(stderr, "fuzz replay: cannot read %s\n", file.c_str());
        return false;
    }
    // A copy of exactly the file's size, so that a read past the end is seen by the sanitizers.
    std::vector<uint8_t> data(bytes.begin(), bytes.end());
    LLVMFuzzerTestOneInput(data.empty() ? nullptr : data.data(), data.size());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    size_t replayed = 0;
    bool ok = true;
    for (int i = 1; i < argc; ++i) {
        for (const auto& file : inputsOf(argv[i])) {
            std::fprintf(stderr, "fuzz replay: %s\n", file.c_str());
            if (replay(file))
                ++replayed;
            else
                ok = false;
        }
    }
    std::printf("fuzz replay: %zu input(s)\n", replayed);
    if (replayed == 0) {
        std::fprintf(stderr, "fuzz replay: no inputs (usage: %s <file or folder>...)\n", argv[0]);
        return 1;
    }
    return ok ? 0 : 1;
}
