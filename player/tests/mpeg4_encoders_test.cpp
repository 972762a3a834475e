// Streams from the MPEG-4 Part 2 encoders people use (ffmpeg's own and xvidcore through ffmpeg),
// made at test time, played as raw streams and as KV3 recordings and compared picture for
// picture with ffmpeg's own decode of the same stream, also the layers the player decodes with
// libavcodec (interlaced with B-pictures, data partitioning). The global motion compensation
// stream comes from a small committed file when this ffmpeg has no xvidcore encoder.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "player/media/kv2_file.h"
#include "player/media/kv3_media_file.h"
#include "player/media/mpeg4_media_file.h"
#include "player/tests/fixtures.h"

namespace {

using fixtures::kHeight;
using fixtures::kPicture;
using fixtures::kWidth;
constexpr int kPictures = 50;
// How close every picture the player shows is to ffmpeg's (dB): libavcodec's are ffmpeg's own,
// xvidcore's are the same bit for bit (xvidcore's streams) or 61 dB and more (ffmpeg's).
constexpr double kMatch = 40.0;

struct EncoderCase {
    const char* name;
    const char* encoder;             // ffmpeg's -c:v
    const char* options;             // the encoder's options
    const char* fallback = nullptr;  // committed stream used when the encoder is missing
    // libavcodec conceals parts of most pictures ffmpeg's encoder writes with these tools (12 dB
    // from the source): those are damaged and not shown, so the player shows some of ffmpeg's
    // pictures, in order, and passes the rest over.
    bool damaged = false;
};

// The next picture of a media file, passing over the reads that end after their most packets
// without a picture.
MediaFramePtr nextPicture(CMediaFile& media) {
    for (;;) {
        MediaFramePtr f = media.read_frame();
        if (f || media.read_state() != MediaReadState::kSkipping) return f;
    }
}

void PrintTo(const EncoderCase& c, std::ostream* os) { *os << c.name; }

using fixtures::ffmpegPictures;
using fixtures::hasEncoder;
using fixtures::quote;

// The stream of a case in `dir` and ffmpeg's pictures of it in `reference`: made with ffmpeg
// (once for both tests of the case, with ffmpeg's decode), or the committed one; empty when
// neither.
std::string makeStream(const EncoderCase& c, const std::string& dir,
                       std::vector<uint8_t>& reference) {
    const std::string path = dir + "/" + c.name + ".mp4";
    if (hasEncoder(c.encoder)) {
        const std::string encode =
            "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=" +
            std::to_string(kWidth) + "x" + std::to_string(kHeight) + ":rate=25 -frames:v " +
            std::to_string(kPictures) + " -threads 1 -c:v " + c.encoder + " " + c.options +
            " -f m4v ";
        const std::string made =
            fixtures::madeOnce(std::string("encoders-") + c.name, encode + " (with reference.yuv)",
                               [&](const std::string& folder) {
                                   return fixtures::encodeWithReference(
                                       encode, folder + "/stream.mp4", folder + "/reference.yuv");
                               });
        if (made.empty()) return "";
        std::filesystem::copy_file(made + "/stream.mp4", path,
                                   std::filesystem::copy_options::overwrite_existing);
        reference = fixtures::readBytes(made + "/reference.yuv");
        return path;
    }
    if (!c.fallback) return "";
    fixtures::writeBytes(path,
                         fixtures::readBytes(std::string(PLAYER_TEST_DATA) + "/" + c.fallback));
    reference = ffmpegPictures(path);
    return path;
}

double psnr(const media_frame& f, const uint8_t* reference) {
    return fixtures::psnr(f.data.get(), reference, kPicture);
}

class EncoderVariants : public ::testing::TestWithParam<EncoderCase> {
protected:
    void SetUp() override {
        if (!fixtures::hasFfmpeg()) GTEST_SKIP() << "no ffmpeg";
        dir_ = fixtures::scratch(std::string("encoders-") + GetParam().name);
        stream_ = makeStream(GetParam(), dir_, reference_);
        if (stream_.empty()) GTEST_SKIP() << "ffmpeg has no " << GetParam().encoder << " encoder";
        ASSERT_GT(reference_.size(), 0u);
        ASSERT_EQ(reference_.size() % kPicture, 0u);
    }
    size_t referenceCount() const { return reference_.size() / kPicture; }
    // Checks the next picture the player shows against ffmpeg's, `n` of them shown before, and
    // gives ffmpeg's picture it is: the next one, or in a stream with damaged pictures any later
    // one (ffmpeg shows the damaged pictures the player passes over); referenceCount() for none.
    size_t matchNext(const media_frame& f, size_t n, size_t from) const {
        if (!GetParam().damaged) {
            EXPECT_GE(psnr(f, reference_.data() + n * kPicture), kMatch) << "picture " << n;
            return n;
        }
        for (size_t k = from; k < referenceCount(); ++k)
            if (psnr(f, reference_.data() + k * kPicture) >= kMatch) return k;
        ADD_FAILURE() << "picture " << n << " is none of ffmpeg's from " << from;
        return referenceCount();
    }
    // How many pictures the player shows of `n`: all of ffmpeg's, or fewer of a stream with
    // damaged pictures.
    void expectShownCount(size_t n) const {
        if (GetParam().damaged)
            EXPECT_LT(n, referenceCount());
        else
            EXPECT_EQ(n, referenceCount());
    }

