// The decoder kit on xvidcore, called through dec_entry directly.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "codec/kit/dec_kit.h"
#include "codec/kit/yuv_to_bgr.h"
#include "codec/stream/m4v_stream.h"
#include "codec/tests/test_support.h"

namespace {

// One kit decoder with the work buffers the kit asks for, released at the end.
class KitDecoder {
public:
    // The decoder handle given to dec_entry is this object's address, so each KitDecoder is a
    // separate decoder tied to where the object lives.
    KitDecoder(int width, int height, int code) {
        // Zeroing clears every field not set below, including the buffer pointers until the loop
        // fills them.
        std::memset(&param_, 0, sizeof param_);
        param_.width = width;
        param_.height = height;
        param_.output_code = code;
        param_.time_increment = 15;
        param_.codec_version = 412;
        dec_mem_reqs reqs{};
        // Sizes are asked for with the same parameters that init will see. The first test expects
        // at least one byte per buffer even for parameters that init refuses, so init is still
        // handed non-empty buffers in the refusal tests.
        dec_entry(this, DEC_OP_MEM_REQS, &param_, &reqs);
        for (int i = 0; i < DEC_WORK_BUFFER_COUNT; ++i) {
            // buffers_ owns the work memory and is destroyed only after the destructor body has
            // released the decoder.
            buffers_[i].assign(reqs.size[i], 0);
            param_.buffer[i] = buffers_[i].data();
        }
        // Stored so that the destructor releases only a decoder that init accepted; tests also
        // read it to check refusals.
        initResult = dec_entry(this, DEC_OP_INIT, &param_, nullptr);
    }
    ~KitDecoder() {
        if (initResult == DEC_OK) dec_entry(this, DEC_OP_RELEASE, nullptr, nullptr);
    }
    int decode(const uint8_t* input, size_t length, uint8_t* output, int render = 1) {
        // The fifth field is the output stride, given as the configured width;
        // FrameArgumentsAreChecked shows that any other value is refused. A render of 0 asks for
        // decoding without writing the picture.
        dec_frame frame{output, input, int32_t(length), render, param_.width};
        return dec_entry(this, DEC_OP_DECODE, &frame, nullptr);
    }
    int setLevel(int level) {
        // Levels from 0 to 100 give DEC_OK; anything outside gives DEC_ERR_ARGUMENT.
        dec_set set{level};
        return dec_entry(this, DEC_OP_SET_POSTPROC, &set, nullptr);
    }
    int initResult;

private:
    dec_param param_;
    std::vector<uint8_t> buffers_[DEC_WORK_BUFFER_COUNT];
};

// A whole elementary stream and the spans splitFrames cut from it. frame(i) and length(i) index
// those spans, so i must be below frames.size().
struct Stream {
    std::vector<uint8_t> bytes;
    std::vector<nvr::m4v::FrameSpan> frames;
    const uint8_t* frame(size_t i) const { return bytes.data() + frames[i].offset; }
    size_t length(size_t i) const { return frames[i].length; }
};

// ffmpeg or frame-count failures are recorded as test failures, but the Stream is still returned,
// possibly empty or short.
Stream ffmpegStream(const std::string& dir, int width, int height, int count) {
    Stream s;
    const std::string path = dir + "/s.m4v";
    EXPECT_TRUE(codectest::makeFfmpegStream(path, width, height, count)) << "ffmpeg failed";
    s.bytes = codectest::readFile(path);
    s.frames = nvr::m4v::splitFrames(s.bytes.data(), s.bytes.size());
    EXPECT_EQ(s.frames.size(), size_t(count));
    return s;
}

// A null handle is used because the size query needs no decoder. Zero, negative and oversized
// sizes and unsupported codes must still answer at least one byte for every buffer.
TEST(DecoderKit, MemoryRequirementsAreAtLeastOneByteEvenForBadParameters) {
    const struct {
        int width, height, code;
    } table[] = {{320, 240, 6}, {704, 480, 4}, {0, 0, 6},      {-5, 240, 6},
                 {320, 240, 5}, {9000, 10, 6}, {4096, 4096, 4}};
    for (const auto& row : table) {
        dec_param param{};
        param.width = row.width;
        param.height = row.height;
        param.output_code = row.code;
        dec_mem_reqs reqs{};
        dec_entry(nullptr, DEC_OP_MEM_REQS, &param, &reqs);
        for (uint32_t size : reqs.size) EXPECT_GE(size, 1u) << row.width << "x" << row.height;
    }
    dec_mem_reqs reqs{};
    // Only a missing parameter block makes the size query fail.
    EXPECT_NE(dec_entry(nullptr, DEC_OP_MEM_REQS, nullptr, &reqs), DEC_OK);
}

TEST(DecoderKit, InitialisationRefusesBadParameters) {
    for (auto [w, h, code] : {std::tuple{0, 240, 6}, std::tuple{320, -1, 6},
                              std::tuple{5000, 240, 6}, std::tuple{320, 240, 3}}) {
        // Zero width, negative height, width 5000 and code 3 are each refused at init, so the
        // destructor skips release.
        KitDecoder d(w, h, code);
        EXPECT_NE(d.initResult, DEC_OK) << w << "x" << h << " code " << code;
    }
    // A missing work buffer is refused.
    dec_param param{};
    param.width = 320;
    param.height = 240;
    param.output_code = 6;
    // With every buffer pointer still null, init answers DEC_ERR_ARGUMENT, as it does for a null
    // parameter block.
    EXPECT_EQ(dec_entry(&param, DEC_OP_INIT, &param, nullptr), DEC_ERR_ARGUMENT);
    EXPECT_EQ(dec_entry(&param, DEC_OP_INIT, nullptr, nullptr), DEC_ERR_ARGUMENT);
}

TEST(DecoderKit, OneDecoderPerHandle) {
    KitDecoder d(320, 240, 6);
    ASSERT_EQ(d.initResult, DEC_OK);
    // A second initialisation under the same handle is refused.
    dec_param param{};
    param.width = 320;
    param.height = 240;
    param.output_code = 6;
    dec_mem_reqs reqs{};
    // Fresh buffers of the asked-for sizes make the reused handle the only possible reason for the
    // refusal.
    dec_entry(&d, DEC_OP_MEM_REQS, &param, &reqs);
    std::vector<std::vector<uint8_t>> buffers;
    for (int i = 0; i < DEC_WORK_BUFFER_COUNT; ++i) {
        buffers.emplace_back(reqs.size[i]);
        param.buffer[i] = buffers.back().data();
    }
    EXPECT_EQ(dec_entry(&d, DEC_OP_INIT, &param, nullptr), DEC_ERR_HANDLE);
}

TEST(DecoderKit, UnknownHandlesAndOperationsAreRefused) {
    int notADecoder = 0;
    dec_set set{10};
    uint8_t out[16];
    uint8_t in[4] = {0, 0, 1, 0xB6};
    // A frame holding only a four-byte start code, with stride 2. It still gets DEC_ERR_HANDLE
    // because the handle was never initialised.
    dec_frame frame{out, in, 4, 1, 2};
    EXPECT_EQ(dec_entry(&notADecoder, DEC_OP_RELEASE, nullptr, nullptr), DEC_ERR_HANDLE);
    EXPECT_EQ(dec_entry(&notADecoder, DEC_OP_SET_POSTPROC, &set, nullptr), DEC_ERR_HANDLE);
    EXPECT_EQ(dec_entry(&notADecoder, DEC_OP_DECODE, &frame, nullptr), DEC_ERR_HANDLE);
    // Unknown operation numbers give DEC_ERR_ARGUMENT rather than DEC_ERR_HANDLE, even on an
    // unknown handle.
    for (int op : {-1, 4, 6, 100}) {
        EXPECT_EQ(dec_entry(&notADecoder, op, nullptr, nullptr), DEC_ERR_ARGUMENT) << op;
    }
}

TEST(DecoderKit, ReleaseForgetsTheHandle) {
    // The decoder is on the heap so that its destructor runs only after the two manual releases.
    auto* d = new KitDecoder(176, 144, 4);
    ASSERT_EQ(d->initResult, DEC_OK);
    EXPECT_EQ(dec_entry(d, DEC_OP_RELEASE, nullptr, nullptr), DEC_OK);
    // A released handle is forgotten, so a second release sees an unknown handle.
    EXPECT_EQ(dec_entry(d, DEC_OP_RELEASE, nullptr, nullptr), DEC_ERR_HANDLE);
    // With initResult not DEC_OK, the destructor does not release a third time.
    d->initResult = -1;  // already released
    delete d;
}

TEST(DecoderKit, PostProcessingLevelsOutsideZeroToHundredAreRefused) {
    KitDecoder d(320, 240, 6);
    ASSERT_EQ(d.initResult, DEC_OK);
    // Both bounds, 0 and 100, are inside the accepted range.
    for (int level : {0, 1, 25, 26, 50, 51, 75, 76, 90, 100}) EXPECT_EQ(d.setLevel(level), DEC_OK);
    for (int level : {-1, -30, 101, 110, 1000}) EXPECT_EQ(d.setLevel(level), DEC_ERR_ARGUMENT);
    // A missing level block is refused like a level out of range.
    EXPECT_EQ(dec_entry(&d, DEC_OP_SET_POSTPROC, nullptr, nullptr), DEC_ERR_ARGUMENT);
}

TEST(DecoderKit, FrameArgumentsAreChecked) {
    KitDecoder d(320, 240, 6);
    ASSERT_EQ(d.initResult, DEC_OK);
    // A picture of 320 x 240 pixels at three bytes each is 230,400 bytes.
    std::vector<uint8_t> out(320 * 240 * 3);
    uint8_t in[8] = {0, 0, 1, 0xB6, 0, 0, 0, 0};
    // Stride 352 differs from the configured width of 320, so this frame is refused although its
    // buffers are valid.
    dec_frame wrongStride{out.data(), in, 8, 1, 352};
    EXPECT_EQ(dec_entry(&d, DEC_OP_DECODE, &wrongStride, nullptr), DEC_ERR_ARGUMENT);
    // A zero length, a null input and a null output with render 1 are each refused.
    EXPECT_EQ(d.decode(in, 0, out.data()), DEC_ERR_ARGUMENT);
    EXPECT_EQ(d.decode(nullptr, 8, out.data()), DEC_ERR_ARGUMENT);
    EXPECT_EQ(d.decode(in, 8, nullptr), DEC_ERR_ARGUMENT);
    std::vector<uint8_t> huge(33 * 1024 * 1024);  // more than any frame the kit takes
    EXPECT_EQ(d.decode(huge.data(), huge.size(), out.data()), DEC_ERR_ARGUMENT);
    // A missing frame block is refused.
    EXPECT_EQ(dec_entry(&d, DEC_OP_DECODE, nullptr, nullptr), DEC_ERR_ARGUMENT);
}

TEST(DecoderKit, PicturesComeOnlyAfterAVolOfTheRightSize) {
    const auto dir = codectest::scratchDir("kit-vol");
    const Stream s = ffmpegStream(dir, 320, 240, 12);  // key frames 0 and 10
    KitDecoder d(320, 240, 6);
    ASSERT_EQ(d.initResult, DEC_OK);
    // The 0x11 fill is a sentinel: any byte written by a refused decode would show up below.
    std::vector<uint8_t> out(320 * 240 * 3, 0x11);
    // A P-frame before any VOL: refused without touching the picture.
    EXPECT_EQ(d.decode(s.frame(1), s.length(1), out.data()), DEC_ERR_NO_HEADER);
    for (uint8_t b : out) ASSERT_EQ(b, 0x11);
    // splitFrames keeps the VOL with the VOP that follows it, so frame 0 carries it and all twelve
    // frames decode in order.
    for (size_t i = 0; i < s.frames.size(); ++i) {
        EXPECT_EQ(d.decode(s.frame(i), s.length(i), out.data()), DEC_OK) << i;
    }
    // render 0 decodes without writing.
    std::fill(out.begin(), out.end(), 0x22);
    // Re-decoding the key frame with render 0 succeeds and leaves the 0x22 fill alone.
    EXPECT_EQ(d.decode(s.frame(0), s.length(0), out.data(), 0), DEC_OK);
    // A null output is accepted when render is 0, because nothing is written.
    EXPECT_EQ(d.decode(s.frame(1), s.length(1), nullptr, 0), DEC_OK);
    for (uint8_t b : out) ASSERT_EQ(b, 0x22);
}

TEST(DecoderKit, AVolOfAnotherSizeFailsUntilOneOfTheRightSizeComes) {
    const auto dir = codectest::scratchDir("kit-size");
    const Stream small = ffmpegStream(dir, 176, 144, 3);
    const Stream right = ffmpegStream(codectest::scratchDir("kit-size-right"), 320, 240, 3);
    KitDecoder d(320, 240, 4);
    ASSERT_EQ(d.initResult, DEC_OK);
    // 320 x 240 x 4 = 307,200 picture bytes plus 64 guard bytes, all set to 0x33.
    std::vector<uint8_t> out(320 * 240 * 4 + 64, 0x33);
    ASSERT_EQ(d.decode(right.frame(0), right.length(0), out.data()), DEC_OK);
    std::fill(out.begin(), out.end(), 0x33);
    // The 176x144 VOL does not match the 320x240 decoder, so it gives DEC_ERR_SIZE.
    EXPECT_EQ(d.decode(small.frame(0), small.length(0), out.data()), DEC_ERR_SIZE);
    // After the mismatched VOL, P-frames of either stream get DEC_ERR_NO_HEADER: the earlier
    // matching VOL no longer counts.
    EXPECT_EQ(d.decode(small.frame(1), small.length(1), out.data()), DEC_ERR_NO_HEADER);
    EXPECT_EQ(d.decode(right.frame(1), right.length(1), out.data()), DEC_ERR_NO_HEADER);
    // None of the three refused calls touched the output.
    for (uint8_t b : out) ASSERT_EQ(b, 0x33);
    // A key frame whose VOL matches the configured size restores decoding.
    EXPECT_EQ(d.decode(right.frame(0), right.length(0), out.data()), DEC_OK);
    EXPECT_EQ(d.decode(right.frame(1), right.length(1), out.data()), DEC_OK);
    // Only the 64 guard bytes are checked, since the picture bytes have been overwritten; decoding
    // writes nothing past 307,200.
    for (size_t i = 320 * 240 * 4; i < out.size(); ++i) ASSERT_EQ(out[i], 0x33);
}

TEST(DecoderKit, HandlesDecodeConcurrentlyAndAlike) {
    const auto dir = codectest::scratchDir("kit-threads");
    const Stream s = ffmpegStream(dir, 320, 240, 20);
    const size_t pictureBytes = 320 * 240 * 3;
    // Each call builds its own decoder, so threads share only the read-only stream. Three rounds
    // write into the same slots, so the result holds the third round, and that must equal the
    // single-threaded reference.
    auto decodeAll = [&](std::vector<uint8_t>* pictures, int* failures) {
        KitDecoder d(320, 240, 6);
        if (d.initResult != DEC_OK) {
            ++*failures;
            return;
        }
        d.setLevel(60);
        // One 230,400-byte slot per frame: 20 frames make 4,608,000 bytes.
        pictures->assign(pictureBytes * s.frames.size(), 0);
        for (int round = 0; round < 3; ++round) {
            for (size_t i = 0; i < s.frames.size(); ++i) {
                if (d.decode(s.frame(i), s.length(i), pictures->data() + i * pictureBytes) !=
                    DEC_OK) {
                    ++*failures;
                }
            }
        }
    };
    std::vector<uint8_t> reference;
    int referenceFailures = 0;
    // The reference is decoded on this thread first, with the same level and the same three
    // rounds.
    decodeAll(&reference, &referenceFailures);
    ASSERT_EQ(referenceFailures, 0);

    constexpr int kThreads = 16;
    std::vector<std::vector<uint8_t>> results(kThreads);
    std::vector<int> failures(kThreads, 0);
    std::vector<std::thread> threads;
    // Each thread writes only its own result and failure slot, so the joins are the only
    // synchronisation needed.
    for (int t = 0; t < kThreads; ++t) threads.emplace_back(decodeAll, &results[t], &failures[t]);
    for (auto& t : threads) t.join();
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(failures[t], 0) << t;
        // Byte-for-byte equality across all twenty pictures.
        EXPECT_TRUE(results[t] == reference) << "thread " << t << " decoded other pictures";
    }
}

}  // namespace

