#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "player/media/kv2_file.h"
#include "player/media/kv3_media_file.h"
#include "player/media/media_queue.h"
#include "player/media/mpeg4_decoder.h"
#include "player/media/mpeg4_media_file.h"
#include "player/media/trace.h"
#include "player/media/wav_file.h"
#include "player/media/xvid_driver.h"
#include "player/tests/fixtures.h"

namespace {

using fixtures::kHeight;
using fixtures::kPicture;
using fixtures::kWidth;
constexpr int kBaseSec = 1700000000;

// ffmpeg's decode of the stream, picture by picture.
const std::vector<uint8_t>& reference() {
    static const std::vector<uint8_t> yuv = fixtures::readBytes(fixtures::path("video.yuv"));
    return yuv;
}

// Peak signal-to-noise ratio of a picture against ffmpeg's picture n.
double psnr(const media_frame& f, int n) {
    return fixtures::psnr(f.data.get(), reference().data() + static_cast<size_t>(n) * kPicture,
                          kPicture);
}

std::string kv3Variant(const std::string& name, const std::vector<std::string>& extra) {
    const std::string out = fixtures::scratch("media") + "/" + name + ".kv3";
    std::vector<std::string> args = {"kv3", "--m4v", fixtures::path("video.m4v"), "--out", out};
    args.insert(args.end(), extra.begin(), extra.end());
    EXPECT_TRUE(fixtures::writer(args)) << name;
    return out;
}

// Collects trace lines while alive.
class TraceCapture {
public:
    TraceCapture() {
        previous_ = traceSetSink([this](const std::string& l) { lines.push_back(l); });
    }
    ~TraceCapture() { traceSetSink(previous_); }
    std::vector<std::string> lines;

private:
    TraceSink previous_;
};

TEST(Trace, LinesOnTheTerminalEndTheirLines) {
    setenv("CLIPVIEWER_TRACE", "1", 1);
    testing::internal::CaptureStderr();
    trace_printf("no end");
    trace_printf("ended\n");
    trace_printf("%s", std::string(kTraceLineMax + 10, 'x').c_str());
    const std::string out = testing::internal::GetCapturedStderr();
    unsetenv("CLIPVIEWER_TRACE");
    EXPECT_EQ(out, "no end\nended\n" + std::string(kTraceLineMax - 1, 'x') + "\n");
}

TEST(Kv3MediaFile, OpensVideoAndPcmAudio) {
    CFrameAllocator allocator(FrameMemory::kGuarded);
    CKV3MediaFile media(allocator);
    ASSERT_TRUE(media.open(fixtures::path("base.kv3").c_str()));
    EXPECT_EQ(media.format.flags, kMediaHasVideo | kMediaHasAudio);
    EXPECT_EQ(media.format.width, kWidth);
    EXPECT_EQ(media.format.height, kHeight);
    EXPECT_EQ(media.format.codec_data_size, 5);
    EXPECT_EQ(media.format.audio_format_name, "S16_LE");
    EXPECT_EQ(media.format.audio_format.nSamplesPerSec, 8000u);
    EXPECT_EQ(media.format.audio_format.nChannels, 1);
    EXPECT_TRUE(media.is_seekable());
    EXPECT_EQ(media.get_error(), 0);
}

TEST(Kv3MediaFile, DecodesEveryPictureLikeFfmpeg) {
    const auto layout = fixtures::readLayout(fixtures::path("base.layout"));
    CFrameAllocator allocator(FrameMemory::kGuarded);
    CKV3MediaFile media(allocator);
    ASSERT_TRUE(media.open(fixtures::path("base.kv3").c_str()));
    int sec = -1, usec = -1;
    // before any read: the start time (the first packet's pts is 40)
    EXPECT_EQ(media.get_current_time(&sec, &usec), 0);
    EXPECT_EQ(sec, kBaseSec);
    EXPECT_EQ(usec, 40000);
    int pictures = 0, audio = 0;
    size_t n = 0;
    while (MediaFramePtr f = media.read_frame()) {
        ASSERT_LT(n, layout.packets.size());
        const auto& p = layout.packets[n++];
        EXPECT_EQ(f->pts, p.pts);
        EXPECT_EQ(f->sec, kBaseSec + p.pts / 1000);
        EXPECT_EQ(f->usec, (p.pts % 1000) * 1000);
        EXPECT_EQ(f->key, p.key ? 1 : 0);
        if (f->type == kFrameVideo) {
            ASSERT_EQ(f->size, static_cast<int>(kPicture));
            EXPECT_GT(psnr(*f, pictures), 45.0) << "picture " << pictures;
            ++pictures;
        } else {
            EXPECT_EQ(f->type, kFrameAudio);
            EXPECT_EQ(f->size, static_cast<int>(p.size));
            ++audio;
        }
    }
    EXPECT_EQ(pictures, 50);
    EXPECT_EQ(audio, 50);
    EXPECT_TRUE(media.is_eof());
    EXPECT_EQ(media.get_current_time(&sec, &usec), -1);
    EXPECT_EQ(media.read_frame(), nullptr);
}

TEST(Kv3MediaFile, StartEndAndSeek) {
    CFrameAllocator allocator(FrameMemory::kGuarded);
    CKV3MediaFile media(allocator);
    ASSERT_TRUE(media.open(fixtures::path("base.kv3").c_str()));
    int sec = 0, usec = 0;
    EXPECT_EQ(media.get_start_time(&sec, &usec), 0);
    EXPECT_EQ(sec, kBaseSec);
    EXPECT_EQ(usec, 40000);
    EXPECT_EQ(media.get_end_time(&sec, &usec), 0);
    EXPECT_EQ(sec, kBaseSec + 2);  // last picture at pts 2000
    EXPECT_EQ(usec, 0);
    // the end-time walk leaves the reading position where it was
    MediaFramePtr first = media.read_frame();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->pts, 40);

