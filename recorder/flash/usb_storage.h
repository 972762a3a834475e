// The USB pickers and the message box: each builds its dialog, runs it modally, reads the answer
// from the dialog's widgets, destroys it and returns.
//
// Contract: GUI thread only; nothing is kept between calls (the USB list is scanned anew).
#pragma once

#include <gtk/gtk.h>

// TRUE after OK with device = the chosen partition's device ("/dev/sdb1" under the root prefix,
// cut to dev_len - 1 characters); FALSE with device emptied otherwise.
gboolean ui_usb_selector(char* device, int dev_len);
// TRUE after OK with dir = the folder the chooser shows (always valid_dir or below it); FALSE
// with dir emptied otherwise.
gboolean ui_dir_selector(const char* valid_dir, char* dir, int dir_len);
void ui_msg_box(const char* text);
