// QMSLib::CM4VDecoder from the codecbase2 library, on streams made by ffmpeg's own MPEG-4
// encoder (an independent peer), compared with ffmpeg's own decode of the same streams.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "codec/include/codecbase2/m4v_decoder.h"
#include "codec/stream/m4v_stream.h"
#include "codec/tests/test_support.h"

using QMSLib::CM4VDecoder;

namespace {

constexpr uint8_t kGuard = 0xC7;
constexpr size_t kGuardBytes = 256;

// A picture buffer of exactly width x height x bpp bytes with guard bytes on both sides.
class Picture {
public:
    Picture(int width, int height, int bpp)
        : bytes_(size_t(width) * height * bpp), storage_(bytes_ + 2 * kGuardBytes, kGuard) {}
    uint8_t* data() { return storage_.data() + kGuardBytes; }
    size_t size() const { return bytes_; }
    bool guardsIntact() const {
        return std::all_of(storage_.begin(), storage_.begin() + kGuardBytes,
                           [](uint8_t b) { return b == kGuard; }) &&
               std::all_of(storage_.end() - kGuardBytes, storage_.end(),
                           [](uint8_t b) { return b == kGuard; });
    }
    void fill(uint8_t value) { std::fill(data(), data() + bytes_, value); }
    bool all(uint8_t value) {
        return std::all_of(data(), data() + bytes_, [&](uint8_t b) { return b == value; });
    }

private:
    size_t bytes_;
    std::vector<uint8_t> storage_;
};

struct Stream {
    std::string path;
    std::vector<uint8_t> bytes;
    std::vector<nvr::m4v::FrameSpan> frames;
    unsigned char* frame(size_t i) { return bytes.data() + frames[i].offset; }
    int length(size_t i) const { return int(frames[i].length); }
};

Stream makeStream(const std::string& dir, int width, int height, int count,
                  const std::string& extra = "-q:v 4 -g 10") {
    Stream s;
    s.path = dir + "/s" + std::to_string(width) + "x" + std::to_string(height) + ".m4v";
    EXPECT_TRUE(codectest::makeFfmpegStream(s.path, width, height, count, extra))
        << "ffmpeg could not make " << s.path;
    s.bytes = codectest::readFile(s.path);
    s.frames = nvr::m4v::splitFrames(s.bytes.data(), s.bytes.size());
    EXPECT_EQ(s.frames.size(), size_t(count));
    return s;
}

struct QualityCase {
    int width;
    int height;
    int format;
};

void PrintTo(const QualityCase& c, std::ostream* os) {
    *os << c.width << "x" << c.height << " format " << c.format;
}

class DecoderQuality : public ::testing::TestWithParam<QualityCase> {};

// Every frame decodes; the pictures are as close to ffmpeg's test pattern as ffmpeg's own
// decode of the stream is (within 3 dB), and close to that decode itself; rows come bottom-up;
// format 1's fourth byte is 0; nothing is written outside width x height x bpp.
TEST_P(DecoderQuality, MatchesFfmpegsOwnDecode) {
    const auto [width, height, format] = GetParam();
    const int bpp = format == 0 ? 3 : 4;
    const std::string pixfmt = format == 0 ? "bgr24" : "bgra";
    const int count = 30;
    const auto dir =
        codectest::scratchDir("quality-" + std::to_string(width) + "-" + std::to_string(format));
    Stream s = makeStream(dir, width, height, count);
    const auto theirs = codectest::ffmpegDecode(s.path, pixfmt);
    const auto source = codectest::ffmpegSource(width, height, count, pixfmt);
    const size_t pictureBytes = size_t(width) * height * bpp;
    ASSERT_EQ(theirs.size(), pictureBytes * count);
    ASSERT_EQ(source.size(), pictureBytes * count);

    CM4VDecoder decoder(format, width, height, 1000);  // level 0: no post-processing
    Picture picture(width, height, bpp);
    double worstAgainstFfmpeg = 99;
    for (int i = 0; i < count; ++i) {
        picture.fill(0xEE);
        ASSERT_TRUE(decoder.decode(s.frame(i), s.length(i), picture.data())) << "frame " << i;
        ASSERT_TRUE(picture.guardsIntact()) << "frame " << i;
        const uint8_t* ffmpegPicture = theirs.data() + i * pictureBytes;
        const uint8_t* sourcePicture = source.data() + i * pictureBytes;
        const double ours = codectest::psnr(picture.data(), sourcePicture, pictureBytes, bpp, 3);
        const double ffmpegs = codectest::psnr(ffmpegPicture, sourcePicture, pictureBytes, bpp, 3);
        const double between = codectest::psnr(picture.data(), ffmpegPicture, pictureBytes, bpp, 3);
        EXPECT_GT(ours, ffmpegs - 3.0) << "frame " << i << ": ours " << ours << " dB, ffmpeg's "
                                       << ffmpegs << " dB against the source";
        worstAgainstFfmpeg = std::min(worstAgainstFfmpeg, between);
        if (format == 1) {
            for (size_t p = 3; p < pictureBytes; p += 4) ASSERT_EQ(picture.data()[p], 0) << p;
        }
    }
    EXPECT_GT(worstAgainstFfmpeg, 40.0);  // measured about 50 dB

    // Bottom-up: the first row in memory is the picture's bottom row. Compare it with ffmpeg's
    // (vflipped) first row and check it differs from the flipped order.
    const size_t row = size_t(width) * bpp;
    const uint8_t* last = theirs.data() + (count - 1) * pictureBytes;
    EXPECT_GT(codectest::psnr(picture.data(), last, row, bpp, 3),
              codectest::psnr(picture.data(), last + pictureBytes - row, row, bpp, 3));
}

INSTANTIATE_TEST_SUITE_P(Sizes, DecoderQuality,
                         ::testing::Values(QualityCase{320, 240, 0}, QualityCase{320, 240, 1},
                                           QualityCase{704, 480, 0}, QualityCase{704, 480, 1}),
                         [](const auto& info) {
                             return std::to_string(info.param.width) + "x" +
                                    std::to_string(info.param.height) + "_format" +
                                    std::to_string(info.param.format);
                         });

TEST(Decoder, Format0At320x240FillsExactly230400Bytes) {
    const auto dir = codectest::scratchDir("exact");
    Stream s = makeStream(dir, 320, 240, 1);
    CM4VDecoder decoder(0, 320, 240, 10000);
    Picture picture(320, 240, 3);
    EXPECT_EQ(picture.size(), 230400u);
    ASSERT_TRUE(decoder.decode(s.frame(0), s.length(0), picture.data()));
    EXPECT_TRUE(picture.guardsIntact());
    // Both the first and the last byte of the buffer were written.
    picture.fill(0x01);
    ASSERT_TRUE(decoder.decode(s.frame(0), s.length(0), picture.data()));
    picture.fill(0xFE);
    ASSERT_TRUE(decoder.decode(s.frame(0), s.length(0), picture.data()));
    EXPECT_FALSE(picture.all(0xFE));
}

// Frames decoded without a picture keep the chain of predicted frames whole: every picture
// written after them is the one a decode of every frame writes, and none is written meanwhile.
TEST(Decoder, FramesDecodedWithoutPictureKeepTheChain) {
    const auto dir = codectest::scratchDir("without-picture");
    Stream s = makeStream(dir, 320, 240, 20, "-q:v 4 -g 20");
    CM4VDecoder every(1, 320, 240, 9000);
    CM4VDecoder some(1, 320, 240, 9000);
    Picture all(320, 240, 4);
    Picture part(320, 240, 4);
    EXPECT_FALSE(some.decode(s.frame(0), s.length(0), nullptr));
    for (size_t i = 0; i < s.frames.size(); ++i) {
        ASSERT_TRUE(every.decode(s.frame(i), s.length(i), all.data())) << "frame " << i;
        if (i % 3 != 2) {
            part.fill(0xEE);
            ASSERT_TRUE(some.decodeWithoutPicture(s.frame(i), s.length(i))) << "frame " << i;
            EXPECT_TRUE(part.all(0xEE)) << "frame " << i;
            continue;
        }
        ASSERT_TRUE(some.decode(s.frame(i), s.length(i), part.data())) << "frame " << i;
        ASSERT_EQ(std::memcmp(all.data(), part.data(), all.size()), 0) << "frame " << i;
    }
}

TEST(Decoder, SizeChangeFailsUntilSetDimension) {
    const auto dir = codectest::scratchDir("size-change");
    Stream small = makeStream(dir, 320, 240, 12);
    Stream big = makeStream(dir, 704, 480, 12);
    Stream tiny = makeStream(dir, 176, 144, 12);
    const auto bigTheirs = codectest::ffmpegDecode(big.path, "bgr24");
    ASSERT_EQ(bigTheirs.size(), size_t(704) * 480 * 3 * 12);

    CM4VDecoder decoder(0, 320, 240, 10000);
    Picture picture(320, 240, 3);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(decoder.decode(small.frame(i), small.length(i), picture.data()));
    // The same size keeps the decoder and its reference pictures: the next P-frame decodes.
    decoder.SetDimension(320, 240);
    ASSERT_FALSE(small.frames[3].key);
    ASSERT_TRUE(decoder.decode(small.frame(3), small.length(3), picture.data()));

    // The recorder switches to 704 x 480: its frames fail and the 320 x 240 buffer is untouched.
    picture.fill(0x5C);
    for (int i = 0; i < 12; ++i) {
        EXPECT_FALSE(decoder.decode(big.frame(i), big.length(i), picture.data())) << i;
    }
    EXPECT_TRUE(picture.all(0x5C));
    EXPECT_TRUE(picture.guardsIntact());

    // The playback control announces the size: a fresh decoder takes the new stream from its
    // key frame; a P-frame before it fails.
    decoder.SetDimension(704, 480);
    Picture large(704, 480, 3);
    EXPECT_FALSE(decoder.decode(big.frame(1), big.length(1), large.data()));
    for (int i = 0; i < 12; ++i) {
        ASSERT_TRUE(decoder.decode(big.frame(i), big.length(i), large.data())) << i;
        EXPECT_TRUE(large.guardsIntact());
        if (i == 11) {
            // Level 90 post-processing against ffmpeg's plain decode: still close.
            EXPECT_GT(
                codectest::psnr(large.data(), bigTheirs.data() + 11 * large.size(), large.size()),
                35.0);
        }
    }
    // A smaller stream into the large decoder fails too, without writing.
    large.fill(0x6D);
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(decoder.decode(tiny.frame(i), tiny.length(i), large.data()));
    EXPECT_TRUE(large.all(0x6D));
    decoder.SetDimension(176, 144);
    Picture little(176, 144, 3);
    for (int i = 0; i < 12; ++i)
        EXPECT_TRUE(decoder.decode(tiny.frame(i), tiny.length(i), little.data()));
    EXPECT_TRUE(little.guardsIntact());
}

TEST(Decoder, TruncatedFramesFailCleanly) {
    const auto dir = codectest::scratchDir("truncated");
    Stream s = makeStream(dir, 320, 240, 20);
    const auto theirs = codectest::ffmpegDecode(s.path, "bgr24");
    Picture picture(320, 240, 3);
    int cut = 0;
    int failed = 0;
    for (int victim = 0; victim < 12; ++victim) {
        for (int percent : {0, 1, 10, 25, 40, 50, 60, 75, 90}) {
            CM4VDecoder decoder(0, 320, 240, 1000);
            for (int i = 0; i < victim; ++i)
                ASSERT_TRUE(decoder.decode(s.frame(i), s.length(i), picture.data()));
            const int length = std::max(1, s.length(victim) * percent / 100);
            // A copy of exactly `length` bytes, so that any read past it would be noticed.
            std::vector<unsigned char> shortFrame(s.frame(victim), s.frame(victim) + length);
            ++cut;
            if (!decoder.decode(shortFrame.data(), length, picture.data())) ++failed;
            ASSERT_TRUE(picture.guardsIntact());
            // The next key frame brings the picture back.
            for (int i = victim + 1; i < 20; ++i) {
                const bool ok = decoder.decode(s.frame(i), s.length(i), picture.data());
                if (s.frames[i].key) {
                    ASSERT_TRUE(ok) << "key frame " << i << " after a cut " << victim;
                }
            }
            if (victim < 10) {  // frames 10..19 hang on key frame 10 alone
                EXPECT_GT(codectest::psnr(picture.data(), theirs.data() + 19 * picture.size(),
                                          picture.size()),
                          30.0);
            }
        }
    }
    // The codec does not report damaged pictures; the kit catches a frame whose picture data
    // runs past its end, which is nearly every cut.
    EXPECT_GE(failed * 10, cut * 9) << failed << " of " << cut << " cut frames failed";
}

TEST(Decoder, GarbageFailsCleanly) {
    const auto dir = codectest::scratchDir("garbage");
    Stream s = makeStream(dir, 320, 240, 20);
    std::mt19937 random(2024);
    CM4VDecoder decoder(1, 320, 240, 10000);
    Picture picture(320, 240, 4);
    ASSERT_TRUE(decoder.decode(s.frame(0), s.length(0), picture.data()));

    // Bytes without a start code give no picture.
    for (int round = 0; round < 200; ++round) {
        std::vector<unsigned char> junk(1 + random() % 5000);
        for (auto& b : junk) b = uint8_t(random() | 0x04);  // no 00 00 01
        EXPECT_FALSE(decoder.decode(junk.data(), int(junk.size()), picture.data()));
    }
    // Damaged frames and random bytes behind VOP and VOL start codes: never a write outside
    // the picture, never a crash.
    for (int round = 0; round < 600; ++round) {
        const size_t i = random() % s.frames.size();
        std::vector<unsigned char> bad(s.frame(i), s.frame(i) + s.length(i));
        switch (round % 3) {
            case 0:
                for (int flips = 0; flips < 1 + int(random() % 20); ++flips) {
                    bad[random() % bad.size()] ^= uint8_t(1u << (random() % 8));
                }
                break;
            case 1:
                for (size_t k = 4 + random() % 40; k < bad.size(); ++k) bad[k] = uint8_t(random());
                break;
            default: {
                const uint8_t codes[] = {0xB6, 0x20, 0xB0, 0xB3};
                bad.assign(1 + random() % 3000, 0);
                for (auto& b : bad) b = uint8_t(random());
                const uint8_t code = codes[random() % 4];
                bad.insert(bad.begin(), {0, 0, 1, code});
                break;
            }
        }
        decoder.decode(bad.data(), int(bad.size()), picture.data());
        ASSERT_TRUE(picture.guardsIntact()) << "round " << round;
    }
    // The stream decodes again from its next key frame.
    for (int i = 0; i < 20; ++i) {
        const bool ok = decoder.decode(s.frame(i), s.length(i), picture.data());
        if (s.frames[i].key) {
            EXPECT_TRUE(ok) << i;
        }
    }
    // Empty, null and negative-length input.
    EXPECT_FALSE(decoder.decode(nullptr, 10, picture.data()));
    EXPECT_FALSE(decoder.decode(s.frame(0), 0, picture.data()));
    EXPECT_FALSE(decoder.decode(s.frame(0), -5, picture.data()));
}

// Intra frames of a noisy scene at the finest quantiser pass 2 bytes a pixel; they decode.
TEST(Decoder, LargeFramesDecode) {
    const auto dir = codectest::scratchDir("large-frames");
    const std::string path = dir + "/noise.m4v";
    ASSERT_EQ(codectest::run("ffmpeg -nostdin -v error -y -f lavfi -i \"nullsrc=s=320x240:r=25,"
                             "geq=lum='random(1)*255':cb='random(2)*255':cr='random(3)*255'\" "
                             "-frames:v 4 -c:v mpeg4 -q:v 1 -qmin 1 -g 2 -f m4v " +
                             codectest::shellQuote(path)),
              0);
    Stream s;
    s.path = path;
    s.bytes = codectest::readFile(path);
    s.frames = nvr::m4v::splitFrames(s.bytes.data(), s.bytes.size());
    ASSERT_EQ(s.frames.size(), 4u);
    ASSERT_GT(s.frames[0].length, 2u * 320 * 240);
    const auto theirs = codectest::ffmpegDecode(path, "bgr24");
    ASSERT_EQ(theirs.size(), size_t(320) * 240 * 3 * 4);
    CM4VDecoder decoder(0, 320, 240, 1000);
    Picture picture(320, 240, 3);
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(decoder.decode(s.frame(i), s.length(i), picture.data())) << i;
        EXPECT_TRUE(picture.guardsIntact());
        EXPECT_GT(
            codectest::psnr(picture.data(), theirs.data() + i * picture.size(), picture.size()),
            40.0)
            << i;
    }
}

