// The JPEG writers of codecbase2, checked with ImageMagick's identify and libjpeg-turbo's djpeg.

#include "codec/include/codecbase2/jpeg_save.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <vector>

#include "codec/tests/test_support.h"

using QMSLib::JPEGSave_BGR24;
using QMSLib::JPEGSave_RGB24;

namespace {

namespace fs = std::filesystem;

// Rounds a row of 3-byte pixels up to a multiple of 4. Width 321 gives 963 + 3 = 966, masked down
// to 964; width 1 gives 6, masked to 4.
size_t rowBytes(int width) { return (size_t(width) * 3 + 3) & ~size_t{3}; }

// A smooth picture whose colour depends on the position: top-down rows with 4-byte padding,
// padding bytes set to 0xFF (they must be ignored). Channel order: first, second, third byte.
std::vector<uint8_t> makePicture(int width, int height) {
    // Every byte starts as 0xFF, and the loop overwrites only pixel bytes, so only the padding
    // keeps 0xFF.
    std::vector<uint8_t> p(rowBytes(width) * height, 0xFF);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint8_t* px = p.data() + y * rowBytes(width) + x * 3;
            // Multiplying before the integer division keeps the gradients. The first byte spans 30
            // to 209, the second 40 to 199 and the third 51 to 200.
            px[0] = uint8_t(30 + 180 * x / width);   // rises to the right
            px[1] = uint8_t(40 + 160 * y / height);  // rises downwards
            px[2] = uint8_t(200 - 150 * (x + y) / (width + height));
        }
    }
    return p;
}

struct Ppm {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;  // top-down, red, green, blue
};

// Returns an empty Ppm (width and height 0) when djpeg exits non-zero or the header is not P6.
// std::stoi throws if a size token is not a number.
Ppm djpeg(const std::string& path) {
    Ppm ppm;
    int status = 0;
    const std::string out =
        codectest::capture("djpeg -ppm " + codectest::shellQuote(path), &status);
    if (status != 0) return ppm;
    size_t pos = 0;
    // Skips whitespace, then returns the next run of non-whitespace, leaving pos just after it.
    auto token = [&]() {
        while (pos < out.size() && isspace(uint8_t(out[pos]))) ++pos;
        const size_t start = pos;
        while (pos < out.size() && !isspace(uint8_t(out[pos]))) ++pos;
        return out.substr(start, pos - start);
    };
    if (token() != "P6") return ppm;
    ppm.width = std::stoi(token());
    ppm.height = std::stoi(token());
    token();  // maxval
    // Skips the single whitespace byte after maxval; everything after it is the binary raster.
    ++pos;
    ppm.rgb.assign(out.begin() + long(pos), out.end());
    return ppm;
}

// PSNR of the decoded file against the input, reading the input's bytes in the given order
// (indices of red, green and blue within a pixel).
double match(const Ppm& ppm, const std::vector<uint8_t>& input, int width, int height, int r, int g,
             int b) {
    // A wrong size gives 0 dB, which fails every check that expects more than 40.
    if (ppm.width != width || ppm.height != height ||
        ppm.rgb.size() != size_t(width) * height * 3) {
        return 0;
    }
    std::vector<uint8_t> expected(ppm.rgb.size());
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // The input is read with its padded stride, while the expected buffer is packed
            // tightly at width * 3 bytes a row.
            const uint8_t* px = input.data() + y * rowBytes(width) + x * 3;
            uint8_t* e = expected.data() + (size_t(y) * width + x) * 3;
            e[0] = px[r];
            e[1] = px[g];
            e[2] = px[b];
        }
    }
    return codectest::psnr(ppm.rgb.data(), expected.data(), expected.size());
}

TEST(JpegSave, IdentifySees422AtQuality75) {
    const auto dir = codectest::scratchDir("jpeg-identify");
    auto pixels = makePicture(320, 240);
    for (bool bgr : {true, false}) {
        const std::string path = dir + (bgr ? "/bgr.jpg" : "/rgb.jpg");
        // The ternary picks one writer; both take the same arguments and return 1 on success.
        ASSERT_EQ((bgr ? JPEGSave_BGR24 : JPEGSave_RGB24)(path.c_str(), pixels.data(), 320, 240),
                  1);
        int status = 0;
        const std::string info =
            codectest::capture("identify -verbose " + codectest::shellQuote(path), &status);
        ASSERT_EQ(status, 0) << info;
        EXPECT_NE(info.find("Geometry: 320x240+0+0"), std::string::npos) << info;
        EXPECT_NE(info.find("Quality: 75"), std::string::npos) << info;
        EXPECT_NE(info.find("sampling-factor: 2x1,1x1,1x1"), std::string::npos) << info;
        EXPECT_NE(info.find("Colorspace: sRGB"), std::string::npos) << info;  // YCbCr JPEG
        EXPECT_NE(info.find("Type: TrueColor"), std::string::npos) << info;
    }
}

