/*
 * Builds the USB disk picker, the folder picker and the message box on generated dialogs whose
 * widgets are found by name. Each picker fills its dialog, then runForAnswer runs it modally and
 * copies the answer label's text into the caller's buffer. While the dialog runs, the tree view's
 * cursor handler and the chooser's folder-changed handler keep that label current. Before its
 * dialog is destroyed, the folder picker calls its FolderListWatch's waitForList.
 */
#include "recorder/flash/usb_storage.h"

#include <cstdio>
#include <string>

#include "platform/rootpath/root_path.h"
#include "recorder/flash/callbacks.h"
#include "recorder/flash/folder_list_watch.h"
#include "recorder/flash/interface.h"
#include "recorder/flash/support.h"
#include "recorder/flash/usb_scan.h"

namespace {

// snprintf with the buffer length cuts the text to len - 1 characters and always terminates it; a
// null buffer or len <= 0 is left untouched.
void copyAnswer(char* out, int len, const std::string& text) {
    if (!out || len <= 0) return;
    std::snprintf(out, static_cast<std::size_t>(len), "%s", text.c_str());
}

// Runs the dialog modally; after OK the answer label's text, through shape, goes into out, after
// any other answer out is emptied. settle(dialog) runs once the answer is read; then the dialog
// is destroyed.
template <typename Shape, typename Settle>
gboolean runForAnswer(GtkWidget* dialog, const char* answerLabel, char* out, int len, Shape shape,
                      Settle settle) {
    // Any response other than OK, such as Cancel or closing the window, counts as no choice and
    // empties the buffer.
    const gint response = gtk_dialog_run(GTK_DIALOG(dialog));
    const bool chosen = response == GTK_RESPONSE_OK;
    copyAnswer(out, len,
               chosen ? shape(gtk_label_get_text(GTK_LABEL(lookup_widget(dialog, answerLabel))))
                      : std::string());
    // Settle runs after the answer is copied but before destruction, so it can still use the
    // dialog.
    settle(dialog);
    gtk_widget_destroy(dialog);
    return chosen ? TRUE : FALSE;
}

// Overload for dialogs without a settle step: it passes a lambda that does nothing.
template <typename Shape>
gboolean runForAnswer(GtkWidget* dialog, const char* answerLabel, char* out, int len, Shape shape) {
    return runForAnswer(dialog, answerLabel, out, len, shape, [](GtkWidget*) {});
}

// The default size is the whole screen of the dialog's window.
void fullScreenSize(GtkWidget* dialog) {
    GdkScreen* screen = gtk_window_get_screen(GTK_WINDOW(dialog));
    gtk_window_set_default_size(GTK_WINDOW(dialog), gdk_screen_get_width(screen),
                                gdk_screen_get_height(screen));
}

void addTextColumn(GtkWidget* tree, const char* title, int column) {
    GtkCellRenderer* renderer = gtk_cell_renderer_text_new();
    gtk_tree_view_append_column(GTK_TREE_VIEW(tree), gtk_tree_view_column_new_with_attributes(
                                                         title, renderer, "text", column, nullptr));
}

}  // namespace

gboolean ui_usb_selector(char* device, int dev_len) {
    GtkWidget* dialog = create_dialog_usb_selector();
    // Column 0 holds the partition name and column 1 the model text. The tree view takes its own
    // reference, so the store is unreffed right after it is set.
    GtkTreeStore* store = gtk_tree_store_new(2, G_TYPE_STRING, G_TYPE_STRING);
    for (const flash::UsbDisk& disk : flash::scanUsbDisks(nvr::rootPath(flash::kSysBlock))) {
        GtkTreeIter iter;
        gtk_tree_store_append(store, &iter, nullptr);
        gtk_tree_store_set(store, &iter, 0, disk.partition.c_str(), 1, disk.model.c_str(), -1);
    }
    GtkWidget* tree = lookup_widget(dialog, "treeview_usb");
    gtk_tree_view_set_model(GTK_TREE_VIEW(tree), GTK_TREE_MODEL(store));
    g_object_unref(store);
    addTextColumn(tree, "Usb Device", 0);
    addTextColumn(tree, "Model", 1);
    gtk_widget_show(tree);

    // Turns the label's partition name into a device path: "sdb1" becomes "/dev/sdb1" under the
    // root prefix.
    return runForAnswer(dialog, "label_usb_selection", device, dev_len, [](const char* name) {
        return nvr::rootPath(std::string("/dev/") + name);
    });
}

