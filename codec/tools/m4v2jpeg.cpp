// m4v2jpeg: decodes a raw MPEG-4 Part 2 elementary stream with QMSLib::CM4VDecoder and writes
// every n-th picture as a JPEG snapshot with QMSLib::JPEGSave_BGR24, saying where they are.
//
//   m4v2jpeg [--every N] [--format 0|1] [--postprocess VALUE] [--quiet] FILE OUTDIR
//
// --every N      write frames 0, N, 2N, ... (default 25); 0 decodes every frame and writes none
// --format       the decoder's output format, 0 (BGR, default) or 1 (BGRA)
// --postprocess  the decoder's constructor value (default 10000, the playback control's)
// Exit status: 0 when every frame decoded and every picture was written, 1 otherwise, 2 for a
// bad command line.

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "codec/include/codecbase2/jpeg_save.h"
#include "codec/include/codecbase2/m4v_decoder.h"
#include "codec/stream/m4v_stream.h"

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: m4v2jpeg [--every N] [--format 0|1] [--postprocess VALUE] [--quiet] "
                 "FILE OUTDIR\n");
    return 2;
}

bool parseInt(const char* text, int* value) {
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || v < -2147483647L || v > 2147483647L) return false;
    *value = int(v);
    return true;
}

// Bottom-up decoder output (bpp 3 or 4, stride = width) to the writers' top-down rows of
// 3-byte pixels padded to a multiple of 4 bytes.
void toTopDownBgr(const std::vector<unsigned char>& picture, int width, int height, int bpp,
                  std::vector<unsigned char>* rows) {
    const size_t rowBytes = (size_t(width) * 3 + 3) & ~size_t{3};
    rows->assign(rowBytes * height, 0);
    for (int y = 0; y < height; ++y) {
        const unsigned char* src = picture.data() + size_t(height - 1 - y) * width * bpp;
        unsigned char* dst = rows->data() + size_t(y) * rowBytes;
        if (bpp == 3) {
            std::memcpy(dst, src, size_t(width) * 3);
        } else {
            for (int x = 0; x < width; ++x) std::memcpy(dst + x * 3, src + x * 4, 3);
        }
    }
}

// The VOL among a frame's headers, which all stand before its VOP: the search stops at the VOP
// start code instead of reading through the coded picture.
bool findFrameVol(const unsigned char* frame, size_t length, nvr::m4v::VolHeader* vol) {
    size_t pos = nvr::m4v::findStartCode(frame, length, 0);
    while (pos < length && frame[pos + 3] != nvr::m4v::kVopStartCode) {
        pos = nvr::m4v::findStartCode(frame, length, pos + 4);
    }
    return nvr::m4v::findVolHeader(frame, pos, vol);
}

// The input file mapped read-only: no copy of a stream that may run to hundreds of megabytes,
// and no buffer zeroed first.
class MappedFile {
public:
    explicit MappedFile(const char* path) {
        const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0) return;
        struct stat st {};
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
            void* p =
                ::mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
            if (p != MAP_FAILED) {
                ::madvise(p, size_t(st.st_size), MADV_SEQUENTIAL);
                data_ = static_cast<const unsigned char*>(p);
                size_ = size_t(st.st_size);
            }
        }
        ::close(fd);
    }
    ~MappedFile() {
        if (data_ != nullptr) ::munmap(const_cast<unsigned char*>(data_), size_);
    }
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    const unsigned char* data() const { return data_; }
    size_t size() const { return size_; }

private:
    const unsigned char* data_ = nullptr;
    size_t size_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    int every = 25;
    int format = 0;
    int postprocess = 10000;
    bool quiet = false;
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--every" && i + 1 < argc) {
            if (!parseInt(argv[++i], &every) || every < 0) return usage();
        } else if (a == "--format" && i + 1 < argc) {
            if (!parseInt(argv[++i], &format) || (format != 0 && format != 1)) return usage();
        } else if (a == "--postprocess" && i + 1 < argc) {
            if (!parseInt(argv[++i], &postprocess)) return usage();
        } else if (a == "--quiet") {
            quiet = true;
        } else if (a.size() > 1 && a[0] == '-') {
            return usage();
        } else {
            args.push_back(a);
        }
    }
    if (args.size() != 2) return usage();
    const std::string input = args[0];
    const std::filesystem::path outdir = args[1];

    const MappedFile stream(input.c_str());
    if (stream.data() == nullptr) {
        std::fprintf(stderr, "m4v2jpeg: cannot read %s\n", input.c_str());
        return 1;
    }
    const auto frames = nvr::m4v::splitFrames(stream.data(), stream.size());
    nvr::m4v::VolHeader vol;
    if (frames.empty() || !nvr::m4v::findVolHeader(stream.data(), stream.size(), &vol)) {
        std::fprintf(stderr, "m4v2jpeg: %s holds no MPEG-4 video (no VOL and VOP)\n",
                     input.c_str());
        return 1;
    }
    if (every > 0) {
        std::error_code ec;
        std::filesystem::create_directories(outdir, ec);
    }

    const int bpp = format == 0 ? 3 : 4;
    int width = vol.width;
    int height = vol.height;
    auto decoder = std::make_unique<QMSLib::CM4VDecoder>(format, width, height, postprocess);
    std::vector<unsigned char> picture(size_t(width) * height * bpp);
    std::vector<unsigned char> rows;
    std::vector<std::string> written;
    size_t decoded = 0;
    int failures = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
        unsigned char* frame = const_cast<unsigned char*>(stream.data()) + frames[i].offset;
        const int length = int(frames[i].length);
        // A VOL announcing another size: the player's answer, SetDimension.
        nvr::m4v::VolHeader frameVol;
        if (findFrameVol(frame, frames[i].length, &frameVol) &&
            (frameVol.width != width || frameVol.height != height) && frameVol.width > 0 &&
            frameVol.height > 0) {
            width = frameVol.width;
            height = frameVol.height;
            decoder->SetDimension(width, height);
            picture.assign(size_t(width) * height * bpp, 0);
        }
        if (!decoder->decode(frame, length, picture.data())) {
            ++failures;
            continue;
        }
        ++decoded;
        if (every > 0 && i % size_t(every) == 0) {
            char name[64];
            std::snprintf(name, sizeof name, "frame-%06zu.jpg", i);
            const std::string path = (outdir / name).string();
            toTopDownBgr(picture, width, height, bpp, &rows);
            if (QMSLib::JPEGSave_BGR24(path.c_str(), rows.data(), width, height) == 1) {
                written.push_back(path);
            } else {
                std::fprintf(stderr, "m4v2jpeg: could not write %s\n", path.c_str());
                ++failures;
            }
        }
    }

    if (!quiet) {
        std::printf("m4v2jpeg: decoded %zu of %zu frames of %s (%dx%d)\n", decoded, frames.size(),
                    input.c_str(), width, height);
        if (every > 0) {
            std::printf("m4v2jpeg: wrote %zu JPEG snapshots to %s\n", written.size(),
                        std::filesystem::absolute(outdir).string().c_str());
            for (const auto& path : written) std::printf("  %s\n", path.c_str());
        }
    }
    return failures == 0 ? 0 : 1;
}
