// KV3 recordings from the sample maker, read back by the player's own readers (container
// reader, KV3 media file with its decoder, signature check) and by kvprobe.
#include "tools/samplemaker/include/samplevideo/kv3_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "codec/tests/test_support.h"
#include "player/media/kv3_media_file.h"
#include "player/media/kv3_read_file.h"
#include "player/media/signature_check.h"
#include "tools/samplemaker/include/samplevideo/kv3_recording.h"

namespace sv = nvr::samplevideo;

namespace {

// Scratch files go under SUITE_TEST_SCRATCH when it is set and non-empty, otherwise under /tmp.
std::string scratch(const std::string& name) {
    const char* dir = std::getenv("SUITE_TEST_SCRATCH");
    return std::string(dir && *dir ? dir : "/tmp") + "/" + name;
}

using codectest::capture;
using codectest::readFile;
using codectest::writeFile;

// 30 frames at 25 fps with a key frame every 10 frames; the index checks below depend on these
// numbers.
sv::RecordingOptions smallRecording() {
    sv::RecordingOptions o;
    o.video.width = 176;
    o.video.height = 144;
    o.video.fps = 25;
    o.video.gop = 10;
    o.frames = 30;
    return o;
}

// One stream layout: whether there is video, which audio, how many channels, and the codec type
// the reader must report for the audio stream.
struct Case {
    const char* name;
    bool video;
    sv::SampleAudio audio;
    int channels;
    int audioCodecType;  // 0 without audio
};
// Lets gtest print a case by its name in failure messages.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class Kv3WriterTable : public ::testing::TestWithParam<Case> {};

// Every stream layout opens in the container reader and the KV3 media file, with the codec
// types, packet counts, indexes and decoded pictures the writer put there.
TEST_P(Kv3WriterTable, ReadBackByThePlayersReaders) {
    const Case c = GetParam();
    sv::RecordingOptions o = smallRecording();
    o.withVideo = c.video;
    o.audio = c.audio;
    o.audioChannels = c.channels;
    // A base time with a millisecond part, so the seconds-and-microseconds check at the end also
    // covers the fraction.
    o.baseTime = 1700000000123ULL;
    const std::string path = scratch(std::string(c.name) + ".kv3");
    std::string error;
    ASSERT_TRUE(sv::writeKv3Recording(path, o, &error)) << error;

    CKV3ReadFile reader;
    ASSERT_TRUE(reader.open(path.c_str())) << reader.error_code() << " " << reader.error_text();
    EXPECT_TRUE(reader.is_indexed());
    EXPECT_EQ(reader.base_time(), o.baseTime);
    EXPECT_EQ(reader.start_time(), o.baseTime);
    // The duration runs from the first to the last video frame: (30 - 1) * 1000 / 25 = 1160 ms.
    EXPECT_EQ(reader.duration(), uint64_t((o.frames - 1) * 1000 / o.video.fps));
    std::vector<CKV3ReadStream*> streams;
    reader.list_streams(streams);
    // One stream for video if present, plus one for any audio; audio_only therefore has one
    // stream.
    ASSERT_EQ(streams.size(), size_t(c.video) + size_t(c.audio != sv::SampleAudio::kNone));
    for (CKV3ReadStream* s : streams) {
        ASSERT_TRUE(s->codec);
        // Stream kind 1 is handled as the video stream: MPEG-4 with both indexes; every other
        // stream is checked as audio.
        if (s->kind == 1) {
            EXPECT_EQ(s->codec->codec_type(), kCodecMpeg4);
            ASSERT_TRUE(s->simple_index);
            ASSERT_TRUE(s->key_frame_index);
            // Key frames fall on frames 0, 10 and 20.
            EXPECT_EQ(s->key_frame_index->entries.size(), size_t(3));  // 30 frames, gop 10
            EXPECT_EQ(s->simple_index->entries.size(), size_t(2));     // 1160 ms at 1000 ms
        } else {
            EXPECT_EQ(s->codec->codec_type(), c.audioCodecType);
            auto* audio = static_cast<CAudioCodec*>(s->codec.get());
            EXPECT_EQ(audio->format().nChannels, c.channels);
        }
    }
    Kv3Packet packet;
    uint64_t packets = 0, video = 0, keys = 0, audio = 0;
    uint32_t lastVideoPts = 0;
    int result = 0;
    // Reads until the reader stops returning packets; the result then has to be the end marker and
    // not an error.
    while ((result = reader.read_packet(packet)) == kPacketRead) {
        ++packets;
        if (packet.stream_number() == 1) {
            ++video;
            keys += packet.key_frame() ? 1 : 0;
            // Video pts must never go backwards within the file.
            EXPECT_GE(packet.pts, lastVideoPts);
            lastVideoPts = packet.pts;
        } else {
            ++audio;
        }
    }
    EXPECT_EQ(result, kPacketEnd);
    EXPECT_EQ(packets, reader.packet_count());
    EXPECT_EQ(video, c.video ? uint64_t(o.frames) : 0u);
    EXPECT_EQ(keys, c.video ? 3u : 0u);
    // PCM gives exactly one audio packet per video frame, while ADPCM is only required to give
    // some packets.
    if (c.audio == sv::SampleAudio::kPcm16) {
        EXPECT_EQ(audio, uint64_t(o.frames));
    }
    if (c.audio == sv::SampleAudio::kImaAdpcm) {
        EXPECT_GT(audio, 0u);
    }

    // The media file decodes the pictures, so this part needs a video stream.
    if (c.video) {
        CFrameAllocator allocator;
        CKV3MediaFile media(allocator);
        ASSERT_TRUE(media.open(path.c_str()));
        EXPECT_EQ(media.format.width, o.video.width);
        EXPECT_EQ(media.format.height, o.video.height);
        int pictures = 0, sounds = 0;
        while (MediaFramePtr f = media.read_frame()) {
            if (f->type == kFrameVideo) {
                ++pictures;
                // Each picture is planar 4:2:0: 176 * 144 * 3 / 2 = 38016 bytes.
                EXPECT_EQ(f->size, o.video.width * o.video.height * 3 / 2);
            } else {
                ++sounds;
            }
        }
        EXPECT_EQ(pictures, o.frames);
        // Every audio packet must come out as exactly one sound frame.
        EXPECT_EQ(uint64_t(sounds), audio);
        EXPECT_EQ(media.read_state(), MediaReadState::kEnd);
        int sec = 0, usec = 0;
        ASSERT_EQ(media.get_start_time(&sec, &usec), 0);
        // The start time comes back as seconds and microseconds; 1700000000 s and 123000 us give
        // back 1700000000123 ms.
        EXPECT_EQ(int64_t(sec) * 1000 + usec / 1000, int64_t(o.baseTime));
    }
}

// Each layout runs the test above; the name lambda makes the test names from Case::name.
INSTANTIATE_TEST_SUITE_P(
    Layouts, Kv3WriterTable,
    ::testing::Values(Case{"video", true, sv::SampleAudio::kNone, 1, 0},
                      Case{"video_pcm", true, sv::SampleAudio::kPcm16, 1, kCodecPcmS16Le},
                      Case{"video_pcm_stereo", true, sv::SampleAudio::kPcm16, 2, kCodecPcmS16Le},
                      Case{"video_adpcm", true, sv::SampleAudio::kImaAdpcm, 1, kCodecImaAdpcm},
                      Case{"audio_only", false, sv::SampleAudio::kPcm16, 1, kCodecPcmS16Le}),
    [](const auto& info) { return std::string(info.param.name); });

// A payload whose first bytes look like a signature marker is kept whole.
TEST(Kv3Writer, PayloadThatLooksLikeAMarkerIsKeptWhole) {
    const std::string path = scratch("marker.kv3");
    sv::Kv3Writer writer;
    sv::Kv3AudioFormat audio;
    // An audio-only writer; every packet goes to stream 2 at pts 0, 40, 80 and 120.
    writer.setAudio(audio);
    ASSERT_TRUE(writer.open(path));
    const std::vector<std::vector<uint8_t>> payloads = {
        {0x01, 0x00, 0x05, 0x06}, {0x00, 0x02, 0x07, 0x08}, {0x09}, {0x00, 0x00, 0x01, 0xB6}};
    for (size_t i = 0; i < payloads.size(); ++i)
        ASSERT_TRUE(writer.writePacket(2, uint32_t(i * 40), false, payloads[i].data(),
                                       uint32_t(payloads[i].size())));
    ASSERT_TRUE(writer.finish()) << writer.error();
    CKV3ReadFile reader;
    ASSERT_TRUE(reader.open(path.c_str())) << reader.error_text();
    Kv3Packet packet;
    for (const auto& expected : payloads) {
        ASSERT_EQ(reader.read_packet(packet), kPacketRead);
        ASSERT_EQ(packet.size, expected.size());
        EXPECT_EQ(std::vector<uint8_t>(packet.payload.get(), packet.payload.get() + packet.size),
                  expected);
        // Each payload must read back byte for byte with signature_type 0, so none of their
        // leading bytes were taken for a signature marker.
        EXPECT_EQ(packet.signature_type, 0);
    }
    EXPECT_EQ(reader.read_packet(packet), kPacketEnd);
}

class Kv3Signing : public ::testing::Test {
protected:
    // Two key pairs are made once for the suite; the "other" pair checks that a signature fails
    // under a key that did not make it.
    static void SetUpTestSuite() {
        std::string error;
        ASSERT_TRUE(sv::makeDsaTestKey(scratch("key.pem"), scratch("key.pub.pem"), &error))
            << error;
        ASSERT_TRUE(sv::makeDsaTestKey(scratch("other.pem"), scratch("other.pub.pem"), &error))
            << error;
    }
    // CheckFileSignature takes the public key path from this variable, so it is cleared for later
    // tests.
    void TearDown() override { unsetenv("CLIPVIEWER_DSA_PUBKEY"); }

