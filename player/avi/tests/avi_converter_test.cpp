// The KV3-to-AVI conversion: every file it writes is read by ffprobe and decoded silently by
// ffmpeg; the pictures match ffmpeg's own decoding of the same video; results, messages and
// what is left on disk after each kind of failure.
#include "player/avi/avi_converter.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <string>
#include <vector>

#include "codec/stream/m4v_stream.h"
#include "player/avi/tests/avi_test_support.h"
#include "player/media/kv3_read_file.h"
#include "tools/samplemaker/include/samplevideo/kv3_recording.h"
#include "tools/samplemaker/include/samplevideo/kv3_writer.h"

namespace {

namespace sv = nvr::samplevideo;
using avitest::scratch;

bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

sv::RecordingOptions recording(int width, int height, int frames) {
    sv::RecordingOptions o;
    o.video.width = width;
    o.video.height = height;
    o.video.fps = 25;
    o.video.gop = 10;
    o.frames = frames;
    return o;
}

std::string makeRecording(const std::string& name, const sv::RecordingOptions& o) {
    const std::string path = scratch(name);
    std::string error;
    EXPECT_TRUE(sv::writeKv3Recording(path, o, &error)) << error;
    return path;
}

// Writes sample pictures of 176 x 144 (a key picture first) at the times `pts` as the
// recording `path`, declaring an audio stream with no packets when `declareAudio`.
void writeQcifRecording(const std::string& path, const std::vector<uint32_t>& pts,
                        bool declareAudio = false) {
    sv::Options video;
    video.width = 176;
    video.height = 144;
    sv::SampleEncoder encoder(video);
    sv::Kv3Writer writer;
    sv::Kv3VideoFormat format;
    format.width = 176;
    format.height = 144;
    writer.setVideo(format);
    if (declareAudio) writer.setAudio(sv::Kv3AudioFormat{});
    ASSERT_TRUE(writer.open(path));
    sv::EncodedFrame frame;
    for (uint32_t at : pts) {
        ASSERT_TRUE(encoder.next(&frame));
        ASSERT_TRUE(
            writer.writePacket(1, at, frame.key, frame.data.data(), uint32_t(frame.data.size())));
    }
    ASSERT_TRUE(writer.finish()) << writer.error();
}

nvr::avi::CompressionChooser choose(const char* handler) {
    const uint32_t h = uint32_t(uint8_t(handler[0])) | uint32_t(uint8_t(handler[1])) << 8 |
                       uint32_t(uint8_t(handler[2])) << 16 | uint32_t(uint8_t(handler[3])) << 24;
    return [h](nvr::avi::CompressionChoice& c) {
        c.handler = h;
        return true;
    };
}

// The first n pictures as ffmpeg decodes them (with one thread, as the player decodes), as
// red-green-blue bytes.
std::string firstPictures(const std::string& path, int n) {
    return avitest::run("ffmpeg -nostdin -v error -threads 1 -i '" + path +
                        "' -map 0:v -frames:v " + std::to_string(n) +
                        " -fps_mode passthrough -f rawvideo -pix_fmt rgb24 -");
}

// Audio bytes of the recording, from its packets.
uint64_t audioBytes(const std::string& path) {
    CKV3ReadFile reader;
    if (!reader.open(path.c_str())) return 0;
    Kv3Packet packet;
    uint64_t bytes = 0;
    while (reader.read_packet(packet) == kPacketRead)
        if (packet.stream_number() == 2) bytes += packet.size;
    return bytes;
}

struct Layout {
    const char* name;
    int width, height;
    bool video;
    sv::SampleAudio audio;
    int channels;
    const char* handler;
    const char* videoCodec;  // ffprobe's names
    const char* audioCodec;
    int outHeight;
    int blockAlign;
};
void PrintTo(const Layout& c, std::ostream* os) { *os << c.name; }

class AviConverterLayouts : public ::testing::TestWithParam<Layout> {};

TEST_P(AviConverterLayouts, FfprobeReadsWhatItWrites) {
    const Layout c = GetParam();
    sv::RecordingOptions o = recording(c.width, c.height, 30);
    o.withVideo = c.video;
    o.audio = c.audio;
    o.audioChannels = c.channels;
    const std::string source = makeRecording(std::string(c.name) + ".kv3", o);
    const std::string out = scratch(std::string(c.name) + ".avi");
    CAviConverter converter;
    converter.set_compression_chooser(choose(c.handler));
    ASSERT_EQ(converter.run(source.c_str(), out.c_str()), kAviConverted) << converter.detail();
    EXPECT_EQ(avitest::decodeErrors(out), "");
    auto p = avitest::probe(out);
    int audioIndex = 0;
    if (c.video) {
        audioIndex = 1;
        EXPECT_EQ(p["0.codec_name"], c.videoCodec);
        EXPECT_EQ(p["0.width"], std::to_string(c.width));
        EXPECT_EQ(p["0.height"], std::to_string(c.outHeight));
        EXPECT_EQ(p["0.r_frame_rate"], "30/1");
        EXPECT_EQ(p["0.nb_read_frames"], "30");
        // 30 pictures at 40 ms land on samples up to 1160 x 30 / 1000 = 34.
        EXPECT_EQ(avitest::streamHeader(out, 0).length, 35u);
    }
    if (c.audio != sv::SampleAudio::kNone) {
        const std::string a = std::to_string(audioIndex) + ".";
        EXPECT_EQ(p[a + "codec_name"], c.audioCodec);
        EXPECT_EQ(p[a + "channels"], std::to_string(c.channels));
        EXPECT_EQ(p[a + "sample_rate"], "8000");
        // The stream's length counts blocks of the block align, not 16-bit mono samples.
        const avitest::StreamHeader h = avitest::streamHeader(out, audioIndex);
        EXPECT_EQ(h.sampleSize, uint32_t(c.blockAlign));
        EXPECT_EQ(h.scale, uint32_t(c.blockAlign));
        EXPECT_EQ(uint64_t(h.length), audioBytes(source) / uint64_t(c.blockAlign));
    }
    EXPECT_EQ(p.count(std::to_string(int(c.video) + int(c.audio != sv::SampleAudio::kNone)) +
                      ".codec_name"),
              0u);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, AviConverterLayouts,
    ::testing::Values(Layout{"video_only", 176, 144, true, sv::SampleAudio::kNone, 1, "DIB ",
                             "rawvideo", "", 144, 0},
                      Layout{"pcm_stereo", 176, 144, true, sv::SampleAudio::kPcm16, 2, "DIB ",
                             "rawvideo", "pcm_s16le", 144, 4},
                      Layout{"adpcm", 176, 144, true, sv::SampleAudio::kImaAdpcm, 1, "DIB ",
                             "rawvideo", "adpcm_ima_wav", 144, 256},
                      Layout{"adpcm_stereo_mpeg4", 176, 144, true, sv::SampleAudio::kImaAdpcm, 2,
                             "XVID", "mpeg4", "adpcm_ima_wav", 144, 512},
                      Layout{"audio_only", 176, 144, false, sv::SampleAudio::kPcm16, 1, "DIB ", "",
                             "pcm_s16le", 0, 2},
                      Layout{"doubled_640x240", 640, 240, true, sv::SampleAudio::kNone, 1, "DIB ",
                             "rawvideo", "", 480, 0},
                      Layout{"doubled_640x240_mpeg4", 640, 240, true, sv::SampleAudio::kPcm16, 1,
                             "XVID", "mpeg4", "pcm_s16le", 480, 2}),
    [](const auto& info) { return std::string(info.param.name); });

// The pictures are the recording's: the first one matches ffmpeg's decoding of the same video
// (upright, colours in place), uncompressed and as MPEG-4.
TEST(AviConverter, PicturesMatchAnIndependentDecoder) {
    const sv::RecordingOptions o = recording(352, 240, 10);
    const std::string source = makeRecording("match.kv3", o);
    const std::string m4v = scratch("match.m4v");
    std::string error;
    ASSERT_TRUE(sv::writeStream(m4v, o.video, o.frames, &error)) << error;
    for (const char* handler : {"DIB ", "XVID"}) {
        const std::string out = scratch(std::string("match_") + handler[0] + ".avi");
        CAviConverter converter;
        converter.set_compression_chooser([handler](nvr::avi::CompressionChoice& c) {
            c.handler = handler[0] == 'D' ? nvr::avi::fourcc("DIB ") : nvr::avi::fourcc("XVID");
            return true;
        });
        ASSERT_EQ(converter.run(source.c_str(), out.c_str()), kAviConverted);
        const std::string expected = firstPictures(m4v, 5);
        const std::string got = firstPictures(out, 5);
        ASSERT_EQ(expected.size(), size_t(352 * 240 * 3 * 5));
        ASSERT_EQ(got.size(), expected.size());
        double squares = 0;
        for (size_t i = 0; i < got.size(); ++i) {
            const double d = double(uint8_t(got[i])) - double(uint8_t(expected[i]));
            squares += d * d;
        }
        const double mse = squares / double(got.size());
        // A picture upside down or with red and blue swapped is far below 35 dB.
        EXPECT_TRUE(mse == 0 || 10 * std::log10(255.0 * 255.0 / mse) > 35.0) << handler << mse;
    }
}

// Packets at pts 0, 33, 66 and 100 fall on samples 0, 0, 1 and 3; the second packet for sample
// 0 goes to the next free sample, so none is lost, and no empty sample is needed.
TEST(AviConverter, SampleIndexesFromPts) {
    EXPECT_EQ(aviSampleIndex(0), 0u);
    EXPECT_EQ(aviSampleIndex(33), 0u);
    EXPECT_EQ(aviSampleIndex(66), 1u);
    EXPECT_EQ(aviSampleIndex(100), 3u);
    EXPECT_EQ(aviSampleIndex(0xFFFFFFFFu), 128849018u);  // no 32-bit overflow

    struct Run {
        std::vector<uint32_t> pts;
        uint32_t length;
        int pictures;
    };
    const Run runs[] = {{{0, 33, 66, 100}, 4, 4}, {{0, 100}, 4, 2}, {{0}, 1, 1}};
    int n = 0;
    for (const Run& r : runs) {
        const std::string source = scratch("pts" + std::to_string(n) + ".kv3");
        ASSERT_NO_FATAL_FAILURE(writeQcifRecording(source, r.pts));
        const std::string out = scratch("pts" + std::to_string(n++) + ".avi");
        CAviConverter converter;
        ASSERT_EQ(converter.run(source.c_str(), out.c_str()), kAviConverted);
        const avitest::StreamHeader h = avitest::streamHeader(out, 0);
        EXPECT_EQ(h.length, r.length);
        EXPECT_EQ(avitest::probe(out)["0.nb_read_frames"], std::to_string(r.pictures));
        EXPECT_EQ(avitest::decodeErrors(out), "");
        if (r.pts.size() == 1) {
            // A recording of duration 0 still gets 30 samples per second: 30000 / 1000.
            EXPECT_EQ(h.scale, 1000u);
            EXPECT_EQ(h.rate, 30000u);
            EXPECT_EQ(avitest::probe(out)["0.r_frame_rate"], "30/1");
        } else {
            EXPECT_EQ(h.scale, r.pts.back());  // the duration in milliseconds
            EXPECT_EQ(h.rate, 30 * r.pts.back());
        }
    }
}

// A recording that declares an audio stream but carries no audio packets still gives a file
// that ffmpeg reads cleanly, with an empty audio stream.
TEST(AviConverter, DeclaredStreamWithoutPackets) {
    const std::string source = scratch("silent.kv3");
    std::vector<uint32_t> pts;
    for (uint32_t i = 0; i < 10; ++i) pts.push_back(i * 40);
    ASSERT_NO_FATAL_FAILURE(writeQcifRecording(source, pts, true));
    const std::string out = scratch("silent.avi");
    CAviConverter converter;
    ASSERT_EQ(converter.run(source.c_str(), out.c_str()), kAviConverted) << converter.detail();
    auto p = avitest::probe(out);
    EXPECT_EQ(p["0.nb_read_frames"], "10");
    EXPECT_EQ(p["1.codec_name"], "pcm_s16le");
    EXPECT_EQ(avitest::streamHeader(out, 1).length, 0u);
    EXPECT_EQ(avitest::decodeErrors(out), "");
}

// Past the RIFF segment limit the file goes on in OpenDML segments that ffmpeg reads whole.
TEST(AviConverter, OpenDmlSegments) {
    sv::RecordingOptions o = recording(352, 240, 40);
    o.audio = sv::SampleAudio::kPcm16;
    const std::string source = makeRecording("odml.kv3", o);
    const std::string out = scratch("odml.avi");
    CAviConverter converter;
    converter.set_segment_limit(1 << 20);  // about four pictures per segment
    ASSERT_EQ(converter.run(source.c_str(), out.c_str()), kAviConverted) << converter.detail();
    const std::vector<uint8_t> bytes = avitest::readFile(out);
    int avix = 0;
    for (size_t i = 0; i + 4 <= bytes.size(); ++i)
        if (bytes[i] == 'A' && bytes[i + 1] == 'V' && bytes[i + 2] == 'I' && bytes[i + 3] == 'X')
            ++avix;
    EXPECT_GE(avix, 8);
    auto p = avitest::probe(out);
    EXPECT_EQ(p["0.nb_read_frames"], "40");
    EXPECT_EQ(p["1.nb_read_frames"], "40");
    EXPECT_EQ(avitest::decodeErrors(out), "");
}

// A packet that claims more bytes than the data holds: result 8 after every earlier packet was
// written (the file left behind holds them), and the partial file can be discarded.
TEST(AviConverter, TruncatedLastPacketGivesReadFailureAfterTheOthers) {
    const std::string source = makeRecording("truncated.kv3", recording(176, 144, 20));
    uint64_t lastPacket = 0;
    {
        CKV3ReadFile reader;
        ASSERT_TRUE(reader.open(source.c_str()));
        Kv3Packet packet;
        uint64_t at = reader.current_packet_offset();
        while (reader.read_packet(packet) == kPacketRead) {
            lastPacket = at;
            at = reader.current_packet_offset();
        }
    }
    std::vector<uint8_t> bytes = avitest::readFile(source);
    // Stream word (2), pts (4), then a 16-bit size for these pictures: make it 0xFFFF.
    ASSERT_EQ((bytes[lastPacket + 1] & 3), 2);
    bytes[lastPacket + 6] = 0xFF;
    bytes[lastPacket + 7] = 0xFF;
    avitest::writeFile(source, bytes);

    const std::string out = scratch("truncated.avi");
    CAviConverter converter;
    uint64_t seen = 0;
    converter.set_progress([](CAviConverter*, void* data, uint64_t done, uint64_t, uint64_t,
                              bool*) { *static_cast<uint64_t*>(data) = done; },
                           &seen);
    EXPECT_EQ(converter.run(source.c_str(), out.c_str()), kAviReadFailed);
    EXPECT_EQ(seen, 19u);
    EXPECT_EQ(avitest::probe(out)["0.nb_read_frames"], "19");
    EXPECT_EQ(avitest::decodeErrors(out), "");
    EXPECT_TRUE(converter.discard_destination());
    EXPECT_FALSE(exists(out));
}

struct ReorderedCase {
    const char* name;
    const char* encoder;                         // ffmpeg's -c:v
    const char* options = "-bf 2 -g 12 -q:v 3";  // the encoder's
    // How close every picture is to ffmpeg's (as RGB): the layers libavcodec decodes give
    // ffmpeg's own pictures.
    double match = 35.0;
};
void PrintTo(const ReorderedCase& c, std::ostream* os) { *os << c.name; }

class AviConverterReordered : public ::testing::TestWithParam<ReorderedCase> {
protected:
    void SetUp() override {
        const std::string encoders = avitest::run("ffmpeg -hide_banner -encoders 2>/dev/null");
        if (encoders.find(std::string(" ") + GetParam().encoder + " ") == std::string::npos)
            GTEST_SKIP() << "ffmpeg has no " << GetParam().encoder << " encoder";
        m4v_ = scratch(std::string("reordered_") + GetParam().name + ".m4v");
        int status = -1;
        avitest::run(
            "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=176x144:rate=25 "
            "-frames:v 30 -c:v " +
                std::string(GetParam().encoder) + " " + GetParam().options + " -f m4v '" + m4v_ +
                "'",
            &status);
        ASSERT_EQ(status, 0);
    }

