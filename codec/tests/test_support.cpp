/*
 * Implements the shared test helpers. The suite's program folder and a scratch folder are found
 * from environment variables, or else from the running program's path. Shell commands run through
 * std::system, or through the platform's command-output helper when their output is needed.
 * Streams are made and decoded by building ffmpeg command lines whose raw output comes back as
 * bytes. PSNR compares two byte buffers.
 */
#include "codec/tests/test_support.h"

#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/base/tests/run_command.h"

namespace codectest {

namespace fs = std::filesystem;

// On failure read_symlink sets ec and returns an empty path, so the result is then an empty
// string.
std::string binDir() {
    const char* bin = std::getenv("SUITE_BIN_DIR");
    if (bin && *bin) return bin;
    std::error_code ec;
    return fs::read_symlink("/proc/self/exe", ec).parent_path().string();
}

std::string scratchDir(const std::string& name) {
    const char* base = std::getenv("SUITE_TEST_SCRATCH");
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    // Without the variable: beside the build's bin folder, one folder per program.
    const fs::path root = base && *base
                              ? fs::path(base)
                              : self.parent_path().parent_path() / "test-scratch" / self.filename();
    fs::path dir = root / name;
    // Removes the folder first so each run starts empty; remove_all's errors are ignored, while
    // create_directories throws on failure.
    fs::remove_all(dir, ec);
    fs::create_directories(dir);
    return dir.string();
}

int run(const std::string& command) {
    const int status = std::system(command.c_str());
    if (status == -1) return -1;
    // A command ended by a signal also gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string capture(const std::string& command, int* status) {
    return nvr::testing::commandOutput(command, status);
}

std::string shellQuote(const std::string& word) { return nvr::testing::shellQuote(word); }

std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives an empty vector, the same as an empty file.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // False when opening or writing failed.
    return bool(out);
}

namespace {
std::string testsrc(int width, int height) {
    return "-f lavfi -i testsrc=size=" + std::to_string(width) + "x" + std::to_string(height) +
           ":rate=25";
}
}  // namespace

bool makeFfmpegStream(const std::string& path, int width, int height, int frames,
                      const std::string& extra) {
    // -y overwrites the output, and extra is inserted unquoted, so it may carry several options.
    const std::string cmd = "ffmpeg -nostdin -hide_banner -loglevel error -y " +
                            testsrc(width, height) + " -frames:v " + std::to_string(frames) +
                            " -c:v mpeg4 " + extra + " -f m4v " + shellQuote(path);
    return run(cmd) == 0;
}

namespace {
std::vector<uint8_t> rawFrom(const std::string& input) {
    int status = 0;
    const std::string out =
        capture("ffmpeg -nostdin -hide_banner -loglevel error " + input, &status);
    // A non-zero status gives an empty vector.
    if (status != 0) return {};
    return {out.begin(), out.end()};
}
}  // namespace

std::vector<uint8_t> ffmpegDecode(const std::string& path, const std::string& pixelFormat) {
    return rawFrom("-i " + shellQuote(path) + " -vf vflip -f rawvideo -pix_fmt " + pixelFormat +
                   " -");
}

std::vector<uint8_t> ffmpegSource(int width, int height, int frames,
                                  const std::string& pixelFormat) {
    return rawFrom(testsrc(width, height) + " -frames:v " + std::to_string(frames) +
                   " -vf vflip -f rawvideo -pix_fmt " + pixelFormat + " -");
}

// Compares the first channels bytes of each stride; with bgra, stride 4 and channels 3 compare B,
// G and R but skip alpha. Trailing bytes shorter than a stride are not compared. An MSE of 1 gives
// 10*log10(65025), about 48.1 dB.
double psnr(const uint8_t* a, const uint8_t* b, size_t bytes, int stride, int channels) {
    double sum = 0;
    size_t count = 0;
    for (size_t i = 0; i + size_t(stride) <= bytes; i += size_t(stride)) {
        for (int c = 0; c < channels; ++c) {
            const double d = double(a[i + c]) - double(b[i + c]);
            sum += d * d;
            ++count;
        }
    }
    // The result is 99 when nothing differs or nothing was compared.
    if (count == 0 || sum == 0) return 99.0;
    const double mse = sum / double(count);
    return 10.0 * std::log10(255.0 * 255.0 / mse);
}

}  // namespace codectest