    EXPECT_EQ(media.seek(kBaseSec, 0), -1);  // before the start time
    ASSERT_EQ(media.seek(kBaseSec + 1, 0), 0);
    MediaFramePtr f = media.read_frame();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->type, kFrameVideo);
    EXPECT_EQ(f->pts, 1000);  // picture 24
    EXPECT_GT(psnr(*f, 24), 45.0);
    ASSERT_EQ(media.seek(kBaseSec, 500000), 0);
    f = media.read_frame();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->pts, 520);  // the first picture at or after 500 ms
    EXPECT_GT(psnr(*f, 12), 45.0);
}

TEST(Kv3MediaFile, TimesAndSeeksBeyondFourGigabytes) {
    // 4.5 GiB of hole before the data object: every packet offset is above 4 GiB
    const std::string path = kv3Variant("gap4g", {"--variant", "gap-4g"});
    CFrameAllocator allocator(FrameMemory::kGuarded);
    CKV3MediaFile media(allocator);
    ASSERT_TRUE(media.open(path.c_str()));
    int sec = 0, usec = 0;
    ASSERT_EQ(media.get_start_time(&sec, &usec), 0);
    EXPECT_EQ(sec, kBaseSec);
    EXPECT_EQ(usec, 40000);
    ASSERT_EQ(media.get_end_time(&sec, &usec), 0);
    EXPECT_EQ(sec, kBaseSec + 2);
    EXPECT_EQ(usec, 0);
    ASSERT_EQ(media.seek(kBaseSec + 1, 0), 0);
    MediaFramePtr f = media.read_frame();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->pts, 1000);
    EXPECT_GT(psnr(*f, 24), 45.0);
    std::filesystem::remove(path);
}

