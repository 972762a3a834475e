// The channel snapshot endpoint: pictures per channel, and each switchable failure as a client
// sees it.
#include "tools/recorder/snapshot_service.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <jpeglib.h>

#include <chrono>

namespace {

// Pixels packed as RGB, three bytes each, row after row.
struct Decoded {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;
    // Packs one pixel as 0xRRGGBB: bytes 0x1E, 0x3C, 0xDC give 0x1E3CDC.
    unsigned pixel(int x, int y) const {
        const unsigned char* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
        return p[0] << 16 | p[1] << 8 | p[2];
    }
};

// Decodes a JPEG held in memory with libjpeg. It uses the standard error manager, whose error exit
// ends the process.
Decoded decode(const std::string& jpeg) {
    jpeg_decompress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(jpeg.data()), jpeg.size());
    jpeg_read_header(&info, TRUE);
    // Set after the header is read and before decompression starts, so the output always has three
    // channels per pixel.
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    Decoded out;
    out.width = static_cast<int>(info.output_width);
    out.height = static_cast<int>(info.output_height);
    out.rgb.resize(static_cast<size_t>(out.width) * out.height * 3);
    // Each call to jpeg_read_scanlines advances output_scanline, so rows are written straight into
    // place one at a time.
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = &out.rgb[static_cast<size_t>(info.output_scanline) * out.width * 3];
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return out;
}

// JPEG loses detail, so each channel may differ by up to 24: 0x1E3CDC and 0x203ADA differ by 2 in
// each channel and count as near.
bool near(unsigned a, unsigned b) {
    for (int shift : {16, 8, 0}) {
        int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
        if (d < -24 || d > 24) return false;
    }
    return true;
}

class SnapshotServiceTest : public testing::Test {
protected:
    // service_ is declared after recorder_, so it is built from a recorder that already exists;
    // start() runs only after both are built.
    void SetUp() override { ASSERT_GT(recorder_.start(), 0); }
    void TearDown() override { recorder_.stop(); }
    // Uses a fresh client for each request, with a 10 s bound on the read.
    httplib::Result get(int channel) {
        httplib::Client client("127.0.0.1", recorder_.port());
        client.set_read_timeout(10, 0);
        return client.Get("/rmapi/misc/channel-snapshot?channel=" + std::to_string(channel));
    }
    standin::StandinRecorder recorder_;
    standin::SnapshotService service_{recorder_};
};

TEST_F(SnapshotServiceTest, ServesAPictureOfTheChannelAsked) {
    // The top-left area carries the channel's own colour; the top-right area has the same colour
    // on every channel.
    for (int channel : {0, 7, 15}) {
        auto reply = get(channel);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, 200);
        EXPECT_EQ(reply->get_header_value("Content-Type"), "image/jpeg");
        Decoded picture = decode(reply->body);
        ASSERT_EQ(picture.width, 320);
        ASSERT_EQ(picture.height, 240);
        EXPECT_TRUE(near(picture.pixel(40, 30), standin::snapshotCornerColour(channel)));
        EXPECT_TRUE(near(picture.pixel(280, 30), 0x1E3CDC));
    }
    // The service records the channels asked, in order. Channel 16 is outside the range and is
    // refused.
    EXPECT_EQ(service_.channelsRequested(), (std::vector<int>{0, 7, 15}));
    auto bad = get(16);
    ASSERT_TRUE(bad);
    EXPECT_EQ(bad->status, 400);
}

TEST_F(SnapshotServiceTest, FailuresAsClientsSeeThem) {
    standin::SnapshotFault fault;
    for (int code : {401, 403, 404, 500}) {
        // "#1" limits each status fault to one request, so the next request is answered normally.
        ASSERT_TRUE(standin::SnapshotFault::parse("status:" + std::to_string(code) + "#1", fault));
        service_.setFault(fault);
        auto reply = get(1);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, code);
        EXPECT_EQ(get(1)->status, 200) << "the fault was for one request";
    }

    ASSERT_TRUE(standin::SnapshotFault::parse("not-jpeg", fault));
    service_.setFault(fault);
    auto text = get(2);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->status, 200);
    // The reply claims success but carries an HTML page in place of a picture.
    EXPECT_EQ(text->body.rfind("<html>", 0), 0u);

    ASSERT_TRUE(standin::SnapshotFault::parse("large:640x480", fault));
    service_.setFault(fault);
    Decoded large = decode(get(3)->body);
    EXPECT_EQ(large.width, 640);
    EXPECT_EQ(large.height, 480);
    // The channel colour is still checked, at a point inside the larger picture.
    EXPECT_TRUE(near(large.pixel(300, 220), standin::snapshotCornerColour(3)));

    for (const char* slow : {"slow-headers:300", "slow-body:300"}) {
        ASSERT_TRUE(standin::SnapshotFault::parse(slow, fault));
        service_.setFault(fault);
        auto start = std::chrono::steady_clock::now();
        auto reply = get(4);
        ASSERT_TRUE(reply);
        // Each delay lasts at least the 300 ms given, and the picture still arrives whole at its
        // usual width.
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300)) << slow;
        EXPECT_EQ(decode(reply->body).width, 320) << slow;
    }
}

TEST(SnapshotFault, ParsesItsTexts) {
    standin::SnapshotFault fault;
    // Gives the width from before the 'x' and the count from after '#'.
    EXPECT_TRUE(standin::SnapshotFault::parse("large:1280x960#2", fault));
    EXPECT_EQ(fault.kind, standin::SnapshotFault::Kind::Large);
    EXPECT_EQ(fault.width, 1280);
    EXPECT_EQ(fault.times, 2);
    // Refused: an empty text, a missing or two-digit status, a size without a height, a
    // non-numeric delay, and a kind this fault does not know.
    for (const char* bad : {"", "status:", "status:99", "large:640", "slow-body:x", "stall:5"})
        EXPECT_FALSE(standin::SnapshotFault::parse(bad, fault)) << bad;
}

}  // namespace
