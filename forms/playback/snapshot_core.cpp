/*
 * Holds the snapshot viewer's logic apart from its widgets: the pane grid, per-position file
 * names, the positions a save writes, and a JPEG writer. saveJpeg checks its input and encodes
 * into memory through libjpeg, with a setjmp/longjmp error exit. It then replaces the target file
 * atomically with the encoded bytes.
 */
#include "forms/playback/snapshot_core.h"

#include <jpeglib.h>

#include <csetjmp>
#include <cstdlib>

#include "platform/base/atomic_file.h"

namespace reeldesk {

// The gaps come out before dividing. On a 585 x 485 panel, 4 pictures give w = (585 - 3) / 2 = 291
// and h = 241, placed at (1, 1), (293, 1), (1, 243) and (293, 243). 16 pictures give 145 x 120.
std::vector<PaneRect> snapshotRects(int count, int width, int height) {
    std::vector<PaneRect> rects;
    if (count == 1) {
        rects.push_back({0, 0, width, height, true});
        return rects;
    }
    const int per = count == 4 ? 2 : 4;
    const int w = (width - (per + 1)) / per, h = (height - (per + 1)) / per;
    for (int i = 0; i < per * per; ++i)
        rects.push_back({(i % per) * (w + 1) + 1, (i / per) * (h + 1) + 1, w, h, true});
    return rects;
}

// A dot counts only after the last slash: "/tmp/a.jpg" with 3 gives "/tmp/a-3.jpg", while
// "/tmp/x.d/pic" gives "/tmp/x.d/pic-3".
std::string snapshotFileName(const std::string& chosen, int position) {
    const std::size_t dot = chosen.rfind('.');
    const std::size_t slash = chosen.find_last_of('/');
    const std::string number = "-" + std::to_string(position);
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return chosen + number;
    return chosen.substr(0, dot) + number + chosen.substr(dot, 10);
}

// A deselected list shorter than count leaves the rest selected. With count 4, cameras 3, 5, 0, 2
// and only position 2 deselected, the result is just 1, because position 3 has no camera and ends
// the run.
std::vector<int> snapshotSavePositions(int count, const PaneCameras& cameras,
                                       const std::vector<bool>& deselected) {
    std::vector<int> out;
    for (int p = 1; p <= count && p <= kPaneCount; ++p) {
        const int c = cameras[p - 1];
        if (c < 1 || c > kPaneCount) break;
        if (p - 1 < static_cast<int>(deselected.size()) && deselected[p - 1]) continue;
        out.push_back(p);
    }
    return out;
}

namespace {

// mgr comes first so the error pointer libjpeg hands back can be cast to the whole struct.
struct JpegError {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
};

// libjpeg's error_exit must not return; this jumps back to the setjmp in encode.
void onJpegError(j_common_ptr info) {
    auto* e = reinterpret_cast<JpegError*>(info->err);
    std::longjmp(e->jump, 1);
}

// Runs the encoder into memory; false on an encoder error. Nothing with a destructor lives in
// this frame across the long jump.
bool encode(const std::uint32_t* pixels, int width, int height, int quality,
            std::vector<unsigned char>& row, std::string& jpeg) {
    jpeg_compress_struct info{};
    JpegError error{};
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    info.err = jpeg_std_error(&error.mgr);
    error.mgr.error_exit = onJpegError;
    // Nonzero only after onJpegError jumps here: the encoder and any output buffer are released
    // and the failure is reported.
    if (setjmp(error.jump)) {
        jpeg_destroy_compress(&info);
        std::free(buffer);
        return false;
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    // Each 0x00RRGGBB word becomes three bytes in row, e.g. 0x00336699 becomes 0x33, 0x66, 0x99,
    // so row must hold 3 * width bytes.
    while (info.next_scanline < info.image_height) {
        const std::uint32_t* src = pixels + static_cast<std::size_t>(info.next_scanline) * width;
        for (int x = 0; x < width; ++x) {
            row[3 * x] = static_cast<unsigned char>(src[x] >> 16);
            row[3 * x + 1] = static_cast<unsigned char>(src[x] >> 8);
            row[3 * x + 2] = static_cast<unsigned char>(src[x]);
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    // Copied out before the library's buffer is freed.
    jpeg.assign(reinterpret_cast<const char*>(buffer), size);
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return true;
}

}  // namespace

bool saveJpeg(const std::string& path, const std::uint32_t* pixels, int width, int height,
              int quality) {
    if (path.empty() || !pixels || width <= 0 || height <= 0 || width > 65500 || height > 65500)
        return false;
    // row and jpeg are owned here, outside encode's frame, so the long jump never skips their
    // destructors.
    std::vector<unsigned char> row(static_cast<std::size_t>(width) * 3);
    std::string jpeg;
    if (!encode(pixels, width, height, quality, row, jpeg)) return false;
    // The old file stays whole until the new one is complete.
    nvr::AtomicWriteOptions options;
    options.newFileMode = 0644;
    return nvr::replaceFileAtomically(path, jpeg, options);
}

}  // namespace reeldesk
