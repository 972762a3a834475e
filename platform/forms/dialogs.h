// The common dialogs the forms run: save a file (TSaveDialog), pick a folder (SelectDirectory)
// and pick a font (TFontDialog). Each runs modally on the GUI thread (posted calls keep being
// delivered) and reports whether the user confirmed. A test hook, when set, answers every
// dialog instead (any thread); without a hook a dialog asked for off the GUI thread is cancelled.
#pragma once

#include <QFont>
#include <functional>
#include <string>

namespace nvr::forms {

enum class DialogKind { save, folder, font };

struct DialogRequest {
    DialogKind kind;
    std::string title;
    std::string filter;   // save: the form library's "Name|*.ext|Name|*.ext" text
    std::string initial;  // save: the file name; folder: the start folder; font: the font text
};
struct DialogAnswer {
    bool ok = false;
    std::string text;  // the chosen file, folder or font (QFont::toString form)
};
using DialogHook = std::function<DialogAnswer(const DialogRequest&)>;
// Installs the hook (empty: none) and returns the previous one.
DialogHook setDialogHook(DialogHook hook);

class TSaveDialog {
public:
    std::string Title;
    std::string Filter;      // "Jpeg|*.jpg"
    std::string DefaultExt;  // appended (after a dot) to a chosen name without an extension
    std::string FileName;    // the chosen file after a confirmed Execute
    bool Execute();
};

class TFontDialog {
public:
    QFont Font;  // shown first; the chosen font after a confirmed Execute
    bool Execute();
};

// The folder browser: the chosen folder, or "" when cancelled.
std::string SelectDirectory(const std::string& title, const std::string& startFolder = "");

// "Jpeg|*.jpg|All|*.*" as Qt's "Jpeg (*.jpg);;All (*.*)".
std::string qtFilter(const std::string& filter);
// The name with ".ext" appended when its last path part has no dot (and ext is not empty).
std::string withDefaultExt(const std::string& name, const std::string& ext);

}  // namespace nvr::forms