namespace {

// The kit's colour conversion: each vector path (SSE2, SSSE3, AVX2) gives exactly the bytes of
// the plain path, at any width and height (widths that end in 32-pixel blocks, 16-pixel blocks
// and single pixels), writes exactly width x height pixels bottom-up, and the dispatched path is
// one of them. A path this processor lacks is named on the output and not run.
TEST(DecoderKitColour, EveryVectorPathMatchesThePlainPathAndStaysInside) {
    using deckit::ConversionPath;
    // The vector paths compared against kPlain; each name appears in notes and failure messages.
    const struct {
        ConversionPath path;
        const char* name;
    } paths[] = {{ConversionPath::kSse2, "SSE2"},
                 {ConversionPath::kSsse3, "SSSE3"},
                 {ConversionPath::kAvx2, "AVX2"}};
    for (const auto& p : paths) {
        // Only a note is printed, so the plain and dispatched paths are still checked on this
        // processor.
        if (!deckit::conversionPathSupported(p.path)) {
            std::printf("note: this processor has no %s; that path is not checked\n", p.name);
        }
    }
    // A fixed seed gives the same planes on every run, so a failing size reproduces.
    std::mt19937 random(99);
    // Widths straddle the 16- and 32-pixel blocks (15/16/17, 31/32/33, 63/64); odd sizes such as
    // 321x241 exercise chroma rounded up.
    for (auto [w, h] :
         {std::pair{1, 1}, std::pair{2, 2}, std::pair{15, 3}, std::pair{16, 2}, std::pair{17, 5},
          std::pair{31, 2}, std::pair{32, 3}, std::pair{33, 7}, std::pair{48, 1}, std::pair{63, 2},
          std::pair{64, 4}, std::pair{81, 3}, std::pair{320, 240}, std::pair{321, 241},
          std::pair{352, 240}, std::pair{704, 480}}) {
        // Strides wider than the row, for example width 15 gives yStride 55 and uvStride 32. A
        // path that assumes packed rows or reads past the width picks up random padding and
        // differs from kPlain.
        const int yStride = w + 40;
        const int uvStride = (w + 1) / 2 + 24;
        // Chroma has (h + 1) / 2 rows, so 241 luma rows need 121.
        std::vector<uint8_t> y(size_t(yStride) * h), u(size_t(uvStride) * ((h + 1) / 2)),
            v(u.size());
        for (auto* plane : {&y, &u, &v}) {
            for (auto& b : *plane) b = uint8_t(random());
        }
        // The extremes, where the sums saturate, in every picture.
        y[0] = 255;
        u[0] = 255;
        v[0] = 0;
        const deckit::PlanarPicture in{y.data(), u.data(), v.data(), yStride, uvStride};
        for (int bpp : {3, 4}) {
            const size_t bytes = size_t(w) * h * bpp;
            // The picture plus 64 guard bytes of 0xA7; at 321x241 and three bytes per pixel that
            // is 232,083 bytes before the guard.
            std::vector<uint8_t> plain(bytes + 64, 0xA7);
            deckit::convertToBgrBottomUpOn(ConversionPath::kPlain, in, w, h, bpp, plain.data());
            for (size_t i = bytes; i < plain.size(); ++i) ASSERT_EQ(plain[i], 0xA7);
            if (bpp == 4) {
                // With four bytes per pixel, the fourth byte of every pixel must be zero.
                for (size_t i = 3; i < bytes; i += 4) ASSERT_EQ(plain[i], 0);
            }
            for (const auto& p : paths) {
                if (!deckit::conversionPathSupported(p.path)) continue;
                std::vector<uint8_t> fast(bytes + 64, 0xA7);
                deckit::convertToBgrBottomUpOn(p.path, in, w, h, bpp, fast.data());
                // Every supported vector path must match kPlain exactly, guard bytes included.
                ASSERT_TRUE(fast == plain) << p.name << " " << w << "x" << h << " bpp " << bpp;
            }
            std::vector<uint8_t> dispatched(bytes + 64, 0xA7);
            // Whatever path the dispatch picks on this processor, the bytes must match kPlain.
            deckit::convertToBgrBottomUp(in, w, h, bpp, dispatched.data());
            ASSERT_TRUE(dispatched == plain) << w << "x" << h << " bpp " << bpp;
        }
    }
}

TEST(DecoderKitColour, TheDispatchTakesTheWidestPathTheProcessorHas) {
    using deckit::ConversionPath;
    for (int bpp : {3, 4}) {
        // Checked for both pixel sizes, since the choice takes the byte count.
        const ConversionPath chosen = deckit::fastestConversionPath(bpp);
        EXPECT_TRUE(deckit::conversionPathSupported(chosen));
        if (deckit::conversionPathSupported(ConversionPath::kAvx2)) {
            EXPECT_EQ(chosen, ConversionPath::kAvx2) << bpp;
        } else if (deckit::conversionPathSupported(ConversionPath::kSse2)) {
            // Without AVX2 but with SSE2, any vector path is accepted, only not kPlain.
            EXPECT_NE(chosen, ConversionPath::kPlain) << bpp;
        }
    }
}

TEST(DecoderKitColour, KnownColoursBottomUp) {
    // Two rows: the top one black (Y 16), the bottom one studio white (Y 235); then colours.
    const struct {
        uint8_t y, u, v;
        int b, g, r;
    } table[] = {{16, 128, 128, 0, 0, 0},   {235, 128, 128, 255, 255, 255},
                 {81, 90, 240, 0, 0, 255},  {145, 54, 34, 0, 255, 0},
                 {41, 240, 110, 255, 0, 0}, {126, 128, 128, 128, 128, 128}};
    for (const auto& row : table) {
        // u and v hold one row of 16 chroma samples, which covers both 32-pixel luma rows.
        std::vector<uint8_t> y(32 * 2, 16), u(16, row.u), v(16, row.v);
        std::fill(y.begin() + 32, y.end(), row.y);  // bottom picture row
        const deckit::PlanarPicture in{y.data(), u.data(), v.data(), 32, 16};
        std::vector<uint8_t> out(32 * 2 * 3);
        deckit::convertToBgrBottomUp(in, 32, 2, 3, out.data());
        // The first row in memory is the picture's bottom row.
        for (int x : {0, 17, 31}) {
            // Each channel may differ from the table by up to 2, to allow for rounding in the
            // conversion.
            EXPECT_NEAR(out[x * 3 + 0], row.b, 2) << int(row.y);
            EXPECT_NEAR(out[x * 3 + 1], row.g, 2) << int(row.y);
            EXPECT_NEAR(out[x * 3 + 2], row.r, 2) << int(row.y);
        }
    }
}

}  // namespace