TEST(JpegSave, PixelsComeBackInTheRightChannelOrder) {
    const auto dir = codectest::scratchDir("jpeg-order");
    auto pixels = makePicture(320, 240);
    ASSERT_EQ(JPEGSave_BGR24((dir + "/bgr.jpg").c_str(), pixels.data(), 320, 240), 1);
    ASSERT_EQ(JPEGSave_RGB24((dir + "/rgb.jpg").c_str(), pixels.data(), 320, 240), 1);
    const Ppm bgr = djpeg(dir + "/bgr.jpg");
    const Ppm rgb = djpeg(dir + "/rgb.jpg");
    // BGR24: byte 2 is red. RGB24: byte 0 is red. Same buffer: red and blue swapped.
    EXPECT_GT(match(bgr, pixels, 320, 240, 2, 1, 0), 40.0);
    // Reading the same file with red and blue swapped must fall below 20 dB. The first and third
    // input bytes follow different gradients, so a writer that ignored channel order would fail
    // one of these four checks.
    EXPECT_LT(match(bgr, pixels, 320, 240, 0, 1, 2), 20.0);
    EXPECT_GT(match(rgb, pixels, 320, 240, 0, 1, 2), 40.0);
    EXPECT_LT(match(rgb, pixels, 320, 240, 2, 1, 0), 20.0);
}

TEST(JpegSave, TopRowFirst) {
    const auto dir = codectest::scratchDir("jpeg-top");
    // The vector starts zeroed, so the padding bytes here are 0.
    std::vector<uint8_t> pixels(rowBytes(64) * 64);
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            uint8_t* px = pixels.data() + y * rowBytes(64) + x * 3;
            px[0] = y < 32 ? 0 : 255;  // blue in the bottom half (BGR)
            px[1] = 0;
            px[2] = y < 32 ? 255 : 0;  // red in the top half
        }
    }
    ASSERT_EQ(JPEGSave_BGR24((dir + "/t.jpg").c_str(), pixels.data(), 64, 64), 1);
    const Ppm ppm = djpeg(dir + "/t.jpg");
    ASSERT_EQ(ppm.rgb.size(), 64u * 64 * 3);
    // The PPM is red, green, blue. A high first byte and a low third byte in the top-left pixel
    // show that the buffer's first row became the image's top row.
    EXPECT_GT(ppm.rgb[0], 200);  // top-left: red
    EXPECT_LT(ppm.rgb[2], 60);
    // Start of row 63: 63 rows of 64 pixels of 3 bytes.
    const uint8_t* bottom = ppm.rgb.data() + 63 * 64 * 3;
    EXPECT_LT(bottom[0], 60);  // bottom-left: blue
    EXPECT_GT(bottom[2], 200);
}

TEST(JpegSave, RowsArePaddedToFourBytes) {
    const auto dir = codectest::scratchDir("jpeg-321");
    // Each group covers every padding amount: 321, 322 and 323 pixels need 1, 2 and 3 padding
    // bytes, and so do 1, 2 and 3 pixels.
    for (int width : {321, 322, 323, 1, 2, 3}) {
        const int height = 37;
        auto pixels = makePicture(width, height);
        const std::string path = dir + "/w" + std::to_string(width) + ".jpg";
        ASSERT_EQ(JPEGSave_BGR24(path.c_str(), pixels.data(), width, height), 1) << width;
        const Ppm ppm = djpeg(path);
        ASSERT_EQ(ppm.width, width);
        ASSERT_EQ(ppm.height, height);
        // For widths 1 to 3 only the dimensions are checked.
        if (width > 8) {
            EXPECT_GT(match(ppm, pixels, width, height, 2, 1, 0), 40.0) << width;
        }
    }
    // 321 pixels: rows of 963 bytes plus 1 ignored.
    EXPECT_EQ(rowBytes(321), 964u);
    EXPECT_EQ(rowBytes(320), 960u);
}

