// Start-up of the maintenance tool: the X root window set-up and the main menu, whose further
// buttons appear by the layout of the disk module attached at start-up.
//
// Contract: GUI thread only.
#pragma once

#include <gtk/gtk.h>

namespace flash {

inline constexpr char kLogoMarker[] = "/mnt/cdrom/config/logo_customize";

// Screen saver off, the left-pointer cursor and the background colour "rgb:94/aa/bf" on the root
// window of the default display; false when no display opens.
bool screen_init();

// Probes the disk module once and shows the menu's buttons for it; nothing stays mounted.
void prepareMenu(GtkWidget* menu);

}  // namespace flash