// Keeps OK disabled while nothing is selected and writes the selected partition into the answer
// label that runForAnswer reads after OK.
void on_treeview_usb_cursor_changed(GtkTreeView* treeview, gpointer) {
    GtkWidget* ok = lookup_widget(GTK_WIDGET(treeview), "but_sel_usb_ok");
    GtkTreeModel* model = nullptr;
    GtkTreeIter iter;
    if (!gtk_tree_selection_get_selected(gtk_tree_view_get_selection(treeview), &model, &iter)) {
        gtk_widget_set_sensitive(ok, FALSE);
        return;
    }
    gchar* name = nullptr;
    // The model hands back a newly allocated copy of the string, which is released with g_free
    // below.
    gtk_tree_model_get(model, &iter, 0, &name, -1);
    gtk_label_set_text(GTK_LABEL(lookup_widget(GTK_WIDGET(treeview), "label_usb_selection")),
                       name ? name : "");
    g_free(name);
    gtk_widget_set_sensitive(ok, TRUE);
}

gboolean ui_dir_selector(const char* valid_dir, char* dir, int dir_len) {
    GtkWidget* dialog = create_dialog_dir_selector();
    // A null valid_dir is treated as "", and that value fills both labels and the chooser.
    const char* valid = valid_dir ? valid_dir : "";
    gtk_label_set_text(GTK_LABEL(lookup_widget(dialog, "label_valid_dir")), valid);
    // The answer starts as the valid folder, so OK before the chooser's first notification never
    // returns the placeholder text.
    gtk_label_set_text(GTK_LABEL(lookup_widget(dialog, "label_current_dir")), valid);
    gtk_file_chooser_set_current_folder(
        GTK_FILE_CHOOSER(lookup_widget(dialog, "filechooserwidget_dir")), valid);
    fullScreenSize(dialog);

    // The watch lives until runForAnswer returns, so the settle lambda can hold it by reference.
    flash::FolderListWatch watch(lookup_widget(dialog, "filechooserwidget_dir"));
    return runForAnswer(
        dialog, "label_current_dir", dir, dir_len,
        [](const char* folder) { return std::string(folder); },
        [&watch](GtkWidget* shown) { watch.waitForList(shown); });
}

// Keeps the chooser inside the valid folder. A folder outside it sends the chooser back to the
// valid folder and shows that folder; a folder inside is shown as the answer.
void on_filechooserwidget_dir_current_folder_changed(GtkFileChooser* filechooser, gpointer) {
    // Moving the chooser back notifies again; that notification is dropped.
    static gboolean tag_entered = FALSE;
    // Setting the folder below notifies this handler again while it is still running; the static
    // flag drops that nested call. One flag serves every chooser.
    if (tag_entered) return;
    tag_entered = TRUE;
    // NULL when the chooser shows no local folder; the labels are then left unchanged.
    gchar* folder = gtk_file_chooser_get_current_folder(filechooser);
    if (folder) {
        GtkWidget* widget = GTK_WIDGET(filechooser);
        const std::string valid =
            gtk_label_get_text(GTK_LABEL(lookup_widget(widget, "label_valid_dir")));
        GtkLabel* current = GTK_LABEL(lookup_widget(widget, "label_current_dir"));
        if (!flash::insideFolder(folder, valid)) {
            gtk_label_set_text(current, valid.c_str());
            gtk_file_chooser_set_current_folder(filechooser, valid.c_str());
        } else {
            gtk_label_set_text(current, folder);
        }
        g_free(folder);
    }
    tag_entered = FALSE;
}

// Blocks until the user dismisses the box; a null text shows an empty message.
void ui_msg_box(const char* text) {
    GtkWidget* dialog = create_dialog_msg();
    gtk_label_set_text(GTK_LABEL(lookup_widget(dialog, "label_msg")), text ? text : "");
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
}