    // Writes a stream's pictures as a recording `name`.kv3 (stored in decoding order, 34 ms
    // apart: one sample each at 30 a second).
    void writeRecording(const std::string& name, const std::vector<uint8_t>& stream) {
        const auto frames = nvr::m4v::splitFrames(stream.data(), stream.size());
        sv::Kv3Writer writer;
        sv::Kv3VideoFormat format;
        format.width = 176;
        format.height = 144;
        writer.setVideo(format);
        ASSERT_TRUE(writer.open(scratch(name + ".kv3")));
        uint32_t pts = 0;
        for (const auto& f : frames) {
            ASSERT_TRUE(
                writer.writePacket(1, pts, f.key, stream.data() + f.offset, uint32_t(f.length)));
            pts += 34;
        }
        ASSERT_TRUE(writer.finish()) << writer.error();
    }

    // Writes the stream's pictures from `first` on as a recording, converts it, and compares
    // the AVI file's pictures with ffmpeg's decode of those same bytes: the same count, in
    // display order, each in a sample of its own.
    void convertAndCompare(const std::string& name, size_t first) {
        const std::vector<uint8_t> whole = avitest::readFile(m4v_);
        const auto all = nvr::m4v::splitFrames(whole.data(), whole.size());
        ASSERT_LT(first, all.size());
        const size_t from = first == 0 ? 0 : all[first].offset;
        const std::vector<uint8_t> stream(whole.begin() + long(from), whole.end());
        const std::string part = scratch(name + ".m4v");
        avitest::writeFile(part, stream);
        writeRecording(name, stream);
        const std::string source = scratch(name + ".kv3");

        const std::string out = scratch(name + ".avi");
        CAviConverter converter;
        ASSERT_EQ(converter.run(source.c_str(), out.c_str()), kAviConverted) << converter.detail();
        constexpr size_t kRgbPicture = 176 * 144 * 3;
        std::string expected = firstPictures(part, 1000);
        ASSERT_GT(expected.size(), 0u);
        if (first > 0) {
            // ffmpeg's pictures of the whole stream from the cut's intra picture (ffmpeg's first
            // picture of the cut) on: in an interlaced layer ffmpeg, fed the B-pictures in front
            // of that picture, passes over the other B-pictures of its group too, which the
            // converter shows.
            const std::string whole = firstPictures(m4v_, 1000);
            size_t intra = 0;
            while (intra * kRgbPicture < whole.size() &&
                   whole.compare(intra * kRgbPicture, kRgbPicture, expected, 0, kRgbPicture) != 0)
                ++intra;
            ASSERT_LT(intra * kRgbPicture, whole.size()) << "the cut's intra picture";
            expected = whole.substr(intra * kRgbPicture);
        }
        const std::string got = firstPictures(out, 1000);
        ASSERT_EQ(got.size(), expected.size());
        EXPECT_EQ(avitest::decodeErrors(out), "");
        for (size_t n = 0; n < got.size() / kRgbPicture; ++n) {
            double squares = 0;
            for (size_t i = n * kRgbPicture; i < (n + 1) * kRgbPicture; ++i) {
                const double d = double(uint8_t(got[i])) - double(uint8_t(expected[i]));
                squares += d * d;
            }
            const double mse = squares / double(kRgbPicture);
            EXPECT_TRUE(mse == 0 || 10 * std::log10(255.0 * 255.0 / mse) >= GetParam().match)
                << "picture " << n << " mse " << mse;
        }
    }