    std::string signedRecording(const std::string& name) {
        sv::RecordingOptions o = smallRecording();
        o.audio = sv::SampleAudio::kPcm16;
        o.signingKey = scratch("key.pem");
        // Signing every 10 frames over 30 frames gives the three intervals the tests expect.
        o.signEvery = 10;
        const std::string path = scratch(name);
        std::string error;
        EXPECT_TRUE(sv::writeKv3Recording(path, o, &error)) << error;
        return path;
    }

    static SignatureReport check(const std::string& path, const std::string& publicKey) {
        // Overwrite set to 1, so each check uses the key it was given.
        setenv("CLIPVIEWER_DSA_PUBKEY", publicKey.c_str(), 1);
        SignatureReport report;
        CheckFileSignature(path.c_str(), report);
        return report;
    }
};

TEST_F(Kv3Signing, SignedRecordingChecksIntactWithItsKey) {
    const std::string path = signedRecording("signed.kv3");
    const SignatureReport report = check(path, scratch("key.pub.pem"));
    EXPECT_EQ(report.result, kSignatureChecked);
    EXPECT_EQ(report.signature_type, kSignatureSha1Dsa);
    EXPECT_TRUE(report.header_intact);
    ASSERT_EQ(report.intervals.size(), size_t(3));
    // Intervals close at video frames 10, 20 and 30 (pts 360, 760, 1160); each begins with the
    // audio packet of its first frame.
    const int bounds[3][2] = {{0, 360}, {400, 760}, {800, 1160}};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(report.intervals[i].first_pts, bounds[i][0]) << i;
        EXPECT_EQ(report.intervals[i].last_pts, bounds[i][1]) << i;
        EXPECT_TRUE(report.intervals[i].intact) << i;
    }
}

