/*
 * Two compressors sit behind the VideoCompressor interface, and makeCompressor picks one by the
 * choice's handler FOURCC. The uncompressed one hands the caller's bitmap back as the sample, with
 * a size fixed in begin. The MPEG-4 one creates an xvidcore encoder in begin, encodes each picture
 * into one output buffer it owns and reuses, and destroys the encoder with the object. begin must
 * succeed before compress is called, because compress uses the handle, dimensions and buffer that
 * begin sets. availableCompressors lists the same two handlers that makeCompressor accepts.
 */
#include "player/avi/video_compressor.h"

#include <xvid.h>

#include <cstring>

#include "codec/xvid/xvid_global.h"
#include "player/avi/picture_convert.h"

namespace nvr::avi {

namespace {

// Pictures as they are: the bitmap is the sample.
class UncompressedCompressor : public VideoCompressor {
public:
    uint32_t handler() const override { return fourcc("DIB "); }
    uint32_t compression() const override { return 0; }
    bool begin(int width, int height) override {
        // The sample is the whole padded bitmap: for width 6, rows of 18 bytes are padded to 20,
        // so height 4 gives 80 bytes.
        size_ = uint32_t(dibRowBytes(width) * height);
        return true;
    }
    bool compress(const uint8_t* picture, bool planar, bool* key, const uint8_t** out,
                  uint32_t* size) override {
        // Planar input is refused here because takesPlanar stays false, so the conversion always
        // supplies the bitmap; every sample from this compressor is a key frame.
        if (planar) return false;
        *key = true;
        *out = picture;
        *size = size_;
        return true;
    }

private:
    uint32_t size_ = 0;
};

// MPEG-4 Part 2 through xvidcore's encoder: fixed quantiser, no B-frames, so every picture
// gives one sample in order.
class Mpeg4Compressor : public VideoCompressor {
public:
    explicit Mpeg4Compressor(const CompressionChoice& choice) : choice_(choice) {}
    ~Mpeg4Compressor() override {
        if (handle_) xvid_encore(handle_, XVID_ENC_DESTROY, nullptr, nullptr);
    }
    uint32_t handler() const override { return fourcc("XVID"); }
    uint32_t compression() const override { return fourcc("XVID"); }
    bool takesPlanar() const override { return true; }

    bool begin(int width, int height) override {
        // The library's global initialisation must succeed before an encoder instance can be
        // created.
        if (!nvr::xvidGlobalInit()) return false;
        xvid_enc_create_t create;
        std::memset(&create, 0, sizeof create);
        create.version = XVID_VERSION;
        create.width = width;
        create.height = height;
        create.profile = XVID_PROFILE_AS_L4;
        create.max_bframes = 0;
        create.fincr = 1;
        create.fbase = 30;
        // A key frame interval of zero or below falls back to 300 pictures.
        create.max_key_interval = choice_.keyFrameInterval > 0 ? choice_.keyFrameInterval : 300;
        for (int i = 0; i < 3; ++i) {
            create.min_quant[i] = 1;
            create.max_quant[i] = 31;
        }
        // A negative return and a null handle both count as failure; handle_ then stays null, so
        // the destructor makes no destroy call.
        if (xvid_encore(nullptr, XVID_ENC_CREATE, &create, nullptr) < 0 || !create.handle)
            return false;
        handle_ = create.handle;
        width_ = width;
        height_ = height;
        // The output buffer holds three bytes per pixel plus a 64 KiB margin (320x240 gives 230400
        // + 65536 = 295936 bytes); it is reused for every picture, so each output stays valid only
        // until the next compress.
        output_.resize(size_t(width) * height * 3 + 65536);
        return true;
    }

    bool compress(const uint8_t* picture, bool planar, bool* key, const uint8_t** out,
                  uint32_t* size) override {
        xvid_enc_frame_t f;
        std::memset(&f, 0, sizeof f);
        f.version = XVID_VERSION;
        f.vol_flags = 0;
        f.vop_flags = XVID_VOP_HALFPEL | XVID_VOP_INTER4V;
        f.motion = XVID_ME_ADVANCEDDIAMOND16 | XVID_ME_HALFPELREFINE16 | XVID_ME_ADVANCEDDIAMOND8 |
                   XVID_ME_HALFPELREFINE8;
        if (planar) {
            const int luma = width_ * height_;
            f.input.csp = XVID_CSP_PLANAR;
            f.input.plane[0] = const_cast<uint8_t*>(picture);
            // The planar picture is laid out as Y (width*height bytes), then U and V of a quarter
            // each at half the stride; for 6x4, U starts at 24 and V at 30.
            f.input.plane[1] = const_cast<uint8_t*>(picture) + luma;
            f.input.plane[2] = const_cast<uint8_t*>(picture) + luma + luma / 4;
            f.input.stride[0] = width_;
            f.input.stride[1] = width_ / 2;
            f.input.stride[2] = width_ / 2;
        } else {
            // The bitmap's bottom-up blue-green-red rows.
            f.input.csp = XVID_CSP_BGR | XVID_CSP_VFLIP;
            f.input.plane[0] = const_cast<uint8_t*>(picture);
            f.input.stride[0] = dibRowBytes(width_);
        }
        // A key frame request forces an intra picture, otherwise the encoder decides; on return
        // `key` is overwritten with whether the encoder actually produced a key frame.
        f.type = *key ? XVID_TYPE_IVOP : XVID_TYPE_AUTO;
        f.quant = choice_.quantizer;
        f.bitstream = output_.data();
        f.length = int(output_.size());
        const int bytes = xvid_encore(handle_, XVID_ENC_ENCODE, &f, nullptr);
        // A zero or negative byte count is treated as failure, so no empty sample is ever
        // reported.
        if (bytes <= 0) return false;
        *key = (f.out_flags & XVID_KEYFRAME) != 0;
        *out = output_.data();
        *size = uint32_t(bytes);
        return true;
    }

private:
    CompressionChoice choice_;
    void* handle_ = nullptr;
    int width_ = 0;
    int height_ = 0;
    std::vector<uint8_t> output_;
};

}  // namespace

std::vector<CompressorDescription> availableCompressors() {
    return {{fourcc("DIB "), "Full Frames (Uncompressed)"}, {fourcc("XVID"), "MPEG-4 (xvidcore)"}};
}

std::unique_ptr<VideoCompressor> makeCompressor(const CompressionChoice& choice) {
    if (choice.handler == fourcc("DIB ")) return std::make_unique<UncompressedCompressor>();
    if (choice.handler == fourcc("XVID")) {
        // A quantiser outside 1..31 yields null, the same result as an unknown handler.
        if (choice.quantizer < 1 || choice.quantizer > 31) return nullptr;
        return std::make_unique<Mpeg4Compressor>(choice);
    }
    return nullptr;
}

}  // namespace nvr::avi
