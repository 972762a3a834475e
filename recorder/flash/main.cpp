// flash-kit: the USB maintenance tool's program entry.
#include <gtk/gtk.h>

#include <clocale>
#include <cstdio>

#include "recorder/flash/interface.h"
#include "recorder/flash/menu.h"

int main(int argc, char** argv) {
    // The X set-up runs before GTK starts and exits with status 1 when no display opens.
    if (!flash::screen_init()) {
        std::fprintf(stderr, "flash-kit: cannot open the X display\n");
        return 1;
    }
    gtk_set_locale();
    gtk_init(&argc, &argv);
    // Keeps numbers parsed and printed with a decimal point, whatever locale gtk_set_locale chose.
    std::setlocale(LC_NUMERIC, "C");
    GtkWidget* menu = create_dialog_menu();
    flash::prepareMenu(menu);
    gtk_dialog_run(GTK_DIALOG(menu));
    gtk_widget_destroy(menu);
    return 0;
}
