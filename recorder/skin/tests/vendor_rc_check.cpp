// vendor-rc-check FILE: parses a GTK+ 2 style file with GTK's own rc parser and prints what GTK
// made of it, so that tests check the style file by the toolkit that reads it on the recorder.
//
// Each of the three styles is bound to a window of its own; the program prints, per style,
//   <style> bg <STATE> <red> <green> <blue>        (16-bit colour values GTK holds)
//   <style> bg_pixmap <STATE> <file name>          (base name of the image GTK located)
// for every state the style sets, then "parse-messages <n>": the number of lines GTK's parser
// and logger wrote (its scanner writes syntax errors and missing images straight to standard
// error, so that stream is caught while GTK works and passed on afterwards).
// Needs a display (tests run it under xvfb-run); exit status 2 without one.
#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

int g_messages = 0;

// Logged messages go to standard error too, where they are counted with the scanner's.
void countMessage(const gchar* domain, GLogLevelFlags, const gchar* message, gpointer) {
    std::fprintf(stderr, "%s: %s\n", domain ? domain : "?", message);
}

const char* const kStates[5] = {"NORMAL", "ACTIVE", "PRELIGHT", "SELECTED", "INSENSITIVE"};

void printStyle(const char* widget_name, const char* style_name) {
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_widget_set_name(window, widget_name);
    GtkStyle* style = gtk_rc_get_style(window);
    GtkRcStyle* rc = style != nullptr ? style->rc_style : nullptr;
    if (rc == nullptr) {
        std::printf("%s none\n", style_name);
    } else {
        for (int state = 0; state < 5; ++state) {
            if (rc->color_flags[state] & GTK_RC_BG) {
                const GdkColor& c = rc->bg[state];
                std::printf("%s bg %s %u %u %u\n", style_name, kStates[state], c.red, c.green,
                            c.blue);
            }
            if (rc->bg_pixmap_name[state] != nullptr) {
                gchar* base = g_path_get_basename(rc->bg_pixmap_name[state]);
                std::printf("%s bg_pixmap %s %s\n", style_name, kStates[state], base);
                g_free(base);
            }
        }
    }
    gtk_widget_destroy(window);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: vendor-rc-check FILE\n");
        return 1;
    }
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "vendor-rc-check: no display\n");
        return 2;
    }
    for (const char* domain : {"Gtk", "GLib", "GLib-GObject", "Gdk", "GdkPixbuf"})
        g_log_set_handler(domain, static_cast<GLogLevelFlags>(G_LOG_LEVEL_MASK), countMessage,
                          nullptr);

    std::FILE* caught = std::tmpfile();
    const int real_stderr = dup(2);
    if (caught == nullptr || real_stderr < 0) {
        std::perror("vendor-rc-check");
        return 1;
    }
    std::fflush(stderr);
    dup2(fileno(caught), 2);
    gtk_rc_parse(argv[1]);
    gtk_rc_parse_string(
        "widget \"rc-window\" style \"styleWindow\"\n"
        "widget \"rc-dialog\" style \"styleDialog\"\n"
        "widget \"rc-widget\" style \"styleWidget\"\n");
    printStyle("rc-window", "styleWindow");
    printStyle("rc-dialog", "styleDialog");
    printStyle("rc-widget", "styleWidget");
    std::fflush(stderr);
    dup2(real_stderr, 2);
    close(real_stderr);

    std::rewind(caught);
    char line[4096];
    while (std::fgets(line, sizeof line, caught) != nullptr) {
        ++g_messages;
        std::fputs(line, stderr);
    }
    std::fclose(caught);
    std::printf("parse-messages %d\n", g_messages);
    return 0;
}
