#include "recorder/flash/folder_list_watch.h"

#include <vector>

namespace flash {

namespace {

void collectTreeViews(GtkWidget* widget, gpointer found) {
    if (GTK_IS_TREE_VIEW(widget)) static_cast<std::vector<GtkWidget*>*>(found)->push_back(widget);
    if (GTK_IS_CONTAINER(widget))
        gtk_container_forall(GTK_CONTAINER(widget), collectTreeViews, found);
}

// The chooser's file view: of its tree views (internal ones included) the one without a model,
// since the shortcuts view gets its model when the chooser is built and the file view only when
// a folder's list is attached. Null when there is not exactly one.
GtkWidget* fileViewOf(GtkWidget* chooser) {
    std::vector<GtkWidget*> views;
    gtk_container_forall(GTK_CONTAINER(chooser), collectTreeViews, &views);
    GtkWidget* fileView = nullptr;
    int empty = 0;
    for (GtkWidget* view : views) {
        if (gtk_tree_view_get_model(GTK_TREE_VIEW(view))) continue;
        fileView = view;
        ++empty;
    }
    return empty == 1 ? fileView : nullptr;
}

gboolean setFlag(gpointer flag) {
    *static_cast<bool*>(flag) = true;
    return FALSE;
}

}  // namespace

SignalConnection::SignalConnection(gpointer instance, const char* signal, GCallback handler,
                                   gpointer data)
    : instance_(G_OBJECT(g_object_ref(instance))),
      id_(g_signal_connect(instance, signal, handler, data)) {}

SignalConnection::~SignalConnection() {
    // A destroyed widget has dropped its handlers already.
    if (g_signal_handler_is_connected(instance_, id_)) g_signal_handler_disconnect(instance_, id_);
    g_object_unref(instance_);
}

FolderListWatch::FolderListWatch(GtkWidget* chooser) {
    GtkWidget* fileView = fileViewOf(chooser);
    if (!fileView) return;
    // The chooser announces a new folder right after it has emptied its view and begun reading.
    folderChanged_.emplace(chooser, "current-folder-changed", G_CALLBACK(onFolderChanged), this);
    modelChanged_.emplace(fileView, "notify::model", G_CALLBACK(onModelChanged), this);
}

void FolderListWatch::onFolderChanged(GtkFileChooser*, gpointer self) {
    static_cast<FolderListWatch*>(self)->listPending_ = true;
}

void FolderListWatch::onModelChanged(GObject* view, GParamSpec*, gpointer self) {
    if (gtk_tree_view_get_model(GTK_TREE_VIEW(view))) {
        static_cast<FolderListWatch*>(self)->listPending_ = false;
    }
}

void FolderListWatch::waitForList(GtkWidget* dialog) {
    if (!listPending_) return;
    gtk_widget_hide(dialog);
    // The hidden dialog keeps the input (a grab needs a sensitive widget) and, insensitive,
    // ignores it.
    gtk_grab_add(dialog);
    gtk_widget_set_sensitive(dialog, FALSE);
    bool timedOut = false;
    const guint bound = g_timeout_add(kWaitBoundMs, setFlag, &timedOut);
    while (listPending_ && !timedOut) gtk_main_iteration_do(TRUE);
    if (!timedOut) g_source_remove(bound);
    gtk_grab_remove(dialog);
}

}  // namespace flash
