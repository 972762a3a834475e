#include "player/media/mpeg4_decoder.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "codec/tests/m4v_writer.h"
#include "platform/base/guarded_block.h"
#include "player/media/kv2_file.h"
#include "player/media/kv3_media_file.h"
#include "player/media/mpeg4_media_file.h"
#include "player/tests/fixtures.h"

namespace {

struct VolCase {
    const char* name;
    uint32_t width, height;
    bool layerIdentifier;  // with a version 2 identifier
    bool extendedAspect;
    bool controlParameters, vbv;
    uint32_t resolution;
    bool fixedRate;
    bool accepted;
    uint32_t shape = 0;        // 0 rectangular
    uint32_t sprite = 0;       // 1 static sprites (version 2 headers: 2 global motion)
    bool partitioned = false;  // data partitioning
};

void PrintTo(const VolCase& c, std::ostream* os) { *os << c.name; }

// A video object start code, then a video object layer header with these fields (low delay
// when it has control parameters).
std::vector<uint8_t> volStream(const VolCase& c) {
    nvr::m4v::test::LayerFields fields;
    fields.identifier = c.layerIdentifier;
    fields.extendedAspect = c.extendedAspect;
    fields.controlParameters = c.controlParameters;
    fields.lowDelay = true;
    fields.vbv = c.vbv;
    fields.shape = c.shape;
    fields.resolution = c.resolution;
    fields.fixedRate = c.fixedRate;
    fields.width = c.width;
    fields.height = c.height;
    fields.sprite = c.sprite;
    fields.dataPartitioned = c.partitioned;
    return nvr::m4v::test::layerUnit(fields);
}

class VolSizes : public ::testing::TestWithParam<VolCase> {};

// Picture sizes beyond what the player shows are refused before the library reads the header;
// the sizes it accepts are the ones the library then reports, whatever optional fields the
// header carries.
TEST_P(VolSizes, RefusedBeforeTheLibrarySeesThem) {
    const VolCase& c = GetParam();
    std::vector<uint8_t> stream = volStream(c);
    const size_t length = stream.size();
    stream.resize(length + 16, 0);
    Mpeg4DecoderPtr decoder(mpeg4_decoder_create(0));
    ASSERT_TRUE(decoder);
    Mpeg4DecodeInput in;
    in.data = stream.data();
    in.length = static_cast<int>(length);
    Mpeg4DecodeResult out;
    EXPECT_EQ(mpeg4_decoder_decode(decoder.get(), &in, &out), c.accepted);
    if (c.accepted) {
        EXPECT_EQ(out.kind, kMpeg4Vol);
        EXPECT_EQ(out.width, static_cast<int>(c.width));
        EXPECT_EQ(out.height, static_cast<int>(c.height));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VolSizes,
    ::testing::Values(
        VolCase{"plain_small", 64, 48, false, false, false, false, 25, false, true},
        VolCase{"largest", 2048, 2048, false, false, false, false, 25, false, true},
        VolCase{"max_13_bits", 8191, 8191, false, false, false, false, 25, false, false},
        VolCase{"wide", 2050, 16, false, false, false, false, 25, false, false},
        VolCase{"tall", 16, 2064, false, false, false, false, 25, false, false},
        VolCase{"identifier", 4096, 32, true, false, false, false, 25, false, false},
        VolCase{"identifier_small", 96, 64, true, false, false, false, 25, false, true},
        VolCase{"aspect_vbv_fixed", 4000, 16, false, true, true, true, 30000, true, false},
        VolCase{"aspect_vbv_fixed_small", 320, 240, false, true, true, true, 30000, true, true},
        VolCase{"control_fixed_rate_1", 176, 144, true, false, true, false, 1, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

// The same header at the start of a raw stream or as the video of a KV2 recording: the file is
// refused at once.
TEST(Mpeg4Decoding, AnOversizedStreamIsNotOpened) {
    const VolCase huge{"huge", 8191, 8191, false, false, false, false, 25, false, false};
    std::vector<uint8_t> stream = volStream(huge);
    const std::vector<uint8_t> picture = {0, 0, 1, 0xB6, 0x10, 0x20, 0x30, 0x40};
    stream.insert(stream.end(), picture.begin(), picture.end());
    const std::string dir = fixtures::scratch("vol");
    fixtures::writeBytes(dir + "/huge.cmp", stream);
    CFrameAllocator allocator(FrameMemory::kGuarded);
    CMpeg4MediaFile raw(allocator);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(raw.open((dir + "/huge.cmp").c_str()));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Decoder failed!\n");

    std::filesystem::copy_file(fixtures::path("base.kv2"), dir + "/huge.kv2",
                               std::filesystem::copy_options::overwrite_existing);
    fixtures::writeBytes(dir + "/huge.mp4", stream);
    CKV2File kv2(allocator);
    EXPECT_FALSE(kv2.open((dir + "/huge.kv2").c_str()));
}

// A picture's start code and a few bytes the library decodes as an intra picture (or, with
// coding type 01, a predicted one) of its current size.
const std::vector<uint8_t> kIntraPicture = {0, 0, 1, 0xB6, 0x10, 0x60, 0x4D, 0x00};
const std::vector<uint8_t> kPredictedPicture = {0, 0, 1, 0xB6, 0x60, 0x4D, 0x00, 0x00};

VolCase layer(const char* name, uint32_t width, uint32_t height) {
    return VolCase{name, width, height, false, false, true, false, 25, false, true};  // low delay
}

std::vector<uint8_t> concat(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

struct SecondHeaderCase {
    const char* name;
    std::vector<uint8_t> payload;  // decoded after a first header of 64 x 48
};

void PrintTo(const SecondHeaderCase& c, std::ostream* os) { *os << c.name; }

class SecondHeader : public ::testing::TestWithParam<SecondHeaderCase> {};

// After a first header of 64 x 48, a payload carrying a second header of another size: whatever
// the wrapper makes of it, the next picture, decoded into a buffer of 64 x 48 that ends at an
// inaccessible page, is never written past it (the process would fault), and a picture it
// reports is one of 64 x 48.
TEST_P(SecondHeader, NeverMakesTheLibraryWritePastThePicture) {
    Mpeg4DecoderPtr decoder(mpeg4_decoder_create(0));
    ASSERT_TRUE(decoder);
    std::vector<uint8_t> first = volStream(layer("first", 64, 48));
    Mpeg4DecodeInput in;
    in.data = first.data();
    in.length = static_cast<int>(first.size());
    Mpeg4DecodeResult out;
    ASSERT_TRUE(mpeg4_decoder_decode(decoder.get(), &in, &out));
    ASSERT_EQ(out.kind, kMpeg4Vol);

    std::vector<uint8_t> payload = GetParam().payload;
    payload.resize(payload.size() + 16, 0);
    in.data = payload.data();
    in.length = static_cast<int>(GetParam().payload.size());
    for (int call = 0; call < 4 && mpeg4_decoder_decode(decoder.get(), &in, &out); ++call) {
        if (out.consumed <= 0 || out.consumed >= in.length) break;
        in.data += out.consumed;
        in.length -= out.consumed;
    }

    nvr::GuardedBlock picture(64 * 48 * 3 / 2);
    std::vector<uint8_t> intra = kIntraPicture;
    intra.resize(intra.size() + 16, 0);
    in.data = intra.data();
    in.length = static_cast<int>(kIntraPicture.size());
    in.output = picture.data();
    in.stride = 64;
    in.output_size = picture.size();
    if (mpeg4_decoder_decode(decoder.get(), &in, &out)) {
        EXPECT_EQ(out.width, 64);
        EXPECT_EQ(out.height, 48);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SecondHeader,
    ::testing::Values(
        // The library passes over a predicted picture that comes before any intra picture and
        // reads on to the header behind it: one it takes, or one too tall for the player.
        SecondHeaderCase{"oversized_after_a_skipped_picture",
                         concat({kPredictedPicture, volStream(layer("tall", 32, 6144))})},
        SecondHeaderCase{"larger_after_a_skipped_picture",
                         concat({kPredictedPicture, volStream(layer("larger", 320, 240))})}),
    [](const auto& info) { return std::string(info.param.name); });

// The reproducer of a hostile raw stream: a layer header of 160 x 448, a predicted picture
// with a second header behind it whose size runs on into the next picture's start code, and an
// intra picture of four bytes. It opens, gives no picture, and its end is the end of the media;
// the pictures are decoded into frames that end at an inaccessible page.
TEST(Mpeg4Decoding, ASecondHeaderBehindAPictureGivesNoPicture) {
    const std::vector<uint8_t> stream = {0x00, 0x00, 0x01, 0x00, 0x13, 0x00, 0x00, 0x01, 0x20, 0x00,
                                         0xc4, 0x8d, 0x88, 0x00, 0xcd, 0x05, 0x00, 0x38, 0x00, 0xb2,
                                         0x00, 0x00, 0x01, 0xb6, 0x60, 0x4d, 0x00, 0x00, 0x01, 0x20,
                                         0x00, 0xc4, 0x2f, 0x8d, 0x88, 0x00, 0x00, 0xff, 0x00, 0x00,
                                         0x01, 0xb6, 0x10, 0x60, 0x4d, 0x00};
    const std::string path = fixtures::scratch("vol") + "/second-vol.mp4";
    fixtures::writeBytes(path, stream);
    CFrameAllocator allocator(FrameMemory::kGuarded);
    CMpeg4MediaFile file(allocator);
    ASSERT_TRUE(file.open(path.c_str()));
    EXPECT_EQ(file.format.width, 160);
    EXPECT_EQ(file.format.height, 448);
    EXPECT_EQ(file.read_frame(), nullptr);
    EXPECT_EQ(file.read_state(), MediaReadState::kEnd);
}

// ---------------------------------------------------------------- hostile streams

struct HostileCase {
    const char* name;
    std::vector<uint8_t> stream;  // a raw stream
    bool opens;
    int pictures;  // read to the end
};

void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

class HostileStreams : public ::testing::TestWithParam<HostileCase> {};

// Each opens, or is refused with the player's message, and plays to its end; the pictures are
// decoded into frames that end at an inaccessible page.
TEST_P(HostileStreams, OpenOrRefuseThenPlayToTheEnd) {
    const HostileCase& c = GetParam();
    const std::string path = fixtures::scratch("hostile") + "/" + c.name + ".mp4";
    fixtures::writeBytes(path, c.stream);
    CFrameAllocator allocator(FrameMemory::kGuarded);
    CMpeg4MediaFile file(allocator);
    testing::internal::CaptureStdout();
    const bool opened = file.open(path.c_str());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.opens ? "" : "Decoder failed!\n");
    ASSERT_EQ(opened, c.opens);
    if (!opened) return;
    EXPECT_GT(file.format.width, 0);
    EXPECT_GT(file.format.height, 0);
    int pictures = 0;
    for (int reads = 0; reads < 10000; ++reads) {
        MediaFramePtr f = file.read_frame();
        if (f) ++pictures;
        if (!f && file.read_state() != MediaReadState::kSkipping) break;
    }
    EXPECT_EQ(pictures, c.pictures);
    EXPECT_EQ(file.read_state(), MediaReadState::kEnd);
}

// A unit of 1000 pairs of headers that change the picture size (2048 x 2048, then 16 x 16)
// in front of a picture, after a first picture of 2048 x 2048.
std::vector<uint8_t> sizeChangingHeaders() {
    std::vector<uint8_t> out = concat({volStream(layer("first", 2048, 2048)), kIntraPicture});
    const std::vector<uint8_t> sequence = {0, 0, 1, 0xB0, 0x01};
    const std::vector<uint8_t> large = volStream(layer("large", 2048, 2048));
    const std::vector<uint8_t> small = volStream(layer("small", 16, 16));
    out.insert(out.end(), sequence.begin(), sequence.end());
    for (int i = 0; i < 1000; ++i) {
        out.insert(out.end(), large.begin(), large.end());
        out.insert(out.end(), small.begin(), small.end());
    }
    out.insert(out.end(), kIntraPicture.begin(), kIntraPicture.end());
    return out;
}

VolCase tool(const char* name, uint32_t shape, uint32_t sprite, bool partitioned,
             bool identifier = false) {
    VolCase c = layer(name, 176, 144);
    c.layerIdentifier = identifier;
    c.shape = shape;
    c.sprite = sprite;
    c.partitioned = partitioned;
    return c;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostileStreams,
    ::testing::Values(
        // A first header without a size has no pictures to show.
        HostileCase{"zero_size", concat({volStream(layer("zero", 0, 0)), kIntraPicture}), false, 0},
        HostileCase{"zero_height", concat({volStream(layer("flat", 64, 0)), kIntraPicture}), false,
                    0},
        HostileCase{"not_rectangular",
                    concat({volStream(tool("binary", 1, 0, false)), kIntraPicture}), false, 0},
        // Data partitioning goes to libavcodec: the layer opens (this picture is not one).
        HostileCase{"data_partitioned",
                    concat({volStream(tool("partitioned", 0, 0, true)), kIntraPicture}), true, 0},
        // Tools neither library decodes.
        HostileCase{"static_sprites",
                    concat({volStream(tool("sprites", 0, 1, false)), kIntraPicture}), false, 0},
        // Global motion compensation is decoded: the layer opens.
        HostileCase{"global_motion",
                    concat({volStream(tool("gmc", 0, 2, false, true)), kIntraPicture}), true, 0},
        // Later headers of another size are not handed to the library: it allocates once.
        HostileCase{"size_changing_headers", sizeChangingHeaders(), true, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- out of memory

// A layer of 2048 x 2048, then a picture: the library needs about 43 MB for its pictures.
const std::vector<uint8_t> kLargeLayer = {
    0x00, 0x00, 0x01, 0xb0, 0x01, 0x00, 0x00, 0x01, 0xb5, 0x09, 0x00, 0x00, 0x01,
    0x00, 0x00, 0x00, 0x01, 0x20, 0x00, 0x86, 0xc4, 0x00, 0x66, 0xa0, 0x02, 0x80,
    0x0a, 0x31, 0x00, 0x00, 0x01, 0xb6, 0x10, 0x60, 0x91, 0xb6, 0xdf, 0xbf};

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif

// The child side, run by the test's own program started again with PLAYER_OOM_CHILD set:
// with its memory limited (address space in a plain build; under AddressSanitizer, whose
// shadow memory takes the address space, the largest single allocation), it opens the stream
// and plays it to its end (a raw stream, or a recording by its extension). Exit status 0
// unless it crashes or the sanitizers report, or (4) it read fewer pictures than
// PLAYER_OOM_PICTURES (0: any number) and its reads ended otherwise than out of memory.
const bool kOutOfMemoryChild = [] {
    const char* path = std::getenv("PLAYER_OOM_CHILD");
    if (!path) return false;
    if (!kAddressSanitizer) {
        long pages = 0;
        if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
            std::fclose(statm);
        }
        const rlim_t extra = std::strtoull(std::getenv("PLAYER_OOM_EXTRA_KB"), nullptr, 10) * 1024;
        const rlimit limit{static_cast<rlim_t>(pages) * ::sysconf(_SC_PAGESIZE) + extra,
                           RLIM_INFINITY};
        ::setrlimit(RLIMIT_AS, &limit);
    }
    int pictures = 0;
    bool opened = false;
    MediaReadState last = MediaReadState::kEnd;
    {
        CFrameAllocator allocator(FrameMemory::kHeap);
        const std::string name = path;
        std::unique_ptr<CMediaFile> file;
        if (name.ends_with(".kv3"))
            file = std::make_unique<CKV3MediaFile>(allocator);
        else if (name.ends_with(".kv2"))
            file = std::make_unique<CKV2File>(allocator);
        else
            file = std::make_unique<CMpeg4MediaFile>(allocator);
        opened = file->open(path);
        while (opened) {
            if (file->read_frame()) {
                ++pictures;
                continue;
            }
            last = file->read_state();
            if (last != MediaReadState::kSkipping) break;
        }
    }
    std::fprintf(stderr, "child: %d pictures\n", pictures);
    const char* all = std::getenv("PLAYER_OOM_PICTURES");
    const bool whole = !all || pictures >= std::atoi(all);  // "0": any number
    std::_Exit(!opened || whole || last == MediaReadState::kNoMemory ? 0 : 4);
}();

// When the library cannot allocate the pictures of a new size it frees its own decoder: that
// is a failed decode that says it ran out of memory (the media file's reads end with kNoMemory
// short of the stream's pictures, never with its end), never a crash or a touch of the freed
// decoder, at whichever allocation it fails.
// Runs the child on `path` with each limit; every run must end normally.
void expectChildrenEndNormally(const std::string& path, const std::vector<int>& limits,
                               int pictures) {
    for (int limit : limits) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::setenv("PLAYER_OOM_CHILD", path.c_str(), 1);
            ::setenv("PLAYER_OOM_PICTURES", std::to_string(pictures).c_str(), 1);
            ::setenv("PLAYER_OOM_EXTRA_KB", std::to_string(limit).c_str(), 1);
            const char* previous = std::getenv("ASAN_OPTIONS");
            const std::string asan =
                std::string(previous ? previous : "") +
                ":allocator_may_return_null=1:max_allocation_size_mb=" + std::to_string(limit);
            ::setenv("ASAN_OPTIONS", asan.c_str(), 1);
            ::execl("/proc/self/exe", "/proc/self/exe", "--gtest_list_tests", nullptr);
            std::_Exit(127);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status)) << "limit " << limit << ": signal " << WTERMSIG(status);
        EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0) << "limit " << limit;
    }
}

TEST(Mpeg4Decoding, RunningOutOfMemoryIsAFailedDecode) {
    const std::string path = fixtures::scratch("oom") + "/large.mp4";
    fixtures::writeBytes(path, kLargeLayer);
    // Plain build: address space beyond what the child has at start, in KB (the library's
    // pictures fail one after the other). Sanitizers: the largest allocation, in MB.
    expectChildrenEndNormally(path,
                              kAddressSanitizer
                                  ? std::vector<int>{1, 4}
                                  : std::vector<int>{4096, 12288, 20480, 28672, 36864},
                              1);
}

// The same in libavcodec, the second decoder: a data-partitioned layer of 2048 x 2048 and three
// pictures, at each limit.
TEST(Mpeg4Decoding, RunningOutOfMemoryInTheSecondDecoderIsAFailedDecode) {
    if (!fixtures::hasEncoder("mpeg4")) GTEST_SKIP() << "no ffmpeg with its MPEG-4 encoder";
    const std::string encode =
        "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i color=gray:s=2048x2048 "
        "-frames:v 3 -c:v mpeg4 -data_partitioning 1 -q:v 31 -f m4v ";
    const std::string made = fixtures::madeOnce("oom-partitioned", encode, [&](const auto& dir) {
        return fixtures::run(encode + fixtures::quote(dir + "/large.m4v"));
    });
    ASSERT_FALSE(made.empty());
    const std::string path = fixtures::scratch("oom") + "/large-partitioned.mp4";
    fixtures::writeBytes(path, fixtures::readBytes(made + "/large.m4v"));
    expectChildrenEndNormally(path,
                              kAddressSanitizer
                                  ? std::vector<int>{1, 4, 8}
                                  : std::vector<int>{4096, 12288, 20480, 28672, 36864},
                              3);
}

// Running out of memory while a file opens (the raw stream's unit buffer, the KV2 file's
// frame buffer, the KV3 reader's buffers) is a failed open, never an exception out of it: the
// child runs with every limit from none to 1 MB beyond what it has at start.
TEST(Mpeg4Decoding, RunningOutOfMemoryWhileOpeningIsAFailedOpen) {
    // Under AddressSanitizer only the largest allocation can be limited, in whole megabytes,
    // and the buffers are smaller.
    if (kAddressSanitizer) GTEST_SKIP() << "the address space cannot be limited";
    const std::string raw = fixtures::scratch("oom-open") + "/video.mp4";
    fixtures::writeBytes(raw, fixtures::readBytes(fixtures::path("video.m4v")));
    std::vector<int> limits;
    for (int kb = 0; kb <= 1024; kb += 32) limits.push_back(kb);
    for (const std::string& path : {raw, fixtures::path("base.kv2"), fixtures::path("base.kv3")}) {
        SCOPED_TRACE(path);
        expectChildrenEndNormally(path, limits, 0);  // only that the child ends normally
    }
}

// A driver that answers from a script instead of a library: it takes every layer header at
// 352 x 288, keeps the first intra picture back, gives nothing for B-pictures (as a library
// does for one it cannot place) and gives the kept picture for any other picture.
class ScriptedDriver final : public Mpeg4Driver {
public:
    bool ok() const override { return true; }
    const char* refusedTool(const nvr::m4v::LayerHeader&) const override { return nullptr; }
    Mpeg4DriverResult decode(const Mpeg4DriverUnit& unit, const Mpeg4DriverPicture&) override {
        Mpeg4DriverResult r;
        r.used = unit.length;
        if (unit.layer) {
            r.status = Mpeg4DriverResult::Status::kLayer;
            r.width = 352;
            r.height = 288;
        } else if (unit.codingType == 0 && !kept_) {
            kept_ = true;
            r.status = Mpeg4DriverResult::Status::kKept;
        } else if (unit.codingType == 2) {
            r.status = Mpeg4DriverResult::Status::kNothing;
        } else {
            r.status = Mpeg4DriverResult::Status::kPicture;
            r.kind = kMpeg4IFrame;
        }
        return r;
    }
    Mpeg4DriverResult flush(const Mpeg4DriverPicture&) override { return {}; }
    bool restart() override { return true; }

private:
    bool kept_ = false;
};

// A failed decode names the picture it stopped at, not one read before it in the same call: a
// B-picture that gives nothing followed by a predicted picture too short for its macroblocks
// fails as the predicted picture; the same B-picture alone fails as a B-picture.
TEST(Mpeg4Decoding, AFailureNamesThePictureThatFailed) {
    using nvr::m4v::test::pictureUnit;
    Mpeg4DecoderPtr decoder(mpeg4_decoder_create_with(std::make_unique<ScriptedDriver>()));
    ASSERT_TRUE(decoder);
    const int bits = nvr::m4v::test::incrementBits(25);
    std::vector<uint8_t> picture(352 * 288 * 3 / 2);
    const auto decode = [&](const std::vector<uint8_t>& bytes, Mpeg4DecodeResult* out) {
        Mpeg4DecodeInput in;
        in.data = bytes.data();
        in.length = static_cast<int>(bytes.size());
        in.output = picture.data();
        in.stride = 352;
        in.output_size = picture.size();
        return mpeg4_decoder_decode(decoder.get(), &in, out);
    };
    Mpeg4DecodeResult out;
    ASSERT_TRUE(decode(nvr::m4v::test::layerUnit({}), &out));
    ASSERT_EQ(out.kind, kMpeg4Vol);
    ASSERT_TRUE(decode(pictureUnit(0, true, bits, 1, 400), &out));
    ASSERT_EQ(out.kind, kMpeg4Held);
    ASSERT_TRUE(decode(pictureUnit(1, true, bits, 4, 100), &out));
    ASSERT_EQ(out.kind, kMpeg4IFrame);

    const auto b = pictureUnit(2, true, bits, 2, 3);
    auto bThenShortP = b;
    const auto shortP = pictureUnit(1, true, bits, 5, 10);
    bThenShortP.insert(bThenShortP.end(), shortP.begin(), shortP.end());
    EXPECT_FALSE(decode(bThenShortP, &out));
    EXPECT_EQ(out.failure, Mpeg4Failure::kUnit);
    EXPECT_FALSE(decode(b, &out));
    EXPECT_EQ(out.failure, Mpeg4Failure::kBPicture);
}

// A code of the intra texture: (last, run, level), then the code and its length; the sign bit
// follows it.
struct TextureCode {
    int last, run, level;
    uint32_t code;
    int bits;
};
// The reversible codes of these coefficients, and the ordinary ones.
constexpr TextureCode kReversible[] = {{0, 0, 2, 0x7, 3}, {1, 1, 1, 0x12, 5}, {1, 0, 1, 0xB, 4}};
constexpr TextureCode kOrdinary[] = {{0, 0, 2, 0x6, 3}, {1, 1, 1, 0xF, 6}, {1, 0, 1, 0x7, 4}};

// An intra picture (number n) of a data-partitioned layer of 176 x 144 at quantiser 4, in one
// video packet: every macroblock's type and chroma pattern, its DC differences of one step up or
// down, the DC marker, the luma patterns, then the texture of the blocks the patterns name (one
// or two AC coefficients each), in reversible or in ordinary codes.
std::vector<uint8_t> partitionedIntraPicture(int n, const TextureCode (&codes)[3]) {
    struct Macroblock {
        uint32_t chroma, luma;
        int seed;
    };
    std::vector<Macroblock> macroblocks;
    for (int k = 0; k < 11 * 9; ++k) {
        const int seed = k + 7 * n;
        macroblocks.push_back({uint32_t(seed % 4), uint32_t(seed * 5 % 16), seed});
    }
    // Intra macroblock types by chroma pattern, and the intra luma patterns 0 to 15.
    const std::pair<uint32_t, int> kType[4] = {{1, 1}, {1, 3}, {2, 3}, {3, 3}};
    const std::pair<uint32_t, int> kLuma[16] = {{3, 4}, {5, 5},  {4, 5}, {9, 4}, {3, 5}, {7, 4},
                                                {2, 6}, {11, 4}, {2, 5}, {3, 6}, {5, 4}, {10, 4},
                                                {4, 4}, {8, 4},  {6, 4}, {3, 2}};
    nvr::m4v::test::BitWriter w;
    w.put(0, 2);  // intra
    w.put(0, 1);
    w.put(1, 1);
    w.put(uint32_t(n), 5);
    w.put(1, 1);
    w.put(1, 1);  // coded
    w.put(0, 3);  // DC codes at every quantiser
    w.put(4, 5);  // quantiser
    for (const Macroblock& m : macroblocks) {
        w.put(kType[m.chroma].first, kType[m.chroma].second);
        for (int block = 0; block < 6; ++block) {
            w.put(block < 4 ? 3 : 2, 2);  // a difference of one step: luma 11, chroma 10
            w.put((m.seed + block) % 3 != 0, 1);
        }
    }
    w.put(0x6B001, 19);  // DC marker
    for (const Macroblock& m : macroblocks) {
        w.put(0, 1);  // no AC prediction
        w.put(kLuma[m.luma].first, kLuma[m.luma].second);
    }
    for (const Macroblock& m : macroblocks) {
        const uint32_t pattern = m.luma << 2 | m.chroma;
        for (int block = 0; block < 6; ++block) {
            if (!(pattern & (32u >> block))) continue;
            const auto put = [&](const TextureCode& c, uint32_t sign) {
                w.put(c.code, c.bits);
                w.put(sign, 1);
            };
            if ((m.seed + block) % 2) {
                put(codes[0], 0);
                put(codes[1], 1);
            } else {
                put(codes[2], uint32_t(m.seed >> 1 & 1));
            }
        }
    }
    std::vector<uint8_t> out = {0, 0, 1, 0xB6};
    const auto body = w.finish();
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// Three such pictures behind a layer header that says whether its texture is in reversible codes.
std::vector<uint8_t> partitionedIntraStream(bool reversibleLayer, const TextureCode (&codes)[3]) {
    nvr::m4v::test::LayerFields fields;
    fields.controlParameters = true;
    fields.lowDelay = true;
    fields.width = 176;
    fields.height = 144;
    fields.resyncMarkerDisabled = false;
    fields.dataPartitioned = true;
    fields.reversibleVlc = reversibleLayer;
    std::vector<uint8_t> stream = nvr::m4v::test::layerUnit(fields);
    for (int n = 0; n < 3; ++n) {
        const std::vector<uint8_t> picture = partitionedIntraPicture(n, codes);
        stream.insert(stream.end(), picture.begin(), picture.end());
    }
    return stream;
}

// Every picture a raw stream gives, read to its end.
std::vector<std::vector<uint8_t>> rawStreamPictures(const std::string& path) {
    CFrameAllocator allocator(FrameMemory::kGuarded);
    CMpeg4MediaFile media(allocator);
    std::vector<std::vector<uint8_t>> pictures;
    if (!media.open(path.c_str())) return pictures;
    for (;;) {
        MediaFramePtr f = media.read_frame();
        if (f) {
            pictures.emplace_back(f->data.get(), f->data.get() + f->size);
        } else if (media.read_state() != MediaReadState::kSkipping) {
            break;
        }
    }
    EXPECT_EQ(media.read_state(), MediaReadState::kEnd) << path;
    return pictures;
}

// A layer whose texture is in reversible codes (no encoder at hand writes them): libavcodec
// decodes it, and its pictures are those of the same coefficients in ordinary codes, and
// ffmpeg's. Ordinary codes in a layer that says reversible ones are damage: no picture.
TEST(Mpeg4Decoding, ReversibleCodesGiveThePicturesOfTheOrdinaryOnes) {
    const std::string dir = fixtures::scratch("reversible-codes");
    const std::string reversible = dir + "/reversible.m4v", ordinary = dir + "/ordinary.m4v",
                      mismatched = dir + "/mismatched.m4v";
    fixtures::writeBytes(reversible, partitionedIntraStream(true, kReversible));
    fixtures::writeBytes(ordinary, partitionedIntraStream(false, kOrdinary));
    fixtures::writeBytes(mismatched, partitionedIntraStream(true, kOrdinary));
    const auto pictures = rawStreamPictures(reversible);
    ASSERT_EQ(pictures.size(), 3u);
    EXPECT_EQ(pictures, rawStreamPictures(ordinary));
    EXPECT_EQ(rawStreamPictures(mismatched).size(), 0u);
    // The texture shows: the luma is not one flat value.
    const auto [least, most] =
        std::minmax_element(pictures[0].begin(), pictures[0].begin() + 176 * 144);
    EXPECT_GE(*most - *least, 10);
    if (!fixtures::hasFfmpeg()) GTEST_SKIP() << "no ffmpeg to compare with";
    const std::vector<uint8_t> reference = fixtures::ffmpegPictures(reversible);
    ASSERT_EQ(reference.size(), 3 * pictures[0].size());
    for (size_t n = 0; n < 3; ++n)
        EXPECT_TRUE(std::equal(pictures[n].begin(), pictures[n].end(),
                               reference.begin() + long(n * pictures[n].size())))
            << "picture " << n;
}

}  // namespace