TEST_F(Kv3Signing, AnotherKeyFindsNothingIntact) {
    const std::string path = signedRecording("signed_other.kv3");
    const SignatureReport report = check(path, scratch("other.pub.pem"));
    EXPECT_EQ(report.result, kSignatureChecked);
    EXPECT_FALSE(report.header_intact);
    ASSERT_EQ(report.intervals.size(), size_t(3));
    // With the wrong key neither the header nor any interval may pass.
    for (const SignatureInterval& iv : report.intervals) EXPECT_FALSE(iv.intact);
}

TEST_F(Kv3Signing, ChangedBytesFailOnlyWhereTheyLie) {
    const std::string path = signedRecording("signed_tampered.kv3");
    CKV3ReadFile reader;
    ASSERT_TRUE(reader.open(path.c_str()));
    // The payload offset of the 15th video packet (second interval).
    Kv3Packet packet;
    int video = 0;
    uint64_t payloadEnd = 0;
    while (reader.read_packet(packet) == kPacketRead) {
        // Video frame 15 has index 14 and pts 14 * 40 = 560, inside the second interval (400 to
        // 760).
        if (packet.stream_number() == 1 && ++video == 15) {
            // Taken right after reading the packet, this offset is where its payload ends, so
            // payloadEnd - 1 is the payload's last byte.
            payloadEnd = reader.current_packet_offset();
            break;
        }
    }
    ASSERT_GT(payloadEnd, 0u);
    // Closed before the file is rewritten, so the reader holds nothing of the old content.
    reader.close();
    std::vector<uint8_t> bytes = readFile(path);
    bytes[payloadEnd - 1] ^= 0x40;  // the payload's last byte
    writeFile(path, bytes);
    SignatureReport report = check(path, scratch("key.pub.pem"));
    EXPECT_TRUE(report.header_intact);
    ASSERT_EQ(report.intervals.size(), size_t(3));
    // Only the interval holding the changed byte may fail; its neighbours must still pass.
    EXPECT_TRUE(report.intervals[0].intact);
    EXPECT_FALSE(report.intervals[1].intact);
    EXPECT_TRUE(report.intervals[2].intact);

    // The payload change stays in place; this second change is aimed only at the header result.
    bytes[28 + 24 + 16 + 8] ^= 0x01;  // the base time, inside the file properties
    writeFile(path, bytes);
    report = check(path, scratch("key.pub.pem"));
    EXPECT_FALSE(report.header_intact);
}

