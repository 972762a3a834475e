// Menu handlers. Those whose functions (logo, configuration backup, restore and reset) are not
// built yet say so on the error output and return to the menu.
#include <cstdio>

#include "recorder/flash/callbacks.h"
#include "recorder/flash/upgrade.h"

namespace {

void notBuilt(const char* what) { std::fprintf(stderr, "%s is not built yet\n", what); }

}  // namespace

void on_button_upgrade_custom_logo_clicked(GtkButton*, gpointer) { notBuilt("Logo Customization"); }
void on_button_Export_Config_clicked(GtkButton*, gpointer) { notBuilt("Configuration Backup"); }
void on_button_import_config_clicked(GtkButton*, gpointer) { notBuilt("Configuration Restore"); }
void on_button_reset_config_clicked(GtkButton*, gpointer) { notBuilt("Configuration Reset"); }
void on_logo_button_start_clicked(GtkButton*, gpointer) { notBuilt("The logo upgrade"); }

void on_button_image_upgrade_clicked(GtkButton*, gpointer) { ui_image_upgrade(); }
