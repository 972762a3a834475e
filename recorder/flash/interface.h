// The nine dialogs of the maintenance tool, built in code. Each builder creates the dialog and
// all its widgets, connects the handlers, registers every widget under its name (see support.h)
// and returns the dialog unshown; the caller sets values, runs it modally and destroys it.
//
// Contract: GUI thread only; the result belongs to the caller.
#pragma once

#include <gtk/gtk.h>

GtkWidget* create_dialog_menu();
GtkWidget* create_dialog_select_image();
GtkWidget* create_dialog_note();
GtkWidget* create_dialog_progress();
GtkWidget* create_dialog_upgrade_logo();
GtkWidget* create_dialog_usb_selector();
GtkWidget* create_dialog_dir_selector();
GtkWidget* create_dialog_msg();
GtkWidget* create_dialog_yes_no();