    std::string dir_, stream_;
    std::vector<uint8_t> reference_;
};

// Every picture ffmpeg gives, in the same order and as close to it as two decoders get.
TEST_P(EncoderVariants, RawStreamPlaysLikeFfmpeg) {
    CFrameAllocator allocator(FrameMemory::kGuarded);
    CMpeg4MediaFile media(allocator);
    ASSERT_TRUE(media.open(stream_.c_str()));
    size_t n = 0, at = 0;
    while (MediaFramePtr f = nextPicture(media)) {
        ASSERT_LT(at, referenceCount()) << "more pictures than ffmpeg gives";
        at = matchNext(*f, n, at) + 1;
        ++n;
    }
    EXPECT_EQ(media.read_state(), MediaReadState::kEnd);
    expectShownCount(n);
}

// As a KV3 and as a KV2 recording: the same pictures, each with a time of its own taken from the
// packets' times, rising (the packets are stored in decoding order, timed as they come).
TEST_P(EncoderVariants, RecordingsPlayEveryPictureInDisplayOrder) {
    const std::string kv3 = dir_ + "/recording.kv3", kv2 = dir_ + "/recording.kv2";
    ASSERT_TRUE(fixtures::writer({"kv3", "--m4v", stream_, "--out", kv3, "--layout",
                                  dir_ + "/recording.layout", "--audio", "none"}));
    std::string records;
    ASSERT_TRUE(fixtures::writer({"kv2", "--m4v", stream_, "--out", kv2}, &records));
    const fixtures::Layout layout = fixtures::readLayout(dir_ + "/recording.layout");
    std::set<int> packetTimes;
    for (const auto& p : layout.packets) packetTimes.insert(p.pts);  // 25 a second from 40
    CFrameAllocator allocator(FrameMemory::kGuarded);
    CKV3MediaFile kv3File(allocator);
    CKV2File kv2File(allocator);
    ASSERT_TRUE(kv3File.open(kv3.c_str()));
    ASSERT_TRUE(kv2File.open(kv2.c_str()));
    for (CMediaFile* media :
         {static_cast<CMediaFile*>(&kv3File), static_cast<CMediaFile*>(&kv2File)}) {
        const int firstPts = media == &kv3File ? 0 : -40;  // KV2 times start at its first frame
        size_t n = 0, at = 0;
        int lastPts = -1000;
        while (MediaFramePtr f = nextPicture(*media)) {
            ASSERT_LT(at, referenceCount());
            at = matchNext(*f, n, at) + 1;
            EXPECT_GT(f->pts, lastPts) << "picture " << n;
            EXPECT_EQ(packetTimes.count(f->pts - firstPts), 1u) << "picture " << n;
            lastPts = f->pts;
            ++n;
        }
        EXPECT_EQ(media->read_state(), MediaReadState::kEnd);
        expectShownCount(n);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EncoderVariants,
    ::testing::Values(
        EncoderCase{"plain", "mpeg4", "-bf 0 -g 10 -q:v 3"},
        EncoderCase{"b_pictures", "mpeg4", "-bf 2 -g 12 -q:v 3"},
        EncoderCase{"quarter_pel", "mpeg4", "-bf 0 -flags +qpel -q:v 3"},
        EncoderCase{"four_motion_vectors", "mpeg4", "-bf 0 -flags +mv4 -q:v 3"},
        EncoderCase{"interlaced", "mpeg4", "-bf 0 -flags +ildct+ilme -q:v 3"},
        EncoderCase{"xvid_plain", "libxvid", "-bf 0 -q:v 3"},
        EncoderCase{"xvid_b_pictures", "libxvid", "-bf 2 -q:v 3"},
        EncoderCase{"xvid_gmc", "libxvid", "-gmc 1 -bf 0 -q:v 4", "gmc8.m4v"},
        // Decoded by libavcodec: xvidcore decodes the B-pictures of interlaced
        // layers wrong and does not decode data partitioning.
        EncoderCase{"interlaced_b_pictures", "mpeg4", "-bf 2 -g 12 -flags +ildct+ilme -q:v 3"},
        EncoderCase{"interlaced_motion_b_pictures", "mpeg4", "-bf 2 -g 12 -flags +ilme -q:v 3"},
        EncoderCase{"partitioned", "mpeg4", "-data_partitioning 1 -ps 300 -q:v 3"},
        EncoderCase{"partitioned_b_pictures", "mpeg4", "-data_partitioning 1 -ps 300 -bf 2 -q:v 3"},
        EncoderCase{"partitioned_interlaced_quarter_pel", "mpeg4",
                    "-data_partitioning 1 -bf 1 -flags +ildct+ilme+qpel -q:v 3", nullptr, true}),
    [](const auto& info) { return std::string(info.param.name); });

struct FullSizeCase {
    const char* name;
    const char* options;  // ffmpeg's MPEG-4 encoder's
};
void PrintTo(const FullSizeCase& c, std::ostream* os) { *os << c.name; }

class FullSizeStreams : public ::testing::TestWithParam<FullSizeCase> {};

// The streams a user brings at the recorder's picture size (704 x 480, 100 pictures) whose
// layers xvidcore decodes wrong (interlaced with B-pictures: 66 pictures under 40 dB) or refuses
// (data partitioning: the file did not open): as a raw stream, a KV3 and a KV2 recording, every
// picture ffmpeg gives, in order, within 40 dB of it.
TEST_P(FullSizeStreams, PlayEveryPictureAsFfmpegDecodesIt) {
    if (!hasEncoder("mpeg4")) GTEST_SKIP() << "no ffmpeg with its MPEG-4 encoder";
    constexpr int kFullWidth = 704, kFullHeight = 480, kCount = 100;
    constexpr size_t kFullPicture = size_t(kFullWidth) * kFullHeight * 3 / 2;
    const std::string encode =
        "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=704x480:rate=25 "
        "-frames:v 100 -c:v mpeg4 " +
        std::string(GetParam().options) + " -f m4v ";
    const std::string made =
        fixtures::madeOnce(std::string("full-size-") + GetParam().name,
                           encode + " (reference with one thread)", [&](const std::string& folder) {
                               return fixtures::encodeWithReference(encode, folder + "/stream.m4v",
                                                                    folder + "/reference.yuv");
                           });
    ASSERT_FALSE(made.empty()) << encode;
    const std::vector<uint8_t> reference = fixtures::readBytes(made + "/reference.yuv");
    ASSERT_EQ(reference.size(), kCount * kFullPicture);
    const std::string dir = fixtures::scratch(std::string("full-size-") + GetParam().name);
    const std::string raw = dir + "/stream.mp4", kv3 = dir + "/stream.kv3",
                      kv2 = dir + "/stream.kv2";
    std::filesystem::copy_file(made + "/stream.m4v", raw,
                               std::filesystem::copy_options::overwrite_existing);
    ASSERT_TRUE(fixtures::writer({"kv3", "--m4v", raw, "--out", kv3, "--audio", "none", "--width",
                                  "704", "--height", "480"}));
    std::string records;
    ASSERT_TRUE(fixtures::writer({"kv2", "--m4v", raw, "--out", kv2}, &records));
    CFrameAllocator allocator(FrameMemory::kGuarded);
    CMpeg4MediaFile rawFile(allocator);
    CKV3MediaFile kv3File(allocator);
    CKV2File kv2File(allocator);
    const std::pair<CMediaFile*, std::string> files[] = {
        {&rawFile, raw}, {&kv3File, kv3}, {&kv2File, kv2}};
    for (const auto& [media, path] : files) {
        SCOPED_TRACE(path);
        ASSERT_TRUE(media->open(path.c_str()));
        ASSERT_EQ(media->format.width, kFullWidth);
        ASSERT_EQ(media->format.height, kFullHeight);
        size_t n = 0;
        int lastPts = -1000;
        while (MediaFramePtr f = media->read_frame()) {
            ASSERT_LT(n, size_t(kCount));
            EXPECT_GE(
                fixtures::psnr(f->data.get(), reference.data() + n * kFullPicture, kFullPicture),
                kMatch)
                << "picture " << n;
            EXPECT_GT(f->pts, lastPts) << "picture " << n;
            lastPts = f->pts;
            ++n;
        }
        EXPECT_EQ(media->read_state(), MediaReadState::kEnd);
        EXPECT_EQ(n, size_t(kCount));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Tools, FullSizeStreams,
    ::testing::Values(FullSizeCase{"interlaced_b_pictures",
                                   "-q:v 4 -bf 2 -flags +ildct+ilme -g 25"},
                      FullSizeCase{"partitioned", "-q:v 4 -data_partitioning 1 -ps 300 -g 25"}),
    [](const auto& info) { return std::string(info.param.name); });

// Two streams one after the other whose layer headers send them to different libraries: every
// picture ffmpeg gives, the last of the first layer included (the library that decoded it
// keeps it back until the other library takes over), in order and with times that rise.
struct JoinCase {
    const char* name;
    EncoderCase first, second;
};
void PrintTo(const JoinCase& c, std::ostream* os) { *os << c.name; }

class JoinedLayers : public ::testing::TestWithParam<JoinCase> {};

TEST_P(JoinedLayers, EveryPictureOfBothLayersIsShown) {
    if (!fixtures::hasFfmpeg()) GTEST_SKIP() << "no ffmpeg";
    const std::string dir = fixtures::scratch(std::string("joined-") + GetParam().name);
    std::vector<uint8_t> ignored, joined;
    for (const EncoderCase& c : {GetParam().first, GetParam().second}) {
        const std::string part = makeStream(c, dir, ignored);
        if (part.empty()) GTEST_SKIP() << "ffmpeg has no " << c.encoder << " encoder";
        const std::vector<uint8_t> bytes = fixtures::readBytes(part);
        joined.insert(joined.end(), bytes.begin(), bytes.end());
    }
    const std::string stream = dir + "/joined.m4v";
    fixtures::writeBytes(stream, joined);
    const std::vector<uint8_t> reference = ffmpegPictures(stream);
    ASSERT_GT(reference.size(), 0u);
    const size_t count = reference.size() / kPicture;
    CFrameAllocator allocator(FrameMemory::kGuarded);
    CMpeg4MediaFile media(allocator);
    ASSERT_TRUE(media.open(stream.c_str()));
    size_t n = 0;
    int lastPts = -1;
    while (MediaFramePtr f = media.read_frame()) {
        ASSERT_LT(n, count) << "more pictures than ffmpeg gives";
        EXPECT_GE(psnr(*f, reference.data() + n * kPicture), kMatch) << "picture " << n;
        EXPECT_GT(f->pts, lastPts) << "picture " << n;
        lastPts = f->pts;
        ++n;
    }
    EXPECT_EQ(media.read_state(), MediaReadState::kEnd);
    EXPECT_EQ(n, count);
}

const EncoderCase kXvidBPictures{"xvid_b_pictures", "libxvid", "-bf 2 -q:v 3"};
const EncoderCase kInterlacedBPictures{"interlaced_b_pictures", "mpeg4",
                                       "-bf 2 -g 12 -flags +ildct+ilme -q:v 3"};
const EncoderCase kPartitionedBPictures{"partitioned_b_pictures", "mpeg4",
                                        "-data_partitioning 1 -ps 300 -bf 2 -q:v 3"};

INSTANTIATE_TEST_SUITE_P(
    Cases, JoinedLayers,
    ::testing::Values(JoinCase{"xvidcore_then_libavcodec", kXvidBPictures, kInterlacedBPictures},
                      JoinCase{"libavcodec_then_xvidcore", kPartitionedBPictures, kXvidBPictures}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
