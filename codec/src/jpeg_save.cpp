// The JPEG writers on libjpeg (libjpeg-turbo's libjpeg 6.2 interface).
//
// Bad arguments and unwritable paths return 0; libjpeg's
// errors come back through an error manager that longjmps to the worker (libjpeg's default
// would exit the process); a failed write removes the partial file.

#include "codec/include/codecbase2/jpeg_save.h"

#include <sys/stat.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "codec/jpeg/jpeg_error_guard.h"

namespace QMSLib {

namespace {

constexpr int kQuality = 75;
constexpr int kRowsPerCall = 16;

// Encodes into an open file. Returns true when libjpeg finished without error. No object with
// a destructor lives in this frame, so the longjmp from an error skips nothing.
bool encode(std::FILE* file, J_COLOR_SPACE order, const unsigned char* pixels, int width,
            int height) {
    jpeg_compress_struct cinfo;
    nvr::JpegErrorGuard errors;
    cinfo.err = errors.install();
    if (setjmp(errors.jump)) {
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, file);

    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = 3;
    cinfo.in_color_space = order;
    jpeg_set_defaults(&cinfo);
    jpeg_set_colorspace(&cinfo, JCS_YCbCr);
    jpeg_set_quality(&cinfo, kQuality, TRUE);
    // 4:2:2: luminance 2 x 1, both chroma components 1 x 1.
    cinfo.comp_info[0].h_samp_factor = 2;
    cinfo.comp_info[0].v_samp_factor = 1;
    cinfo.comp_info[1].h_samp_factor = 1;
    cinfo.comp_info[1].v_samp_factor = 1;
    cinfo.comp_info[2].h_samp_factor = 1;
    cinfo.comp_info[2].v_samp_factor = 1;

    // Rows are 3 x width bytes rounded up to a multiple of 4.
    const size_t rowBytes = (size_t(width) * 3 + 3) & ~size_t{3};
    jpeg_start_compress(&cinfo, TRUE);
    JSAMPROW rows[kRowsPerCall];
    while (cinfo.next_scanline < cinfo.image_height) {
        const JDIMENSION first = cinfo.next_scanline;
        const JDIMENSION count =
            cinfo.image_height - first < kRowsPerCall ? cinfo.image_height - first : kRowsPerCall;
        for (JDIMENSION i = 0; i < count; ++i) {
            rows[i] = const_cast<JSAMPROW>(pixels + (first + i) * rowBytes);
        }
        jpeg_write_scanlines(&cinfo, rows, count);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

// Removes what a failed write left at the path, only when it is a regular file: a path may name
// a device (and the process may run as root).
void removePartialFile(const char* path) {
    struct stat st;
    if (::lstat(path, &st) == 0 && S_ISREG(st.st_mode)) std::remove(path);
}

int JPEGSave_Common(const char* path, J_COLOR_SPACE order, const unsigned char* pixels, int width,
                    int height) {
    if (path == nullptr || pixels == nullptr || width <= 0 || height <= 0) return 0;
    std::FILE* file = std::fopen(path, "wb");
    if (file == nullptr) return 0;
    bool ok = encode(file, order, pixels, width, height);
    ok = std::fflush(file) == 0 && ok;
    ok = !std::ferror(file) && ok;
    ok = std::fclose(file) == 0 && ok;
    if (!ok) removePartialFile(path);
    return ok ? 1 : 0;
}

}  // namespace

int JPEGSave_RGB24(const char* path, unsigned char* pixels, int width, int height) {
    return JPEGSave_Common(path, JCS_RGB, pixels, width, height);
}

int JPEGSave_BGR24(const char* path, unsigned char* pixels, int width, int height) {
    return JPEGSave_Common(path, JCS_EXT_BGR, pixels, width, height);
}

}  // namespace QMSLib
