#include "player/media/xvid_driver.h"

#include <xvid.h>

#include <cstring>
#include <new>

#include "codec/xvid/xvid_global.h"

using nvr::m4v::LayerHeader;

namespace {

void* createLibraryDecoder() {
    xvid_dec_create_t create;
    std::memset(&create, 0, sizeof create);
    create.version = XVID_VERSION;
    create.width = 0;  // the size comes from the stream
    create.height = 0;
    if (xvid_decore(nullptr, XVID_DEC_CREATE, &create, nullptr) < 0) return nullptr;
    return create.handle;
}

int kindOf(int type) {
    switch (type) {
        case XVID_TYPE_IVOP:
            return kMpeg4IFrame;
        case XVID_TYPE_PVOP:
            return kMpeg4PFrame;
        case XVID_TYPE_BVOP:
            return kMpeg4BFrame;
        case XVID_TYPE_SVOP:
            return kMpeg4Sprite;
        default:
            return -1;
    }
}

class XvidDriver final : public Mpeg4Driver {
public:
    explicit XvidDriver(void* handle) : handle_(handle) {}
    ~XvidDriver() override {
        // A null handle is what a failed re-creation left: there is nothing to destroy.
        if (handle_) xvid_decore(handle_, XVID_DEC_DESTROY, nullptr, nullptr);
    }
    XvidDriver(const XvidDriver&) = delete;
    XvidDriver& operator=(const XvidDriver&) = delete;

    bool ok() const override { return handle_ != nullptr; }

    // The tools xvidcore reads past without decoding them: their pictures would come out as
    // garbage.
    const char* refusedTool(const LayerHeader& layer) const override {
        if (const char* tool = mpeg4ToolNoLibraryDecodes(layer)) return tool;
        if (layer.dataPartitioned) return "data partitioning";
        return nullptr;
    }

    Mpeg4DriverResult decode(const Mpeg4DriverUnit& unit,
                             const Mpeg4DriverPicture& picture) override {
        Mpeg4DriverResult result;
        if (!handle_) return result;
        xvid_dec_frame_t frame;
        std::memset(&frame, 0, sizeof frame);
        frame.version = XVID_VERSION;
        frame.bitstream = const_cast<uint8_t*>(unit.data);
        frame.length = static_cast<int>(unit.length);
        frame.general = 0;
        setOutput(frame, picture);
        xvid_dec_stats_t stats;
        std::memset(&stats, 0, sizeof stats);
        stats.version = XVID_VERSION;

        const int ret = xvid_decore(handle_, XVID_DEC_DECODE, &frame, &stats);
        if (ret == XVID_ERR_MEMORY) {
            // The library freed its own decoder: the handle is forgotten, never destroyed
            // again, and a fresh decoder without a size takes its place.
            handle_ = nullptr;
            restart();
            result.status = Mpeg4DriverResult::Status::kReplaced;
            return result;
        }
        if (ret < 0) return result;
        result.used = static_cast<size_t>(ret);
        if (stats.type == XVID_TYPE_VOL) {
            result.status = Mpeg4DriverResult::Status::kLayer;
            result.width = stats.data.vol.width;
            result.height = stats.data.vol.height;
            return result;
        }
        const int kind = kindOf(stats.type);
        if (kind >= 0) {
            result.status = Mpeg4DriverResult::Status::kPicture;
            result.kind = kind;
            return result;
        }
        if (stats.type != XVID_TYPE_NOTHING) return result;
        // The library read an intra picture and gave none: it keeps it back for reordering (it
        // comes out with the next reference picture).
        if (unit.picture && result.used > unit.headerAt && unit.codingType == kMpeg4Intra)
            result.status = Mpeg4DriverResult::Status::kKept;
        else
            result.status = Mpeg4DriverResult::Status::kNothing;
        return result;
    }

    Mpeg4DriverResult flush(const Mpeg4DriverPicture& picture) override {
        Mpeg4DriverResult result;
        if (!handle_) return result;
        xvid_dec_frame_t frame;
        std::memset(&frame, 0, sizeof frame);
        frame.version = XVID_VERSION;
        frame.bitstream = nullptr;
        frame.length = -1;  // no input: the library hands over what it keeps
        setOutput(frame, picture);
        xvid_dec_stats_t stats;
        std::memset(&stats, 0, sizeof stats);
        stats.version = XVID_VERSION;
        if (xvid_decore(handle_, XVID_DEC_DECODE, &frame, &stats) < 0) return result;
        result.kind = kindOf(stats.type);
        if (result.kind >= 0) result.status = Mpeg4DriverResult::Status::kPicture;
        return result;
    }

    bool restart() override {
        if (handle_) xvid_decore(handle_, XVID_DEC_DESTROY, nullptr, nullptr);
        handle_ = createLibraryDecoder();
        return handle_ != nullptr;
    }

private:
    static void setOutput(xvid_dec_frame_t& frame, const Mpeg4DriverPicture& picture) {
        if (picture.data) {
            frame.output.csp = XVID_CSP_I420;
            frame.output.plane[0] = picture.data;
            frame.output.stride[0] = picture.stride;
        } else {
            frame.output.csp = XVID_CSP_NULL;
        }
    }

    void* handle_;  // null after a failed re-creation: every decode then fails
};

}  // namespace

std::unique_ptr<Mpeg4Driver> makeXvidDriver() {
    // The set-up rewrites the library's shared tables and function pointers, so it runs once
    // per process, never while another decoder of the process is decoding.
    if (!nvr::xvidGlobalInit()) return nullptr;
    void* handle = createLibraryDecoder();
    if (!handle) return nullptr;
    std::unique_ptr<Mpeg4Driver> driver(new (std::nothrow) XvidDriver(handle));
    if (!driver) xvid_decore(handle, XVID_DEC_DESTROY, nullptr, nullptr);
    return driver;
}
