/*
 * Answers the modal dialogs of a flow under test from a 10 ms GLib timer that is registered at
 * construction and removed at destruction, so a script must outlive the flow it answers. On each
 * tick the script looks for a visible dialog it has not yet answered. It records the dialog in
 * seen (and the text of a message box in messages), then answers with the front queued step if the
 * titles match, or closes it otherwise. Steps are queued by then, answer and message and used
 * strictly in order.
 */
#include "recorder/flash/tests/dialog_script.h"

#include "recorder/flash/callbacks.h"
#include "recorder/flash/support.h"

namespace flash {

namespace {

// This mark keeps a dialog that is still visible on a later tick from being answered twice.
constexpr char kAnswered[] = "dialog-script-answered";

}  // namespace

DialogScript::DialogScript() { source_ = g_timeout_add(10, tick, this); }

DialogScript::~DialogScript() { g_source_remove(source_); }

DialogScript& DialogScript::then(const std::string& title, Action action) {
    steps_.push_back({title, std::move(action)});
    return *this;
}

DialogScript& DialogScript::answer(const std::string& title, gint response) {
    return then(title, [response](GtkWidget*) { return response; });
}

DialogScript& DialogScript::message() { return answer("Message Box", GTK_RESPONSE_CLOSE); }

gboolean DialogScript::tick(gpointer self) {
    static_cast<DialogScript*>(self)->answerVisibleDialog();
    return TRUE;
}

void DialogScript::answerVisibleDialog() {
    GList* windows = gtk_window_list_toplevels();
    GtkWidget* dialog = nullptr;
    for (GList* it = windows; it; it = it->next) {
        GtkWidget* window = GTK_WIDGET(it->data);
        if (GTK_IS_DIALOG(window) && gtk_widget_get_visible(window) &&
            !g_object_get_data(G_OBJECT(window), kAnswered)) {
            // If several dialogs qualify, the last one in the list is answered.
            dialog = window;
        }
    }
    g_list_free(windows);
    if (!dialog) return;
    g_object_set_data(G_OBJECT(dialog), kAnswered, GINT_TO_POINTER(1));
    const std::string title = gtk_window_get_title(GTK_WINDOW(dialog));
    std::string entry = title;
    if (title == "Message Box") {
        messages.push_back(gtk_label_get_text(GTK_LABEL(lookup_widget(dialog, "label_msg"))));
        entry += ": " + messages.back();
    }
    // With no step left or a title that does not match, the step stays queued. The delete response
    // still ends gtk_dialog_run, so the flow goes on.
    if (steps_.empty() || steps_.front().title != title) {
        seen.push_back("unexpected: " + entry);
        gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_DELETE_EVENT);
        return;
    }
    seen.push_back(entry);
    Step step = std::move(steps_.front());
    steps_.pop_front();
    gtk_dialog_response(GTK_DIALOG(dialog), step.action(dialog));
}

DialogScript::Action chooseUsb(const std::string& name) {
    return [name](GtkWidget* dialog) {
        gtk_label_set_text(GTK_LABEL(lookup_widget(dialog, "label_usb_selection")), name.c_str());
        return GTK_RESPONSE_OK;
    };
}

DialogScript::Action chooseFolder(const std::string& folder) {
    return [folder](GtkWidget* dialog) {
        // The chooser's late folder notices must not overwrite the answer.
        g_signal_handlers_block_by_func(
            lookup_widget(dialog, "filechooserwidget_dir"),
            reinterpret_cast<gpointer>(on_filechooserwidget_dir_current_folder_changed), nullptr);
        gtk_label_set_text(GTK_LABEL(lookup_widget(dialog, "label_current_dir")), folder.c_str());
        return GTK_RESPONSE_OK;
    };
}

}  // namespace flash
