// The menu's button handlers: each runs its whole function, with its own modal dialogs, before it
// returns to the menu.
#include "recorder/flash/callbacks.h"

#include "recorder/flash/config_backup.h"
#include "recorder/flash/upgrade.h"
#include "recorder/flash/upgrade_logo.h"

void on_button_image_upgrade_clicked(GtkButton*, gpointer) { ui_image_upgrade(); }
void on_button_upgrade_custom_logo_clicked(GtkButton*, gpointer) { ui_upgrade_logo(); }
void on_button_Export_Config_clicked(GtkButton*, gpointer) { config_backup('e'); }
void on_button_import_config_clicked(GtkButton*, gpointer) { config_backup('i'); }
void on_button_reset_config_clicked(GtkButton*, gpointer) { config_reset(); }
