// Helpers shared by the codec tests and benchmark: scratch folders, running the independent
// peers (ffmpeg, ImageMagick, djpeg), reading files, comparing pictures.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace codectest {

// A fresh folder for the running test case under $SUITE_TEST_SCRATCH (or, without it, under
// the build's test-scratch folder), emptied first.
std::string scratchDir(const std::string& name);
// The folder of the suite's programs: $SUITE_BIN_DIR, or the running program's own folder.
std::string binDir();

// Runs a shell command; returns its exit status (-1 when it could not run).
int run(const std::string& command);
// Runs a shell command and returns its standard output; *status gets the exit status (-1 when
// it did not run or its output could not be read whole: platform/base/tests/run_command.h).
std::string capture(const std::string& command, int* status = nullptr);
// Quotes one word for the shell.
std::string shellQuote(const std::string& word);

std::vector<uint8_t> readFile(const std::string& path);
bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes);

// Makes an MPEG-4 Part 2 elementary stream with ffmpeg's own encoder from its test pattern.
// Returns false (and the test should fail) when ffmpeg is missing or fails.
bool makeFfmpegStream(const std::string& path, int width, int height, int frames,
                      const std::string& extra = "-q:v 4 -g 10");
// ffmpeg's decode of a stream as packed rows, bottom-up (vflip), in the given pixel format
// ("bgr24" or "bgra"): frames x width x height x bpp bytes.
std::vector<uint8_t> ffmpegDecode(const std::string& path, const std::string& pixelFormat);
// ffmpeg's test pattern itself (the encoder's input), same layout.
std::vector<uint8_t> ffmpegSource(int width, int height, int frames,
                                  const std::string& pixelFormat);

// PSNR in dB over the first `channels` of every `stride` bytes (99 when identical).
double psnr(const uint8_t* a, const uint8_t* b, size_t bytes, int stride = 1, int channels = 1);

}  // namespace codectest
