// Records and tables of the skin layout model: creation, freeing, state names.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "recorder/skin/qm_ui.h"

// The position in this table is the state number used to index alpha_status, source_png_filename
// and source_pixbuf, and it is the value stored in src_array; for example "audio-active" is 7.
const char* const ui_plane_state_names[UI_PLANE_STATE_NUM] = {
    "normal",       "prelight",       "active",       "insensitive",       "none",
    "audio-normal", "audio-prelight", "audio-active", "audio-insensitive",
};

// The five names equal the first five plane names, so "active" is 2 in both tables; the index is
// also the bit set in object_status_flag, so "insensitive" sets 0x8.
const char* const ui_object_state_names[UI_OBJECT_STATE_NUM] = {
    "normal", "prelight", "active", "insensitive", "none",
};

namespace {

// Every record allocation ends here on failure: the process exits with status 1 instead of
// returning null, so callers never test the result.
[[noreturn]] void allocFail() {
    std::fputs("Memory alloc fail!!\n", stdout);
    std::exit(1);
}

template <typename T>
T* allocRecord() {
    // g_try_new0 zero-fills, so names start empty, numbers at 0 and pointers null until something
    // sets them.
    T* record = g_try_new0(T, 1);
    if (record == nullptr) allocFail();
    return record;
}

// Linear search that returns the first exact, case-sensitive match; a null or unknown name gives
// -1, which every caller treats as "skip".
int stateIndex(const char* const* names, int count, const char* name) {
    if (name == nullptr) return -1;
    for (int i = 0; i < count; ++i) {
        if (std::strcmp(names[i], name) == 0) return i;
    }
    return -1;
}

// The record is its own key (name is its first field), so the table has no key destroy step:
// freeing the value frees the key, and g_hash_table_replace swaps both at once.
GHashTable* newRecordTable(GDestroyNotify free_value) {
    // Keys are hashed and compared as text, so lookups go by name rather than by pointer.
    return g_hash_table_new_full(g_str_hash, g_str_equal, nullptr, free_value);
}

}  // namespace

// Copies at most size-1 characters and always terminates when size is above 0; for example, a
// 10-character text copied with size 8 keeps 7 characters. Null text is stored as the empty text.
void ui_text_copy(char* dest, size_t size, const char* text) {
    if (size == 0) return;
    g_strlcpy(dest, text != nullptr ? text : "", size);
}

int ui_plane_state_index(const char* name) {
    return stateIndex(ui_plane_state_names, UI_PLANE_STATE_NUM, name);
}

int ui_object_state_index(const char* name) {
    return stateIndex(ui_object_state_names, UI_OBJECT_STATE_NUM, name);
}

ui_group* ui_group_init(const char* name, GDestroyNotify free_object) {
    auto* group = allocRecord<ui_group>();
    ui_text_copy(group->name, sizeof group->name, name);
    group->ui_object_ht = newRecordTable(free_object);
    return group;
}

ui_object* ui_object_init(const char* name) {
    auto* object = allocRecord<ui_object>();
    ui_text_copy(object->name, sizeof object->name, name);
    // A value of -1 means the state has no source; qm_ui_plane_crop skips any state whose value is
    // below 0, so a state the layout leaves out is never cut.
    for (auto& src : object->src_array) src = -1;
    return object;
}

ui_skin_object* ui_skin_object_init(const char* name) {
    auto* object = allocRecord<ui_skin_object>();
    ui_text_copy(object->name, sizeof object->name, name);
    return object;
}

void free_each_plane_object(gpointer object) { g_free(object); }

void free_each_skin_object(gpointer object) { g_free(object); }

// Destroying the object table frees each object through the function that was given to
// ui_group_init; the group record is freed after that.
void free_each_plane_group(gpointer group) {
    auto* g = static_cast<ui_group*>(group);
    if (g == nullptr) return;
    g_hash_table_destroy(g->ui_object_ht);
    g_free(g);
}

void free_each_skin_group(gpointer group) {
    free_each_plane_group(group);  // same shape; the object table knows how to free its records
}

ui_plane* qm_ui_plane_create(void) {
    auto* plane = allocRecord<ui_plane>();
    // The group table owns its groups: destroying it frees each group and, through that group,
    // every object in it.
    plane->ui_group_ht = newRecordTable(free_each_plane_group);
    return plane;
}

void qm_ui_plane_free(ui_plane* plane) {
    if (plane == nullptr) return;
    g_hash_table_destroy(plane->ui_group_ht);
    // Unreferences each loaded source and sets it to null; states that were never loaded are null
    // and are passed over.
    for (auto& pixbuf : plane->source_pixbuf) g_clear_object(&pixbuf);
    g_free(plane);
}

ui_skin* qm_ui_skin_create(void) {
    auto* skin = allocRecord<ui_skin>();
    skin->ui_group_ht = newRecordTable(free_each_skin_group);
    return skin;
}

void qm_ui_skin_free(ui_skin* skin) {
    if (skin == nullptr) return;
    g_hash_table_destroy(skin->ui_group_ht);
    g_free(skin);
}