// The KV3 format's packet times run to 2^32 - 1 ms after the base time, a KV2 file's records to
// 2^32 s either side of its first: times more than 2^31 ms (24.8 days) on keep their value in
// the frames (not a negative time), and a seek to one lands on it. KV3 pictures from 2^31 ms
// less 648 ms after the base (the 17th is the first past 2^31); KV2 pictures 25.5 days after
// the first.
TEST(MediaFiles, TimesMoreThanTwoToThe31MillisecondsOnKeepTheirValue) {
    constexpr int64_t kFirstKv3 = 2147483000;
    constexpr int64_t kLaterKv2 = 2200000000;
    const std::string kv2 = fixtures::scratch("media") + "/late.kv2";
    ASSERT_TRUE(fixtures::writer({"kv2", "--m4v", fixtures::path("video.m4v"), "--out", kv2,
                                  "--gap-after", "0", "--gap-ms=" + std::to_string(kLaterKv2)}));
    struct Case {
        std::string path;
        bool kv2;
        int64_t (*time)(int picture);  // the picture's time, ms after the base (KV2: the first)
    };
    const Case cases[] = {
        {kv3Variant("late", {"--first-pts", std::to_string(kFirstKv3)}), false,
         [](int i) { return kFirstKv3 + 40 * i; }},
        {kv2, true, [](int i) { return i == 0 ? 0 : kLaterKv2 + 40 * i; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        CFrameAllocator allocator(FrameMemory::kGuarded);
        std::unique_ptr<CMediaFile> media;
        if (c.kv2)
            media = std::make_unique<CKV2File>(allocator);
        else
            media = std::make_unique<CKV3MediaFile>(allocator);
        ASSERT_TRUE(media->open(c.path.c_str()));
        const int64_t base = c.kv2 ? int64_t(kBaseSec) * 1000 : int64_t(kBaseSec) * 1000;
        int n = 0;
        while (MediaFramePtr f = media->read_frame()) {
            if (f->type != kFrameVideo) continue;
            EXPECT_EQ(f->pts, c.time(n)) << n;
            EXPECT_EQ(int64_t(f->sec) * 1000 + f->usec / 1000, base + c.time(n)) << n;
            ++n;
        }
        EXPECT_EQ(n, 50);
        // A seek to the 30th picture's second lands in it (KV3: on the picture itself).
        const int64_t at = base + c.time(30);
        ASSERT_EQ(media->seek(int(at / 1000), int(at % 1000) * 1000), 0);
        MediaFramePtr f = media->read_frame();
        while (f && f->type != kFrameVideo) f = media->read_frame();
        ASSERT_TRUE(f);
        if (c.kv2) {
            EXPECT_EQ(f->pts / 1000, c.time(30) / 1000);
        } else {
            EXPECT_EQ(f->pts, c.time(30));
        }
    }
}

TEST(Kv3MediaFile, KeyFrameSeeksNeverWrapBackwards) {
    CFrameAllocator allocator(FrameMemory::kGuarded);
    CKV3MediaFile media(allocator);
    ASSERT_TRUE(media.open(fixtures::path("base.kv3").c_str()));
    // at the start of the data there is nothing before: the start of the media
    EXPECT_EQ(media.seek_key_frame(-2), -1);
    EXPECT_EQ(media.seek_key_frame(-1), -1);
    EXPECT_EQ(media.seek_key_frame(7), -1);
    ASSERT_EQ(media.seek_key_frame(0), 0);
    MediaFramePtr f = media.read_frame();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->pts, 440);
    EXPECT_EQ(f->key, 1);
    for (int i = 0; i < 5; ++i) media.read_frame();
    ASSERT_EQ(media.seek_key_frame(-2), 0);  // start of the current group
    f = media.read_frame();
    EXPECT_EQ(f->pts, 440);
    ASSERT_EQ(media.seek_key_frame(-1), 0);  // the group before it
    f = media.read_frame();
    EXPECT_EQ(f->pts, 40);
    ASSERT_EQ(media.seek_key_frame(1), 0);
    ASSERT_EQ(media.seek_key_frame(-1), -1);  // already at the second key frame: first is the start
}

TEST(Kv3MediaFile, AdpcmAudioIsHandedOnUndecoded) {
    CFrameAllocator allocator(FrameMemory::kGuarded);
    CKV3MediaFile media(allocator);
    ASSERT_TRUE(media.open(kv3Variant("adpcm", {"--audio", "adpcm"}).c_str()));
    EXPECT_EQ(media.format.audio_format_name, "IMA_ADPCM");
    EXPECT_EQ(media.format.audio_format.wFormatTag, 0x11);
    EXPECT_EQ(media.format.audio_format.nBlockAlign, 256);
    int audio = 0;
    while (MediaFramePtr f = media.read_frame())
        if (f->type == kFrameAudio) {
            EXPECT_EQ(f->size, 256);
            EXPECT_EQ(f->data[1], (37 + f->data[0]) & 0xFF);  // the bytes as written
            ++audio;
        }
    EXPECT_EQ(audio, 50);
}

TEST(Kv3MediaFile, RefusesCodecsItCannotPlay) {
    CFrameAllocator allocator(FrameMemory::kGuarded);
    {
        TraceCapture trace;
        CKV3MediaFile media(allocator);
        EXPECT_FALSE(media.open(kv3Variant("mjpg", {"--fourcc", "MJPG"}).c_str()));
        EXPECT_EQ(trace.lines, std::vector<std::string>{"unknown codec type of video !\n"});
    }
    {
        TraceCapture trace;
        CKV3MediaFile media(allocator);
        EXPECT_FALSE(media.open(kv3Variant("pcm8", {"--audio", "pcm8"}).c_str()));
        EXPECT_EQ(trace.lines, std::vector<std::string>{"unknown codec type of audio !\n"});
    }
    CKV3MediaFile missing(allocator);
    EXPECT_FALSE(missing.open("/nonexistent/file.kv3"));
    EXPECT_EQ(missing.get_error(), kKv3OpenFailed);
}

TEST(Kv3MediaFile, APictureThatFailsIsSkipped) {
    // packet 4 is a P picture at pts 120; its start code is damaged
    TraceCapture trace;
    CFrameAllocator allocator(FrameMemory::kGuarded);
    CKV3MediaFile media(allocator);
    ASSERT_TRUE(media.open(kv3Variant("badpicture", {"--patch", "packet4:8:ffffff"}).c_str()));
    std::vector<int> videoPts;
    while (MediaFramePtr f = media.read_frame())
        if (f->type == kFrameVideo) videoPts.push_back(f->pts);
    EXPECT_EQ(videoPts.size(), 49u);
    EXPECT_EQ(videoPts[2], 160);
    EXPECT_EQ(videoPts.back(), 2000);
    EXPECT_TRUE(media.is_eof());
}

TEST(Kv3MediaFile, PicturesOfAnotherSizeThanTheHeaderFail) {
    // The header announces a size the stream does not have: no picture is delivered, and none
    // is ever written into a frame of the wrong size.
    for (const auto& [w, h] : {std::pair{88, 72}, std::pair{352, 288}}) {
        CFrameAllocator allocator(FrameMemory::kGuarded);
        CKV3MediaFile media(allocator);
        ASSERT_TRUE(
            media.open(kv3Variant("size" + std::to_string(w),
                                  {"--width", std::to_string(w), "--height", std::to_string(h)})
                           .c_str()));
        int video = 0, audio = 0;
        while (MediaFramePtr f = media.read_frame()) (f->type == kFrameVideo ? video : audio)++;
        EXPECT_EQ(video, 0);
        EXPECT_EQ(audio, 50);
    }
}

TEST(Kv3MediaFile, OneReadPassesOverABoundedNumberOfFailingPictures) {
    // Every picture fails (the header announces another size) and there is no audio: no single
    // read decodes the whole file, and reading on reaches the end.
    CFrameAllocator allocator(FrameMemory::kGuarded);
    CKV3MediaFile media(allocator);
    ASSERT_TRUE(media.open(
        kv3Variant("allfail", {"--width", "88", "--height", "72", "--audio", "none"}).c_str()));
    EXPECT_EQ(media.read_frame(), nullptr);
    EXPECT_EQ(media.read_state(), MediaReadState::kSkipping);
    EXPECT_FALSE(media.is_eof());
    int calls = 1;
    while (media.read_state() == MediaReadState::kSkipping && calls < 50) {
        EXPECT_EQ(media.read_frame(), nullptr);
        ++calls;
    }
    // 50 pictures, at most kMaxSkippedPackets a call
    EXPECT_EQ(calls, (50 + CMediaFile::kMaxSkippedPackets - 1) / CMediaFile::kMaxSkippedPackets);
    EXPECT_EQ(media.read_state(), MediaReadState::kEnd);
    EXPECT_TRUE(media.is_eof());
}

TEST(Kv3MediaFile, APacketErrorSticksUntilASeek) {
    // packet 2 (a picture) announces a 32-bit size near 2^32
    CFrameAllocator allocator(FrameMemory::kGuarded);
    CKV3MediaFile media(allocator);
    ASSERT_TRUE(media.open(
        kv3Variant("badsize", {"--patch", "packet2:1:03", "--patch", "packet2:6:f0ffff7f"})
            .c_str()));
    int frames = 0;
    while (media.read_frame()) ++frames;
    EXPECT_EQ(frames, 2);
    EXPECT_EQ(media.read_state(), MediaReadState::kError);
    EXPECT_EQ(media.get_error(), kKv3PacketError);
    // Nothing is read from inside the bad packet, however often the queue asks.
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(media.read_frame(), nullptr) << i;
        EXPECT_EQ(media.read_state(), MediaReadState::kError);
    }
    EXPECT_FALSE(media.is_eof());
    // A seek to the start reads from a packet boundary again.
    int sec = 0, usec = 0;
    ASSERT_EQ(media.get_start_time(&sec, &usec), 0);
    ASSERT_EQ(media.seek(sec, usec), 0);
    MediaFramePtr f = media.read_frame();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->pts, 40);
}

// ---------------------------------------------------------------- KV2

