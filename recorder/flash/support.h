// Widget registration and lookup by name: every dialog keeps its widgets under their names, so
// handlers reach any widget of the same dialog from the one that fired.
//
// Contract: GUI thread only.
#pragma once

#include <gtk/gtk.h>

// The widget registered under name on the dialog that holds widget, or NULL after the warning
// "Widget not found: %s".
GtkWidget* lookup_widget(GtkWidget* widget, const gchar* name);

namespace flash {

// Registers widget under name on its dialog; the registration holds a reference until the dialog
// is destroyed.
void hookupWidget(GtkWidget* dialog, GtkWidget* widget, const char* name);
// Registers the dialog under its own name (without a reference to itself).
void hookupDialog(GtkWidget* dialog, const char* name);

}  // namespace flash
