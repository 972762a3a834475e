/*
 * Tests the elementary-stream cutter against a stream from an independent encoder, and against two
 * streams it must refuse.
 */
#include "tools/recorder/playback/video_clip.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace standin {
namespace {

std::vector<std::uint8_t> readFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// True when a frame opens with a start code whose fourth byte is not the VOP code 0xB6, that is,
// with configuration headers in front of the picture.
bool startsWithConfig(const std::vector<std::uint8_t>& f) {
    return f.size() > 4 && f[0] == 0 && f[1] == 0 && f[2] == 1 && f[3] != 0xB6;
}

// An elementary stream made by ffmpeg, an encoder independent of ours: 60 frames, a key frame
// every 25.
TEST(VideoClip, CutsAnFfmpegStreamIntoFrames) {
    // The scratch folder comes from SUITE_TEST_SCRATCH when set, else /tmp. The test needs ffmpeg
    // on the PATH and fails on a nonzero exit.
    std::filesystem::path dir =
        std::getenv("SUITE_TEST_SCRATCH") ? std::getenv("SUITE_TEST_SCRATCH") : "/tmp";
    std::filesystem::create_directories(dir);
    auto file = dir / "clip.m4v";
    std::string cmd =
        "ffmpeg -loglevel error -y -f lavfi -i testsrc=size=176x144:rate=25 -frames:v 60 "
        "-c:v mpeg4 -g 25 -bf 0 -f m4v " +
        file.string();
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    auto stream = readFile(file);
    auto clip = clipFromElementaryStream(stream, 176, 144);
    ASSERT_TRUE(clip);
    ASSERT_EQ(clip->size(), 60u);
    for (std::size_t i = 0; i < clip->size(); ++i) {
        // With -g 25 and no B-frames, frames 0, 25 and 50 are the key frames, and exactly those
        // must carry configuration headers.
        EXPECT_EQ(clip->key[i], i % 25 == 0) << i;
        EXPECT_EQ(startsWithConfig(clip->frames[i]), i % 25 == 0) << i;
    }
}

TEST(VideoClip, RefusesStreamsWithoutLeadingKeyFrame) {
    // The stream starts with a VOP whose top two bits (0x40 >> 6 = 1) mark it as not intra, so it
    // has no leading key frame. The empty stream has no frame at all.
    std::vector<std::uint8_t> predicted = {0, 0, 1, 0xB6, 0x40, 1, 2, 3};
    EXPECT_FALSE(clipFromElementaryStream(predicted, 16, 16));
    EXPECT_FALSE(clipFromElementaryStream({}, 16, 16));
}

}  // namespace
}  // namespace standin
