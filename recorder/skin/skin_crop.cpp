/*
 * Cuts each object's states out of a plane's loaded source images into PNG files, and prints the
 * skin and source listings shown before the cut. qm_ui_plane_crop_all walks the plane's group
 * table, crop_each_group walks each group's object table, and crop_each_object adds the count
 * returned by qm_ui_plane_crop into one shared ui_crop_tally. Each cut-out goes through cropState,
 * which checks bounds, path length and output root before saving. Source images must be loaded
 * first, because a state whose source pixbuf is null is skipped.
 */
#include "recorder/skin/skin_crop.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "recorder/skin/qm_ui_ptr.h"
#include "recorder/skin/skin_paths.h"

namespace {

// The sums are taken in 64 bits, so x+w cannot overflow. For a source 100 pixels wide, x 90 with w
// 10 fits (100 <= 100), while w 11 is refused. A zero or negative size is refused too.
bool rectInside(const GdkPixbuf* source, const ui_object* object) {
    const int64_t width = gdk_pixbuf_get_width(source);
    const int64_t height = gdk_pixbuf_get_height(source);
    return object->x >= 0 && object->y >= 0 && object->w > 0 && object->h > 0 &&
           int64_t{object->x} + object->w <= width && int64_t{object->y} + object->h <= height;
}

// Writes one cut-out; false when it was refused or could not be written.
bool cropState(const ui_plane* plane, const ui_object* object, GdkPixbuf* source,
               const std::string& path) {
    // The cut-out has to stay under dest_root; when dest_root is empty, the plane's own dest_path
    // is used instead.
    const char* root = plane->dest_root[0] != '\0' ? plane->dest_root : plane->dest_path;
    if (path.size() > UI_FILE_PATH_MAX || !rectInside(source, object) ||
        !skin::newFileInside(root, path))
        return false;
    // The sub-pixbuf shares the source's pixels, and the handle drops its reference once the save
    // is done.
    skin::PixbufPtr sub(
        gdk_pixbuf_new_subpixbuf(source, object->x, object->y, object->w, object->h));
    if (!sub) return false;
    GError* raw_error = nullptr;
    // The NULL ends the list of save options; the error's message is not used, only whether the
    // save succeeded.
    gboolean saved = gdk_pixbuf_save(sub.get(), path.c_str(), "png", &raw_error, NULL);
    skin::ErrorPtr error(raw_error);
    return saved != FALSE;
}

void printSkinObject(gpointer, gpointer value, gpointer) {
    const auto* object = static_cast<const ui_skin_object*>(value);
    std::printf("\n ptr_ui_skin_object->name = %s \n", object->name);
    std::printf(" ptr_ui_skin_object->object_status_flag = %x \n", object->object_status_flag);
    std::printf(" ptr_ui_skin_object->x = %d \n", object->x);
    std::printf(" ptr_ui_skin_object->y = %d \n", object->y);
    std::printf(" ptr_ui_skin_object->w = %d \n", object->w);
    std::printf(" ptr_ui_skin_object->h = %d \n", object->h);
}

void printSkinGroup(gpointer, gpointer value, gpointer) {
    g_hash_table_foreach(static_cast<ui_group*>(value)->ui_object_ht, printSkinObject, nullptr);
}

}  // namespace

int qm_ui_plane_crop(ui_plane* plane, ui_object* object) {
    std::printf("name = %s \n", object->name);
    int failures = 0;
    for (int k = 0; k < UI_OBJECT_STATE_NUM; ++k) {
        const int src = object->src_array[k];
        // Skips any state with no source chosen (-1 from ui_object_init), an index out of range,
        // or no output name.
        if (src < 0 || src >= UI_PLANE_STATE_NUM || object->dest_array[k][0] == '\0') continue;
        GdkPixbuf* source = plane->source_pixbuf[src];
        if (source == nullptr) continue;
        // The output name is appended to the plane's folder, so "btn/ok.png" lands in a
        // sub-folder; that sub-folder has to exist already, or newFileInside refuses the path.
        std::string path = std::string(plane->dest_path) + object->dest_array[k];
        std::printf("  Write to %s\n", path.c_str());
        if (!cropState(plane, object, source, path)) {
            std::printf("Can't write to %s\n", path.c_str());
            ++failures;
        }
    }
    return failures;
}

void crop_each_object(gpointer, gpointer value, gpointer user_data) {
    auto* tally = static_cast<ui_crop_tally*>(user_data);
    // The failures add up across every object of every group of the plane.
    tally->failures += qm_ui_plane_crop(tally->plane, static_cast<ui_object*>(value));
}

void crop_each_group(gpointer, gpointer value, gpointer user_data) {
    g_hash_table_foreach(static_cast<ui_group*>(value)->ui_object_ht, crop_each_object, user_data);
}

int qm_ui_plane_crop_all(ui_plane* plane) {
    ui_crop_tally tally{plane, 0};
    g_hash_table_foreach(plane->ui_group_ht, crop_each_group, &tally);
    return tally.failures;
}

void qm_ui_skin_print(const ui_skin* skin) {
    g_hash_table_foreach(skin->ui_group_ht, printSkinGroup, nullptr);
}

void qm_ui_plane_print_sources(const ui_plane* plane) {
    for (int i = 0; i < UI_PLANE_STATE_NUM; ++i) {
        std::string label = std::string(ui_plane_state_names[i]) + "_filename";
        // %-23s pads the shorter labels so the "=" signs line up; "audio-insensitive_filename" is
        // longer than 23 characters and pushes its line out.
        std::printf("%-23s =  %s\n", label.c_str(), plane->source_png_filename[i]);
    }
}
