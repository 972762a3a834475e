#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "player/tests/fixtures.h"

namespace {

std::string probe(const std::string& args, bool expectSuccess = true,
                  const std::string& environment = "") {
    std::string out;
    EXPECT_EQ(fixtures::run(environment + std::string(KVPROBE_PATH) + " " + args, &out),
              expectSuccess)
        << out;
    return out;
}

bool has(const std::string& text, const std::string& line) {
    return text.find(line + "\n") != std::string::npos;
}

TEST(Kvprobe, PrintsStreamsIndexesFramesAndSignature) {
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
    bytes[0] ^= 0xFF;
    fixtures::writeBytes(p, bytes);
    const std::string out = probe(p, false);
    EXPECT_TRUE(has(out, "error: 2001"));
    EXPECT_TRUE(has(out, "error_text: Read header object failed."));
}

}  // namespace
