// The signal handlers the dialog builders connect (interface.cpp), defined by the functions they
// belong to.
//
// Contract: GUI thread only; the handlers ignore the button and user-data arguments unless their
// function says otherwise.
#pragma once

#include <gtk/gtk.h>

void on_button_image_upgrade_clicked(GtkButton* button, gpointer user_data);
void on_button_upgrade_custom_logo_clicked(GtkButton* button, gpointer user_data);
void on_button_Export_Config_clicked(GtkButton* button, gpointer user_data);
void on_button_import_config_clicked(GtkButton* button, gpointer user_data);
void on_button_reset_config_clicked(GtkButton* button, gpointer user_data);
void on_treeview_product_cursor_changed(GtkTreeView* treeview, gpointer user_data);
void on_button_start_clicked(GtkButton* button, gpointer user_data);
void on_logo_button_start_clicked(GtkButton* button, gpointer user_data);
void on_treeview_usb_cursor_changed(GtkTreeView* treeview, gpointer user_data);
void on_filechooserwidget_dir_current_folder_changed(GtkFileChooser* filechooser,
                                                     gpointer user_data);
