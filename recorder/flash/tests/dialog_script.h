// DialogScript: answers the modal dialogs a flow runs, in order, from a main-loop timer. Each
// step names the title the next dialog must have and what to do with it (set its widgets, click
// its buttons) before it answers with a response. Every dialog seen is recorded by its title (a
// message box by its text); a dialog the script does not expect is recorded as unexpected and
// closed, so a flow never hangs on a dialog nobody answers.
//
// Contract: GUI thread; the flow under test runs the dialogs with gtk_dialog_run.
#pragma once

#include <gtk/gtk.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace flash {

class DialogScript {
public:
    using Action = std::function<gint(GtkWidget* dialog)>;

    DialogScript();
    ~DialogScript();
    DialogScript(const DialogScript&) = delete;
    DialogScript& operator=(const DialogScript&) = delete;

    // The next dialog must have this title; action answers it.
    DialogScript& then(const std::string& title, Action action);
    // The next dialog must have this title and is answered with response.
    DialogScript& answer(const std::string& title, gint response);
    // A message box, closed.
    DialogScript& message();

    // What was seen: titles, "Message Box: <text>" for message boxes, "unexpected: <title>".
    std::vector<std::string> seen;
    // The texts of the message boxes, in order.
    std::vector<std::string> messages;
    bool finished() const { return steps_.empty(); }

private:
    static gboolean tick(gpointer self);
    void answerVisibleDialog();

    struct Step {
        std::string title;
        Action action;
    };
    std::deque<Step> steps_;
    guint source_ = 0;
};

// Step actions for the pickers: the USB picker chooses partition name; the folder picker
// answers folder.
DialogScript::Action chooseUsb(const std::string& name);
DialogScript::Action chooseFolder(const std::string& folder);

}  // namespace flash