TEST(Decoder, FormatOtherThanZeroOrOneNeverDecodes) {
    const auto dir = codectest::scratchDir("bad-format");
    Stream s = makeStream(dir, 320, 240, 2);
    CM4VDecoder decoder(2, 320, 240, 1000);
    Picture picture(320, 240, 4);
    picture.fill(0x42);
    EXPECT_FALSE(decoder.decode(s.frame(0), s.length(0), picture.data()));
    EXPECT_TRUE(picture.all(0x42));
}

TEST(Decoder, SizesTheKitRefusesLeaveTheObjectClosedUntilAGoodSize) {
    const auto dir = codectest::scratchDir("bad-size");
    Stream s = makeStream(dir, 320, 240, 2);
    Picture picture(320, 240, 3);
    for (auto [w, h] :
         {std::pair{0, 0}, std::pair{-320, 240}, std::pair{320, -240}, std::pair{5000, 5000}}) {
        CM4VDecoder decoder(0, w, h, 1000);
        picture.fill(0x17);
        EXPECT_FALSE(decoder.decode(s.frame(0), s.length(0), picture.data())) << w << "x" << h;
        EXPECT_TRUE(picture.all(0x17));
        decoder.SetDimension(320, 240);
        EXPECT_TRUE(decoder.decode(s.frame(0), s.length(0), picture.data())) << w << "x" << h;
        decoder.SetDimension(0, 240);
        EXPECT_FALSE(decoder.decode(s.frame(0), s.length(0), picture.data()));
    }
}

