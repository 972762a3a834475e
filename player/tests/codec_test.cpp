/*
 * Tests the codec tables and the audio and video codec objects: lookups from a four-character
 * code, or from a format tag and bit depth, to a codec type and back, with 0 meaning no match. A
 * parameterised suite builds an audio codec per case, gives it codec data, calls set_format and
 * checks every field of the resulting format block. The video test sets a file tag, then calls
 * set_size, which rebuilds the bitmap header while the file tag stays as given.
 */
#include "player/media/codec.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(CodecTables, VideoLookupsTakeTheFirstRow) {
    EXPECT_EQ(video_codec_type(makeFourcc("XVID")), kCodecMpeg4);
    EXPECT_EQ(video_codec_type(makeFourcc("H263")), kCodecH263);
    EXPECT_EQ(video_codec_type(4), kCodecMpeg4);
    EXPECT_EQ(video_codec_type(makeFourcc("MJPG")), kCodecMjpeg);
    EXPECT_EQ(video_codec_type(makeFourcc("H264")), 0);
    EXPECT_EQ(video_codec_type(makeFourcc("xViD")), 0);  // case-sensitive
    // Several codes map to one type, and the reverse lookup gives a single one: DIVX for MPEG-4,
    // though XVID looked up to it.
    EXPECT_EQ(video_fourcc(kCodecMpeg4), makeFourcc("DIVX"));
    EXPECT_EQ(video_fourcc(kCodecH263Plus), makeFourcc("H263"));
    EXPECT_EQ(video_fourcc(99), 0u);
}

TEST(CodecTables, AudioLookups) {
    // The bit depth picks the type under one tag: tag 1 is signed 16-bit PCM at 16 bits and
    // unsigned 8-bit at 8.
    EXPECT_EQ(audio_codec_type(1, 16), kCodecPcmS16Le);
    EXPECT_EQ(audio_codec_type(1, 8), kCodecPcmU8);
    EXPECT_EQ(audio_codec_type(0x11, 4), kCodecImaAdpcm);
    EXPECT_EQ(audio_codec_type(0x1234, 16), 0);
    EXPECT_EQ(audio_format_tag(kCodecPcmU8), 1u);
    EXPECT_EQ(audio_format_tag(kCodecMpegAudioLayer3), 0x55u);
    EXPECT_EQ(audio_format_tag(0), 0u);
}

// The first five fields are set_format's inputs; tag, bits, align and avg are the expected format
// block.
struct FormatCase {
    int type, channels, rate, bitRate, blockAlign;
    unsigned tag, bits, align, avg;
};

// "type27_tag1": the case's name in test lists.
std::string caseName(const FormatCase& c) {
    return "type" + std::to_string(c.type) + "_tag" + std::to_string(c.tag);
}
// Lets gtest print a failing case by its name, not its bytes.
void PrintTo(const FormatCase& c, std::ostream* os) { *os << caseName(c); }

class SetFormat : public ::testing::TestWithParam<FormatCase> {};

TEST_P(SetFormat, DescribesTheFormatBlock) {
    const FormatCase c = GetParam();
    CAudioCodec codec(c.type);
    // Codec data is set first so the checks below show that set_format drops it (size 0, cbSize
    // 0).
    codec.set_codec_data(reinterpret_cast<const uint8_t*>("xy"), 2);
    ASSERT_TRUE(codec.set_format(c.channels, c.rate, c.bitRate, c.blockAlign));
    const auto& f = codec.format();
    EXPECT_EQ(f.wFormatTag, c.tag);
    EXPECT_EQ(f.nChannels, c.channels);
    EXPECT_EQ(f.nSamplesPerSec, static_cast<uint32_t>(c.rate));
    EXPECT_EQ(f.wBitsPerSample, c.bits);
    EXPECT_EQ(f.nBlockAlign, c.align);
    EXPECT_EQ(f.nAvgBytesPerSec, c.avg);
    EXPECT_EQ(f.cbSize, 0);
    EXPECT_EQ(codec.codec_data_size(), 0);
    EXPECT_EQ(codec.media_kind(), kMediaAudio);
}

// The expected averages: 4 × 44100 = 176400, 32440 / 8 = 4055, and 128000 / 8 = 16000 for layer 3.
INSTANTIATE_TEST_SUITE_P(
    Cases, SetFormat,
    ::testing::Values(
        // 16-bit stereo: block align kept, average recomputed from it and the rate
        FormatCase{kCodecPcmS16Le, 2, 44100, 12345 * 8, 4, 1, 16, 4, 176400},
        // 8-bit mono: block align from the bits when none is given
        FormatCase{kCodecPcmU8, 1, 8000, 0, 0, 1, 8, 1, 8000},
        // IMA ADPCM keeps the file's block align, average from the bit rate
        FormatCase{kCodecImaAdpcm, 1, 8000, 32440, 256, 0x11, 4, 256, 4055},
        // MPEG layer 3: block align preset, then recomputed from 0 bits
        FormatCase{kCodecMpegAudioLayer3, 2, 44100, 128000, 1152, 0x55, 0, 0, 16000}),
    [](const ::testing::TestParamInfo<FormatCase>& info) { return caseName(info.param); });

TEST(CodecTables, SetFormatRefusesATypeWithoutTag) {
    CAudioCodec codec(kCodecMpeg4);
    // A video type has no format tag, so set_format refuses and leaves the tag 0.
    EXPECT_FALSE(codec.set_format(1, 8000, 0, 0));
    EXPECT_EQ(codec.format().wFormatTag, 0);
}

TEST(CodecTables, VideoSizeRewritesTheHeader) {
    CVideoCodec codec(video_codec_type(makeFourcc("XVID")));
    codec.set_file_tag(makeFourcc("XVID"));
    // A bit count of 12 is set first to show set_size replaces it with 24 and sizes the image as
    // 352 × 288 × 3 = 304128.
    codec.header().biBitCount = 12;
    EXPECT_TRUE(codec.set_size(352, 288));
    const auto& h = codec.header();
    EXPECT_EQ(h.biSize, 40u);
    EXPECT_EQ(h.biWidth, 352);
    EXPECT_EQ(h.biHeight, 288);
    EXPECT_EQ(h.biPlanes, 1);
    EXPECT_EQ(h.biBitCount, 24);
    // The compression is the type's reverse lookup (DIVX), while file_tag keeps the XVID it was
    // given.
    EXPECT_EQ(h.biCompression, makeFourcc("DIVX"));
    EXPECT_EQ(h.biSizeImage, 352u * 288u * 3u);
    EXPECT_EQ(codec.file_tag(), makeFourcc("XVID"));
    EXPECT_EQ(codec.media_kind(), kMediaVideo);
}

}  // namespace