TEST(Kv2File, FramesCarryRecordTimesAndKeyFlags) {
    CFrameAllocator allocator(FrameMemory::kGuarded);
    CKV2File media(allocator);
    ASSERT_TRUE(media.open(fixtures::path("base.kv2").c_str()));
    EXPECT_EQ(media.format.flags, kMediaHasVideo);
    EXPECT_EQ(media.format.width, kWidth);
    EXPECT_EQ(media.format.height, kHeight);
    EXPECT_EQ(media.total_frames(), 50);
    int sec = 0, usec = 0;
    EXPECT_EQ(media.get_start_time(&sec, &usec), 0);
    EXPECT_EQ(sec, kBaseSec);
    EXPECT_EQ(usec, 0);
    EXPECT_EQ(media.get_end_time(&sec, &usec), 0);
    EXPECT_EQ(sec, kBaseSec + 1);
    EXPECT_EQ(usec, 960000);
    int n = 0;
    while (MediaFramePtr f = media.read_frame()) {
        EXPECT_EQ(f->pts, n * 40);
        EXPECT_EQ(f->sec, kBaseSec + n * 40 / 1000);
        EXPECT_EQ(f->usec, (n * 40 % 1000) * 1000);
        EXPECT_EQ(f->key, n % 10 == 0 ? 1 : 0) << n;
        EXPECT_GT(psnr(*f, n), 45.0) << n;
        if (n == 20) {
            EXPECT_EQ(media.get_current_time(&sec, &usec), 0);
            EXPECT_EQ(usec, 800000);
        }
        ++n;
    }
    EXPECT_EQ(n, 50);
    EXPECT_TRUE(media.is_eof());
    EXPECT_TRUE(media.is_seekable());
    EXPECT_EQ(media.get_error(), -1);
}

TEST(Kv2File, KeyFrameSeeksStepBackGroupByGroup) {
    CFrameAllocator allocator(FrameMemory::kGuarded);
    CKV2File media(allocator);
    ASSERT_TRUE(media.open(fixtures::path("base.kv2").c_str()));
    EXPECT_EQ(media.seek_key_frame(-2), -1);  // at the first frame: the start, no wrap
    EXPECT_EQ(media.seek_key_frame(-1), -1);
    for (int i = 0; i < 15; ++i) media.read_frame();
    ASSERT_EQ(media.seek_key_frame(-2), 0);  // start of the group of frame 14
    EXPECT_EQ(media.read_frame()->pts, 400);
    ASSERT_EQ(media.seek_key_frame(-2), 0);  // frame 10 was read: its own group again
    EXPECT_EQ(media.read_frame()->pts, 400);
    ASSERT_EQ(media.seek_key_frame(-1), 0);  // just after key frame 10: the group before
    EXPECT_EQ(media.read_frame()->pts, 0);
    ASSERT_EQ(media.seek_key_frame(1), 0);  // forward: the next key frame at or after frame 1
    EXPECT_EQ(media.read_frame()->pts, 400);
    for (int i = 0; i < 35; ++i) media.read_frame();
    EXPECT_EQ(media.seek_key_frame(0), -1);  // no key frame after the last group
}

TEST(Kv2File, SeekLandsWithinASecond) {
    CFrameAllocator allocator(FrameMemory::kGuarded);
    CKV2File media(allocator);
    ASSERT_TRUE(media.open(fixtures::path("base.kv2").c_str()));
    EXPECT_EQ(media.seek(0, 0), -1);
    ASSERT_EQ(media.seek(kBaseSec + 1, 0), 0);
    MediaFramePtr f = media.read_frame();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->sec, kBaseSec + 1);
    // The picture at that time: a seek that freed the picture it reached gave the one after.
    EXPECT_EQ(f->pts, 1000);
    EXPECT_EQ(media.seek(kBaseSec + 9, 0), -1);
}

// A seek into the last picture's time (after the picture before it) gives that picture, as
// KV3's seek to the same time does. The seek once freed the picture it reached and gave the one
// after it: here none, so the play in either direction showed nothing and ended at once.
TEST(Kv2File, ASeekIntoTheLastPicturesTimeGivesThatPicture) {
    CFrameAllocator allocator(FrameMemory::kGuarded);
    CKV2File media(allocator);
    ASSERT_TRUE(media.open(fixtures::path("base.kv2").c_str()));
    for (int usec : {930000, 960000}) {
        ASSERT_EQ(media.seek(kBaseSec + 1, usec), 0) << usec;
        MediaFramePtr f = media.read_frame();
        ASSERT_TRUE(f) << usec;
        EXPECT_EQ(f->pts, 1960) << usec;
        EXPECT_FALSE(media.read_frame()) << usec;
    }
}

TEST(Kv2File, RefusesBadIndexOrMissingVideo) {
    const std::string dir = fixtures::scratch("kv2");
    std::filesystem::copy_file(fixtures::path("base.kv2"), dir + "/lonely.kv2",
                               std::filesystem::copy_options::overwrite_existing);
    CFrameAllocator allocator(FrameMemory::kGuarded);
    CKV2File lonely(allocator);
    EXPECT_FALSE(lonely.open((dir + "/lonely.kv2").c_str()));
    auto bytes = fixtures::readBytes(fixtures::path("base.kv2"));
    bytes[0] = 'X';
    fixtures::writeBytes(dir + "/magic.kv2", bytes);
    std::filesystem::copy_file(fixtures::path("base.mp4"), dir + "/magic.mp4",
                               std::filesystem::copy_options::overwrite_existing);
    CKV2File magic(allocator);
    EXPECT_FALSE(magic.open((dir + "/magic.kv2").c_str()));
}

