// Test material made at test time: MPEG-4 elementary streams encoded by ffmpeg (an encoder
// independent of ours), ffmpeg's own decode of them, and playback records built from them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tapedeck5::testing {

std::filesystem::path scratchDir();
// An elementary stream of `frames` test-pattern frames; a key frame every `gop`.
std::filesystem::path makeStream(const std::string& name, int width, int height, int frames,
                                 int gop);
// ffmpeg's decode of a stream: one top-down RGB24 picture per frame.
std::vector<std::vector<std::uint8_t>> ffmpegDecode(const std::filesystem::path& stream, int width,
                                                    int height);
std::vector<std::uint8_t> readFile(const std::filesystem::path& p);
// PSNR in dB between a top-down RGB24 picture and a bottom-up BGR24 picture of the same size.
double psnrAgainstBottomUpBgr(const std::vector<std::uint8_t>& rgbTopDown,
                              const std::uint8_t* bgrBottomUp, int width, int height);

}  // namespace tapedeck5::testing
