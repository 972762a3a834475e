// samplevideo and samplemaker: the streams are read by ffprobe and ffmpeg (independent peers)
// and by our own decoder; the pictures carry the text they should.

#include "tools/samplemaker/include/samplevideo/sample_video.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "codec/include/codecbase2/m4v_decoder.h"
#include "codec/stream/m4v_stream.h"
#include "codec/tests/test_support.h"

namespace {

using namespace nvr::samplevideo;

// Encodes count frames in order with one encoder; each next() must succeed.
std::vector<EncodedFrame> encode(const Options& options, int count) {
    SampleEncoder encoder(options);
    std::vector<EncodedFrame> frames(count);
    for (auto& f : frames) EXPECT_TRUE(encoder.next(&f));
    return frames;
}

TEST(SampleVideo, OverlayTextShowsCameraAndRunningTime) {
    Options o;
    o.camera = 3;
    o.fps = 25;
    // The part after the dot counts frames within the second: 37 frames at 25 fps is 1 s and 12
    // frames, giving "01.12".
    EXPECT_EQ(overlayText(o, 0), (std::vector<std::string>{"CAM 03", "00:00:00.00"}));
    EXPECT_EQ(overlayText(o, 37), (std::vector<std::string>{"CAM 03", "00:00:01.12"}));
    // 25 * 3723 frames is 3723 s, which is 1 h 2 min 3 s.
    EXPECT_EQ(overlayText(o, 25 * 3723), (std::vector<std::string>{"CAM 03", "01:02:03.00"}));
    o.camera = 16;
    o.fps = 30;
    o.startTime = 1714564800;  // 2024-05-01 12:00:00 UTC
    // With a start time set, a date line is added, and 61 frames at 30 fps is 2 s and 1 frame
    // after the start.
    EXPECT_EQ(overlayText(o, 61),
              (std::vector<std::string>{"CAM 16", "2024-05-01", "12:00:02.01"}));
}

TEST(SampleVideo, OptionsOutOfRangeAreRefused) {
    // Each change is applied to default Options, and constructing the encoder must throw
    // invalid_argument.
    const auto bad = [](auto change) {
        Options o;
        change(o);
        EXPECT_THROW(SampleEncoder{o}, std::invalid_argument);
    };
    bad([](Options& o) { o.width = 351; });
    bad([](Options& o) { o.height = 8; });
    bad([](Options& o) { o.width = 5000; });
    bad([](Options& o) { o.fps = 0; });
    bad([](Options& o) { o.gop = 0; });
    bad([](Options& o) { o.quant = 32; });
    bad([](Options& o) { o.camera = -1; });
}

TEST(SampleVideo, KeyFramesComeEveryGopAndCarryTheVol) {
    Options o;
    o.width = 176;
    o.height = 144;
    o.gop = 10;
    o.fps = 15;
    // 35 frames with gop 10 give key frames 0, 10, 20 and 30.
    const auto frames = encode(o, 35);
    for (const auto& f : frames) {
        EXPECT_EQ(f.key, f.index % 10 == 0) << f.index;
        // Times are truncated milliseconds: frame 7 at 15 fps is 7000 / 15 = 466.
        EXPECT_EQ(f.timeMs, f.index * 1000 / 15);
        const auto spans = nvr::m4v::splitFrames(f.data.data(), f.data.size());
        ASSERT_EQ(spans.size(), 1u) << "one VOP per frame";
        EXPECT_EQ(spans[0].key, f.key);
        nvr::m4v::VolHeader vol;
        const bool hasVol = nvr::m4v::findVolHeader(f.data.data(), f.data.size(), &vol);
        // Only key frames carry a VOL header, so a decoder can start at any key frame.
        EXPECT_EQ(hasVol, f.key) << f.index;
        if (hasVol) {
            EXPECT_EQ(vol.width, 176);
            EXPECT_EQ(vol.height, 144);
            EXPECT_TRUE(vol.lowDelay);
            EXPECT_EQ(vol.timeIncrementResolution, 15);
        }
    }
}

TEST(SampleVideo, Deterministic) {
    Options o;
    o.camera = 7;
    const auto a = encode(o, 30);
    const auto b = encode(o, 30);
    // The same options must give the same bytes; only a change of camera may change the output.
    for (size_t i = 0; i < a.size(); ++i) EXPECT_EQ(a[i].data, b[i].data) << i;
    o.camera = 8;
    const auto c = encode(o, 1);
    EXPECT_NE(a[0].data, c[0].data);
}

TEST(SampleVideo, FfprobeReadsTheStream) {
    const auto dir = codectest::scratchDir("samplevideo-ffprobe");
    const std::string path = dir + "/cam5.m4v";
    Options o;
    o.camera = 5;
    o.width = 704;
    o.height = 480;
    o.fps = 25;
    o.gop = 25;
    std::string error;
    ASSERT_TRUE(writeStream(path, o, 60, &error)) << error;
    int status = 0;
    const std::string info = codectest::capture(
        "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
        "stream=codec_name,width,height,nb_read_frames -of csv=p=0 " +
            codectest::shellQuote(path),
        &status);
    ASSERT_EQ(status, 0);
    // 60 frames are written, and all 60 must be read back at 704x480.
    EXPECT_EQ(info, "mpeg4,704,480,60\n");
    // ffmpeg decodes it without a complaint.
    EXPECT_EQ(codectest::run("ffmpeg -nostdin -v error -xerror -i " + codectest::shellQuote(path) +
                             " -f null - 2>" + codectest::shellQuote(dir + "/err.txt")),
              0);
    // ffmpeg must write nothing to standard error, not just exit with 0.
    EXPECT_TRUE(codectest::readFile(dir + "/err.txt").empty());
}

// The decoded picture shows the text it should: its text box matches a fresh drawing of the
// right text far better than a drawing of the next second's text.
TEST(SampleVideo, PicturesShowTheCameraAndTime) {
    Options o;
    o.camera = 12;
    o.width = 352;
    o.height = 240;
    o.fps = 25;
    o.gop = 25;
    o.quant = 3;
    SampleEncoder encoder(o);
    QMSLib::CM4VDecoder decoder(0, o.width, o.height, 1000);
    // The decoder writes 3 bytes per pixel, so the buffer holds width * height * 3.
    std::vector<unsigned char> picture(size_t(o.width) * o.height * 3);
    EncodedFrame f;
    const int w = o.width;
    const int h = o.height;
    std::vector<uint8_t> planes(size_t(w) * h * 3 / 2);
    const Box box = textBox(o);
    for (int i = 0; i < 40; ++i) {
        ASSERT_TRUE(encoder.next(&f));
        ASSERT_TRUE(decoder.decode(f.data.data(), int(f.data.size()), picture.data())) << i;
        // Every frame is decoded so the P-frames have their references, but only frame 37 is
        // compared.
        if (i != 37) continue;
        // Luma of the decoded text box (green is a fair stand-in for luma on grey text).
        auto lumaOfDrawing = [&](int64_t index) {
            // Draws into the Y, U and V planes laid out one after another, with chroma rows w / 2
            // wide.
            drawTestPicture(o, index, planes.data(), w, planes.data() + w * h,
                            planes.data() + w * h + w * h / 4, w / 2);
            std::vector<uint8_t> box8;
            for (int y = box.y; y < box.y + box.height; ++y)
                for (int x = box.x; x < box.x + box.width; ++x) box8.push_back(planes[y * w + x]);
            return box8;
        };
        std::vector<uint8_t> decoded;
        for (int y = box.y; y < box.y + box.height; ++y) {
            for (int x = box.x; x < box.x + box.width; ++x) {
                // Bottom-up rows; studio-range luma 16..235 became 0..255.
                const uint8_t g = picture[(size_t(h - 1 - y) * w + x) * 3 + 1];
                // Maps 0..255 back into 16..235: 0 gives 16 and 255 gives 16 + 219 = 235.
                decoded.push_back(uint8_t(16 + g * 219 / 255));
            }
        }
        const auto right = lumaOfDrawing(37);  // 00:00:01.12
        // Frame 62 is frame 37 one second later at 25 fps, so only the seconds digit differs.
        const auto wrong = lumaOfDrawing(62);  // 00:00:02.12
        const double good = codectest::psnr(decoded.data(), right.data(), right.size());
        const double bad = codectest::psnr(decoded.data(), wrong.data(), wrong.size());
        EXPECT_GT(good, 30.0);
        // The right drawing must win by more than 10 dB, so a close miss does not pass.
        EXPECT_GT(good, bad + 10.0) << good << " vs " << bad;
    }
}

TEST(SampleVideo, JoiningAtAKeyFrameDecodes) {
    Options o;
    o.width = 320;
    o.height = 240;
    o.gop = 25;
    const auto frames = encode(o, 60);
    QMSLib::CM4VDecoder decoder(1, 320, 240, 10000);
    // This decoder writes 4 bytes per pixel, so the buffer is sized width * height * 4.
    std::vector<unsigned char> picture(320 * 240 * 4);
    // A P-frame first: nothing to show yet.
    EXPECT_FALSE(decoder.decode(const_cast<unsigned char*>(frames[20].data.data()),
                                int(frames[20].data.size()), picture.data()));
    // Frame 25 is a key frame, so every frame from it on decodes.
    for (int i = 25; i < 60; ++i) {
        EXPECT_TRUE(decoder.decode(const_cast<unsigned char*>(frames[i].data.data()),
                                   int(frames[i].data.size()), picture.data()))
            << i;
    }
}

// Encoders and decoders share the codec's global tables: running side by side on several
// threads, each still gives exactly what it gives alone.
TEST(SampleVideo, EncodersAndDecodersRunSideBySide) {
    Options o;
    o.width = 176;
    o.height = 144;
    o.gop = 12;
    // The reference is encoded and decoded on one thread first, before any threads start.
    const auto reference = encode(o, 36);
    auto decodeAll = [&](std::vector<uint8_t>* pictures) {
        QMSLib::CM4VDecoder decoder(0, 176, 144, 10000);
        std::vector<unsigned char> picture(176 * 144 * 3);
        for (const auto& f : reference) {
            if (!decoder.decode(const_cast<unsigned char*>(f.data.data()), int(f.data.size()),
                                picture.data())) {
                return;
            }
            pictures->insert(pictures->end(), picture.begin(), picture.end());
        }
    };
    std::vector<uint8_t> referencePictures;
    decodeAll(&referencePictures);
    // 36 pictures of 176 * 144 * 3 = 76032 bytes each; a frame that fails to decode would make
    // this shorter.
    ASSERT_EQ(referencePictures.size(), size_t(176) * 144 * 3 * 36);

    constexpr int kPairs = 4;
    std::vector<std::vector<EncodedFrame>> encoded(kPairs);
    std::vector<std::vector<uint8_t>> decoded(kPairs);
    std::vector<std::thread> threads;
    for (int i = 0; i < kPairs; ++i) {
        // i is captured by value, so each thread writes only its own slot of encoded and decoded.
        threads.emplace_back([&, i] { encoded[i] = encode(o, 36); });
        threads.emplace_back([&, i] { decodeAll(&decoded[i]); });
    }
    // All threads are joined before the results are read.
    for (auto& t : threads) t.join();
    for (int i = 0; i < kPairs; ++i) {
        ASSERT_EQ(encoded[i].size(), reference.size());
        for (size_t k = 0; k < reference.size(); ++k)
            EXPECT_EQ(encoded[i][k].data, reference[k].data);
        EXPECT_TRUE(decoded[i] == referencePictures) << "decoder " << i;
    }
}

TEST(SampleMaker, CommandLine) {
    const auto dir = codectest::scratchDir("samplemaker-cli");
    const std::string maker = codectest::binDir() + "/samplemaker";
    const std::string out = dir + "/c3.m4v";
    int status = 0;
    const std::string said = codectest::capture(
        maker + " --camera 3 --size 352x240 --fps 25 --frames 75 --gop 25 --out " +
            codectest::shellQuote(out),
        &status);
    ASSERT_EQ(status, 0) << said;
    // 75 frames with gop 25 give key frames 0, 25 and 50.
    EXPECT_NE(said.find("75 frames (3 key frames)"), std::string::npos) << said;
    const auto bytes = codectest::readFile(out);
    const auto spans = nvr::m4v::splitFrames(bytes.data(), bytes.size());
    ASSERT_EQ(spans.size(), 75u);
    for (size_t i = 0; i < spans.size(); ++i) EXPECT_EQ(spans[i].key, i % 25 == 0) << i;

    for (const std::string bad :
         {"--size 352", "--fps x", "--frames 0", "--camera", "--bogus 1", "--size 351x240"}) {
        EXPECT_EQ(codectest::run(maker + " " + bad + " --out " + codectest::shellQuote(out) +
                                 " 2>/dev/null"),
                  2)
            << bad;
    }
    // Without --out the command line is incomplete, so this is also status 2.
    EXPECT_EQ(codectest::run(maker + " --frames 3 2>/dev/null"), 2);  // no --out
    // A path under a folder that does not exist gets past the command line, so the failure at
    // writing is status 1.
    EXPECT_EQ(codectest::run(maker + " --frames 3 --out " +
                             codectest::shellQuote(dir + "/no/x.m4v") + " 2>/dev/null"),
              1);
}

}  // namespace