TEST(Kv2File, AFileWithoutKeyFrameTablePlaysBackwards) {
    // The trailer's entry count is 0: no key-frame table.
    const std::string dir = fixtures::scratch("kv2");
    auto bytes = fixtures::readBytes(fixtures::path("base.kv2"));
    std::fill(bytes.end() - 8, bytes.end() - 4, 0);
    fixtures::writeBytes(dir + "/notable.kv2", bytes);
    std::filesystem::copy_file(fixtures::path("base.mp4"), dir + "/notable.mp4",
                               std::filesystem::copy_options::overwrite_existing);
    CFrameAllocator allocator(FrameMemory::kGuarded);
    CKV2File media(allocator);
    ASSERT_TRUE(media.open((dir + "/notable.kv2").c_str()));
    EXPECT_EQ(media.seek_key_frame(-2), -1);  // at the first frame: nothing before it
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(media.read_frame());
    for (int direction : {-2, -1}) {
        ASSERT_EQ(media.seek_key_frame(direction), 0) << direction;
        MediaFramePtr f = media.read_frame();
        ASSERT_TRUE(f);
        EXPECT_EQ(f->pts, 0) << direction;  // back to record 0
    }
}

TEST(Kv2File, AVideoFileThatEndsInsideAFrameIsAReadError) {
    const std::string dir = fixtures::scratch("kv2");
    std::filesystem::copy_file(fixtures::path("base.kv2"), dir + "/short.kv2",
                               std::filesystem::copy_options::overwrite_existing);
    auto video = fixtures::readBytes(fixtures::path("base.mp4"));
    video.resize(video.size() - 100);
    fixtures::writeBytes(dir + "/short.mp4", video);
    CFrameAllocator allocator(FrameMemory::kGuarded);
    CKV2File media(allocator);
    ASSERT_TRUE(media.open((dir + "/short.kv2").c_str()));
    int frames = 0;
    while (media.read_frame()) ++frames;
    EXPECT_EQ(frames, 49);  // the last frame is not all there
    EXPECT_EQ(media.read_state(), MediaReadState::kError);
    EXPECT_EQ(media.read_frame(), nullptr);
    EXPECT_EQ(media.read_state(), MediaReadState::kError);
}

// Before the first frame is read the current time is the start time, also after the end time
// was asked for (which reads ahead in a KV3 file).
TEST(MediaFiles, CurrentTimeBeforeTheFirstFrameIsTheStartTime) {
    struct Case {
        const char* name;
        std::unique_ptr<CMediaFile> media;
        std::string path;
    };
    CFrameAllocator allocator(FrameMemory::kGuarded);
    Case cases[] = {
        {"kv3", std::make_unique<CKV3MediaFile>(allocator), fixtures::path("base.kv3")},
        {"kv2", std::make_unique<CKV2File>(allocator), fixtures::path("base.kv2")},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.media->open(c.path.c_str()));
        int startSec = 0, startUsec = 0, endSec = 0, endUsec = 0;
        ASSERT_EQ(c.media->get_start_time(&startSec, &startUsec), 0);
        for (bool askEnd : {false, true}) {
            if (askEnd) {
                ASSERT_EQ(c.media->get_end_time(&endSec, &endUsec), 0);
            }
            int sec = 0, usec = 0;
            ASSERT_EQ(c.media->get_current_time(&sec, &usec), 0) << askEnd;
            EXPECT_EQ(sec, startSec) << askEnd;
            EXPECT_EQ(usec, startUsec) << askEnd;
        }
        MediaFramePtr f = c.media->read_frame();
        ASSERT_TRUE(f);
        int sec = 0, usec = 0;
        ASSERT_EQ(c.media->get_current_time(&sec, &usec), 0);
        EXPECT_EQ(sec, f->sec);
        EXPECT_EQ(usec, f->usec);
    }
}

