/*
 * Makes and checks test media with the ffmpeg command-line tool. Streams are encoded once into a
 * scratch directory and reused, decoded back into raw RGB frames, and compared with a picture by
 * PSNR. Each ffmpeg run goes through std::system and throws on a nonzero exit.
 */
#include "controls/playback/tests/test_media.h"

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace tapedeck5::testing {

std::filesystem::path scratchDir() {
    // SUITE_TEST_SCRATCH, when set, replaces the default directory under the system temp
    // directory. The directory is created if absent, so callers can write into it at once.
    const char* env = std::getenv("SUITE_TEST_SCRATCH");
    std::filesystem::path dir =
        env ? env : std::filesystem::temp_directory_path() / "tapedeck5-test";
    std::filesystem::create_directories(dir);
    return dir;
}

std::filesystem::path makeStream(const std::string& name, int width, int height, int frames,
                                 int gop) {
    auto out = scratchDir() / (name + ".m4v");
    // An existing file is reused whatever size, frame count or key-frame interval it was made
    // with, because only the name keys this cache.
    if (std::filesystem::exists(out)) return out;
    std::string cmd =
        "ffmpeg -loglevel error -y -f lavfi -i testsrc=size=" + std::to_string(width) + "x" +
        std::to_string(height) + ":rate=25 -frames:v " + std::to_string(frames) +
        " -c:v mpeg4 -q:v 3 -bf 0 -g " + std::to_string(gop) + " -f m4v " + out.string() + ".tmp";
    if (std::system(cmd.c_str()) != 0) throw std::runtime_error("ffmpeg failed: " + cmd);
    // Encoding into a .tmp file and renaming it afterwards means a failed run never leaves a
    // partial file under the final name for the exists() check to reuse.
    std::filesystem::rename(out.string() + ".tmp", out);
    return out;
}

std::vector<std::uint8_t> readFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::vector<std::vector<std::uint8_t>> ffmpegDecode(const std::filesystem::path& stream, int width,
                                                    int height) {
    auto raw = stream.string() + ".rgb";
    std::string cmd = "ffmpeg -loglevel error -y -f m4v -i " + stream.string() +
                      " -f rawvideo -pix_fmt rgb24 " + raw;
    if (std::system(cmd.c_str()) != 0) throw std::runtime_error("ffmpeg decode failed");
    auto bytes = readFile(raw);
    std::size_t frameSize = static_cast<std::size_t>(width) * height * 3;
    std::vector<std::vector<std::uint8_t>> frames;
    // Only whole frames are kept. For example, 320x240 gives 230400 bytes a frame, and any
    // trailing bytes short of that are dropped.
    for (std::size_t at = 0; at + frameSize <= bytes.size(); at += frameSize) {
        frames.emplace_back(bytes.begin() + static_cast<long>(at),
                            bytes.begin() + static_cast<long>(at + frameSize));
    }
    return frames;
}

double psnrAgainstBottomUpBgr(const std::vector<std::uint8_t>& rgb, const std::uint8_t* bgr,
                              int width, int height) {
    double sum = 0;
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* a = rgb.data() + static_cast<std::size_t>(y) * width * 3;
        // Row y of the top-down picture is paired with row height-1-y of the bottom-up one, and
        // below, channel c is paired with channel 2-c, turning RGB into BGR.
        const std::uint8_t* b = bgr + static_cast<std::size_t>(height - 1 - y) * width * 3;
        for (int x = 0; x < width; ++x) {
            for (int c = 0; c < 3; ++c) {
                double d = static_cast<double>(a[x * 3 + c]) - b[x * 3 + (2 - c)];
                sum += d * d;
            }
        }
    }
    double mse = sum / (static_cast<double>(width) * height * 3);
    // Identical pictures would divide by zero, so they report 99 dB. Otherwise, for example, an
    // MSE of 1 gives 10*log10(65025), about 48.1 dB.
    return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

}  // namespace tapedeck5::testing
