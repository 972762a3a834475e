/* The skin layout model of the recorder's on-screen interface (module "dvr-ui").
 *
 * A layout file describes the artwork of one screen: up to nine source images (plane states)
 * and groups of named objects, each a rectangle cut for up to five object states. Loading gives
 * two views of the same file: the plane (what is needed to cut artwork) and the skin (what the
 * interface needs at run time).
 *
 * Contract:
 * - Layout files are read through xml_conf_read (shared file lock, root "kestrelwing").
 * - Every record is its own hash key: `name` is its first field and the tables hash and compare
 *   it as a string. Tables own their records. A record whose name is already in a table replaces
 *   the earlier record (the later group or object of a layout wins).
 * - Texts are fixed-size fields; longer input is cut to the field size minus one.
 * - The loaders end the process with exit status 1 (after their message on standard output) when
 *   a layout file or a source image cannot be read, and on allocation failure.
 * - Path fields set by the caller (`source_png_path`, `dest_path`, `dest_root`) end in "/".
 *   Source images never come from outside `source_png_path`, and cut-outs are never written
 *   outside `dest_root` (or `dest_path` when `dest_root` is empty).
 * - One thread per plane or skin; the module keeps no global state.
 */
#ifndef QM_UI_H
#define QM_UI_H

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib.h>
#include <libxml/tree.h>
#include <limits.h>

#ifdef __cplusplus
extern "C" {
#endif

#define OBJECT_STR_LEN 1024
#define UI_PATH_LEN 2048
#define UI_PLANE_STATE_NUM 9
#define UI_OBJECT_STATE_NUM 5
/* The longest file path the module opens: as long as the system takes. A folder field (2047
 * characters) followed by a name field (1023) always fits, so no path is ever cut short; a longer
 * one would be refused, never opened under a shorter name. */
#define UI_FILE_PATH_MAX (PATH_MAX - 1)

/* Plane states: the nine source images of a plane. */
enum ui_plane_state {
    UI_PLANE_NORMAL = 0,
    UI_PLANE_PRELIGHT,
    UI_PLANE_ACTIVE,
    UI_PLANE_INSENSITIVE,
    UI_PLANE_NONE,
    UI_PLANE_AUDIO_NORMAL,
    UI_PLANE_AUDIO_PRELIGHT,
    UI_PLANE_AUDIO_ACTIVE,
    UI_PLANE_AUDIO_INSENSITIVE
};

/* Object states; status bit k of a skin object is 1 << k. */
enum ui_object_state {
    UI_OBJECT_NORMAL = 0,
    UI_OBJECT_PRELIGHT,
    UI_OBJECT_ACTIVE,
    UI_OBJECT_INSENSITIVE,
    UI_OBJECT_NONE
};

typedef struct ui_plane {
    /* Folder of the source images, ending in "/". Sized like dest_path so that any folder the
     * cutter accepts fits with its "/". */
    char source_png_path[UI_PATH_LEN];
    char source_png_filename[UI_PLANE_STATE_NUM][OBJECT_STR_LEN]; /* empty = no source */
    GdkPixbuf* source_pixbuf[UI_PLANE_STATE_NUM];                 /* owned; NULL = none */
    char dest_path[UI_PATH_LEN];                                  /* folder of the cut-outs */
    /* Folder that every cut-out must stay inside (the cutter's output folder); empty = dest_path.
     */
    char dest_root[UI_PATH_LEN];
    GHashTable* ui_group_ht;                  /* group name -> ui_group of ui_object */
    guint32 alpha_status[UI_PLANE_STATE_NUM]; /* remove the alpha channel after loading */
} ui_plane;

typedef struct ui_group {
    char name[OBJECT_STR_LEN];
    GHashTable* ui_object_ht; /* object name -> ui_object (plane) or ui_skin_object (skin) */
} ui_group;

typedef struct ui_object {
    char name[OBJECT_STR_LEN];
    char dest_array[UI_OBJECT_STATE_NUM]
                   [OBJECT_STR_LEN];      /* relative to dest_path; empty = not cut */
    gint8 src_array[UI_OBJECT_STATE_NUM]; /* plane state index; -1 = none */
    gint32 x, y, w, h;
} ui_object;

typedef struct ui_skin {
    GHashTable* ui_group_ht; /* group name -> ui_group of ui_skin_object */
} ui_skin;

typedef struct ui_skin_object {
    char name[OBJECT_STR_LEN];
    guint32 object_status_flag; /* OR of the status bits of the states the layout defines */
    gint32 x, y, w, h;
} ui_skin_object;

/* The state names as written in layout files, indexed by state. */
extern const char* const ui_plane_state_names[UI_PLANE_STATE_NUM];
extern const char* const ui_object_state_names[UI_OBJECT_STATE_NUM];

ui_plane* qm_ui_plane_create(void);
void qm_ui_plane_free(ui_plane* plane);
ui_skin* qm_ui_skin_create(void);
void qm_ui_skin_free(ui_skin* skin);

/* New empty records; they end the process on allocation failure. */
ui_group* ui_group_init(const char* name, GDestroyNotify free_object);
ui_object* ui_object_init(const char* name);
ui_skin_object* ui_skin_object_init(const char* name);

/* Per-entry freeing steps of the tables (their value destroy functions). */
void free_each_plane_group(gpointer group);
void free_each_plane_object(gpointer object);
void free_each_skin_group(gpointer group);
void free_each_skin_object(gpointer object);

/* Fills whichever views are given from the layout file; 0. Ends the process when the file is
 * missing, unreadable, not XML or has another root element. */
int qm_ui_conf_load(ui_plane* plane, ui_skin* skin, const char* filename);
/* Builds one group from a "group" element in each given view. */
void qm_ui_parse_group(ui_plane* plane, ui_skin* skin, xmlNodePtr group_node);

/* Loads the source images named in the plane; 0. Ends the process when one cannot be loaded. */
int qm_ui_plane_load_source_files(ui_plane* plane);
/* A new 8-bit RGB image of the same size without alpha; NULL for NULL. */
GdkPixbuf* qm_pixbuf_delete_alpha(const GdkPixbuf* pixbuf);

/* Copies text into a fixed field, cut to its size minus one. */
void ui_text_copy(char* dest, size_t size, const char* text);

/* The plane state index of a state name, or -1. */
int ui_plane_state_index(const char* name);
/* The object state index of a state name, or -1. */
int ui_object_state_index(const char* name);

#ifdef __cplusplus
}
#endif

#endif /* QM_UI_H */