// A frame that cannot be allocated is no end of the media: every kind of file says it ran out
// of memory, and the read-ahead queue hands out what it holds and then says the same, never
// the end (which would make the player stop as if the file had ended).
TEST(MediaFiles, AFrameThatCannotBeAllocatedIsNoEnd) {
    struct Case {
        const char* name;
        std::function<std::unique_ptr<CMediaFile>(CFrameAllocator&)> make;
        std::string path;
    };
    const Case cases[] = {
        {"kv3", [](CFrameAllocator& a) { return std::make_unique<CKV3MediaFile>(a); },
         fixtures::path("base.kv3")},
        {"kv2", [](CFrameAllocator& a) { return std::make_unique<CKV2File>(a); },
         fixtures::path("base.kv2")},
        {"raw", [](CFrameAllocator& a) { return std::make_unique<CMpeg4MediaFile>(a); },
         fixtures::path("video.m4v")},
        {"wav", [](CFrameAllocator& a) { return std::make_unique<CWavMediaFile>(a); },
         fixtures::path("tone.wav")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CFrameAllocator allocator;
        std::unique_ptr<CMediaFile> media = c.make(allocator);
        // A WAV file is read in packets of the size the sound output asks for.
        auto packets = [](CMediaFile& m) {
            if (auto* wav = dynamic_cast<CWavMediaFile*>(&m)) wav->set_packet_size(1024);
        };
        ASSERT_TRUE(media->open(c.path.c_str()));
        packets(*media);
        for (int i = 0; i < 3; ++i) ASSERT_TRUE(media->read_frame()) << i;
        allocator.fail_from(0);
        EXPECT_FALSE(media->read_frame());
        EXPECT_EQ(media->read_state(), MediaReadState::kNoMemory);

        // Through the queue: the frames read before the failure, then no memory.
        CFrameAllocator queueAllocator;
        std::unique_ptr<CMediaFile> queued = c.make(queueAllocator);
        ASSERT_TRUE(queued->open(c.path.c_str()));
        packets(*queued);
        CMediaQueue queue(queueAllocator);
        queue.Attach(queued.get());
        queueAllocator.fail_from(5);
        EXPECT_EQ(queue.Refill(), kQueueNoMemory);
        EXPECT_EQ(queue.Refill(), kQueueNoMemory);  // it does not read on past the lost frame
        const bool video = queued->format.flags & kMediaHasVideo;
        int taken = 0, result = kQueueOk;
        for (MediaFramePtr f; taken < 100; ++taken) {
            int delay = 0;
            result = video ? queue.TakeVideo(&f, &delay, INT32_MAX) : queue.TakeAudio(&f);
            if (result != kQueueOk) break;
        }
        EXPECT_GT(taken, 0);
        EXPECT_EQ(result, kQueueNoMemory);
    }
}

// A decoding library that runs out of memory (it frees its own decoder, and the driver makes a
// fresh one) is no damage of the stream: every video file says it ran out of memory, on a read
// and on a seek that decodes to its target, and the queue says the same in both directions,
// never the end nor a run of pictures that fail (which made the player end as if the file had
// ended, or say that no picture decodes).
namespace {

class StarvedDriver : public Mpeg4Driver {
public:
    explicit StarvedDriver(const bool& starved) : library_(makeXvidDriver()), starved_(starved) {}
    bool ok() const override { return library_->ok(); }
    const char* refusedTool(const nvr::m4v::LayerHeader& layer) const override {
        return library_->refusedTool(layer);
    }
    Mpeg4DriverResult decode(const Mpeg4DriverUnit& unit,
                             const Mpeg4DriverPicture& picture) override {
        if (!starved_) return library_->decode(unit, picture);
        library_->restart();
        Mpeg4DriverResult replaced;
        replaced.status = Mpeg4DriverResult::Status::kReplaced;
        return replaced;
    }
    Mpeg4DriverResult flush(const Mpeg4DriverPicture& picture) override {
        return library_->flush(picture);
    }
    bool restart() override { return library_->restart(); }

private:
    std::unique_ptr<Mpeg4Driver> library_;
    const bool& starved_;
};

}  // namespace

TEST(MediaFiles, ADecodingLibraryOutOfMemoryIsNoEndInAnyDirection) {
    struct Case {
        const char* name;
        std::function<std::unique_ptr<CMediaFile>(CFrameAllocator&)> make;
        std::string path;
        bool seeks;
    };
    const Case cases[] = {
        {"kv3", [](CFrameAllocator& a) { return std::make_unique<CKV3MediaFile>(a); },
         fixtures::path("base.kv3"), true},
        {"kv2", [](CFrameAllocator& a) { return std::make_unique<CKV2File>(a); },
         fixtures::path("base.kv2"), true},
        {"raw", [](CFrameAllocator& a) { return std::make_unique<CMpeg4MediaFile>(a); },
         fixtures::path("video.m4v"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool starved = false;
        auto open = [&](CFrameAllocator& allocator) {
            std::unique_ptr<CMediaFile> media = c.make(allocator);
            media->set_decoder_maker([&starved] {
                return mpeg4_decoder_create_with(std::make_unique<StarvedDriver>(starved));
            });
            EXPECT_TRUE(media->open(c.path.c_str()));
            return media;
        };
        CFrameAllocator allocator;
        std::unique_ptr<CMediaFile> media = open(allocator);
        for (int i = 0; i < 3; ++i) ASSERT_TRUE(media->read_frame()) << i;
        starved = true;
        // The sound packets before the next picture still come.
        int reads = 0;
        while (media->read_frame() && reads < 50) ++reads;
        EXPECT_EQ(media->read_state(), MediaReadState::kNoMemory);
        if (c.seeks) {
            int sec = 0, usec = 0;
            ASSERT_EQ(media->get_start_time(&sec, &usec), 0);
            EXPECT_NE(media->seek(sec + 1, usec), 0);
            EXPECT_EQ(media->read_state(), MediaReadState::kNoMemory);
        }

        // Through the queue, forward and backward: what was read, then no memory.
        for (int direction : {0, 1}) {
            SCOPED_TRACE(direction);
            starved = false;
            CFrameAllocator queueAllocator;
            std::unique_ptr<CMediaFile> queued = open(queueAllocator);
            CMediaQueue queue(queueAllocator);
            queue.Attach(queued.get());
            queue.SetWindow(40);
            ASSERT_EQ(queue.Refill(), kQueueOk);
            if (direction == 1) {
                // Reverse play from where the forward read stands.
                queue.SetDirection(1);
            }
            starved = true;
            queue.SetWindow(100000);
            int result = kQueueOk;
            for (int refills = 0; refills < 100 && result == kQueueOk; ++refills)
                result = queue.Refill();
            EXPECT_EQ(result, kQueueNoMemory);
            int taken = 0;
            for (MediaFramePtr f; taken < 100; ++taken) {
                int delay = 0;
                result = queue.TakeVideo(&f, &delay, direction == 0 ? INT32_MAX : INT32_MIN);
                if (result != kQueueOk) break;
            }
            EXPECT_EQ(result, kQueueNoMemory);
        }
    }
}

// ---------------------------------------------------------------- raw MPEG-4

TEST(Mpeg4MediaFile, CutsFramesAtStartCodesAndTimesThemAt33ms) {
    const std::string dir = fixtures::scratch("m4v");
    std::filesystem::copy_file(fixtures::path("video.m4v"), dir + "/clip.mp4",
                               std::filesystem::copy_options::overwrite_existing);
    CFrameAllocator allocator(FrameMemory::kGuarded);
    CMpeg4MediaFile media(allocator);
    ASSERT_TRUE(media.open((dir + "/clip.mp4").c_str()));
    EXPECT_EQ(media.format.flags, kMediaHasVideo);
    EXPECT_EQ(media.format.width, kWidth);
    EXPECT_EQ(media.format.height, kHeight);
    int n = 0;
    while (MediaFramePtr f = media.read_frame()) {
        EXPECT_EQ(f->pts, n * 33);
        EXPECT_GT(psnr(*f, n), 45.0) << n;
        ++n;
    }
    EXPECT_EQ(n, 50);  // pts 0 .. 1617
    EXPECT_EQ(media.read_frame(), nullptr);
    EXPECT_FALSE(media.is_eof());
    EXPECT_FALSE(media.is_seekable());
    int sec = 7;
    EXPECT_EQ(media.get_start_time(&sec, nullptr), 0);
    EXPECT_EQ(sec, 7);
}

TEST(Mpeg4MediaFile, AStreamWithoutHeadersIsRefused) {
    auto bytes = fixtures::readBytes(fixtures::path("video.m4v"));
    // drop everything before the first picture start code
    size_t i = 0;
    while (!(bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1 && bytes[i + 3] == 0xB6)) ++i;
    bytes.erase(bytes.begin(), bytes.begin() + static_cast<long>(i));
    const std::string p = fixtures::scratch("m4v") + "/headless.cmp";
    fixtures::writeBytes(p, bytes);
    CFrameAllocator allocator(FrameMemory::kGuarded);
    CMpeg4MediaFile media(allocator);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(media.open(p.c_str()));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error reading file!\n");
}

TEST(Mpeg4MediaFile, StartCodeScanRules) {
    // header B0 B5 | picture | B0 unit with its picture | picture with a group header | picture
    const std::vector<uint8_t> stream = {
        0,    0, 1, 0xB0, 1,    0,    0, 1, 0xB5, 9,    0, 0, 1, 0xB6, 0x10,
        0,    0, 0, 1,    0xB6, 0x20, 0, 0, 1,    0xB0, 2, 0, 0, 1,    0xB6,
        0x30, 0, 0, 1,    0xB6, 0x40, 0, 0, 1,    0xB3, 7, 0, 0, 1,    0xB6};
    const std::string p = fixtures::scratch("m4v") + "/codes.bin";
    fixtures::writeBytes(p, stream);
    FILE* f = std::fopen(p.c_str(), "rb");
    uint8_t buf[64];
    int len = sizeof buf;
    ASSERT_TRUE(m4v_read_header(f, buf, &len));
    EXPECT_EQ(len, 10);
    len = sizeof buf;
    ASSERT_TRUE(m4v_read_frame(f, buf, &len));  // 00 00 00 01 B6: three zeros do not match
    EXPECT_EQ(len, 11);
    len = sizeof buf;
    ASSERT_TRUE(m4v_read_frame(f, buf, &len));  // a B0 unit runs on past its first picture
    EXPECT_EQ(len, 10);
    len = sizeof buf;
    ASSERT_TRUE(m4v_read_frame(f, buf, &len));  // a picture carries the group header after it
    EXPECT_EQ(len, 10);
    EXPECT_EQ(buf[3], 0xB6);
    len = 4;
    EXPECT_TRUE(m4v_read_frame(f, buf, &len));  // the last picture runs to the end of the file
    EXPECT_EQ(len, 4);
    len = sizeof buf;
    EXPECT_FALSE(m4v_read_frame(f, buf, &len));
    std::fclose(f);
}

// A stream with a unit too large for the frame buffer, followed by a good picture.
std::string streamWithAnOversizedUnit(size_t tail) {
    auto bytes = fixtures::readBytes(fixtures::path("video.m4v"));
    size_t last = bytes.size() - 4;
    while (!(bytes[last] == 0 && bytes[last + 1] == 0 && bytes[last + 2] == 1 &&
             bytes[last + 3] == 0xB6))
        --last;
    const std::vector<uint8_t> picture(bytes.begin() + static_cast<long>(last), bytes.end());
    const std::vector<uint8_t> start = {0, 0, 1, 0xB6};
    bytes.insert(bytes.end(), start.begin(), start.end());
    bytes.resize(bytes.size() + CMpeg4MediaFile::kFrameBufferSize + tail, 0x55);
    bytes.insert(bytes.end(), picture.begin(), picture.end());
    const std::string p = fixtures::scratch("m4v") + "/oversized.cmp";
    fixtures::writeBytes(p, bytes);
    return p;
}

TEST(Mpeg4MediaFile, AUnitTheReaderCannotCutOutIsAReadErrorThatSticks) {
    CFrameAllocator allocator(FrameMemory::kGuarded);
    CMpeg4MediaFile media(allocator);
    ASSERT_TRUE(media.open(streamWithAnOversizedUnit(40).c_str()));
    int frames = 0;
    while (media.read_frame()) ++frames;
    EXPECT_EQ(frames, 50);
    EXPECT_EQ(media.read_state(), MediaReadState::kError);
    // The file stands inside the unit; nothing after it is read as a unit, however often asked.
    for (int i = 0; i < 30; ++i) {
        EXPECT_EQ(media.read_frame(), nullptr) << i;
        EXPECT_EQ(media.read_state(), MediaReadState::kError);
    }
}

// ---------------------------------------------------------------- WAV

TEST(WavMediaFile, TimesOfALongChunkAtALowRateDoNotOverflow) {
    // 2 bytes a second (1 Hz, 16-bit mono) and 9 MB of sound: the last blocks lie beyond
    // 2^32 milliseconds, so their times are held at the largest a frame carries.
    constexpr uint32_t kData = 9000000;
    std::vector<uint8_t> bytes;
    auto le = [&](uint32_t v, int n) {
        for (int i = 0; i < n; ++i) bytes.push_back(uint8_t(v >> (8 * i)));
    };
    auto tag = [&](const char* t) {
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(t[i]));
    };
    tag("RIFF");
    le(36 + kData, 4);
    tag("WAVE");
    tag("fmt ");
    le(16, 4);
    le(1, 2);  // PCM
    le(1, 2);  // mono
    le(1, 4);  // 1 sample a second
    le(2, 4);
    le(2, 2);
    le(16, 2);
    tag("data");
    le(kData, 4);
    bytes.resize(bytes.size() + kData, 0);
    const std::string p = fixtures::scratch("wav") + "/slow.wav";
    fixtures::writeBytes(p, bytes);

    CFrameAllocator allocator(FrameMemory::kGuarded);
    CWavMediaFile media(allocator);
    ASSERT_TRUE(media.open(p.c_str()));
    ASSERT_EQ(media.format.audio_format.nAvgBytesPerSec, 2u);
    media.set_packet_size(1000000);
    std::vector<int> pts;
    while (MediaFramePtr f = media.read_frame()) {
        if (f->size == 0) break;
        pts.push_back(f->pts);
    }
    ASSERT_EQ(pts.size(), 9u);
    for (size_t i = 0; i < pts.size(); ++i) {
        const int64_t exact = int64_t(i) * 1000000 * 1000 / 2;
        EXPECT_EQ(pts[i], std::min<int64_t>(exact, INT32_MAX)) << i;
    }
}

TEST(WavMediaFile, ADataChunkCutShortIsAReadError) {
    const std::string p = fixtures::scratch("wav") + "/cut.wav";
    ASSERT_TRUE(fixtures::writer({"wav", "--out", p, "--samples", "4000"}));
    auto bytes = fixtures::readBytes(p);
    bytes.resize(bytes.size() - 1000);
    fixtures::writeBytes(p, bytes);
    CFrameAllocator allocator(FrameMemory::kGuarded);
    CWavMediaFile media(allocator);
    ASSERT_TRUE(media.open(p.c_str()));
    media.set_packet_size(1000);
    int bytesRead = 0;
    while (MediaFramePtr f = media.read_frame()) {
        ASSERT_GT(f->size, 0);  // no end-of-data block: the data did not end
        bytesRead += f->size;
    }
    EXPECT_EQ(bytesRead, 7000);
    EXPECT_EQ(media.read_state(), MediaReadState::kError);
}

TEST(WavMediaFile, ReadsBlocksUpToTheEndOfTheDataChunk) {
    TraceCapture trace;
    CFrameAllocator allocator(FrameMemory::kGuarded);
    CWavMediaFile media(allocator);
    ASSERT_TRUE(media.open(fixtures::path("tone.wav").c_str()));
    EXPECT_EQ(media.format.flags, kMediaHasAudio);
    EXPECT_EQ(media.format.audio_format_name, "S16_LE");
    EXPECT_EQ(media.format.audio_format.nChannels, 1);
    EXPECT_EQ(media.format.audio_format.nBlockAlign, 2);
    EXPECT_EQ(media.format.audio_format.nAvgBytesPerSec, 32000u);
    EXPECT_EQ(media.read_frame(), nullptr);  // no block size yet
    ASSERT_EQ(trace.lines.size(), 1u);
    EXPECT_EQ(trace.lines[0],
              "ERROR: you forget to call CWavMediaFile::set_packet_size () first!!\n");
    media.set_packet_size(4000);
    std::vector<int> pts;
    int bytes = 0;
    MediaFramePtr f;
    while ((f = media.read_frame()) && f->size > 0) {
        pts.push_back(f->pts);
        bytes += f->size;
        EXPECT_EQ(f->type, kFrameAudio);
    }
    ASSERT_TRUE(f);  // the end of the data comes once as an empty block
    EXPECT_EQ(f->size, 0);
    EXPECT_EQ(media.read_frame(), nullptr);
    EXPECT_EQ(pts, (std::vector<int>{0, 125, 250, 375, 500, 625, 750, 875}));
    EXPECT_EQ(bytes, 32000);  // the chunk after the data is not sound
    EXPECT_TRUE(media.is_eof());
}

struct WavCase {
    const char* name;
    std::vector<std::string> args;
    bool opens;
    unsigned channels, align, average;
};

void PrintTo(const WavCase& c, std::ostream* os) { *os << c.name; }

class WavFormats : public ::testing::TestWithParam<WavCase> {};

TEST_P(WavFormats, OpenOrRefuse) {
    const WavCase& c = GetParam();
    const std::string p = fixtures::scratch("wav") + "/" + c.name + ".wav";
    std::vector<std::string> args = {"wav", "--out", p};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ASSERT_TRUE(fixtures::writer(args));
    CFrameAllocator allocator(FrameMemory::kGuarded);
    CWavMediaFile media(allocator);
    testing::internal::CaptureStdout();
    EXPECT_EQ(media.open(p.c_str()), c.opens);
    testing::internal::GetCapturedStdout();
    if (!c.opens) return;
    EXPECT_EQ(media.format.audio_format.nChannels, c.channels);
    EXPECT_EQ(media.format.audio_format.nBlockAlign, c.align);
    EXPECT_EQ(media.format.audio_format.nAvgBytesPerSec, c.average);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WavFormats,
    ::testing::Values(
        // the average is recomputed from block align and rate, whatever the file said
        WavCase{
            "stereo44k",
            {"--rate", "44100", "--channels", "2", "--declared-avg", "1234", "--samples", "100"},
            true,
            2,
            4,
            176400},
        WavCase{"fmt_extra", {"--fmt-extra", "--samples", "100"}, true, 1, 2, 32000},
        WavCase{"pcm8", {"--bits", "8", "--samples", "100"}, false, 0, 0, 0},
        WavCase{"adpcm_tag", {"--tag", "17", "--samples", "100"}, false, 0, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WavFile, OpenFailuresArePrinted) {
    CWavFile missing("/nonexistent.wav");
    testing::internal::CaptureStdout();
    EXPECT_FALSE(missing.open(0));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERROR: can't open wavfile !!\n");
    const std::string p = fixtures::scratch("wav") + "/notriff.wav";
    fixtures::writeBytes(p, {'R', 'I', 'F', 'X', 0, 0, 0, 0, 'W', 'A', 'V', 'E'});
    CWavFile bad(p.c_str());
    testing::internal::CaptureStdout();
    EXPECT_FALSE(bad.open(0));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERROR: can't read file header !\n");
    CWavFile mode(p.c_str());
    testing::internal::CaptureStdout();
    EXPECT_FALSE(mode.open(1));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERROR: unknow io mode !\n");
}

}  // namespace
