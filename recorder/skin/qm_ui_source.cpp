// Source images of a plane: loading and alpha removal.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "recorder/skin/qm_ui.h"
#include "recorder/skin/qm_ui_ptr.h"
#include "recorder/skin/skin_paths.h"

namespace {

// Prints the state, the file and the reason, then exits with status 1, so loading never returns
// with a half-filled plane.
[[noreturn]] void sourceFail(int state, const char* filename, const std::string& path,
                             const char* message) {
    std::printf("PNG_STATUS: %d\n", state);
    std::printf("ptr_ui_plane->source_png_filename[i] = %s\n", filename);
    std::printf("create pixbuf from %s fail\n", path.c_str());
    std::printf("Error : %s\n", message);
    std::exit(1);
}

// Loads one source image, which must lie inside the plane's source folder.
GdkPixbuf* loadSource(const ui_plane* plane, int state) {
    const char* filename = plane->source_png_filename[state];
    // The folder and the name are joined without a separator, so source_png_path has to end in
    // "/"; the cutter appends one.
    std::string path = std::string(plane->source_png_path) + filename;
    if (path.size() > UI_FILE_PATH_MAX) sourceFail(state, filename, path, "the path is too long");
    // realpath follows links and removes "..", so a name such as "../x.png" resolves to its real
    // place; the next check then refuses it. On failure, errno carries realpath's reason.
    auto resolved = skin::resolvePath(path);
    if (!resolved) sourceFail(state, filename, path, g_strerror(errno));
    if (!skin::existingFileInside(plane->source_png_path, *resolved))
        sourceFail(state, filename, path, "the file lies outside the source folder");

    GError* raw_error = nullptr;
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(resolved->c_str(), &raw_error);
    skin::ErrorPtr error(raw_error);
    if (pixbuf == nullptr)
        sourceFail(state, filename, path, error ? error->message : "unknown error");
    return pixbuf;
}

}  // namespace

int qm_ui_plane_load_source_files(ui_plane* plane) {
    for (int i = 0; i < UI_PLANE_STATE_NUM; ++i) {
        // A state the layout gave no file name is left exactly as it was.
        if (plane->source_png_filename[i][0] == '\0') continue;
        // Drops any earlier image of this state, so loading a second time does not keep the old
        // reference.
        g_clear_object(&plane->source_pixbuf[i]);
        GdkPixbuf* pixbuf = loadSource(plane, i);
        if (plane->alpha_status[i] && gdk_pixbuf_get_has_alpha(pixbuf)) {
            // Without alpha the source stays empty and every state cut from it is skipped.
            GdkPixbuf* opaque = qm_pixbuf_delete_alpha(pixbuf);
            g_object_unref(pixbuf);
            pixbuf = opaque;
        }
        plane->source_pixbuf[i] = pixbuf;
    }
    return 0;
}

GdkPixbuf* qm_pixbuf_delete_alpha(const GdkPixbuf* pixbuf) {
    // Only 8-bit samples with at least three channels are accepted; otherwise g_return_val_if_fail
    // logs a critical message and the function returns NULL.
    g_return_val_if_fail(pixbuf != NULL, NULL);
    g_return_val_if_fail(gdk_pixbuf_get_bits_per_sample(pixbuf) == 8, NULL);
    const int channels = gdk_pixbuf_get_n_channels(pixbuf);
    g_return_val_if_fail(channels >= 3, NULL);

    const int width = gdk_pixbuf_get_width(pixbuf);
    const int height = gdk_pixbuf_get_height(pixbuf);
    GdkPixbuf* opaque = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
    if (opaque == nullptr) return nullptr;
    const guint8* src = gdk_pixbuf_read_pixels(pixbuf);
    guint8* dst = gdk_pixbuf_get_pixels(opaque);
    const int src_stride = gdk_pixbuf_get_rowstride(pixbuf);
    const int dst_stride = gdk_pixbuf_get_rowstride(opaque);
    for (int y = 0; y < height; ++y) {
        // Rows are reached through each image's own rowstride, because rows can carry padding; the
        // size_t cast keeps the multiplication out of int range.
        const guint8* s = src + static_cast<size_t>(y) * src_stride;
        guint8* d = dst + static_cast<size_t>(y) * dst_stride;
        // Keeps the first three bytes of each pixel and drops the rest; with a 4-channel source, s
        // moves 4 bytes and d moves 3 bytes per pixel.
        for (int x = 0; x < width; ++x, s += channels, d += 3) std::memcpy(d, s, 3);
    }
    return opaque;
}
