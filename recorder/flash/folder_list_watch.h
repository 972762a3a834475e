// FolderListWatch: tells whether the folder chooser is still reading a folder it has not yet put
// in its file list, and lets a dialog wait for that before it is destroyed.
//
// GTK's chooser reads a folder in two steps: it reads the folder with its file list empty, then
// attaches the list to its file view, once the folder is read or at the latest half a second
// after it began. Its own file queries (a folder's details, the shortcuts' icons) can keep it
// alive for a moment after its dialog is destroyed - on a slow disk or a busy machine - and when
// the first step ends then, it attaches the list to a file view that is already gone and crashes.
// After the list is attached, reading on after the dialog is gone is harmless.
//
// Contract: GUI thread; the chooser outlives the watch or is destroyed while it exists (the watch
// holds references, so it never touches freed objects).
#pragma once

#include <gtk/gtk.h>

#include <optional>

namespace flash {

// A signal handler that is disconnected when this ends, unless its object was destroyed first.
class SignalConnection {
public:
    SignalConnection(gpointer instance, const char* signal, GCallback handler, gpointer data);
    ~SignalConnection();
    SignalConnection(const SignalConnection&) = delete;
    SignalConnection& operator=(const SignalConnection&) = delete;

private:
    GObject* instance_;
    gulong id_;
};

class FolderListWatch {
public:
    // Watches chooser (a GtkFileChooserWidget); nothing is watched when its file view cannot be
    // told apart, and then waitForList does not wait.
    explicit FolderListWatch(GtkWidget* chooser);

    // True from a change of folder until the chooser has put that folder's list in its view.
    bool listPending() const { return listPending_; }

    // Hides the answered dialog and runs the main loop until no folder waits for its list (at
    // most the chooser's own half second; kWaitBoundMs only stops a chooser that never attaches
    // one). Input for the program's other windows is held off meanwhile.
    void waitForList(GtkWidget* dialog);

    static constexpr guint kWaitBoundMs = 3000;

private:
    static void onFolderChanged(GtkFileChooser* chooser, gpointer self);
    static void onModelChanged(GObject* view, GParamSpec* property, gpointer self);

    bool listPending_ = false;
    std::optional<SignalConnection> folderChanged_;
    std::optional<SignalConnection> modelChanged_;
};

}  // namespace flash
