/*
 * Prepares the X root window and adapts the main menu to the disk module found at start-up.
 * screen_init uses its own display connection before GTK starts. prepareMenu mounts the module,
 * changes buttons only for DVR_VER_400, and unmounts it again.
 */
#include "recorder/flash/menu.h"

#include <X11/Xlib.h>
#include <X11/cursorfont.h>
#include <unistd.h>

#include "platform/rootpath/root_path.h"
#include "recorder/flash/dom_tool.h"
#include "recorder/flash/support.h"

namespace flash {

bool screen_init() {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    const int screen = DefaultScreen(display);
    const Window root = RootWindow(display, screen);
    const Colormap colours = DefaultColormap(display, screen);
    // A timeout of 0 turns the screen saver off.
    XSetScreenSaver(display, 0, 0, DefaultBlanking, DefaultExposures);
    XDefineCursor(display, root, XCreateFontCursor(display, XC_left_ptr));
    XColor colour;
    if (XParseColor(display, colours, "rgb:94/aa/bf", &colour) &&
        XAllocColor(display, colours, &colour)) {
        XSetWindowBackground(display, root, colour.pixel);
        XClearWindow(display, root);
        XFreeColors(display, colours, &colour.pixel, 1, 0);
    }
    XCloseDisplay(display);
    return true;
}

void prepareMenu(GtkWidget* menu) {
    dom_info dom{};
    // If mounting fails, the menu keeps the button visibility it was built with and nothing is
    // unmounted.
    if (!mount_dvr_dom(&dom)) return;
    if (dom.ver == DVR_VER_400) {
        GtkWidget* logo = lookup_widget(menu, "button_upgrade_custom_logo");
        // The logo button is shown only when the marker file exists under the root prefix.
        if (access(nvr::rootPath(kLogoMarker).c_str(), F_OK) == 0)
            gtk_widget_show(logo);
        else
            gtk_widget_hide(logo);
        for (const char* name :
             {"button_export_config", "button_import_config", "button_reset_config"}) {
            gtk_widget_show(lookup_widget(menu, name));
        }
    }
    umount_dvr_dom();
}

}  // namespace flash
