/*
 * Tests kvprobe as a program by running the built binary at KVPROBE_PATH. Its input is a fixture,
 * a copy whose bytes were altered or cut, or a KV3 file made by the fixtures' writer. Each test
 * then looks for whole output lines and checks the exit status. probe only checks whether the run
 * succeeded or failed, while exitStatus merges standard error into the output and returns the
 * exact status. Files made by a test go to a scratch folder and overwrite earlier ones.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/base/tests/run_command.h"
#include "player/tests/fixtures.h"

namespace {

std::string probe(const std::string& args, bool expectSuccess = true,
                  const std::string& environment = "") {
    std::string out;
    // The environment text, such as a public-key setting ending in a space, is put before the
    // command so that it applies to kvprobe alone.
    EXPECT_EQ(fixtures::run(environment + std::string(KVPROBE_PATH) + " " + args, &out),
              expectSuccess)
        << out;
    return out;
}

bool has(const std::string& text, const std::string& line) {
    // Only the end of the line is anchored: the text must be followed by a line feed, but it may
    // be the tail of a longer line.
    return text.find(line + "\n") != std::string::npos;
}

TEST(Kvprobe, PrintsStreamsIndexesFramesAndSignature) {
    // With the test public key in the environment the signature of base.kv3 checks out, so the
    // header and the intervals are reported as intact.
    const std::string out = probe(fixtures::path("base.kv3"), true,
                                  "CLIPVIEWER_DSA_PUBKEY=" + fixtures::path("test_pub.pem") + " ");
    EXPECT_TRUE(has(out, "format: kv3")) << out;
    EXPECT_TRUE(has(out, "streams: 2"));
    EXPECT_TRUE(has(out, "stream 1: video codec 10 fourcc XVID size 176x144 codec_data 5"));
    EXPECT_TRUE(has(out,
                    "stream 2: audio codec 27 tag 0x0001 rate 8000 channels 1 bits 16 "
                    "block_align 2 avg_bytes 16000"));
    EXPECT_TRUE(has(out, "stream 1: simple_index interval 1000 entries 2"));
    EXPECT_TRUE(has(out, "stream 1: key_frame_index entries 5"));
    // start_time is printed from milliseconds, so a start of 1700000000040 ms shows as
    // 1700000000.040.
    EXPECT_TRUE(has(out, "start_time: 1700000000.040"));
    EXPECT_TRUE(has(out, "duration: 1.960"));
    EXPECT_NE(out.find("stream 1: frames 50 key_frames 5 bytes "), std::string::npos);
    EXPECT_TRUE(has(out, "stream 2: frames 50 key_frames 0 bytes 32000"));
    EXPECT_TRUE(has(out, "read: 100 packets, end of data (0)"));
    EXPECT_TRUE(has(out, "signature: checked (result 0) type 17"));
    EXPECT_TRUE(has(out, "signature header: intact"));
    EXPECT_TRUE(has(out, "signature interval 40..400: intact"));
    EXPECT_TRUE(has(out, "signature interval 1600..2000: intact"));
}

TEST(Kvprobe, ReportsTheBuiltInKeyVerdictAndPackets) {
    // Without the environment setting the built-in key is used, so the header is reported as not
    // intact.
    const std::string out = probe("--packets " + fixtures::path("base.kv3"));
    EXPECT_TRUE(has(out, "signature header: NOT intact"));  // signed with the test key
    EXPECT_NE(out.find("packet 0: offset 0 stream 1 pts 40 size "), std::string::npos);
    EXPECT_NE(out.find(" key 1 signature 0/0\n"), std::string::npos);
}

TEST(Kvprobe, OtherFormats) {
    std::string out = probe(fixtures::path("base.kv2"));
    EXPECT_TRUE(has(out, "video: 176x144"));
    EXPECT_TRUE(has(out, "start_time: 1700000000.000000"));
    EXPECT_TRUE(has(out, "frames: 50 key_frames 5 bytes 1900800 last_pts 1960"));
    out = probe(fixtures::path("tone.wav"));
    EXPECT_TRUE(
        has(out, "audio: S16_LE rate 16000 channels 1 bits 16 block_align 2 avg_bytes 32000"));
    EXPECT_TRUE(has(out, "frames: 8 key_frames 0 bytes 32000 last_pts 875"));
}

TEST(Kvprobe, ABrokenFileGivesItsCode) {
    const std::string p = fixtures::scratch("kvprobe") + "/broken.kv3";
    auto bytes = fixtures::readBytes(fixtures::path("base.kv3"));
    // Flipping the first byte spoils the header, so the reader's open fails and kvprobe exits with
    // 1.
    bytes[0] ^= 0xFF;
    fixtures::writeBytes(p, bytes);
    const std::string out = probe(p, false);
    EXPECT_TRUE(has(out, "error: 2001"));
    EXPECT_TRUE(has(out, "error_text: Read header object failed."));
}

// Runs kvprobe on a file; its exit status, its output in *out.
int exitStatus(const std::string& args, std::string* out) {
    const nvr::testing::CommandRun ran =
        nvr::testing::runCommand(std::string(KVPROBE_PATH) + " " + args + " 2>&1");
    out->append(ran.output);
    if (ran.status < 0) ADD_FAILURE() << args << ": " << ran;
    return ran.status;
}

std::string scratchCopy(const std::string& fixture, const std::string& name) {
    const std::string p = fixtures::scratch("kvprobe") + "/" + name;
    std::filesystem::copy_file(fixtures::path(fixture), p,
                               std::filesystem::copy_options::overwrite_existing);
    return p;
}

std::string kv3(const std::string& name, const std::vector<std::string>& extra) {
    const std::string out = fixtures::scratch("kvprobe") + "/" + name + ".kv3";
    // The KV3 file is written by the fixtures' writer from video.m4v, with the extra arguments
    // appended to its command line.
    std::vector<std::string> args = {"kv3", "--m4v", fixtures::path("video.m4v"), "--out", out};
    args.insert(args.end(), extra.begin(), extra.end());
    EXPECT_TRUE(fixtures::writer(args)) << name;
    return out;
}

// Interval times from 2^31 ms on print as they are, up to the last a KV3 file holds (2^32 - 1).
TEST(Kvprobe, PrintsSignatureIntervalsPastTwoToTheThirtyFirst) {
    struct Case {
        const char* firstPts;
        const char* firstInterval;
        const char* lastInterval;
    };
    // The first case starts 100 ms below 2^31, so its intervals cross that value. The second
    // starts 1960 ms, the file's length, below 2^32 - 1, so the last interval ends exactly on it:
    // 4294965335 + 1960 = 4294967295.
    const Case cases[] = {
        {"2147483548", "2147483548..2147483908", "2147485108..2147485508"},  // 2^31 - 100
        {"4294965335", "4294965335..4294965695", "4294966895..4294967295"},  // 2^32 - 1 - 1960
    };
    for (const Case& c : cases) {
        const std::string path =
            kv3(std::string("late_") + c.firstPts,
                {"--first-pts", c.firstPts, "--sign", fixtures::path("test_key.pem")});
        const std::string out =
            probe(path, true, "CLIPVIEWER_DSA_PUBKEY=" + fixtures::path("test_pub.pem") + " ");
        EXPECT_TRUE(has(out, std::string("signature interval ") + c.firstInterval + ": intact"))
            << out;
        EXPECT_TRUE(has(out, std::string("signature interval ") + c.lastInterval + ": intact"))
            << out;
    }
}

// A copy of a fixture with its last `cut` bytes gone.
std::string cutCopy(const std::string& fixture, const std::string& name, size_t cut) {
    const std::string p = fixtures::scratch("kvprobe") + "/" + name;
    auto bytes = fixtures::readBytes(fixtures::path(fixture));
    // `cut` must not exceed the file's size; cutting all of it leaves an empty file.
    bytes.resize(bytes.size() - cut);
    fixtures::writeBytes(p, bytes);
    return p;
}

struct ExitCase {
    const char* name;
    std::function<std::string()> make;  // the arguments
    int status;
    const char* line;  // a line the output holds
};

TEST(Kvprobe, ExitStatusForEveryFileKind) {
    // Each case's file is built only when the loop calls its make, one case after another.
    const std::vector<ExitCase> cases = {
        {"kv3_whole", [] { return fixtures::path("base.kv3"); }, 0,
         "read: 100 packets, end of data (0)"},
        {"kv3_not_kv3",
         [] {
             // Cutting all of base.kv3's bytes leaves an empty file, which the reader cannot open.
             return cutCopy("base.kv3", "empty.kv3",
                            fixtures::readBytes(fixtures::path("base.kv3")).size());
         },
         1, "error: 2001"},
        {"kv3_packet_error",
         [] {
             // The writer patches bytes of packet2, so the file opens but reading stops at an
             // error and kvprobe exits with 2.
             return kv3("badpacket", {"--patch", "packet2:1:03", "--patch", "packet2:6:f0ffff7f"});
         },
         2, "error: 1005"},
        {"kv3_no_streams",
         [] {
             return kv3("nostreams", {"--variant", "no-streams"});
         },
         1, "player: refuses the file (no streams)"},
        {"kv3_unknown_video",
         [] {
             // The container reader opens a file with an MJPG video stream or pcm8 audio, but the
             // player refuses it, so the exit status is 1.
             return kv3("mjpg", {"--fourcc", "MJPG"});
         },
         1, "player: refuses the file (stream 1: unknown video codec)"},
        {"kv3_unknown_audio",
         [] {
             return kv3("pcm8", {"--audio", "pcm8"});
         },
         1, "player: refuses the file (stream 2: unknown audio codec)"},
        {"kv2_whole", [] { return fixtures::path("base.kv2"); }, 0, "read: end of data"},
        {"kv2_video_cut",
         [] {
             // The KV2 copy is paired with an MP4 of the same base name that lacks its last 100
             // bytes, so video reading stops at an error; the copy named alone has no such MP4
             // beside it and fails to open.
             scratchCopy("base.kv2", "cut.kv2");
             cutCopy("base.mp4", "cut.mp4", 100);
             return fixtures::scratch("kvprobe") + "/cut.kv2";
         },
         2, "read: stopped at an error"},
        {"kv2_no_video", [] { return scratchCopy("base.kv2", "alone.kv2"); }, 1,
         "error: open failed"},
        {"m4v_whole", [] { return scratchCopy("video.m4v", "whole.cmp"); }, 0, "read: end of data"},
        {"m4v_oversized_unit",
         [] {
             const std::string p = fixtures::scratch("kvprobe") + "/oversized.mp4";
             auto bytes = fixtures::readBytes(fixtures::path("video.m4v"));
             // After the whole video come four start bytes and 300 KiB of filler, which the reader
             // stops at with an error.
             const std::vector<uint8_t> start = {0, 0, 1, 0xB6};
             bytes.insert(bytes.end(), start.begin(), start.end());
             bytes.resize(bytes.size() + 300 * 1024, 0x55);
             fixtures::writeBytes(p, bytes);
             return p;
         },
         2, "read: stopped at an error"},
        {"m4v_no_picture_decodes",
         [] {
             // A header, then pictures that each fail: a second header behind a picture whose
             // size runs on into the next unit, and an intra picture cut short.
             const std::string p = fixtures::scratch("kvprobe") + "/second-vol.mp4";
             fixtures::writeBytes(
                 p, {0x00, 0x00, 0x01, 0x00, 0x13, 0x00, 0x00, 0x01, 0x20, 0x00, 0xc4, 0x8d,
                     0x88, 0x00, 0xcd, 0x05, 0x00, 0x38, 0x00, 0xb2, 0x00, 0x00, 0x01, 0xb6,
                     0x60, 0x4d, 0x00, 0x00, 0x01, 0x20, 0x00, 0xc4, 0x2f, 0x8d, 0x88, 0x00,
                     0x00, 0xff, 0x00, 0x00, 0x01, 0xb6, 0x10, 0x60, 0x4d, 0x00});
             return p;
         },
         2, "read: no picture could be decoded"},
        {"wav_whole", [] { return fixtures::path("tone.wav"); }, 0, "read: end of data"},
        {"wav_data_cut",
         [] {
             const std::string p = fixtures::scratch("kvprobe") + "/cut.wav";
             // A 4000-sample WAV file loses its last 1000 bytes, so reading stops at an error
             // before the end of its data.
             EXPECT_TRUE(fixtures::writer({"wav", "--out", p, "--samples", "4000"}));
             auto bytes = fixtures::readBytes(p);
             bytes.resize(bytes.size() - 1000);
             fixtures::writeBytes(p, bytes);
             return p;
         },
         2, "read: stopped at an error"},
        {"unknown_extension", [] { return scratchCopy("tone.wav", "tone.xyz"); }, 1,
         "format: unknown extension \"xyz\""},
        {"usage", [] { return std::string("--bogus"); }, 64,
         "usage: kvprobe [--packets] [--no-signature] FILE"},
    };
    for (const ExitCase& c : cases) {
        std::string out;
        // Each case is checked both for its status and for one line of its output, and any failure
        // names the case.
        EXPECT_EQ(exitStatus(c.make(), &out), c.status) << c.name << "\n" << out;
        EXPECT_TRUE(has(out, c.line)) << c.name << "\n" << out;
    }
}

// Every line kvprobe prints ends, also the reader's own error texts.
TEST(Kvprobe, ReaderMessagesEndTheirLines) {
    const std::string p = fixtures::scratch("kvprobe") + "/headerless.cmp";
    auto bytes = fixtures::readBytes(fixtures::path("video.m4v"));
    // With its first four bytes gone the file no longer begins with a start code, so the MPEG-4
    // reader fails to open it and kvprobe exits with 1; the reader's own message must still end in
    // a line feed.
    bytes.erase(bytes.begin(), bytes.begin() + 4);  // no start code at the start
    fixtures::writeBytes(p, bytes);
    std::string out;
    EXPECT_EQ(exitStatus(p, &out), 1);
    EXPECT_TRUE(has(out, "Error reading file!")) << out;
    EXPECT_EQ(out.back(), '\n');
}

}  // namespace
