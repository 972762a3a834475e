/*
 * Translates between the tags that recordings store and the player's codec types, and fills the
 * audio and video format blocks of the codec descriptors. Each lookup walks its table from the
 * front and returns the first matching row, so a tag or type listed twice resolves by table
 * position, and 0 means no match in either direction. set_format derives bits per sample, block
 * alignment and byte rate from the codec type, then empties the codec data. set_size rewrites
 * every field of the bitmap header.
 */
#include "player/media/codec.h"

#include <cstring>

namespace {
struct VideoRow {
    int type;
    uint32_t fourcc;
};
struct AudioRow {
    int type;
    unsigned tag;
};

// The order decides lookups: "H263" reads as 2, type 10 writes "DIVX".
constexpr VideoRow kVideoTable[] = {
    {kCodecH263, makeFourcc("H263")},        {kCodecH263Plus, makeFourcc("H263")},
    {kCodecH263Intra, makeFourcc("I263")},   {kCodecMjpeg, makeFourcc("MJPG")},
    {kCodecMpeg4, makeFourcc("DIVX")},       {kCodecMpeg4, makeFourcc("divx")},
    {kCodecMpeg4, makeFourcc("DX50")},       {kCodecMpeg4, makeFourcc("XVID")},
    {kCodecMpeg4, makeFourcc("xvid")},       {kCodecMpeg4, makeFourcc("mp4s")},
    {kCodecMpeg4, makeFourcc("MP4S")},       {kCodecMpeg4, makeFourcc("M4S2")},
    {kCodecMpeg4, makeFourcc("m4s2")},       {kCodecMpeg4, 4},
    {kCodecMsMpeg4v3, makeFourcc("DIV3")},   {kCodecMsMpeg4v3, makeFourcc("div3")},
    {kCodecMsMpeg4v3, makeFourcc("MP43")},   {kCodecMsMpeg4v2, makeFourcc("MP42")},
    {kCodecMsMpeg4v1, makeFourcc("MPG4")},   {kCodecWmv1, makeFourcc("WMV1")},
    {kCodecDvVideo, makeFourcc("dvsl")},     {kCodecDvVideo, makeFourcc("dvsd")},
    {kCodecDvVideo, makeFourcc("DVSD")},     {kCodecDvVideo, makeFourcc("dvhd")},
    {kCodecMpeg12Video, makeFourcc("mpg1")}, {kCodecMpeg12Video, makeFourcc("mpg2")},
    {kCodecMpeg12Video, makeFourcc("PIM1")}, {kCodecMjpeg, makeFourcc("MJPG")},
    {kCodecHuffYuv, makeFourcc("HFYU")},     {kCodecHuffYuv, makeFourcc("hfyu")},
};

// Tag 1 appears twice, for both PCM types: audio_codec_type tells them apart by bits per sample,
// and audio_format_tag gives 1 for either.
constexpr AudioRow kAudioTable[] = {
    {kCodecMpegAudioLayer2, 0x50},
    {kCodecMpegAudioLayer3, 0x55},
    {kCodecAc3, 0x2000},
    {kCodecPcmS16Le, 1},
    {kCodecPcmU8, 1},
    {kCodecALaw, 6},
    {kCodecMuLaw, 7},
    {kCodecMsAdpcm, 2},
    {kCodecImaAdpcm, 0x11},
    {kCodecWma1, 0x160},
    {kCodecWma2, 0x161},
};
}  // namespace

int video_codec_type(uint32_t fourcc) {
    for (const auto& row : kVideoTable)
        if (row.fourcc == fourcc) return row.type;
    return 0;
}

int audio_codec_type(unsigned format_tag, unsigned bits_per_sample) {
    for (const auto& row : kAudioTable) {
        if (row.tag != format_tag) continue;
        // Tag 1 always stops at the 16-bit PCM row, so the 8-bit row is reached only here: (1, 8)
        // gives 32, while (1, 16) gives 27.
        if (row.type == kCodecPcmS16Le && bits_per_sample == 8) return kCodecPcmU8;
        return row.type;
    }
    return 0;
}