TEST(JpegSave, ExistingFileIsReplaced) {
    const auto dir = codectest::scratchDir("jpeg-replace");
    const std::string path = dir + "/x.jpg";
    // A 32 x 32 JPEG is far below 100000 bytes, so the size check shows that none of these 500000
    // bytes survive.
    std::ofstream(path) << std::string(500000, 'x');
    auto pixels = makePicture(32, 32);
    ASSERT_EQ(JPEGSave_RGB24(path.c_str(), pixels.data(), 32, 32), 1);
    EXPECT_LT(fs::file_size(path), 100000u);
    EXPECT_EQ(djpeg(path).width, 32);
}

TEST(JpegSave, BadArgumentsAndPathsReturnZero) {
    const auto dir = codectest::scratchDir("jpeg-bad");
    auto pixels = makePicture(16, 16);
    const std::string path = dir + "/p.jpg";
    // None of these calls may create p.jpg, as the exists check below confirms.
    EXPECT_EQ(JPEGSave_BGR24(path.c_str(), nullptr, 16, 16), 0);
    EXPECT_EQ(JPEGSave_BGR24(path.c_str(), pixels.data(), 0, 16), 0);
    EXPECT_EQ(JPEGSave_BGR24(path.c_str(), pixels.data(), 16, -1), 0);
    EXPECT_EQ(JPEGSave_RGB24(path.c_str(), pixels.data(), -16, 16), 0);
    EXPECT_EQ(JPEGSave_RGB24(nullptr, pixels.data(), 16, 16), 0);
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(JPEGSave_BGR24((dir + "/no/such/folder/p.jpg").c_str(), pixels.data(), 16, 16), 0);
    EXPECT_EQ(JPEGSave_BGR24(dir.c_str(), pixels.data(), 16, 16), 0);  // a folder
    // A device that refuses every write: 0, and the device stays.
    if (fs::exists("/dev/full")) {
        // Writes to /dev/full fail with "no space left on device", so the writer must report 0.
        EXPECT_EQ(JPEGSave_BGR24("/dev/full", pixels.data(), 16, 16), 0);
        EXPECT_TRUE(fs::exists("/dev/full"));
    }
}

TEST(JpegSave, EncoderErrorsComeBackAsZeroAndRemoveTheFile) {
    const auto dir = codectest::scratchDir("jpeg-error");
    // Wider than JPEG allows (65500): libjpeg reports an error, which must not end the process.
    const int width = 70000;
    // One row: 70000 * 3 = 210000 bytes, already a multiple of 4.
    std::vector<uint8_t> pixels(rowBytes(width), 0x80);
    const std::string path = dir + "/wide.jpg";
    EXPECT_EQ(JPEGSave_BGR24(path.c_str(), pixels.data(), width, 1), 0);
    EXPECT_FALSE(fs::exists(path));
    // Still working afterwards.
    auto small = makePicture(8, 8);
    // The same path now succeeds, so the earlier error left the library usable.
    EXPECT_EQ(JPEGSave_BGR24(path.c_str(), small.data(), 8, 8), 1);
}

TEST(JpegSave, AWriteThatFailsHalfwayRemovesThePartialFile) {
    const auto dir = codectest::scratchDir("jpeg-partial");
    const std::string path = dir + "/big.jpg";
    // Noise compresses badly: the file would be far larger than the 4 KiB the child may write.
    std::vector<uint8_t> noise(rowBytes(640) * 480);
    // A fixed-seed linear congruential generator makes the noise the same on every run; only the
    // top 8 bits of each step are kept.
    uint32_t x = 12345;
    for (auto& b : noise) {
        x = x * 1103515245u + 12345u;
        b = uint8_t(x >> 24);
    }
    // Forking confines the file-size limit to the child; the test process keeps writing without
    // it.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // With SIGXFSZ ignored, a write past the limit fails with EFBIG instead of killing the
        // child, so the writer's own error path runs.
        std::signal(SIGXFSZ, SIG_IGN);
        // Soft and hard limits are both 4096 bytes, so the child cannot raise its own limit.
        rlimit limit{4096, 4096};
        setrlimit(RLIMIT_FSIZE, &limit);
        const int result = JPEGSave_BGR24(path.c_str(), noise.data(), 640, 480);
        // _exit skips atexit handlers and stdio flushing inherited from the test process. Exit
        // code 0 means the writer returned 0 and no file remains.
        _exit(result == 0 && !fs::exists(path) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A child killed by a signal is not counted as a clean exit.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the writer reported success or left a partial file";
    EXPECT_FALSE(fs::exists(path));
}

}  // namespace