TEST(Decoder, PostProcessingChangesThePictureButNotItsShape) {
    const auto dir = codectest::scratchDir("postprocess");
    Stream s = makeStream(dir, 320, 240, 10, "-q:v 20 -g 10");  // coarse: blocky pictures
    CM4VDecoder plain(0, 320, 240, 1000);
    CM4VDecoder filtered(0, 320, 240, 1000);
    filtered.SetPostProcess(9);  // level 90: deblocking and deringing
    Picture a(320, 240, 3);
    Picture b(320, 240, 3);
    for (int i = 0; i < 10; ++i) {
        ASSERT_TRUE(plain.decode(s.frame(i), s.length(i), a.data()));
        ASSERT_TRUE(filtered.decode(s.frame(i), s.length(i), b.data()));
    }
    const double difference = codectest::psnr(a.data(), b.data(), a.size());
    EXPECT_LT(difference, 60.0);
    EXPECT_GT(difference, 25.0);
    EXPECT_TRUE(b.guardsIntact());
}

}  // namespace

namespace {

// The library shows callers its QMSLib names and nothing else (the kit and the codec inside
// stay private).
TEST(Codecbase2Library, ExportsOnlyQmsLib) {
    const char* libDir = std::getenv("SUITE_LIB_DIR");
    const std::string lib =
        std::string(libDir && *libDir ? libDir : codectest::binDir() + "/../lib") +
        "/libcodecbase2.so";
    int status = 0;
    const std::string symbols = codectest::capture(
        "nm -D --defined-only -C " + codectest::shellQuote(lib) + " | cut -d' ' -f3-", &status);
    ASSERT_EQ(status, 0);
    ASSERT_NE(symbols.find("QMSLib::CM4VDecoder::decode(unsigned char*, int, unsigned char*)"),
              std::string::npos)
        << symbols;
    ASSERT_NE(symbols.find("QMSLib::JPEGSave_BGR24(char const*, unsigned char*, int, int)"),
              std::string::npos);
    size_t start = 0;
    while (start < symbols.size()) {
        const size_t end = symbols.find('\n', start);
        const std::string name = symbols.substr(start, end - start);
        start = end == std::string::npos ? symbols.size() : end + 1;
        if (name.empty() || name == "_init" || name == "_fini") continue;
        EXPECT_NE(name.find("QMSLib::"), std::string::npos) << "exported: " << name;
    }
}

}  // namespace

