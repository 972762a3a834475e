/*
 * Stores each registered widget as object data on its top-level dialog under its name. A lookup
 * climbs from any widget to the topmost ancestor and reads it there.
 */
#include "recorder/flash/support.h"

GtkWidget* lookup_widget(GtkWidget* widget, const gchar* name) {
    GtkWidget* top = widget;
    while (GtkWidget* parent = gtk_widget_get_parent(top)) top = parent;
    GtkWidget* found = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(top), name));
    if (!found) g_warning("Widget not found: %s", name);
    return found;
}

namespace flash {

void hookupWidget(GtkWidget* dialog, GtkWidget* widget, const char* name) {
    // The data slot holds a reference, which g_object_unref drops when the dialog goes.
    g_object_set_data_full(G_OBJECT(dialog), name, g_object_ref(widget), g_object_unref);
}

void hookupDialog(GtkWidget* dialog, const char* name) {
    g_object_set_data(G_OBJECT(dialog), name, dialog);
}

}  // namespace flash
