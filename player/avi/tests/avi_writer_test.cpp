// The AVI writer on its own: OpenDML segments, gaps and repeated sample indexes, key flags in
// both indexes, and the refusals, each file read back by ffprobe and ffmpeg.
#include "player/avi/avi_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "player/avi/picture_convert.h"
#include "player/avi/tests/avi_test_support.h"

namespace {

using nvr::avi::AviStreamInfo;
using nvr::avi::AviWriter;
using nvr::avi::fourcc;
using nvr::avi::putLe16;
using nvr::avi::putLe32;

constexpr int kWidth = 32;
constexpr int kHeight = 16;
constexpr uint32_t kFrameBytes = uint32_t(nvr::avi::dibRowBytes(kWidth) * kHeight);

// Uncompressed pictures, or (tagged) MPEG-4 ones whose bytes only ffprobe's packet listing
// looks at.
AviStreamInfo videoInfo(bool compressed = false) {
    AviStreamInfo info;
    info.type = fourcc("vids");
    info.scale = 1;
    info.rate = 30;
    info.frame[2] = kWidth;
    info.frame[3] = kHeight;
    putLe32(info.format, 40);
    putLe32(info.format, kWidth);
    putLe32(info.format, kHeight);
    putLe16(info.format, 1);
    putLe16(info.format, 24);
    putLe32(info.format, compressed ? fourcc("XVID") : 0);
    putLe32(info.format, kFrameBytes);
    for (int i = 0; i < 4; ++i) putLe32(info.format, 0);
    return info;
}

AviStreamInfo audioInfo() {  // 8000 Hz mono 16-bit PCM
    AviStreamInfo info;
    info.type = fourcc("auds");
    info.scale = 2;
    info.rate = 16000;
    info.sampleSize = 2;
    putLe16(info.format, 1);
    putLe16(info.format, 1);
    putLe32(info.format, 8000);
    putLe32(info.format, 16000);
    putLe16(info.format, 2);
    putLe16(info.format, 16);
    putLe16(info.format, 0);
    return info;
}

bool openWriter(AviWriter& writer, const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    writer.attach(UniqueFd(fd));
    return true;
}

// Writes `frames` pictures, each filled with its number, with a key frame every fifth, and a
// 40 ms block of audio after each; returns the path.
std::string writeFile(const std::string& name, int frames, uint64_t segmentLimit, bool compressed,
                      int* segments) {
    const std::string path = avitest::scratch(name);
    AviWriter writer;
    EXPECT_TRUE(openWriter(writer, path));
    writer.setSegmentLimit(segmentLimit);
    EXPECT_EQ(writer.addStream(videoInfo(compressed)), 0);
    EXPECT_EQ(writer.addStream(audioInfo()), 1);
    std::vector<uint8_t> picture(kFrameBytes);
    const std::vector<uint8_t> sound(640, 0);
    for (int i = 0; i < frames; ++i) {
        std::fill(picture.begin(), picture.end(), uint8_t(i));
        EXPECT_TRUE(writer.writeVideo(0, uint64_t(i), picture.data(), kFrameBytes, i % 5 == 0))
            << writer.error();
        EXPECT_TRUE(writer.writeAudio(1, sound.data(), uint32_t(sound.size()), 320));
    }
    EXPECT_TRUE(writer.close()) << writer.error();
    *segments = writer.segmentCount();
    return path;
}

struct SegmentCase {
    const char* name;
    uint64_t limit;
    bool several;
};
void PrintTo(const SegmentCase& c, std::ostream* os) { *os << c.name; }

class AviWriterSegments : public ::testing::TestWithParam<SegmentCase> {};

// One RIFF (legacy index) or many (OpenDML indexes): every picture comes back in order, with
// its key flag, and the audio with its sample count.
TEST_P(AviWriterSegments, PicturesComeBackInOrderWithTheirKeyFlags) {
    const SegmentCase c = GetParam();
    int segments = 0;
    const int frames = 300;
    const std::string path =
        writeFile(std::string(c.name) + ".avi", frames, c.limit, false, &segments);
    EXPECT_EQ(segments > 1, c.several) << segments;
    EXPECT_EQ(avitest::decodeErrors(path), "");
    auto p = avitest::probe(path);
    EXPECT_EQ(p["0.codec_name"], "rawvideo");
    EXPECT_EQ(p["0.nb_read_frames"], "300");
    EXPECT_EQ(p["0.r_frame_rate"], "30/1");
    EXPECT_EQ(p["1.codec_name"], "pcm_s16le");
    EXPECT_EQ(p["1.nb_frames"], std::to_string(frames * 320));
    // Key flags, from the legacy index or the OpenDML ones (ffmpeg takes every uncompressed
    // picture for a key frame, so these pictures are tagged as compressed).
    const std::string tagged =
        writeFile(std::string(c.name) + "_tagged.avi", frames, c.limit, true, &segments);
    const auto video = avitest::packets(tagged, 0);
    ASSERT_EQ(video.size(), size_t(frames));
    for (int i = 0; i < frames; ++i) {
        EXPECT_EQ(video[size_t(i)].key, i % 5 == 0) << i;
        EXPECT_EQ(video[size_t(i)].pts, i);
    }
    // The pictures themselves, in order.
    int status = -1;
    const std::string raw = avitest::run(
        "ffmpeg -nostdin -v error -i '" + path + "' -map 0:v -f rawvideo -pix_fmt bgr24 -",
        &status);
    EXPECT_EQ(status, 0);
    const size_t pictureBytes = size_t(kWidth) * kHeight * 3;
    ASSERT_EQ(raw.size(), pictureBytes * frames);
    for (int i = 0; i < frames; ++i)
        EXPECT_EQ(uint8_t(raw[size_t(i) * pictureBytes + 7]), uint8_t(i)) << i;
}

INSTANTIATE_TEST_SUITE_P(Limits, AviWriterSegments,
                         ::testing::Values(SegmentCase{"one_riff", AviWriter::kDefaultSegmentLimit,
                                                       false},
                                           SegmentCase{"many_riffs", 64 * 1024, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A skipped index becomes an empty chunk (a dropped frame); an index already passed is written
// at the next free one, so no picture is lost.
TEST(AviWriter, GapsStayGapsAndPassedIndexesAppend) {
    const std::string path = avitest::scratch("gaps.avi");
    AviWriter writer;
    ASSERT_TRUE(openWriter(writer, path));
    ASSERT_EQ(writer.addStream(videoInfo()), 0);
    std::vector<uint8_t> picture(kFrameBytes, 9);
    for (uint64_t index : {0, 3, 3, 1}) {
        ASSERT_TRUE(writer.writeVideo(0, index, picture.data(), kFrameBytes, true));
    }
    EXPECT_EQ(writer.length(0), 6u);
    ASSERT_TRUE(writer.close()) << writer.error();
    auto p = avitest::probe(path);
    EXPECT_EQ(p["0.nb_frames"], "6");
    EXPECT_EQ(p["0.nb_read_frames"], "4");
    EXPECT_EQ(avitest::streamHeader(path, 0).length, 6u);
    // The pictures sit at samples 0, 3, 4 and 5 (empty chunks are not listed as packets).
    std::vector<int64_t> times;
    for (const auto& packet : avitest::packets(path, 0)) times.push_back(packet.pts);
    EXPECT_EQ(times, (std::vector<int64_t>{0, 3, 4, 5}));
    EXPECT_EQ(avitest::decodeErrors(path), "");
}

// Past the last segment the super index can list, or with a chunk larger than a segment, the
// writer refuses instead of writing a file that readers cannot index.
TEST(AviWriter, RefusesWhatItCannotIndex) {
    {
        AviWriter writer;
        ASSERT_TRUE(openWriter(writer, avitest::scratch("too_many.avi")));
        writer.setSegmentLimit(8192);  // the headers and a few pictures per segment
        ASSERT_EQ(writer.addStream(videoInfo()), 0);
        std::vector<uint8_t> picture(kFrameBytes, 1);
        int written = 0;
        while (written < 5000 &&
               writer.writeVideo(0, uint64_t(written), picture.data(), kFrameBytes, true))
            ++written;
        EXPECT_GT(written, AviWriter::kMaxSegments);
        EXPECT_LT(written, 5000);
        EXPECT_EQ(writer.segmentCount(), AviWriter::kMaxSegments);
        EXPECT_NE(writer.error().find("RIFF segments"), std::string::npos) << writer.error();
        EXPECT_FALSE(writer.close());
    }
    {
        AviWriter writer;
        ASSERT_TRUE(openWriter(writer, avitest::scratch("too_large.avi")));
        writer.setSegmentLimit(1024);
        ASSERT_EQ(writer.addStream(videoInfo()), 0);
        std::vector<uint8_t> picture(kFrameBytes, 1);
        EXPECT_FALSE(writer.writeVideo(0, 0, picture.data(), kFrameBytes, true));
        EXPECT_NE(writer.error().find("too large"), std::string::npos) << writer.error();
    }
    {
        AviWriter writer;  // a broken time stamp must not write days of empty chunks
        ASSERT_TRUE(openWriter(writer, avitest::scratch("far_gap.avi")));
        ASSERT_EQ(writer.addStream(videoInfo()), 0);
        std::vector<uint8_t> picture(kFrameBytes, 1);
        EXPECT_FALSE(writer.writeVideo(0, uint64_t(1) << 32, picture.data(), kFrameBytes, true));
        EXPECT_LT(writer.bytesWritten(), 1u << 20);
    }
    {
        AviWriter writer;  // no descriptor
        ASSERT_EQ(writer.addStream(videoInfo()), 0);
        std::vector<uint8_t> picture(kFrameBytes, 1);
        EXPECT_FALSE(writer.writeVideo(0, 0, picture.data(), kFrameBytes, true));
        EXPECT_FALSE(writer.close());
    }
}

}  // namespace