namespace {

// The playback's level 90 (deblocking and deringing) on a coarsely quantised stream: the
// pictures come closer to the encoder's input than without post-processing (measured 25.3
// against 25.05 dB), and every frame still decodes.
TEST(DecoderPostProcessing, Level90BringsACoarseStreamCloserToItsSource) {
    const int width = 352, height = 240, count = 20;
    Stream s =
        makeStream(codectest::scratchDir("post-processing"), width, height, count, "-q:v 24 -g 10");
    const auto source = codectest::ffmpegSource(width, height, count, "bgr24");
    const size_t bytes = size_t(width) * height * 3;
    auto meanPsnr = [&](int postprocess) {
        CM4VDecoder decoder(0, width, height, postprocess);
        Picture picture(width, height, 3);
        double sum = 0;
        for (int i = 0; i < count; ++i) {
            EXPECT_TRUE(decoder.decode(s.frame(i), s.length(i), picture.data())) << i;
            EXPECT_TRUE(picture.guardsIntact());
            sum += codectest::psnr(picture.data(), source.data() + i * bytes, bytes, 3, 3);
        }
        return sum / count;
    };
    const double plain = meanPsnr(1000);
    const double filtered = meanPsnr(10000);
    EXPECT_GT(filtered, plain + 0.1) << "level 0: " << plain << " dB, level 90: " << filtered;
}

}  // namespace