    std::string m4v_;
};

// A recording whose pictures come with B-pictures converts whole: every picture ffmpeg decodes
// from the same stream.
TEST_P(AviConverterReordered, ConvertsEveryPictureInDisplayOrder) {
    convertAndCompare(std::string("reordered_") + GetParam().name, 0);
}

// A recording cut at the intra picture of an open group (as one cut from a live stream
// starts): the B-pictures in front of it, whose earlier reference is not in the file, are
// passed over without failing the conversion, as ffmpeg passes them over.
TEST_P(AviConverterReordered, ConvertsARecordingCutAtAnOpenGroup) {
    const std::vector<uint8_t> whole = avitest::readFile(m4v_);
    const auto frames = nvr::m4v::splitFrames(whole.data(), whole.size());
    size_t second = 0;
    for (size_t i = 1; i < frames.size() && second == 0; ++i)
        if (frames[i].key) second = i;
    ASSERT_GT(second, 0u);
    convertAndCompare(std::string("cut_") + GetParam().name, second);
}

// A B-picture cut short (the second in front of the second group's intra picture, whose group
// is open) stops the conversion with 9, naming the time it would have been shown at: pictures
// are timed in display order, and every picture read before a B-picture but the reference kept
// back is shown before it, so the k-th packet's B-picture takes packet time k - 1.
TEST_P(AviConverterReordered, AFailedBPictureIsNamedByItsShownTime) {
    if (std::string(GetParam().name) != "ffmpeg") GTEST_SKIP() << "ffmpeg's stream only";
    const std::vector<uint8_t> whole = avitest::readFile(m4v_);
    const auto frames = nvr::m4v::splitFrames(whole.data(), whole.size());
    size_t damaged = 0;
    for (size_t i = 0, intra = 0, b = 0; i < frames.size() && !damaged; ++i) {
        size_t vop = frames[i].offset;
        while (whole[vop + 3] != nvr::m4v::kVopStartCode)
            vop = nvr::m4v::findStartCode(whole.data(), whole.size(), vop + 3);
        intra += frames[i].key;
        if (intra == 2 && whole[vop + 4] >> 6 == 2 && ++b == 2) damaged = i;
    }
    ASSERT_GT(damaged, 0u);
    const auto cut = whole.begin() + long(frames[damaged].offset + frames[damaged].length / 2);
    std::vector<uint8_t> stream(whole.begin(), cut);
    stream.insert(stream.end(), whole.begin() + long(frames[damaged + 1].offset), whole.end());
    writeRecording("leading_b_cut_short", stream);

    CAviConverter converter;
    EXPECT_EQ(converter.run(scratch("leading_b_cut_short.kv3").c_str(),
                            scratch("leading_b_cut_short.avi").c_str()),
              kAviWriteFailed);
    EXPECT_EQ(converter.detail(),
              "the picture at pts " + std::to_string(34 * (damaged - 1)) + " cannot be decoded");
}

INSTANTIATE_TEST_SUITE_P(Cases, AviConverterReordered,
                         ::testing::Values(ReorderedCase{"ffmpeg", "mpeg4"},
                                           ReorderedCase{"xvid", "libxvid"},
                                           // Decoded by libavcodec.
                                           ReorderedCase{"ffmpeg_interlaced", "mpeg4",
                                                         "-bf 2 -g 12 -q:v 3 -flags +ildct+ilme",
                                                         40.0},
                                           ReorderedCase{"ffmpeg_partitioned", "mpeg4",
                                                         "-bf 2 -g 12 -q:v 3 -data_partitioning "
                                                         "1 -ps 300",
                                                         40.0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AviConverter, AbortMidRunAndTheFileIsRemoved) {
    const std::string source = makeRecording("abort.kv3", recording(176, 144, 30));
    const std::string out = scratch("abort.avi");
    CAviConverter converter;
    struct State {
        int calls = 0;
        uint64_t bytes = 0;
    } state;
    converter.set_progress(
        [](CAviConverter*, void* data, uint64_t done, uint64_t total, uint64_t bytes, bool* abort) {
            auto* s = static_cast<State*>(data);
            ++s->calls;
            s->bytes = bytes;
            EXPECT_EQ(total, 30u);
            if (done == 10) *abort = true;
        },
        &state);
    EXPECT_EQ(converter.run(source.c_str(), out.c_str()), kAviAborted);
    EXPECT_EQ(state.calls, 11);
    EXPECT_GT(state.bytes, 0u);
    EXPECT_TRUE(exists(out));
    EXPECT_TRUE(converter.discard_destination());
    EXPECT_FALSE(exists(out));
    EXPECT_FALSE(converter.discard_destination());  // only once
}

TEST(AviConverter, CancelledCompressionOptionsGiveFiveAndTheFileGoes) {
    const std::string source = makeRecording("cancel.kv3", recording(176, 144, 5));
    const std::string out = scratch("cancel.avi");
    CAviConverter converter;
    converter.set_compression_chooser([](nvr::avi::CompressionChoice&) { return false; });
    EXPECT_EQ(converter.run(source.c_str(), out.c_str()), kAviCannotSetFormat);
    EXPECT_TRUE(converter.discard_destination());
    EXPECT_FALSE(exists(out));
    // An audio-only recording asks for no compression options.
    sv::RecordingOptions o = recording(176, 144, 5);
    o.withVideo = false;
    o.audio = sv::SampleAudio::kPcm16;
    const std::string audio = makeRecording("cancel_audio.kv3", o);
    CAviConverter second;
    bool asked = false;
    second.set_compression_chooser([&asked](nvr::avi::CompressionChoice&) {
        asked = true;
        return false;
    });
    EXPECT_EQ(second.run(audio.c_str(), out.c_str()), kAviConverted);
    EXPECT_FALSE(asked);
}

// The destination is never a file the run did not create or truncate.
TEST(AviConverter, DestinationRules) {
    const std::string source = makeRecording("rules.kv3", recording(176, 144, 5));
    const std::vector<uint8_t> original = avitest::readFile(source);
    {  // the source itself, by name and through a second link
        const std::string link = scratch("rules_link.kv3");
        ASSERT_EQ(::link(source.c_str(), link.c_str()), 0);
        for (const std::string& dst : {source, link}) {
            CAviConverter converter;
            EXPECT_EQ(converter.run(source.c_str(), dst.c_str()), kAviCannotCreate);
            EXPECT_EQ(converter.detail(), "the destination is the source");
            EXPECT_FALSE(converter.discard_destination());
            EXPECT_EQ(avitest::readFile(source), original);
        }
    }
    {  // a folder
        const std::string dir = scratch("rules_dir.avi");
        ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
        CAviConverter converter;
        EXPECT_EQ(converter.run(source.c_str(), dir.c_str()), kAviCannotCreate);
        EXPECT_FALSE(converter.discard_destination());
        EXPECT_TRUE(exists(dir));
    }
    const std::string kept = scratch("rules_kept.avi");
    avitest::writeFile(kept, {'k', 'e', 'e', 'p'});
    {  // an unreadable source fails before the existing destination is touched
        const std::string bad = scratch("rules_bad.kv3");
        avitest::writeFile(bad, {1, 2, 3});
        CAviConverter converter;
        EXPECT_EQ(converter.run(bad.c_str(), kept.c_str()), kAviCannotOpenSource);
        EXPECT_FALSE(converter.discard_destination());
        EXPECT_EQ(avitest::readFile(kept), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));
    }
    {  // a file that took the destination's place after the run is not removed
        CAviConverter converter;
        converter.set_progress([](CAviConverter*, void*, uint64_t done, uint64_t, uint64_t,
                                  bool* abort) { *abort = done == 2; },
                               nullptr);
        EXPECT_EQ(converter.run(source.c_str(), kept.c_str()), kAviAborted);
        const std::string other = scratch("rules_other.avi");
        avitest::writeFile(other, {'n', 'e', 'w'});
        ASSERT_EQ(::rename(other.c_str(), kept.c_str()), 0);
        EXPECT_FALSE(converter.discard_destination());
        EXPECT_EQ(avitest::readFile(kept), (std::vector<uint8_t>{'n', 'e', 'w'}));
    }
    {  // an existing regular file the user chose is replaced, and a success is never discarded
        CAviConverter converter;
        EXPECT_EQ(converter.run(source.c_str(), kept.c_str()), kAviConverted);
        EXPECT_FALSE(converter.discard_destination());
        EXPECT_EQ(avitest::probe(kept)["0.codec_name"], "rawvideo");
    }
}

TEST(AviConverter, MessagesAndProgressText) {
    const struct {
        int result;
        const char* text;
    } rows[] = {
        {0, "Convert to \"out.avi\" successfully!"},
        {1, "User has aborted the conversion!"},
        {2, "Can't open \"in.kv3\" file!"},
        {3, "Can't create \"out.avi\" file!"},
        {4, "Unable to create stream!"},
        {5, "Unable to set stream format!"},
        {6, "Unable to initialize decoder!"},
        {7, "Insufficient memory for conversion!"},
        {8, "Reading data failed!"},
        {9, "Writing data failed!"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(aviConvertMessage(row.result, "in.kv3", "out.avi"), row.text) << row.result;
    EXPECT_EQ(aviProgressText(1, 4, 1048576), "25.0 % (1.0 MB)");
    EXPECT_EQ(aviProgressText(0, 0, 0), "0.0 % (0.0 MB)");
    // A path with a percent sign is text, not a format.
    EXPECT_EQ(aviConvertMessage(3, "", "100%s.avi"), "Can't create \"100%s.avi\" file!");
}

// Running out of memory anywhere in a conversion (the pictures, the write buffers and their
// thread, the file's books) says "Insufficient memory for conversion!" (7), never that writing
// or reading failed; a decoder that cannot be made at all says so (6).
// The limits start at the smallest one the program runs under on this machine (the libraries it
// maps come first, and their size differs from machine to machine).
TEST(Kv3avi, RunningOutOfMemoryIsSaidAsSuch) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "an address-space limit is for a build without sanitizers";
#endif
    const char* bin = std::getenv("SUITE_BIN_DIR");
    ASSERT_TRUE(bin);
    const std::string tool = std::string(bin) + "/kv3avi";
    const std::string source = makeRecording("no_memory.kv3", recording(704, 480, 25));
    const std::string out = scratch("no_memory.avi");
    auto convert = [&](int limitKb, int* status) {
        return avitest::run("ulimit -v " + std::to_string(limitKb) + "; " + tool + " --force " +
                                source + " " + out + " 2>/dev/null",
                            status);
    };
    int fails = 16000, runs = 1 << 21;  // KB: the program cannot start, it runs
    while (runs - fails > 1000) {
        const int middle = (fails + runs) / 2;
        int status = -1;
        if (convert(middle, &status).empty())
            fails = middle;
        else
            runs = middle;
    }
    int saidNoMemory = 0;
    for (int step = 0; step < 24; ++step) {
        const int limitKb = runs + step * 2000;
        int status = -1;
        const std::string said = convert(limitKb, &status);
        if (status == 7) {
            ++saidNoMemory;
            EXPECT_EQ(said, "Insufficient memory for conversion!\n") << limitKb;
        } else if (status == 6) {
            EXPECT_EQ(said, "Unable to initialize decoder!\n") << limitKb;
        } else {
            EXPECT_EQ(status, 0) << limitKb << ": " << said;
        }
    }
    EXPECT_GT(saidNoMemory, 0);
}

TEST(Kv3avi, CommandLine) {
    const char* bin = std::getenv("SUITE_BIN_DIR");
    ASSERT_TRUE(bin);
    const std::string tool = std::string(bin) + "/kv3avi";
    const std::string source = makeRecording("cli.kv3", recording(176, 144, 10));
    const std::string out = scratch("cli.avi");
    int status = -1;
    std::string said =
        avitest::run(tool + " --codec xvid " + source + " " + out + " 2>/dev/null", &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(said, "Convert to \"" + out + "\" successfully!\n");
    EXPECT_EQ(avitest::probe(out)["0.codec_name"], "mpeg4");
    // An existing destination is kept without --force.
    const std::vector<uint8_t> before = avitest::readFile(out);
    avitest::run(tool + " " + source + " " + out + " 2>/dev/null", &status);
    EXPECT_EQ(status, 64);
    EXPECT_EQ(avitest::readFile(out), before);
    said = avitest::run(tool + " --force " + source + " " + out + " 2>/dev/null", &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(avitest::probe(out)["0.codec_name"], "rawvideo");
    said = avitest::run(
        tool + " " + scratch("missing.kv3") + " " + scratch("none.avi") + " 2>/dev/null", &status);
    EXPECT_EQ(status, 2);
    EXPECT_FALSE(exists(scratch("none.avi")));
}

}  // namespace