// Reverse lookup by first row, so kCodecMpeg4 writes "DIVX" and kCodecH263Plus writes "H263", the
// same FOURCC as kCodecH263.
uint32_t video_fourcc(int codec_type) {
    for (const auto& row : kVideoTable)
        if (row.type == codec_type) return row.fourcc;
    return 0;
}

unsigned audio_format_tag(int codec_type) {
    for (const auto& row : kAudioTable)
        if (row.type == codec_type) return row.tag;
    return 0;
}

void CCodec::set_codec_data(const uint8_t* bytes, int size) {
    // The old data is freed first, so a size of zero or less leaves no data and a size of 0.
    codecData_.reset();
    codecDataSize_ = 0;
    if (size <= 0) return;
    // The array form of make_unique value-initializes, so without source bytes the block is
    // zero-filled.
    codecData_ = std::make_unique<uint8_t[]>(size);
    if (bytes) std::memcpy(codecData_.get(), bytes, size);
    codecDataSize_ = size;
}

bool CAudioCodec::set_format(int channels, int samples_per_sec, int bit_rate, int block_align) {
    unsigned tag = audio_format_tag(codec_type());
    // Returns before touching format_, so a type without a tag, such as any video type, leaves the
    // old format as it was.
    if (tag == 0) return false;
    format_.wFormatTag = static_cast<uint16_t>(tag);
    format_.nChannels = static_cast<uint16_t>(channels);
    format_.nSamplesPerSec = static_cast<uint32_t>(samples_per_sec);
    bool presetAlign = false;
    switch (codec_type()) {
        case kCodecMpegAudioLayer2:
        case kCodecMpegAudioLayer3:
            format_.wBitsPerSample = 0;
            format_.nBlockAlign = 1;
            presetAlign = true;
            break;
        case kCodecPcmU8:
        case kCodecMuLaw:
        case kCodecALaw:
            format_.wBitsPerSample = 8;
            break;
        case kCodecImaAdpcm:
        case kCodecMsAdpcm:
            format_.wBitsPerSample = 4;
            break;
        default:
            format_.wBitsPerSample = 16;
            break;
    }
    // A zero block_align is computed from channels and bits, e.g. 2 channels of 16 bits give 4.
    if (block_align != 0 && !presetAlign)
        format_.nBlockAlign = static_cast<uint16_t>(block_align);
    else
        format_.nBlockAlign = static_cast<uint16_t>(channels * format_.wBitsPerSample / 8);
    // PCM byte rate is alignment times sample rate, e.g. 4 × 44100 = 176400; other codecs take
    // bit_rate / 8.
    if (codec_type() == kCodecPcmS16Le || codec_type() == kCodecPcmU8)
        format_.nAvgBytesPerSec =
            static_cast<uint32_t>(format_.nBlockAlign) * static_cast<uint32_t>(samples_per_sec);
    else
        format_.nAvgBytesPerSec = static_cast<uint32_t>(bit_rate / 8);
    // No extra bytes follow the format block, matching the codec data cleared on the next line.
    format_.cbSize = 0;
    clear_codec_data();
    return true;
}

bool CVideoCodec::set_size(int width, int height) {
    header_.biSize = 40;
    header_.biWidth = width;
    header_.biHeight = height;
    header_.biPlanes = 1;
    header_.biBitCount = 24;
    header_.biCompression = video_fourcc(codec_type());
    // Three bytes per pixel, computed unsigned: 320 × 240 gives 230400.
    header_.biSizeImage = static_cast<uint32_t>(width) * static_cast<uint32_t>(height) * 3u;
    header_.biXPelsPerMeter = 0;
    header_.biYPelsPerMeter = 0;
    header_.biClrUsed = 0;
    header_.biClrImportant = 0;
    return true;
}