// The program writes what kvprobe reads, and kvprobe reports the signature as intact.
TEST(SamplemakerKv3, ProgramOutputReadByKvprobe) {
    // SUITE_BIN_DIR must point at the built programs; the test fails outright without it.
    const char* bin = std::getenv("SUITE_BIN_DIR");
    ASSERT_TRUE(bin);
    const std::string tool = std::string(bin) + "/samplemaker";
    int status = -1;
    capture(tool + " --make-key " + scratch("cli.pem") + " " + scratch("cli.pub.pem"), &status);
    ASSERT_EQ(status, 0);
    const std::string path = scratch("cli.kv3");
    // 50 frames with a key frame every 25, ADPCM audio, signed with the key just made.
    capture(tool + " --size 320x240 --frames 50 --gop 25 --audio adpcm --sign " +
                scratch("cli.pem") + " --out " + path,
            &status);
    ASSERT_EQ(status, 0);
    const std::string out = capture("CLIPVIEWER_DSA_PUBKEY=" + scratch("cli.pub.pem") + " " +
                                        std::string(bin) + "/kvprobe " + path,
                                    &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("size 320x240"), std::string::npos) << out;
    EXPECT_NE(out.find("signature header: intact"), std::string::npos) << out;
    // No interval may be reported as not intact.
    EXPECT_EQ(out.find("NOT intact"), std::string::npos) << out;
    // A bad command line is refused.
    capture(tool + " --audio mp3 --out " + path + " 2>/dev/null", &status);
    // Exit status 2 is the command-line error; an unknown audio name must stop the run before
    // anything is written.
    EXPECT_EQ(status, 2);
}

