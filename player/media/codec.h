// Codec descriptors: how one stream of a recording is coded. A player-wide codec type number,
// the media kind, the format block that multimedia interfaces expect (WAVEFORMATEX for audio,
// BITMAPINFOHEADER for video) and the codec data that followed the format block in the file.
// Two fixed tables translate between the tags files store and codec types.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/base/wave_format.h"

// The video format block as RIFF files (AVI) and the recorder's files store it. It lives in its
// own namespace so that it never collides with the window layer's BITMAPINFOHEADER. The audio
// format block is the platform's WAVEFORMATEX, which the sound layer takes as it is.
namespace riff {
struct BITMAPINFOHEADER {
    uint32_t biSize;
    int32_t biWidth;
    int32_t biHeight;
    uint16_t biPlanes;
    uint16_t biBitCount;
    uint32_t biCompression;
    uint32_t biSizeImage;
    int32_t biXPelsPerMeter;
    int32_t biYPelsPerMeter;
    uint32_t biClrUsed;
    uint32_t biClrImportant;
};
static_assert(sizeof(BITMAPINFOHEADER) == 40);
}  // namespace riff

// Codec type numbers (one number space for audio and video).
enum CodecType : int {
    kCodecNone = 0,
    kCodecMpeg12Video = 1,
    kCodecH263 = 2,
    kCodecMpegAudioLayer2 = 4,
    kCodecMpegAudioLayer3 = 5,
    kCodecAc3 = 7,
    kCodecMjpeg = 8,
    kCodecMpeg4 = 10,
    kCodecMsMpeg4v1 = 12,
    kCodecMsMpeg4v2 = 13,
    kCodecMsMpeg4v3 = 14,
    kCodecWmv1 = 15,
    kCodecH263Plus = 17,
    kCodecH263Intra = 18,
    kCodecDvVideo = 20,
    kCodecWma1 = 22,
    kCodecWma2 = 23,
    kCodecHuffYuv = 26,
    kCodecPcmS16Le = 27,
    kCodecPcmU8 = 32,
    kCodecMuLaw = 33,
    kCodecALaw = 34,
    kCodecImaAdpcm = 36,
    kCodecMsAdpcm = 37,
};

enum MediaKind : int { kMediaVideo = 1, kMediaAudio = 2 };

constexpr uint32_t makeFourcc(const char (&s)[5]) {
    return static_cast<uint32_t>(static_cast<uint8_t>(s[0])) |
           static_cast<uint32_t>(static_cast<uint8_t>(s[1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(s[2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(s[3])) << 24;
}

// First table row with that FOURCC (compared as its little-endian value); 0 when none.
int video_codec_type(uint32_t fourcc);
// First row with that tag; 27 with 8 bits per sample reads as 32; 0 when none.
int audio_codec_type(unsigned format_tag, unsigned bits_per_sample);
// Tag of the first row with that type; 0 when none.
uint32_t video_fourcc(int codec_type);
unsigned audio_format_tag(int codec_type);

class CCodec {
public:
    virtual ~CCodec() = default;
    CCodec(const CCodec&) = delete;
    CCodec& operator=(const CCodec&) = delete;

    int codec_type() const { return codecType_; }
    int media_kind() const { return mediaKind_; }
    const uint8_t* codec_data() const { return codecData_.get(); }
    uint8_t* codec_data() { return codecData_.get(); }
    int codec_data_size() const { return codecDataSize_; }
    // Allocates size bytes of codec data, copying bytes into them when given.
    void set_codec_data(const uint8_t* bytes, int size);
    uint32_t file_tag() const { return fileTag_; }
    void set_file_tag(uint32_t tag) { fileTag_ = fileTag2_ = tag; }

protected:
    CCodec(int mediaKind, int codecType) : mediaKind_(mediaKind), codecType_(codecType) {}
    void clear_codec_data() { set_codec_data(nullptr, 0); }

private:
    uint32_t fileTag_ = 0;
    uint32_t fileTag2_ = 0;
    int mediaKind_;
    int codecType_;
    std::unique_ptr<uint8_t[]> codecData_;
    int codecDataSize_ = 0;
};

class CAudioCodec : public CCodec {
public:
    explicit CAudioCodec(int codecType) : CCodec(kMediaAudio, codecType) {}
    // Describes the format; false (nothing changed) when the type has no WAVE format tag.
    bool set_format(int channels, int samples_per_sec, int bit_rate, int block_align);
    const WAVEFORMATEX& format() const { return format_; }
    WAVEFORMATEX& format() { return format_; }

private:
    WAVEFORMATEX format_{};
};

class CVideoCodec : public CCodec {
public:
    explicit CVideoCodec(int codecType) : CCodec(kMediaVideo, codecType) {}
    // Rewrites the header to 24-bit RGB of that size, compression = the type's FOURCC.
    bool set_size(int width, int height);
    const riff::BITMAPINFOHEADER& header() const { return header_; }
    riff::BITMAPINFOHEADER& header() { return header_; }

private:
    riff::BITMAPINFOHEADER header_{};
};
