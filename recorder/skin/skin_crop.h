// Cutting a loaded plane into per-object PNG files, and the skin listing printed before it.
#ifndef SKIN_CROP_H
#define SKIN_CROP_H

#include "recorder/skin/qm_ui.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Cuts every state of one object that has a source choice, an output name and a loaded source
 * image. Prints "name = ..." and per cut-out "  Write to ..." and, when it could not be written,
 * "Can't write to ...". A cut-out is refused (not written) when its rectangle does not lie inside
 * the source image, when its path would be longer than UI_FILE_PATH_MAX characters, or when it
 * would lie outside the plane's dest_root. Returns the number of cut-outs not written. */
int qm_ui_plane_crop(ui_plane* plane, ui_object* object);

/* Table walkers: user_data is a ui_crop_tally. */
typedef struct ui_crop_tally {
    ui_plane* plane;
    int failures;
} ui_crop_tally;
void crop_each_group(gpointer key, gpointer value, gpointer user_data);
void crop_each_object(gpointer key, gpointer value, gpointer user_data);

/* Cuts every object of every group of the plane in table order; the number not written. */
int qm_ui_plane_crop_all(ui_plane* plane);

/* Prints every object of the skin, six lines each, in table order. */
void qm_ui_skin_print(const ui_skin* skin);

/* Prints the nine source file names of the plane, one labelled line each. */
void qm_ui_plane_print_sources(const ui_plane* plane);

#ifdef __cplusplus
}
#endif

#endif /* SKIN_CROP_H */