// Runs a program in a child whose files may not grow past limitBytes (0: no limit), with SIGXFSZ
// ignored so that a write past the limit fails instead of killing it; its standard error goes to
// errPath. The exit status, or -1 when it did not exit normally.
int runLimited(const std::vector<std::string>& args, rlim_t limitBytes,
               const std::string& errPath) {
    // argv points into args, which outlives execv; it is built before fork so the child only makes
    // system calls.
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // Standard error goes to errPath when it opens; otherwise the child keeps the parent's.
        if (err >= 0) ::dup2(err, 2);
        if (limitBytes > 0) {
            // Soft and hard limits are the same, so the child cannot raise its own limit.
            const rlimit limit{limitBytes, limitBytes};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
        // With SIGXFSZ ignored, a write past the limit fails with EFBIG, whose message is the
        // "File too large" checked below.
        std::signal(SIGXFSZ, SIG_IGN);
        ::execv(argv[0], argv.data());
        // Reached only when execv fails; _exit skips the parent's atexit handlers and buffered
        // output in the forked copy.
        _exit(127);
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// File names only, hidden ones included, so a leftover ".NAME.<random>" file would show up in the
// comparisons.
std::set<std::string> namesIn(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// Removed and remade so every run starts from an empty folder, whatever an earlier run left.
std::string freshFolder(const std::string& name) {
    const std::string folder = scratch(name);
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

std::string textOf(const std::string& path) {
    const std::vector<uint8_t> bytes = readFile(path);
    return std::string(bytes.begin(), bytes.end());
}

// A write that fails part way (the file size limit stands in for a full disk) leaves no partial
// file: nothing at all where there was nothing, the older file untouched where there was one. The
// same run without the limit succeeds and writes more than the limit, so the limit really bites.
TEST(SamplemakerOutput, FailedWriteLeavesNoPartialFile) {
    const char* bin = std::getenv("SUITE_BIN_DIR");
    ASSERT_TRUE(bin);
    const std::string tool = std::string(bin) + "/samplemaker";
    constexpr rlim_t kLimit = 8192;
    // umask can only be read by setting it, so it is set to 0 and put straight back; with 022 the
    // expected mode is 0666 & ~022 = 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    struct Case {
        const char* file;
        bool older;
    };
    int n = 0;
    // Both output formats, each once into an empty folder and once over an existing file.
    for (const Case& c : {Case{"rec.kv3", false}, Case{"rec.kv3", true}, Case{"cam.m4v", false},
                          Case{"cam.m4v", true}}) {
        SCOPED_TRACE(std::string(c.file) + (c.older ? " over an older file" : ""));
        // The last argument is a placeholder, filled in with the output path for each run.
        std::vector<std::string> args = {tool, "--frames", "50", "--out", ""};

        const std::string whole = freshFolder("staged-whole-" + std::to_string(n));
        args.back() = whole + "/" + c.file;
        // The unlimited run first: it must succeed and leave nothing but the output file.
        ASSERT_EQ(runLimited(args, 0, scratch("staged.err")), 0) << textOf(scratch("staged.err"));
        EXPECT_EQ(namesIn(whole), std::set<std::string>{c.file});
        struct stat st {};
        ASSERT_EQ(::stat(args.back().c_str(), &st), 0);
        // The whole output is larger than 8192 bytes, so the limited run below must hit the limit.
        EXPECT_GT(st.st_size, off_t(kLimit));
        EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);

        // n is incremented here, so both folders of one round share the same number.
        const std::string cut = freshFolder("staged-cut-" + std::to_string(n++));
        args.back() = cut + "/" + c.file;
        if (c.older) writeFile(args.back(), {'o', 'l', 'd'});
        // Exit status 1 is the write failure, as opposed to 2 for a bad command line.
        EXPECT_EQ(runLimited(args, kLimit, scratch("staged.err")), 1);
        const std::string err = textOf(scratch("staged.err"));
        EXPECT_NE(err.find("nothing written to " + args.back()), std::string::npos) << err;
        EXPECT_NE(err.find("File too large"), std::string::npos) << err;
        if (c.older) {
            // Over an older file, that file keeps its "old" content and no staged file remains
            // beside it.
            EXPECT_EQ(namesIn(cut), std::set<std::string>{c.file});
            EXPECT_EQ(textOf(args.back()), "old");
        } else {
            EXPECT_TRUE(namesIn(cut).empty());
        }
    }
}

// A target that is not a regular file (a device, a folder) is refused before anything is made
// beside it: /dev/full stays the device and no temporary file appears in /dev.
TEST(SamplemakerOutput, TargetThatIsNotARegularFileIsRefused) {
    const char* bin = std::getenv("SUITE_BIN_DIR");
    ASSERT_TRUE(bin);
    const std::string tool = std::string(bin) + "/samplemaker";
    const std::string folder = freshFolder("staged-folder");
    // /dev/full is a character device and folder is a directory; both are refused with exit status
    // 1.
    for (const std::string& target : {std::string("/dev/full"), folder}) {
        SCOPED_TRACE(target);
        EXPECT_EQ(runLimited({tool, "--frames", "5", "--out", target}, 0, scratch("staged.err")),
                  1);
        const std::string err = textOf(scratch("staged.err"));
        EXPECT_NE(err.find("is not a regular file"), std::string::npos) << err;
    }
    struct stat st {};
    ASSERT_EQ(::stat("/dev/full", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    // The staged name for /dev/full would begin with ".full." in /dev, so no name there may start
    // with it.
    for (const std::string& name : namesIn("/dev")) EXPECT_NE(name.rfind(".full.", 0), 0u) << name;
    EXPECT_TRUE(namesIn(folder).empty());
}

}  // namespace
